#!/usr/bin/env node
'use strict';
// node bench/network/ab.js [--blocks=N] [--trips=N] [--server=ser2net|local|both]
//
// The one-byte echo of a Port beside a raw node:net socket on the same
// server, in alternating blocks (A, B, A, B, …, each a fresh connection), so
// that the machine's load, which moves over seconds, falls on both alike.
// Servers: ser2net in front of a pty pair with an echo device behind it, and
// local echo servers in a process of their own (a quieter floor). Prints,
// for each pair, the median of the blocks' echo medians, the median and
// spread of the ratio of neighbouring blocks, and the client's CPU time per
// trip (our JavaScript's own cost, which the noise of the wait does not blur).
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const { startSer2net, needsSer2net } = require('../../test/net_support');
const { rawSocket, tarnwickPort, echo } = require('./clients');
const { median } = require('../stats');

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
const BLOCKS = Number(args.blocks || 20);
const TRIPS = Number(args.trips || 500);
const SERVER = args.server || 'both';

async function block(make, url) {
  const client = await make(url);
  try {
    // A few trips first: the connection's first ones are slower.
    await echo(client, 20, false);
    const cpu = process.cpuUsage();
    const times = await echo(client, TRIPS, false);
    const { user, system } = process.cpuUsage(cpu);
    return { p50: median(times), cpuUs: (user + system) / TRIPS };
  } finally {
    await client.close();
    // ser2net frees the device 10-20 ms after a client leaves.
    await new Promise((resolve) => { setTimeout(resolve, 50); });
  }
}

async function pair(label, subject, floor) {
  const a = [];
  const b = [];
  for (let i = 0; i < BLOCKS; i += 1) {
    // Each order half the time, so that neither always goes first.
    if (i % 2 === 0) {
      a.push(await block(...floor));
      b.push(await block(...subject));
    } else {
      b.push(await block(...subject));
      a.push(await block(...floor));
    }
  }
  const ratios = b.map((s, i) => s.p50 / a[i].p50);
  const f = (x, d = 3) => x.toFixed(d);
  const line = `${label}: raw p50 ${f(median(a.map((x) => x.p50)))} ms, Port p50 ${f(median(b.map((x) => x.p50)))} ms; `
    + `ratio ${f(median(ratios), 2)} (${f(Math.min(...ratios), 2)}–${f(Math.max(...ratios), 2)}); `
    + `CPU per trip raw ${f(median(a.map((x) => x.cpuUs)), 1)} µs, Port ${f(median(b.map((x) => x.cpuUs)), 1)} µs`;
  process.stdout.write(`${line}\n`);
}

async function localServers(cleanups) {
  const child = spawn(process.execPath, [path.join(__dirname, 'echo_server.js')], { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanups.push(() => child.kill());
  const [first] = await readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]().next()
    .then(({ value }) => [JSON.parse(value)]);
  return first;
}

async function main() {
  const cleanups = [];
  const t = { after: (fn) => cleanups.push(fn) };
  try {
    if (SERVER !== 'ser2net') {
      const ports = await localServers(cleanups);
      await pair('local RFC 2217 echo, rfc2217://',
        [tarnwickPort, `rfc2217://127.0.0.1:${ports.rfc2217}`], [rawSocket, `tcp://127.0.0.1:${ports.rfc2217}`]);
      await pair('local raw echo, socket://',
        [tarnwickPort, `socket://127.0.0.1:${ports.raw}`], [rawSocket, `tcp://127.0.0.1:${ports.raw}`]);
    }
    if (SERVER !== 'local') {
      if (needsSer2net) throw new Error(`cannot run: ${needsSer2net}`);
      const ser2net = await startSer2net(t);
      for (const which of ['rfc2217', 'raw']) {
        const device = spawn(process.execPath, [path.join(__dirname, 'echo_device.js'), ser2net.far(which)],
          { stdio: 'inherit' });
        cleanups.push(() => device.kill());
      }
      await pair('ser2net RFC 2217, rfc2217://',
        [tarnwickPort, ser2net.rfc2217], [rawSocket, `tcp://127.0.0.1:${ser2net.ports.rfc2217}`]);
      await pair('ser2net raw TCP, socket://',
        [tarnwickPort, ser2net.raw], [rawSocket, `tcp://127.0.0.1:${ser2net.ports.raw}`]);
    }
  } finally {
    for (const fn of cleanups.reverse()) await fn();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
