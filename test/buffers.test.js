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
const { close, readFrom, writeAll } = require('./io_support');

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

// [what, a view over numbered memory, a reason to skip it]: every element
// size, views at an offset into their memory, and a kind of typed array
// newer than the addon's own table of element sizes.
const VIEWS = [
  ['a Buffer', () => Buffer.from(numbered(12))],
  ['a Buffer cut from the middle of a larger one', () => Buffer.from(numbered(32)).subarray(5, 17)],
  ['an Int8Array at an offset', () => new Int8Array(numbered(16), 3, 9)],
  ['a Uint8ClampedArray', () => new Uint8ClampedArray(numbered(8))],
  ['an Int16Array at an offset', () => new Int16Array(numbered(16), 2, 5)],
  ['a Uint16Array at an offset', () => new Uint16Array(numbered(32), 6, 5)],
  ['an Int32Array at an offset', () => new Int32Array(numbered(24), 4, 4)],
  ['a Uint32Array', () => new Uint32Array(numbered(16))],
  ['a Float32Array at an offset', () => new Float32Array(numbered(24), 8, 3)],
  ['a Float64Array at an offset', () => new Float64Array(numbered(48), 16, 3)],
  ['a BigInt64Array', () => new BigInt64Array(numbered(16))],
  ['a BigUint64Array at an offset', () => new BigUint64Array(numbered(32), 8, 2)],
  ['a Float16Array at an offset', () => new Float16Array(numbered(16), 2, 5),
    typeof Float16Array === 'undefined' && 'this node has no Float16Array'],
  ['a DataView at an offset', () => new DataView(numbered(32), 3, 9)],
  ['a view of a SharedArrayBuffer', () => new Uint8Array(numbered(16, true), 2, 10)],
];

describe('buffers of every kind', () => {
  afterEach(assertNothingLeaked);

  for (const [what, make, skip] of VIEWS) {
    it(`writes ${what} as its own bytes, and reads into it at its own offset`, { skip }, async () => {
      const [a, b] = await pair();
      const fdA = await open(a, SETTINGS);
      const fdB = await open(b, SETTINGS);

      const sent = make();
      const wrote = await call(binding.write, fdA, sent);
      const got = await readFrom(fdB, sent.byteLength, { within: 2000 });

      // Two bytes into the view, all but the first and last byte of it: tried
      // only with no read left waiting on the cable, which would take them.
      const target = make();
      const expected = Buffer.from(target.buffer.slice(0));
      const incoming = Buffer.alloc(target.byteLength - 2, 0xee);
      incoming.copy(expected, target.byteOffset + 1);
      let stored = 'not tried';
      if (got.length === sent.byteLength) {
        await writeAll(fdA, incoming);
        stored = await readFrom(fdB, incoming.length, { into: target, offset: 1, within: 2000 })
          .then(() => Buffer.from(target.buffer), (e) => e.message);
      }

      await close(fdA);
      await close(fdB);
      assert.deepEqual({ wrote, got, stored }, { wrote: [null], got: bytesOf(sent), stored: expected });
    });
  }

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
