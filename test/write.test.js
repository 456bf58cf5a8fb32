'use strict';
// write: the bytes that reach the driver and the pieces a driver may take
// them in, in the stand-in where every path can be forced.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, port, call, open, assertNothingLeaked,
} = require('./support');
const {
  close, turns, ioCalls, pattern,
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


});
