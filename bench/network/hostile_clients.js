'use strict';
// What a hostile client costs `serve`: the server's memory while a client
// sends requests and never reads the answers, and its CPU time and memory
// for data of byte 255 alone (each byte doubled on the wire) beside data of
// a byte that needs no escape.
//
//   node bench/network/hostile_clients.js [--lib=DIR] [--seconds=N] [--mib=N]
//
// --lib is the package root whose lib/ is measured (this one by default),
// so that a build before a change can be measured beside it. The server and
// the device (an end of a virtual pair) run here; each client is a process
// of its own, so that its buffers are not counted.
const { spawn } = require('node:child_process');
const path = require('node:path');

const args = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
const root = path.resolve(args.lib || path.join(__dirname, '..', '..'));
const seconds = Number(args.seconds || 6);
const mib = Number(args.mib || 64);
const { createOpenPort } = require(path.join(root, 'lib/port/port'));
const { createVirtualPair } = require(path.join(root, 'lib/bindings/virtual'));
const { createServe } = require(path.join(root, 'lib/serve/server'));

const openPort = createOpenPort(null);
const MB = 1024 * 1024;
const rss = () => process.memoryUsage().rss;

// A client that writes `first`, then `piece` over and over as fast as TCP
// takes it (or `total` bytes of it, then stays), and never reads.
const CLIENT = `
const net = require('net');
const [port, first, hex, total] = process.argv.slice(1);
const piece = Buffer.from(hex, 'hex');
const block = Buffer.concat(Array.from({ length: Math.ceil(65536 / piece.length) }, () => piece));
const socket = net.connect(Number(port), '127.0.0.1');
socket.pause();
socket.on('error', () => process.exit(0));
let sent = 0;
const more = () => {
  while (sent < Number(total)) {
    sent += block.length;
    if (!socket.write(block)) return socket.once('drain', more);
  }
};
socket.on('connect', () => {
  socket.write(Buffer.from(first, 'hex'));
  more();
});
// A paused socket with writes pending does not keep node running.
setInterval(() => {}, 1e9);
`;

function client(port, piece, total, first = Buffer.alloc(0)) {
  return spawn(process.execPath, ['-e', CLIENT, String(port), first.toString('hex'), piece.toString('hex'),
    String(total)], { stdio: 'ignore' });
}

async function serveEnd(deviceOptions) {
  const pair = createVirtualPair();
  const server = await createServe(openPort)(pair.paths[0], { port: 0 });
  const device = await openPort(pair.paths[1], deviceOptions);
  return { pair, server, device, port: server.address().port };
}

async function stop({ pair, server, device }) {
  await device.close();
  await server.close();
  pair.destroy();
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

async function neverReads() {
  const setup = await serveEnd();
  const before = rss();
  let peak = before;
  const signature = Buffer.from([255, 250, 44, 0, 255, 240]);
  const child = client(setup.port, signature, Number.MAX_SAFE_INTEGER);
  const left = new Promise((resolve) => setup.server.once('leave', (c, err) => resolve(err && err.code)));
  const started = Date.now();
  let code = 'still served';
  while (Date.now() - started < seconds * 1000) {
    peak = Math.max(peak, rss());
    const ended = await Promise.race([left, sleep(100).then(() => undefined)]);
    if (ended !== undefined) {
      code = ended;
      break;
    }
  }
  const held = Date.now() - started;
  child.kill();
  await sleep(2000);
  global.gc?.();
  const after = rss();
  await stop(setup);
  return {
    what: 'a client that sends requests and never reads', heldMs: held, ended: code,
    rssBeforeMB: +(before / MB).toFixed(1), rssPeakMB: +(peak / MB).toFixed(1), rssAfterMB: +(after / MB).toFixed(1),
  };
}

// `mib` MiB of data of one byte, `byte`, to the device: 255 is doubled on
// the wire, and each pair undoubled.
async function oneByte(byte) {
  // RTS/CTS both ways, so that the unpaced cable loses nothing.
  const setup = await serveEnd({ rtscts: true });
  const total = mib * MB;
  let have = 0;
  let peak = rss();
  setup.device.on('data', (chunk) => { have += chunk.length; });
  // SET-CONTROL 3 (RTS/CTS) first, then the data.
  const flow = Buffer.from([255, 250, 44, 5, 3, 255, 240]);
  const piece = byte === 255 ? Buffer.from([255, 255]) : Buffer.from([byte]);
  const cpu = process.cpuUsage();
  const started = process.hrtime.bigint();
  const sender = client(setup.port, piece, piece.length * total, flow);
  while (have < total) {
    peak = Math.max(peak, rss());
    await sleep(20);
  }
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const used = process.cpuUsage(cpu);
  sender.kill();
  await stop(setup);
  return {
    what: `${mib} MiB of byte ${byte}`, seconds: +(ms / 1000).toFixed(2), mibPerS: +(mib / (ms / 1000)).toFixed(1),
    cpuSeconds: +((used.user + used.system) / 1e6).toFixed(2), rssPeakMB: +(peak / MB).toFixed(1),
  };
}

(async () => {
  console.log(JSON.stringify({ lib: root, node: process.version }));
  console.log(JSON.stringify(await neverReads()));
  console.log(JSON.stringify(await oneByte(255)));
  console.log(JSON.stringify(await oneByte(0x41)));
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
