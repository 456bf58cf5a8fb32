'use strict';
// Load and integrity: random bytes both ways at once across a null-modem pair
// with SHA-256 equal on both sides, 64 ports moving data at once, and long
// runs of open and close that leave nothing behind. The sizes here are the
// everyday run's; TARNWICK_SOAK=1 (npm run soak) runs them at full length.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, lane, pair, call, open, assertNothingLeaked, runnerHook, runFixture,
} = require('./support');
const { readFrom } = require('./io_support');
const { openPort, nextRate, closed } = require('./port_support');

const SOAK = process.env.TARNWICK_SOAK === '1';
const MiB = 1024 * 1024;
const WINE = lane === 'wine';
const SIZES = SOAK
  ? { bothWays: 256 * MiB, perPort: 4 * MiB, cycles: 10000 }
  : { bothWays: WINE ? 4 * MiB : 32 * MiB, perPort: 256 * 1024, cycles: 1000 };
const CHUNK = 64 * 1024;
const SETTINGS = { baudRate: 115200, dataBits: 8 };

// Writes `total` random bytes to fd in chunks, one write after another, and
// resolves the SHA-256 of what it sent.
async function send(fd, total) {
  const hash = crypto.createHash('sha256');
  for (let sent = 0; sent < total; sent += CHUNK) {
    const chunk = crypto.randomBytes(Math.min(CHUNK, total - sent));
    hash.update(chunk);
    const results = await call(binding.write, fd, chunk);
    assert.deepEqual(results, [null], results[0] && results[0].message);
  }
  return hash.digest('hex');
}

// Reads `total` bytes, a chunk at a time, and resolves their SHA-256.
async function receive(fd, total) {
  const hash = crypto.createHash('sha256');
  for (let got = 0; got < total; got += CHUNK) {
    hash.update(await readFrom(fd, Math.min(CHUNK, total - got)));
  }
  return hash.digest('hex');
}

// Both ways at once across one pair; resolves the megabytes per second moved
// in all.
async function bothWays(a, b, total) {
  const started = process.hrtime.bigint();
  const [fromA, fromB, atB, atA] = await Promise.all([
    send(a, total), send(b, total), receive(b, total), receive(a, total),
  ]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  assert.equal(atB, fromA, 'A to B arrived changed');
  assert.equal(atA, fromB, 'B to A arrived changed');
  return (2 * total) / MiB / seconds;
}

describe('load and integrity', () => {
  afterEach(assertNothingLeaked);

  it(`carries ${SIZES.bothWays / MiB} MiB of random bytes each way at once, SHA-256 equal`, async (t) => {
    const [a, b] = await pair();
    const fdA = await open(a, SETTINGS);
    const fdB = await open(b, SETTINGS);
    const rate = await bothWays(fdA, fdB, SIZES.bothWays);
    t.diagnostic(`${(2 * SIZES.bothWays) / MiB} MiB verified, ${rate.toFixed(1)} MiB/s`);
    assert.deepEqual(await call(binding.close, fdA), [null]);
    assert.deepEqual(await call(binding.close, fdB), [null]);
  });

  it(`keeps 64 ports reading and writing at once, ${SIZES.perPort / 1024} KiB each way per pair`,
    async (t) => {
      const pairs = await Promise.all(Array.from({ length: 32 }, () => pair()));
      assert.equal(new Set(pairs.flat()).size, 64, 'needs 64 different ports');
      const fds = await Promise.all(
        pairs.map(async ([a, b]) => [await open(a, SETTINGS), await open(b, SETTINGS)]));
      const started = process.hrtime.bigint();
      await Promise.all(fds.map(([a, b]) => bothWays(a, b, SIZES.perPort)));
      const seconds = Number(process.hrtime.bigint() - started) / 1e9;
      t.diagnostic(`${(64 * SIZES.perPort) / MiB} MiB verified across 64 ports in ${seconds.toFixed(1)} s`);
      for (const fd of fds.flat()) assert.deepEqual(await call(binding.close, fd), [null]);
    });
});

// What a leak would grow: the stand-in's counters; under Windows the handle
// count of this process, and the descriptors open on the pty behind the port
// (which Wine's server and this process hold for every open handle).
async function footprint(name) {
  if (sim) return sim.counters();
  const handles = Number(runFixture('handle_count.exe', [String(process.pid)], { encoding: 'utf8' }).trim());
  const { count } = await runnerHook('GET', '/pty-fds', name);
  return { handles, ptyDescriptors: count };
}

describe('open and close, over and over', () => {
  afterEach(assertNothingLeaked);

  it(`leaves nothing behind after ${SIZES.cycles} cycles of Ports, half of them reading`, async (t) => {
    const [a] = await pair();
    // A warm-up cycle first: the first open loads what stays loaded.
    await (await openPort(a, { baudRate: nextRate() })).close();
    const before = await footprint(a);
    const exitListeners = process.listenerCount('exit');
    const steps = [];
    for (let i = 0; i < SIZES.cycles; i += 1) {
      // A new rate each time: under Wine a pty refuses to be set to what it has.
      const p = await openPort(a, { baudRate: nextRate() });
      if (i % 2) p.resume();
      await p.close();
      await closed(p);
      if ((i + 1) % (SIZES.cycles / 4) === 0) steps.push(await footprint(a));
    }
    t.diagnostic(`before ${JSON.stringify(before)}, then ${steps.map((s) => JSON.stringify(s)).join(' ')}`);
    assert.equal(process.listenerCount('exit'), exitListeners);
    for (const step of steps) {
      if (sim) {
        assert.deepEqual(step, before);
      } else {
        // Wine answers GetProcessHandleCount with 0 for any process, so
        // there the descriptors on the pty are what show a leak. Where the
        // count is real, node's own handles come and go by a few; a handle
        // left by each cycle would add hundreds.
        assert.equal(step.ptyDescriptors, before.ptyDescriptors);
        assert.ok(step.handles - before.handles < 16, `handles ${before.handles} -> ${step.handles}`);
      }
    }
  });
});
