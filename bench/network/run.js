#!/usr/bin/env node
'use strict';
// node bench/network/run.js [--quick] [--rounds=N]
//
// The network ports against ser2net in front of a socat pty pair, with an
// echo device at the far end in a process of its own, in Linux node: echo
// latency and throughput of the rfc2217:// and socket:// Ports beside a raw
// node:net socket to the same ser2net accepter (the transport's floor) and
// pyserial's RFC 2217 client. Writes bench/network/results.{json,md}, or
// build/bench/network-quick.{json,md} with --quick.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startSer2net, needsSer2net } = require('../../test/net_support');
const { rawSocket, tarnwickPort, echo } = require('./clients');
const { median } = require('../stats');

const root = path.join(__dirname, '..', '..');
const args = process.argv.slice(2);
const quick = args.includes('--quick');
const roundsArg = args.find((a) => a.startsWith('--rounds='));
const SIZES = quick
  ? { rounds: 2, trips: 300, bytes: 256 * 1024 }
  : { rounds: 5, trips: 2000, bytes: 1024 * 1024 };
if (roundsArg) SIZES.rounds = Number(roundsArg.split('=')[1]);
// As shared measurements of ser2net were taken: at most 16 KiB unanswered,
// sent 4 KiB at a time.
const WINDOW = 16 * 1024;
const CHUNK = 4 * 1024;
const PYTHON = '/usr/bin/python3';

// Printable bytes without CR: the raw socket on the Telnet accepter does no
// Telnet, so the payload must mean the same to both.
function payload(length) {
  const out = Buffer.alloc(length);
  for (let i = 0; i < length; i += 1) out[i] = 0x20 + ((i * 7) % 95);
  return out;
}

// ---- the throughput measurement ----

async function throughput(client, bytes) {
  const data = payload(bytes);
  let sent = 0;
  let received = 0;
  const start = process.hrtime.bigint();
  await new Promise((resolve, reject) => {
    const fill = () => {
      while (sent < bytes && sent - received + CHUNK <= WINDOW) {
        client.send(data.subarray(sent, sent + CHUNK));
        sent += CHUNK;
      }
    };
    const onData = (chunk) => {
      if (!chunk.equals(data.subarray(received, received + chunk.length))) {
        reject(new Error(`wrong bytes at ${received}`));
        return;
      }
      received += chunk.length;
      if (received >= bytes) {
        client.offData(onData);
        resolve();
      } else {
        fill();
      }
    };
    client.onData(onData);
    fill();
  });
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function pyserial(url) {
  const run = spawnSync(PYTHON, [path.join(__dirname, 'pyserial_client.py'), url,
    String(SIZES.trips), String(SIZES.bytes), String(WINDOW), String(CHUNK)], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`pyserial: ${run.stderr || run.stdout}`);
  const { echo: times, seconds } = JSON.parse(run.stdout);
  return { times: times.map((s) => s * 1000), seconds };
}

// ---- a run ----

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function measure(name, url, make) {
  if (make === 'pyserial') return { name, ...pyserial(url) };
  const client = await make(url);
  try {
    const times = await echo(client, SIZES.trips, false);
    const requestTimes = client.port ? await echo(client, SIZES.trips, true) : null;
    const seconds = await throughput(client, SIZES.bytes);
    return { name, times, requestTimes, seconds };
  } finally {
    await client.close();
  }
}

async function main() {
  if (needsSer2net) throw new Error(`cannot run: ${needsSer2net}`);
  const cleanups = [];
  const t = { after: (fn) => cleanups.push(fn) };
  const devices = [];
  try {
    const ser2net = await startSer2net(t);
    for (const which of ['rfc2217', 'raw']) {
      devices.push(spawn(process.execPath, [path.join(__dirname, 'echo_device.js'), ser2net.far(which)],
        { stdio: 'inherit' }));
    }
    const telnetUrl = ser2net.rfc2217;
    const rawUrl = ser2net.raw;
    const columns = [
      ['rfc2217', 'raw socket', telnetUrl, rawSocket],
      ['rfc2217', 'Port rfc2217://', telnetUrl, tarnwickPort],
      ['rfc2217', 'pyserial rfc2217://', `rfc2217://127.0.0.1:${ser2net.ports.rfc2217}`, 'pyserial'],
      ['raw', 'raw socket', `tcp://127.0.0.1:${ser2net.ports.raw}`, rawSocket],
      ['raw', 'Port socket://', rawUrl, tarnwickPort],
    ];
    const hasPyserial = spawnSync(PYTHON, ['-c', 'import serial'], { stdio: 'ignore' }).status === 0;
    const runs = [];
    for (let round = 0; round < SIZES.rounds; round += 1) {
      // Each round in another order, so that no column always goes first.
      const order = columns.map((_, i) => columns[(i + round) % columns.length]);
      for (const [accepter, name, url, make] of order) {
        if (make === 'pyserial' && !hasPyserial) continue;
        const result = await measure(name, url, make);
        runs.push({
          round, accepter, name,
          p50: median(result.times), p99: percentile(result.times, 99),
          requestP50: result.requestTimes ? median(result.requestTimes) : null,
          mbps: SIZES.bytes / result.seconds / 1e6,
        });
        // ser2net frees the device 10-20 ms after a client leaves.
        await new Promise((resolve) => { setTimeout(resolve, 50); });
      }
    }
    report(runs);
  } finally {
    for (const device of devices) device.kill();
    for (const fn of cleanups.reverse()) await fn();
  }
}

// ---- the report ----

function summary(runs, accepter, name) {
  const mine = runs.filter((r) => r.accepter === accepter && r.name === name);
  return {
    rounds: mine.length,
    p50: median(mine.map((r) => r.p50)),
    p99: median(mine.map((r) => r.p99)),
    requestP50: mine[0] && mine[0].requestP50 !== null ? median(mine.map((r) => r.requestP50)) : null,
    mbps: median(mine.map((r) => r.mbps)),
  };
}

// The subject's figure over the floor's within each round, then the median.
function ratio(runs, accepter, subject, floor, key) {
  const values = [];
  for (const s of runs.filter((r) => r.accepter === accepter && r.name === subject)) {
    const f = runs.find((r) => r.accepter === accepter && r.name === floor && r.round === s.round);
    if (f) values.push(s[key] / f[key]);
  }
  return values.length ? { median: median(values), min: Math.min(...values), max: Math.max(...values) } : null;
}

function report(runs) {
  const rows = [
    ['rfc2217', 'raw socket'], ['rfc2217', 'Port rfc2217://'], ['rfc2217', 'pyserial rfc2217://'],
    ['raw', 'raw socket'], ['raw', 'Port socket://'],
  ];
  const f = (x, d = 2) => (x === null || x === undefined ? '–' : x.toFixed(d));
  const r = (q) => (q ? `${f(q.median)} (${f(q.min)}–${f(q.max)})` : '–');
  const lines = [
    '# Network ports against ser2net',
    '',
    `${new Date().toISOString().slice(0, 10)}, ${os.cpus().length} cores, node ${process.version}, `
      + `${SIZES.rounds} rounds of ${SIZES.trips} one-byte echo trips and a ${SIZES.bytes / 1024} KiB echo `
      + `(≤ ${WINDOW / 1024} KiB in flight, ${CHUNK / 1024} KiB writes). ser2net ${'4.3'} with `
      + '`chardelay: false`, in front of a socat pty pair; the echo device is a node process on the far pty.',
    '',
    'Echo: a one-byte write and the reply, as a write and the next `\'data\'` (a blocking write and read '
      + 'for pyserial); for a Port also as `request(byte, { bytes: 1 })`.',
    '',
    '| ser2net accepter | client | echo p50 ms | echo p99 ms | request echo p50 ms | throughput MB/s |',
    '|---|---|---|---|---|---|',
    ...rows.map(([accepter, name]) => {
      const s = summary(runs, accepter, name);
      const kind = accepter === 'raw' ? 'raw TCP' : 'RFC 2217';
      if (!s.rounds) return `| ${kind} | ${name} | not run | | | |`;
      return `| ${kind} | ${name} | ${f(s.p50, 3)} | ${f(s.p99, 3)} | ${f(s.requestP50, 3)} | ${f(s.mbps)} |`;
    }),
    '',
    'Within each round, then the median (min–max): throughput over the raw socket\'s (aim ≥ 0.9), '
      + 'echo median over the raw socket\'s (aim ≤ 1.1), and the same against pyserial.',
    '',
    '| subject | against | throughput ratio | echo p50 ratio | request echo p50 ratio |',
    '|---|---|---|---|---|',
    ...[['rfc2217', 'Port rfc2217://', 'raw socket'], ['raw', 'Port socket://', 'raw socket'],
      ['rfc2217', 'Port rfc2217://', 'pyserial rfc2217://']].map(([accepter, subject, floor]) => {
      const request = ratio(runs.map((x) => (x.name === subject ? { ...x, p50: x.requestP50 } : x)),
        accepter, subject, floor, 'p50');
      return `| ${subject} | ${floor} | ${r(ratio(runs, accepter, subject, floor, 'mbps'))} | `
        + `${r(ratio(runs, accepter, subject, floor, 'p50'))} | ${r(request)} |`;
    }),
    '',
  ];
  const dir = quick ? path.join(root, 'build', 'bench') : __dirname;
  const base = quick ? 'network-quick' : 'results';
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, `${base}.json`), `${JSON.stringify({ sizes: SIZES, runs }, null, 2)}\n`);
  fs.writeFileSync(path.join(dir, `${base}.md`), lines.join('\n'));
  process.stdout.write(lines.join('\n'));
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
