'use strict';
// drain waiting for a far side that takes nothing: it holds nothing of the
// host's (its pool stays free for the host's own work), close ends it with
// the abort, and neither process exit nor a Worker's end waits for it. Only
// the stand-in can hold output back: under Wine FlushFileBuffers returns at
// once.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const dns = require('node:dns');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it, afterEach } = require('node:test');
const { Worker } = require('node:worker_threads');
const zlib = require('node:zlib');
const {
  binding, sim, simOnly, port, call, within, timedOut, open, assertNothingLeaked,
} = require('./support');
const { turns, inFlight, pattern } = require('./io_support');
const LABELS = require('./failure_labels');

const BASE = { baudRate: 9600, dataBits: 8 };
const DRAINS = 6;
const DRAIN_ABORTED = `Error: ${LABELS.drain.FlushFileBuffers}: Operation aborted`;
const WRITE_ABORTED = `Error: ${LABELS.write.GetOverlappedResult}: Operation aborted`;

// A port whose far side takes nothing, with a write pending on it that the
// drains wait for.
async function heldPort() {
  const name = await port();
  const fd = await open(name, BASE);
  sim.holdPeer(name);
  const write = call(binding.write, fd, pattern(64));
  await inFlight(1);
  return { name, fd, write };
}

// Lets the far side take everything, so that drains a test could not end
// return on their own and nothing is left behind.
function release(name) {
  sim.holdPeer(name, false);
  sim.peerRead(name);
}

// Waits, a bounded while, for the threads of requests that have called back
// to end.
async function threadsEnded() {
  for (let i = 0; i < 200 && sim.counters().threads > 0; i += 1) await turns(10);
}

describe('drain', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  it(`leaves the pool free for the host's own work with ${DRAINS} drains pending`, async () => {
    const { name, fd, write } = await heldPort();
    const drains = Array.from({ length: DRAINS }, () => call(binding.drain, fd));
    await turns(100);
    assert.equal(drains.some((d) => d.calls > 0), false, 'a drain answered with output held back');
    const WORK = [
      ['fs.stat', (cb) => fs.stat(__filename, cb)],
      ["dns.lookup('localhost')", (cb) => dns.lookup('localhost', cb)],
      ['zlib.deflate', (cb) => zlib.deflate(pattern(4096), cb)],
    ];
    const late = [];
    for (const [what, work] of WORK) {
      if (await within(1000, new Promise((resolve) => work(resolve))) === timedOut) late.push(what);
    }
    const closing = call(binding.close, fd);
    if (await within(2000, closing) === timedOut) release(name);
    await closing;
    await Promise.all([write, ...drains.map((d) => d)]);
    await threadsEnded();
    assert.deepEqual(late, [], 'did not complete within a second');
  });

  it('ends every drain pending on the port with the abort when the port is closed', async () => {
    const { name, fd, write } = await heldPort();
    const drains = Array.from({ length: DRAINS }, () => call(binding.drain, fd));
    await turns(100);
    const closing = call(binding.close, fd);
    const closed = await within(2000, closing);
    if (closed === timedOut) release(name);
    const results = await Promise.all(drains.map((d) => d));
    assert.notEqual(closed, timedOut, 'close did not call back with drains pending');
    assert.deepEqual(closed, [null]);
    assert.deepEqual(results.map((r) => r.map(String)), Array(DRAINS).fill([DRAIN_ABORTED]));
    assert.deepEqual((await write).map(String), [WRITE_ABORTED]);
    await threadsEnded();
  });

  // A child process with drains pending on a port whose far side takes
  // nothing, then `ending` run.
  const child = (ending) => `
    const path = require('node:path');
    const dir = process.env.TARNWICK_BUILD_DIR;
    const binding = require(path.join(dir, 'tarnwick.node'));
    const sim = require(path.join(dir, 'winsim.node'));
    sim.addPort('COM1');
    binding.open('COM1', { baudRate: 9600, dataBits: 8 }, (err, fd) => {
      if (err) throw err;
      sim.holdPeer('COM1');
      binding.write(fd, Buffer.alloc(64), () => {});
      // The drains once the write is in flight, so that they wait for it.
      const drain = () => {
        if (sim.counters().pending === 0) return setTimeout(drain, 5);
        for (let i = 0; i < ${DRAINS}; i += 1) binding.drain(fd, () => {});
        setTimeout(() => { ${ending} }, 200);
      };
      drain();
    });`;
  const buildDir = process.env.TARNWICK_BUILD_DIR || path.join(__dirname, '..', 'build', 'sim');

  for (const [what, ending, code] of [
    ['process.exit()', 'process.exit(0);', 0],
    ['an uncaught exception', "throw new Error('thrown with drains pending');", 1],
  ]) {
    it(`lets a process with drains pending end on ${what}`, async () => {
      const proc = spawn(process.execPath, ['-e', child(ending)], {
        env: { ...process.env, TARNWICK_BUILD_DIR: buildDir },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let output = '';
      proc.stdout.on('data', (d) => { output += d; });
      proc.stderr.on('data', (d) => { output += d; });
      const exited = new Promise((resolve) => proc.on('exit', (c, signal) => resolve({ c, signal })));
      const ended = await within(5000, exited);
      if (ended === timedOut) {
        proc.kill('SIGKILL');
        await exited;
      }
      assert.notEqual(ended, timedOut, `the process did not end within 5 s\n${output}`);
      assert.deepEqual(ended, { c: code, signal: null }, output);
    });
  }

  it('lets a Worker with drains pending be terminated', async () => {
    const { name, fd, write } = await heldPort();
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const binding = require(workerData.addon);
      for (let i = 0; i < ${DRAINS}; i += 1) binding.drain(workerData.fd, () => {});
      parentPort.postMessage('draining');`, {
      eval: true,
      workerData: { addon: path.join(buildDir, 'tarnwick.node'), fd },
    });
    await new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    await turns(100);
    const terminating = worker.terminate();
    const terminated = await within(3000, terminating);
    if (terminated === timedOut) release(name);
    await terminating;
    // The Worker's drains are cancelled, not left blocked until the port is
    // closed: only the write of this thread still has its thread.
    let threads = sim.counters().threads;
    for (let i = 0; i < 200 && threads > 1; i += 1) {
      await turns(10);
      threads = sim.counters().threads;
    }
    const closed = await call(binding.close, fd);
    await write;
    await threadsEnded();
    assert.notEqual(terminated, timedOut, 'terminate() did not resolve with drains pending');
    assert.equal(threads, 1, 'drain threads still blocked after their Worker ended');
    assert.deepEqual(closed, [null]);
  });

  // Close cancels a drain with CancelIoEx; where that cannot end it, close
  // waits a bounded while, then closes the handle, which ends the drain.
  // Four closes at once, as many as the host's pool has threads.
  for (const [what, arm] of [
    ['a kernel32 without CancelIoEx', () => sim.hideProc('CancelIoEx')],
    ['CancelIoEx failing every time', () => sim.fail('CancelIoEx', 5, { count: -1 })],
  ]) {
    it(`closes ports with drains held, within a bounded time, with ${what}`, async () => {
      const held = [];
      for (let i = 0; i < 4; i += 1) held.push(await heldPort());
      // Every write pending, so that no drain finds its port idle.
      await inFlight(held.length);
      const drains = held.map(({ fd }) => call(binding.drain, fd));
      await turns(100);
      arm();
      const closes = held.map(({ fd }) => call(binding.close, fd));
      const closed = await within(3000, Promise.all(closes));
      const stat = await within(1000, new Promise((resolve) => fs.stat(__filename, resolve)));
      if (closed === timedOut) for (const { name } of held) release(name);
      const drained = await Promise.all(drains);
      const written = await Promise.all(held.map(({ write }) => write));
      await Promise.all(closes);
      await threadsEnded();
      assert.notEqual(closed, timedOut, 'a close did not call back within 3 s');
      assert.notEqual(stat, timedOut, 'fs.stat did not complete within a second');
      assert.deepEqual(closed, Array(4).fill([null]));
      assert.deepEqual(drained.map((r) => r.map(String)), Array(4).fill([DRAIN_ABORTED]));
      assert.deepEqual(written.map((r) => r.map(String)), Array(4).fill([WRITE_ABORTED]));
    });
  }
});
