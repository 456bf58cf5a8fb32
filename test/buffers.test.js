'use strict';
// Every kind of view that passes the buffer test, written and read across a
// null-modem pair: the bytes are the view's own, from its first byte to its
// last, whatever its element type, its offset in its ArrayBuffer, or the
// memory behind it.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, pair, call, open, assertNothingLeaked,
} = require('./support');
const { readFrom } = require('./io_support');

const SETTINGS = { baudRate: 57600, dataBits: 8 };

// Bytes 1, 2, 3, ... of the whole ArrayBuffer, so that a view taken at the
// wrong offset shows.
function numbered(length, shared = false) {
  const memory = shared ? new SharedArrayBuffer(length) : new ArrayBuffer(length);
  const bytes = new Uint8Array(memory);
  for (let i = 0; i < length; i += 1) bytes[i] = (i + 1) % 256;
  return memory;
}

const bytesOf = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);

// [what, a view over numbered memory]
const VIEWS = [
  ['a Buffer', () => Buffer.from(numbered(12))],
  ['a Buffer cut from the middle of a larger one', () => Buffer.from(numbered(32)).subarray(5, 17)],
  ['a Uint16Array at an offset', () => new Uint16Array(numbered(32), 6, 5)],
  ['a Float64Array at an offset', () => new Float64Array(numbered(48), 16, 3)],
  ['a BigInt64Array', () => new BigInt64Array(numbered(16))],
  ['a DataView at an offset', () => new DataView(numbered(32), 3, 9)],
  ['a view of a SharedArrayBuffer', () => new Uint8Array(numbered(16, true), 2, 10)],
];

describe('buffers of every kind', () => {
  afterEach(assertNothingLeaked);

  for (const [what, make] of VIEWS) {
    it(`writes ${what} as its own bytes, and reads into it at its own offset`, async () => {
      const [a, b] = await pair();
      const fdA = await open(a, SETTINGS);
      const fdB = await open(b, SETTINGS);

      const sent = make();
      assert.deepEqual(await call(binding.write, fdA, sent), [null]);
      const got = Buffer.alloc(sent.byteLength);
      await readFrom(fdB, got.length, { into: got });
      assert.deepEqual(got, bytesOf(sent));

      // Two bytes into the view, all but the first and last byte of it.
      const target = make();
      const before = Buffer.from(target.buffer.slice(0));
      const incoming = Buffer.alloc(target.byteLength - 2, 0xee);
      assert.deepEqual(await call(binding.write, fdA, incoming), [null]);
      await readFrom(fdB, incoming.length, { into: target, offset: 1 });
      const after = Buffer.from(target.buffer);
      const start = target.byteOffset + 1;
      const expected = Buffer.from(before);
      incoming.copy(expected, start);
      assert.deepEqual(after, expected, 'the read stored exactly where it was asked to');

      assert.deepEqual(await call(binding.close, fdA), [null]);
      assert.deepEqual(await call(binding.close, fdB), [null]);
    });
  }

  // A kind of typed array newer than the addon's own table of element sizes.
  it('writes a Float16Array as its bytes, and reads into one', {
    skip: typeof Float16Array === 'undefined' && 'this node has no Float16Array',
  }, async () => {
    const [a, b] = await pair();
    const fdA = await open(a, SETTINGS);
    const fdB = await open(b, SETTINGS);
    const sent = new Float16Array([1, 2, 3]);
    const wrote = await call(binding.write, fdA, sent);
    const got = await readFrom(fdB, 6, { within: 2000 });
    const bytes = Buffer.from([7, 0x3c, 0, 0x40, 0x42, 0]);
    const target = new Float16Array(3);
    let read = 'not tried';
    // Only with no read left waiting on the cable, which would take these.
    if (got.length === 6) {
      assert.deepEqual(await call(binding.write, fdA, bytes), [null]);
      try {
        await readFrom(fdB, 6, { into: target });
        read = bytesOf(target);
      } catch (error) {
        read = error.message;
      }
    }
    assert.deepEqual(await call(binding.close, fdA), [null]);
    assert.deepEqual(await call(binding.close, fdB), [null]);
    assert.deepEqual({ wrote, got, read }, { wrote: [null], got: bytesOf(sent), read: bytes });
  });

  it('writes a detached view as the empty buffer it now is', async () => {
    const [a] = await pair();
    const fd = await open(a, SETTINGS);
    const view = new Uint8Array(8);
    structuredClone(view.buffer, { transfer: [view.buffer] });
    assert.deepEqual(await call(binding.write, fd, view), [null]);
    assert.deepEqual(await call(binding.read, fd, view, 0, 0), [null, 0]);
    assert.deepEqual(await call(binding.close, fd), [null]);
  });
});
