'use strict';
// Bytes across a null-modem pair: what one port writes arrives intact on the
// other, in both directions and in sizes from one byte to a few MiB.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { describe, it, afterEach } = require('node:test');
const {
  binding, pair, call, open, assertNothingLeaked,
} = require('./support');
const {
  close, readFrom, writeAll,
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
