#!/usr/bin/env node
'use strict';
// node --expose-gc bench/network/kept_chunks.js [--pieces=N] [--copies] [--reply]
//
// The memory an application holds that keeps every 'data' chunk of an
// rfc2217:// Port, against a server that sends small pieces of data with
// a NOTIFY-MODEMSTATE after each (as device servers do when the lines
// move), each piece read on its own. Prints the bytes kept, the
// ArrayBuffers under them, and what the process grew by (ArrayBuffers,
// the fake server's among them, and RSS, after a full GC), beside
// the same bytes kept as copies made by the application. With --reply the
// application writes a short text for every chunk, as a program that
// answers a device does.
const { fakeServer } = require('../../test/fake_rfc2217');
const { openPort } = require('../../test/net_support');
const cp = require('../../lib/bindings/rfc2217/com_port');

const arg = process.argv.find((a) => a.startsWith('--pieces='));
const PIECES = arg ? Number(arg.split('=')[1]) : 100000;
const PIECE = 16;

function held() {
  global.gc();
  const { arrayBuffers, rss } = process.memoryUsage();
  return { arrayBuffers, rss };
}

async function keep(copies, reply) {
  const cleanups = [];
  const server = await fakeServer({ after: (fn) => cleanups.push(fn) });
  const port = await openPort(server.url());
  const client = server.client();
  const notify = cp.encode(cp.SERVER_OFFSET + cp.COMMANDS.NOTIFY_MODEMSTATE, 0x10);
  const kept = [];
  const before = held();
  await new Promise((resolve) => {
    let sent = 0;
    const next = () => {
      client.sendData(Buffer.alloc(PIECE, sent % 256));
      client.sendComPort(notify);
      sent += 1;
    };
    port.on('data', (chunk) => {
      kept.push(copies ? Buffer.from(chunk) : chunk);
      if (reply) port.write(`ok ${sent}\n`);
      if (sent < PIECES) next();
      else resolve();
    });
    next();
  });
  const after = held();
  const bytes = kept.reduce((sum, chunk) => sum + chunk.length, 0);
  // What keeping them keeps alive: each ArrayBuffer under them, once.
  const holds = [...new Set(kept.map((chunk) => chunk.buffer))].reduce((sum, ab) => sum + ab.byteLength, 0);
  await port.close();
  for (const fn of cleanups) await fn();
  return {
    chunks: kept.length, bytes, holds, arrayBuffers: after.arrayBuffers - before.arrayBuffers, rss: after.rss - before.rss,
  };
}

async function main() {
  if (typeof global.gc !== 'function') throw new Error('run it with node --expose-gc');
  const mb = (n) => `${(n / 1e6).toFixed(1)} MB`;
  const which = process.argv.includes('--copies');
  const reply = process.argv.includes('--reply');
  const r = await keep(which, reply);
  process.stdout.write(`${process.version}, ${which ? "the application's copies" : "the 'data' chunks themselves"}`
    + `${reply ? ', a reply written to each' : ''}: `
    + `${r.chunks} chunks, ${mb(r.bytes)} of data, held in ArrayBuffers of ${mb(r.holds)}; the process's ArrayBuffers `
    + `+${mb(r.arrayBuffers)}, RSS +${mb(r.rss)}\n`);
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
