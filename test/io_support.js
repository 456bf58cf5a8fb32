'use strict';
// What the tests of write, read, flush, drain and close share, in either lane.
const assert = require('node:assert/strict');
const v8 = require('node:v8');
const vm = require('node:vm');
const {
  binding, sim, call, within, timedOut,
} = require('./support');

// Closes a port the test opened; a close that fails fails the test.
async function close(fd) {
  const results = await call(binding.close, fd);
  assert.deepEqual(results, [null], results[0] && results[0].message);
}

// Starts fn(...args, callback) and returns a handle on its callback: whether
// it has been called yet, and a promise of its arguments. `returned` holds
// what fn returned.
function start(fn, ...args) {
  const state = { called: false, returned: undefined };
  state.done = new Promise((resolve) => {
    state.returned = fn(...args, (...results) => {
      state.called = true;
      resolve(results);
    });
  });
  return state;
}

// Lets the loop run a while, for a test that shows that something does not
// happen: a callback that stays pending.
function turns(ms = 50) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Waits until the stand-in holds `count` requests in flight: a request's
// thread may not have issued it yet when the call returns.
async function inFlight(count) {
  for (let i = 0; i < 400 && sim.counters().pending < count; i += 1) await turns(5);
  assert.equal(sim.counters().pending, count, 'requests in flight');
}

// Reads exactly `count` bytes from `fd`, one read after another.
async function readExactly(fd, count) {
  const buffer = Buffer.alloc(count);
  let got = 0;
  while (got < count) {
    const [err, n] = await call(binding.read, fd, buffer, got, count - got);
    assert.equal(err, null, err && err.message);
    assert.ok(n > 0 && n <= count - got, `a read answered ${n}`);
    got += n;
  }
  return buffer;
}

// Reads from `fd` until `count` bytes have come or `ms` have passed, and
// returns what came. A read still pending then is left for close to end, so
// that a test showing lost bytes fails instead of hanging.
async function readWithin(fd, count, ms) {
  const deadline = Date.now() + ms;
  const parts = [];
  for (let got = 0; got < count;) {
    const buffer = Buffer.alloc(count - got);
    const read = start(binding.read, fd, buffer, 0, buffer.length);
    const results = await within(Math.max(0, deadline - Date.now()), read.done);
    if (results === timedOut || results[0] !== null) break;
    parts.push(buffer.subarray(0, results[1]));
    got += results[1];
  }
  return Buffer.concat(parts);
}

// The message of a callback's error, or a note that there was none.
function failure(err) {
  return err instanceof Error ? err.message : `no error (${String(err)})`;
}

// Writes `bytes` to `fd` and asserts the callback's one argument is null.
async function writeAll(fd, bytes) {
  const results = await call(binding.write, fd, bytes);
  assert.deepEqual(results, [null], results[0] && results[0].message);
}

// The overlapped calls the stand-in saw since the last look, as "fn count".
function ioCalls() {
  return sim.ioCalls().map((c) => (c.fn === 'CancelIoEx' ? c.fn : `${c.fn} ${c.count}`));
}

// Bytes 0, 1, 2, ... wrapping at 251 so that a shifted or repeated block shows.
function pattern(length, seed = 0) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i += 1) bytes[i] = (i + seed) % 251;
  return bytes;
}

// The collector on demand, and a count of the objects it has taken of those
// registered, for tests that show what the addon keeps alive.
function watchCollection() {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  const collected = { count: 0 };
  const registry = new FinalizationRegistry(() => { collected.count += 1; });
  collected.register = (object) => registry.register(object, null);
  return { gc, collected };
}

module.exports = {
  close, start, turns, inFlight, readExactly, readWithin, writeAll, failure, ioCalls, pattern,
  watchCollection,
};
