'use strict';
// What the tests of the Port share: openPort on the lane's addon, pairs of
// open Ports, and what a stream emits.
const { binding, pair, closeAfterTest } = require('./support');
const { createOpenPort } = require('../lib/port/port');

const openAny = createOpenPort(binding);

// openPort on the lane's addon; a Port the test leaves open is closed after
// it.
async function openPort(path, options) {
  const port = await openAny(path, options);
  port.once('close', closeAfterTest(() => port.close()));
  return port;
}

// Under Wine a pty refuses settings that change nothing, and keeps its
// settings between opens: each open of a port asks for another rate.
let opens = 0;
function nextRate() {
  opens += 1;
  return opens % 2 ? 115200 : 57600;
}

// Both ends of a fresh null-modem cable, open as Ports.
async function portPair(options = {}) {
  const [a, b] = await pair();
  const baudRate = nextRate();
  const A = await openPort(a, { baudRate, ...options });
  const B = await openPort(b, { baudRate, ...options });
  return { a, b, A, B };
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The events a stream emits from now on, by name, in order.
function recordEvents(stream, names = ['error', 'end', 'close']) {
  const seen = [];
  for (const name of names) stream.on(name, (arg) => seen.push(name === 'error' ? [name, arg] : name));
  return seen;
}

// Resolves once the stream has emitted 'close'. `closed` turns true a tick
// before the event.
function closed(stream) {
  return new Promise((resolve) => {
    if (stream.closed) setImmediate(resolve);
    else stream.once('close', resolve);
  });
}

module.exports = {
  openPort, portPair, nextRate, sleep, recordEvents, closed,
};
