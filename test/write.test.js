'use strict';
// write: the bytes that reach the driver, the pieces a driver may take them
// in, and a write that WriteFileEx queued while reporting an error, in the
// stand-in where every path can be forced.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, port, call, open, assertNothingLeaked,
} = require('./support');
const {
  close, turns, inFlight, ioCalls, pattern,
} = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };

describe('write in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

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
});
