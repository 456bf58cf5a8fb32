'use strict';
// Bytes across a null-modem pair: what one port writes arrives intact on the
// other, in both directions and in sizes from one byte to a few MiB.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, pair, call, open, assertNothingLeaked,
} = require('./support');
const {
  close, inFlight, readFrom, writeAll,
} = require('./io_support');

const OPTIONS = { baudRate: 115200, dataBits: 8 };

function digest(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

describe('transfer across a null-modem pair', () => {
  afterEach(assertNothingLeaked);

  for (const size of [1, 64 * 1024, 4 * 1024 * 1024]) {
    it(`carries ${size} random bytes intact each way`, async () => {
      const [a, b] = await pair();
      const fdA = await open(a, OPTIONS);
      const fdB = await open(b, OPTIONS);
      for (const [from, to] of [[fdA, fdB], [fdB, fdA]]) {
        const bytes = crypto.randomBytes(size);
        // The reader is waiting before the first byte is written.
        const [received] = await Promise.all([readFrom(to, size), writeAll(from, bytes)]);
        assert.equal(received.length, size);
        assert.equal(digest(received), digest(bytes));
      }
      await close(fdA);
      await close(fdB);
    });
  }

  it('keeps the order of bytes written in turn, each write called back once', async () => {
    const [a, b] = await pair();
    const fdA = await open(a, OPTIONS);
    const fdB = await open(b, OPTIONS);
    const reading = readFrom(fdB, 3 * 1000);
    const parts = [0, 1, 2].map((i) => Buffer.alloc(1000, 0x41 + i));
    for (const part of parts) await writeAll(fdA, part);
    assert.equal(digest(await reading), digest(Buffer.concat(parts)));
    await close(fdA);
    await close(fdB);
  });

  it('answers a read with what has come, not with what was asked for', async () => {
    const [a, b] = await pair();
    const fdA = await open(a, OPTIONS);
    const fdB = await open(b, OPTIONS);
    const buffer = Buffer.alloc(100);
    const read = call(binding.read, fdB, buffer, 0, 100);
    if (sim) await inFlight(1);
    await writeAll(fdA, Buffer.from('ping'));
    const [err, n] = await read;
    assert.equal(err, null);
    // The first byte ends the wait; the rest comes in the same read if it is
    // there by then, else in the next.
    assert.ok(n >= 1 && n <= 4, String(n));
    const rest = n < 4 ? await readFrom(fdB, 4 - n) : Buffer.alloc(0);
    assert.equal(Buffer.concat([buffer.subarray(0, n), rest]).toString(), 'ping');
    await close(fdA);
    await close(fdB);
  });

  it('reads and writes on both ports at once', async () => {
    const [a, b] = await pair();
    const fdA = await open(a, OPTIONS);
    const fdB = await open(b, OPTIONS);
    const toB = crypto.randomBytes(100000);
    const toA = crypto.randomBytes(100000);
    const [atB, atA] = await Promise.all([
      readFrom(fdB, toB.length), readFrom(fdA, toA.length),
      writeAll(fdA, toB), writeAll(fdB, toA),
    ]);
    assert.equal(digest(atB), digest(toB));
    assert.equal(digest(atA), digest(toA));
    assert.deepEqual(await call(binding.close, fdA), [null]);
    assert.deepEqual(await call(binding.close, fdB), [null]);
  });
});
