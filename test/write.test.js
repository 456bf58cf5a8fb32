'use strict';
// write: the bytes that reach the driver, the pieces a driver may take them
// in, and each failure with its label, in the stand-in where every path can
// be forced.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, BOGUS_FD, port, call, open, assertNothingLeaked,
} = require('./support');
const {
  close, turns, inFlight, ioCalls, pattern, watchCollection,
} = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };

describe('write in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  // Every typed array is written as its bytes: element count times element size.
  const ARRAYS = [
    [Buffer.from('hello'), 5],
    [new Uint16Array([0x0102, 0x0304, 0x0506]), 6],
    [new Float64Array([1.5, -2, Math.PI]), 24],
    [new Int8Array([-1, 0, 1]), 3],
    [new Uint8ClampedArray([0, 255]), 2],
    [new Int32Array([-2, 7]), 8],
    [new Float32Array([0.25]), 4],
    [new BigUint64Array([1n, 2n ** 63n]), 16],
    [pattern(100).subarray(10, 30), 20],
  ];
  for (const [array, bytes] of ARRAYS) {
    it(`writes a ${array.constructor.name} of ${array.length} as ${bytes} bytes`, async () => {
      const name = await port();
      const fd = await open(name, BASE);
      sim.ioCalls();
      const results = await call(binding.write, fd, array);
      assert.deepEqual(results, [null]);
      assert.deepEqual(ioCalls(), [`WriteFileEx ${bytes}`]);
      const expected = Buffer.from(array.buffer, array.byteOffset, array.byteLength);
      assert.deepEqual(sim.peerRead(name), expected);
      await close(fd);
    });
  }

  it('returns null and calls back after returning', async () => {
    const fd = await open(await port(), BASE);
    const write = call(binding.write, fd, Buffer.from('x'));
    assert.equal(write.returned, null);
    assert.equal(write.calls, 0);
    assert.deepEqual(await write, [null]);
    await close(fd);
  });

  it('writes the remainder again after each piece the driver takes, and calls back once', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    // Three bytes, then none at all, then two: each attempt passes what is left.
    sim.writePieces(name, [3, 0, 2]);
    sim.ioCalls();
    const bytes = pattern(10);
    let calls = 0;
    const results = await new Promise((resolve) => {
      binding.write(fd, bytes, (...args) => { calls += 1; resolve(args); });
    });
    await turns();
    assert.equal(calls, 1);
    assert.deepEqual(results, [null]);
    assert.deepEqual(ioCalls(), ['WriteFileEx 10', 'WriteFileEx 7', 'WriteFileEx 7',
      'WriteFileEx 5']);
    assert.deepEqual(sim.peerRead(name), bytes);
    await close(fd);
  });

  it('writes an empty buffer with one zero-byte write and calls back null', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    sim.ioCalls();
    assert.deepEqual(await call(binding.write, fd, Buffer.alloc(0)), [null]);
    assert.deepEqual(ioCalls(), ['WriteFileEx 0']);
    await close(fd);
  });

  it('holds no reference to the buffer: a pending write sends its bytes after the buffer is collected', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    sim.holdPeer(name);
    const { gc, collected } = watchCollection();
    let done;
    const written = new Promise((resolve) => { done = resolve; });
    (() => {
      const bytes = pattern(4096);
      collected.register(bytes);
      // Called directly, so that no closure of the test keeps the buffer.
      binding.write(fd, bytes, (...results) => done(results));
    })();
    for (let i = 0; i < 10 && collected.count === 0; i += 1) { gc(); await turns(10); }
    assert.equal(collected.count, 1, 'the pending write still holds its buffer');
    sim.holdPeer(name, false);
    assert.deepEqual(await written, [null]);
    assert.deepEqual(sim.peerRead(name), pattern(4096));
    await close(fd);
  });

  // [what goes wrong, how, failure text]
  const FAILURES = [
    ['an fd that names no handle', () => BOGUS_FD,
      'Writing to COM port (WriteFileEx): Invalid handle'],
    ['WriteFileEx failing', (fd) => { sim.fail('WriteFileEx', 5); return fd; },
      'Writing to COM port (WriteFileEx): Access denied'],
    ['GetOverlappedResult failing in the routine',
      (fd) => { sim.fail('GetOverlappedResult', 31); return fd; },
      'Writing to COM port (GetOverlappedResult): Unknown error code 31'],
    ['CreateThread failing', (fd) => { sim.fail('CreateThread', 8); return fd; },
      'Writing to COM port (CreateThread): Unknown error code 8'],
  ];
  for (const [what, arrange, text] of FAILURES) {
    it(`calls back once with the Error alone for ${what}`, async () => {
      const fd = await open(await port(), BASE);
      const write = call(binding.write, arrange(fd), Buffer.from('abc'));
      assert.equal(write.returned, null);
      const results = await write;
      assert.equal(results.length, 1);
      assert.ok(results[0] instanceof Error);
      assert.equal(results[0].message, text);
      await close(fd);
    });
  }

  it('throws, with nothing started, when the async handle cannot be made', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    sim.fail('uv_async_init', 12);
    sim.ioCalls();
    let calls = 0;
    assert.throws(() => binding.write(fd, Buffer.from('abc'), () => { calls += 1; }), {
      name: 'Error', message: 'Writing to COM port (uv_async_init): Unknown error code -12',
    });
    await turns();
    assert.equal(calls, 0);
    assert.deepEqual(ioCalls(), []);
    assert.equal(sim.port(name).transmitted, 0);
    await close(fd);
  });

  // WriteFileEx answering TRUE yet leaving an error code: the write may be in
  // flight. It is reported as the failure it is, but only once it has been
  // cancelled and its routine has run, so that nothing is freed under the
  // driver. The leak check after the test sees any request left in flight.
  for (const held of [true, false]) {
    it(`cancels a write that WriteFileEx queued while reporting an error (${held
      ? 'still pending' : 'already done'})`, async () => {
      const name = await port();
      const fd = await open(name, BASE);
      if (held) sim.holdPeer(name);
      // A read pending on the same port: the cancel is for the write alone.
      const read = call(binding.read, fd, Buffer.alloc(1), 0, 1);
      await inFlight(1);
      sim.succeedWithError('WriteFileEx', 31);
      sim.ioCalls();
      const results = await call(binding.write, fd, Buffer.from('abc'));
      assert.deepEqual(results.map(String),
        ['Error: Writing to COM port (WriteFileEx): Unknown error code 31']);
      assert.deepEqual(ioCalls(), ['WriteFileEx 3', 'CancelIoEx']);
      assert.equal(sim.peerRead(name).length, held ? 0 : 3);
      await turns();
      assert.equal(read.calls, 0, 'the read was cancelled too');
      await close(fd);
      assert.match(String((await read)[0]), /Operation aborted/);
    });
  }

  it('ends a pending write with the abort when the port is closed', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    sim.holdPeer(name);
    const write = call(binding.write, fd, pattern(64));
    await inFlight(1);
    assert.equal(write.calls, 0);
    assert.deepEqual(await call(binding.close, fd), [null]);
    assert.deepEqual((await write).map(String),
      ['Error: Writing to COM port (GetOverlappedResult): Operation aborted']);
  });
});
