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

// Lets the loop run a while, for a test that shows that something does not
// happen: a callback that stays pending.
function turns(ms = 50) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Waits until the stand-in holds at least `count` requests in flight: a
// request's thread may not have issued it yet when the call returns. Under
// Windows, where nothing can be counted, it gives the threads the time to.
async function inFlight(count) {
  if (!sim) {
    await turns(200);
    return;
  }
  for (let i = 0; i < 1000 && sim.counters().pending < count; i += 1) await turns(2);
  assert.ok(sim.counters().pending >= count, `only ${sim.counters().pending} requests in flight`);
}

// Reads `count` bytes from `fd`, one read after another, into `into` at
// byte `offset` (by default into a Buffer of their own), and returns them.
// A read that fails or answers nothing fails the test. With `within`, it
// gives up after that many ms or at a failure and returns what came by then:
// a read still pending is left for close to end, so that a test showing lost
// bytes fails instead of hanging.
async function readFrom(fd, count, { into = Buffer.alloc(count), offset = 0, within: ms } = {}) {
  const deadline = Date.now() + ms;
  let got = 0;
  while (got < count) {
    const read = call(binding.read, fd, into, offset + got, count - got);
    const results = ms === undefined ? await read : await within(Math.max(0, deadline - Date.now()), read);
    if (ms !== undefined && (results === timedOut || results[0] !== null)) break;
    const [err, n] = results;
    assert.equal(err, null, err && err.message);
    assert.ok(n > 0 && n <= count - got, `a read answered ${n}`);
    got += n;
  }
  return Buffer.from(into.buffer, into.byteOffset + offset, got);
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
  close, turns, inFlight, readFrom, writeAll, failure, ioCalls, pattern,
  watchCollection,
};
