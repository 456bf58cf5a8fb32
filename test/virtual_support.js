'use strict';
// What the tests of virtual pairs share. They need no addon: openPort here
// has no local binding, and the virtual paths go to their own.
const { afterEach } = require('node:test');
const { createOpenPort } = require('../lib/port/port');
const { createVirtualPair } = require('../lib/bindings/virtual');

const openPort = createOpenPort(null);

// Ports and pairs the tests made, closed and destroyed after each test so
// that none is left to the next.
const made = [];
afterEach(async () => {
  for (const thing of made.splice(0).reverse()) {
    if (typeof thing.destroy === 'function' && !('paths' in thing)) {
      thing.on('error', () => {});
      thing.destroy();
      if (!thing.closed) await new Promise((resolve) => { thing.once('close', resolve); });
    } else {
      thing.destroy();
    }
  }
});

function pairOf(options) {
  const pair = createVirtualPair(options);
  made.push(pair);
  return pair;
}

async function open(path, options) {
  const port = await openPort(path, options);
  made.push(port);
  return port;
}

// A fresh pair, both ends open: A with `options.A`, B with `options.B`
// (each beside `options.both`).
async function openPair({ both = {}, A = {}, B = {} } = {}, pairOptions = {}) {
  const pair = pairOf(pairOptions);
  const [a, b] = pair.paths;
  return {
    pair, a, b, A: await open(a, { ...both, ...A }), B: await open(b, { ...both, ...B }),
  };
}

// `length` bytes of printable text: no XON, XOFF or NUL among them.
function text(length, seed = 0) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i += 1) bytes[i] = 0x20 + ((i * 7 + seed) % 95);
  return bytes;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Resolves with whether `promise` settled within `ms`.
function settlesWithin(promise, ms) {
  return Promise.race([promise.then(() => true, () => true), sleep(ms).then(() => false)]);
}

// Writes `bytes` on `port`; resolves once the write's callback came.
function written(port, bytes) {
  return new Promise((resolve, reject) => {
    port.write(bytes, (err) => (err ? reject(err) : resolve()));
  });
}

module.exports = {
  openPort, open, openPair, pairOf, text, sleep, settlesWithin, written,
};
