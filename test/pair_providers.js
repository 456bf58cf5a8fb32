'use strict';
// Pairs of joined Ports over each kind of port that needs no addon, for the
// contract table (test/port_contract.js). Each provider's `pair(options)`
// answers { A, B, cut }: B is a Port of the provider's kind, opened with
// `options`, A a Port at the far end that the test drives, and cut() takes
// B's far side away (its answer: what the error B then emits has). What a
// provider's transport cannot do is in its `cannot`, with the reason.
const net = require('node:net');
const { Writable } = require('node:stream');
const { createOpenPort } = require('../lib/port/port');
const { createVirtualPair } = require('../lib/bindings/virtual');
const { fakeServer } = require('./fake_rfc2217');

// Virtual and network paths never reach a local binding.
const openPort = createOpenPort(null);

// What the pairs made: Ports, and functions that remove servers and pairs.
const made = [];
function track(thing) {
  made.push(thing);
  return thing;
}

// Destroys what the tests made, the latest first, however they ended: for
// an afterEach hook.
async function destroyMade() {
  for (const thing of made.splice(0).reverse()) {
    if (typeof thing === 'function') await thing();
    else if (!thing.closed) {
      thing.on('error', () => {});
      const closing = new Promise((resolve) => { thing.once('close', resolve); });
      thing.destroy();
      await closing;
    }
  }
}

// fakeServer's test context: its clean-up goes with the rest.
const context = { after: track };

// A virtual pair, both ends open as Ports. Unpaced, a write arrives whole,
// and an end overruns as a UART does when nothing reads it yet: RTS/CTS on
// both ends, unless the options say otherwise, keeps every byte, as it
// would on a cable.
async function virtualEnds(options) {
  options = { rtscts: true, ...options };
  const pair = createVirtualPair();
  track(() => pair.destroy());
  const [a, b] = pair.paths;
  return {
    pair, a, b, A: track(await openPort(a, options)), B: track(await openPort(b, options)),
  };
}

// A server's side of a connection to one end of a virtual pair: bytes both
// ways, each side held back while the other cannot take more.
function bridge(socket, device) {
  socket.on('error', () => {});
  device.on('error', () => {});
  socket.pipe(device, { end: false });
  device.pipe(socket);
}

// The device behind a network port: the far end of a virtual pair.
async function networkEnds(listen, options) {
  const { A: device, B: far } = await virtualEnds({});
  const { url, dropClient } = await listen(device);
  return { A: far, B: track(await openPort(url, options)), cut: dropClient };
}

async function rawServer(device) {
  const sockets = [];
  const server = net.createServer((socket) => {
    sockets.push(socket);
    bridge(socket, device);
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  track(() => new Promise((resolve) => {
    for (const socket of sockets) socket.destroy();
    server.close(resolve);
  }));
  return {
    url: `socket://127.0.0.1:${server.address().port}`,
    dropClient: () => { sockets.at(-1).destroy(); },
  };
}

async function rfc2217Server(device) {
  const server = await fakeServer(context, {
    // Data from the client to the device, the socket paused while it is full.
    onData(bytes, client) {
      if (!device.write(Buffer.from(bytes))) {
        client.socket.pause();
        device.once('drain', () => client.socket.resume());
      }
    },
    // Data from the device, escaped, to the client, as fast as it takes it.
    onClient(client) {
      device.on('error', () => {});
      device.pipe(new Writable({
        write(chunk, encoding, callback) {
          if (client.socket.destroyed) callback();
          else if (client.sendData(chunk)) callback();
          else client.socket.once('drain', () => callback());
        },
      }));
    },
  });
  return { url: server.url(), dropClient: () => { server.client().socket.destroy(); } };
}

const NO_LINES = 'a raw TCP port carries no control lines';

const PROVIDERS = [
  {
    name: 'virtual://',
    async pair(options = {}) {
      const ends = await virtualEnds(options);
      return {
        A: ends.A,
        B: ends.B,
        cut() {
          ends.pair.unplug(ends.b);
          return { code: 'ERROR_DEVICE_NOT_CONNECTED', errno: 1167 };
        },
      };
    },
    sameLine: true,
    cannot: {},
  },
  {
    name: 'rfc2217:// to a virtual end',
    async pair(options = {}) {
      const ends = await networkEnds(rfc2217Server, options);
      return { ...ends, cut: () => { ends.cut(); return { code: 'ECONNRESET' }; } };
    },
    cannot: { lines: 'the test\'s RFC 2217 server answers line requests but drives no lines' },
  },
  {
    name: 'socket:// to a virtual end',
    async pair(options = {}) {
      const ends = await networkEnds(rawServer, options);
      return { ...ends, cut: () => { ends.cut(); return { code: 'ECONNRESET' }; } };
    },
    cannot: { lines: NO_LINES, settings: 'the server holds the line settings of a raw TCP port' },
    refuses: { code: 'ERR_NOT_SUPPORTED', reason: NO_LINES },
  },
];

module.exports = { PROVIDERS, destroyMade, track };
