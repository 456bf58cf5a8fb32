'use strict';
// What the tests of the Port share: openPort on the lane's addon, pairs of
// open Ports, and what a stream emits.
const {
  binding, sim, pair, closeAfterTest, runnerHook,
} = require('./support');
const assert = require('node:assert/strict');
const { createOpenPort } = require('../lib/port/port');
const { sleep } = require('./timing');
const { recordEvents, closed } = require('./stream_support');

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

// The lane's null-modem pairs as a provider of the contract table
// (test/port_contract.js): the far side taken away is the device unplugged
// in the stand-in, the pty's far side hung up under Wine.
const comPairs = {
  name: 'COM ports',
  async pair(options = {}) {
    const { b, A, B } = await portPair(options);
    const message = /^Reading from COM port \(ReadIOCompletion\): /;
    return {
      A,
      B,
      async cut() {
        if (sim) {
          assert.ok(sim.unplug(b, 1167));
          return { code: 'ERROR_DEVICE_NOT_CONNECTED', errno: 1167, message };
        }
        await runnerHook('POST', '/hang-up', b);
        return { code: 'ERROR_BROKEN_PIPE', errno: 109, message };
      },
    };
  },
  sameLine: true,
  // Bytes that arrived and wait in the driver, below the stream.
  waiting: sim ? (port) => sim.port(port.path).received : undefined,
  cannot: sim ? {} : { lines: 'Wine\'s ptys have no modem lines' },
};

module.exports = {
  openPort, portPair, nextRate, sleep, recordEvents, closed, comPairs,
};
