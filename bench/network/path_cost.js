#!/usr/bin/env node
'use strict';
// node bench/network/path_cost.js [--trips=N] [--rounds=N]
//
// The JavaScript cost of a one-byte echo through a Port on the network
// bindings, without the network: the Connection's socket is replaced by an
// in-memory one that takes each write at once and hands the same bytes back
// on the next turn of the event loop, as a loopback echo would. The same
// trips on that socket directly are the harness's own cost; the difference,
// in µs per trip, is what the Port, the binding and the protocol add. Rounds
// alternate the two and the median of each is printed.
const { EventEmitter } = require('node:events');
const { Connection } = require('../../lib/bindings/net/connection');
const { networkBinding } = require('../../lib/bindings/net/binding');
const { Rfc2217Port } = require('../../lib/bindings/rfc2217/client');
const { SocketPort } = require('../../lib/bindings/socket/port');
const { Port } = require('../../lib/port/port');
const { portSettings } = require('../../lib/settings');
const { median } = require('../stats');

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
const TRIPS = Number(args.trips || 20000);
const ROUNDS = Number(args.rounds || 7);

// Takes a write at once (its callback on the next tick, as a socket that
// wrote it without waiting does) and echoes it on the next turn: the same
// bytes, which is what a Telnet peer that echoes data sends back too (it
// undoubles IAC, then doubles it again).
class EchoSocket extends EventEmitter {
  constructor() {
    super();
    this.destroyed = false;
  }

  write(bytes, callback) {
    const reply = Buffer.from(bytes);
    if (reply.length) setImmediate(() => this.emit('data', reply));
    if (callback) process.nextTick(callback);
    return true;
  }

  pause() {}

  resume() {}

  end(callback) {
    this.destroyed = true;
    setImmediate(() => {
      callback();
      this.emit('close');
    });
  }

  destroy() {}
}

async function portOver(kind) {
  const connection = new Connection({ label: `${kind}://bench`, timeout: 1000 });
  const socket = new EchoSocket();
  connection.socket = socket;
  socket.on('data', (chunk) => connection.onReceive(chunk));
  const opened = kind === 'rfc2217' ? new Rfc2217Port(connection) : new SocketPort(connection);
  const binding = networkBinding(async () => opened);
  const path = `${kind}://bench`;
  const fd = await new Promise((resolve, reject) => {
    binding.open(path, {}, (err, value) => (err ? reject(err) : resolve(value)));
  });
  return new Port(binding, path, fd, portSettings({}));
}

// µs per trip of write → 'data' on `emitter`.
async function trips(emitter, send, count) {
  let waiting = null;
  const onData = () => waiting();
  emitter.on('data', onData);
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i += 1) {
    await new Promise((resolve) => {
      waiting = resolve;
      send(Buffer.of(0x41 + (i % 26)));
    });
  }
  const us = Number(process.hrtime.bigint() - start) / 1e3 / count;
  emitter.off('data', onData);
  return us;
}

async function main() {
  const bare = new EchoSocket();
  const ports = { 'rfc2217://': await portOver('rfc2217'), 'socket://': await portOver('socket') };
  const results = { bare: [], ...Object.fromEntries(Object.keys(ports).map((k) => [k, []])) };
  // Warm-up, then the measured rounds.
  for (let round = -1; round < ROUNDS; round += 1) {
    const bareUs = await trips(bare, (b) => bare.write(b), TRIPS);
    if (round >= 0) results.bare.push(bareUs);
    for (const [name, port] of Object.entries(ports)) {
      const us = await trips(port, (b) => port.write(b), TRIPS);
      if (round >= 0) results[name].push(us - bareUs);
    }
  }
  const f = (x) => x.toFixed(2);
  process.stdout.write(`harness ${f(median(results.bare))} µs per trip\n`);
  for (const name of Object.keys(ports)) {
    const v = results[name];
    process.stdout.write(`Port ${name}: +${f(median(v))} µs per trip (${f(Math.min(...v))}–${f(Math.max(...v))})\n`);
  }
  await Promise.all(Object.values(ports).map((port) => port.close()));
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
