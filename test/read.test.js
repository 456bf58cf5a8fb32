'use strict';
// read: the first byte awaited, the rest taken at once, and the time-outs of
// the two stages, in the stand-in where every path can be forced.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, BOGUS_FD, port, pair, call, within, open, assertNothingLeaked,
} = require('./support');
const {
  close, inFlight, ioCalls,
} = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };
const FIRST_BYTE = {
  ReadIntervalTimeout: 0, ReadTotalTimeoutMultiplier: 0, ReadTotalTimeoutConstant: 0,
  WriteTotalTimeoutMultiplier: 0, WriteTotalTimeoutConstant: 0,
};
const WHAT_HAS_ARRIVED = { ...FIRST_BYTE, ReadIntervalTimeout: 0xffffffff };
const UNTOUCHED = 0xee;

describe('read across a cable', () => {
  afterEach(assertNothingLeaked);

  // A driver whose return-at-once read waits while nothing is queued (Wine's
  // on a pty) would hold this read until a second byte came.
  it('answers a lone byte at once, without waiting for another', async () => {
    const [a, b] = await pair();
    const fdA = await open(a, BASE);
    const fdB = await open(b, BASE);
    const buffer = Buffer.alloc(64);
    const read = call(binding.read, fdA, buffer, 0, 64);
    assert.deepEqual(await call(binding.write, fdB, Buffer.from([0x5a])), [null]);
    const results = await within(3000, read);
    await close(fdA);
    await close(fdB);
    assert.deepEqual(results, [null, 1], 'the read held its lone byte back');
    assert.equal(buffer[0], 0x5a);
  });
});

describe('read in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  async function opened() {
    const name = await port();
    const fd = await open(name, BASE);
    sim.ioCalls();
    return { name, fd };
  }

  it('takes the 4 bytes waiting when asked for 10: one byte, then the rest at once', async () => {
    const { name, fd } = await opened();
    sim.peerWrite(name, Buffer.from([1, 2, 3, 4]));
    const buffer = Buffer.alloc(10, UNTOUCHED);
    const read = call(binding.read, fd, buffer, 0, 10);
    assert.equal(read.returned, null);
    assert.equal(read.calls, 0);
    assert.deepEqual(await read, [null, 4]);
    assert.deepEqual(buffer, Buffer.from([1, 2, 3, 4, ...Array(6).fill(UNTOUCHED)]));
    assert.deepEqual(ioCalls(), ['ReadFileEx 1', 'ReadFile 9']);
    assert.deepEqual(sim.port(name).timeouts, WHAT_HAS_ARRIVED);
    await close(fd);
  });

  it('stores one byte at offset 2 and never enters the second stage', async () => {
    const { name, fd } = await opened();
    sim.peerWrite(name, Buffer.from([0x42, 0x43]));
    const buffer = Buffer.alloc(4, UNTOUCHED);
    assert.deepEqual(await call(binding.read, fd, buffer, 2, 1), [null, 1]);
    assert.deepEqual(buffer, Buffer.from([UNTOUCHED, UNTOUCHED, 0x42, UNTOUCHED]));
    assert.deepEqual(ioCalls(), ['ReadFileEx 1']);
    assert.deepEqual(sim.port(name).timeouts, FIRST_BYTE);
    assert.equal(sim.port(name).received, 1);
    await close(fd);
  });

  it('asks the driver first, and skips the second stage when nothing more is queued', async () => {
    const { name, fd } = await opened();
    sim.peerWrite(name, Buffer.from([7]));
    const buffer = Buffer.alloc(8, UNTOUCHED);
    assert.deepEqual(await call(binding.read, fd, buffer, 0, 8), [null, 1]);
    assert.equal(buffer[0], 7);
    assert.deepEqual(ioCalls(), ['ReadFileEx 1']);
    assert.deepEqual(sim.port(name).timeouts, FIRST_BYTE);
    await close(fd);
  });

  it('goes on to the second stage when the driver cannot say what is queued', async () => {
    const { name, fd } = await opened();
    sim.peerWrite(name, Buffer.from([1, 2, 3]));
    sim.fail('ClearCommError', 1);
    const buffer = Buffer.alloc(8);
    assert.deepEqual(await call(binding.read, fd, buffer, 0, 8), [null, 3]);
    assert.deepEqual(ioCalls(), ['ReadFileEx 1', 'ReadFile 7']);
    await close(fd);
  });

  it('waits for the first byte however long it takes, then answers what has come', async () => {
    const { name, fd } = await opened();
    const buffer = Buffer.alloc(8);
    const read = call(binding.read, fd, buffer, 0, 8);
    await inFlight(1);
    assert.equal(read.calls, 0);
    sim.peerWrite(name, Buffer.from('hi'));
    // The second byte came with the first; the second stage finds it waiting.
    assert.deepEqual(await read, [null, 2]);
    assert.equal(buffer.toString('latin1', 0, 2), 'hi');
    await close(fd);
  });

  it('waits for a second stage that the driver answers pending', async () => {
    const { name, fd } = await opened();
    sim.deferReads(name);
    sim.peerWrite(name, Buffer.from('abcdef'));
    const buffer = Buffer.alloc(6);
    assert.deepEqual(await call(binding.read, fd, buffer, 0, 6), [null, 6]);
    assert.equal(buffer.toString(), 'abcdef');
    assert.deepEqual(ioCalls(), ['ReadFileEx 1', 'ReadFile 5']);
    await close(fd);
  });

  it('answers a read of 0 bytes with null and 0 after returning, touching nothing', async () => {
    const { name, fd } = await opened();
    sim.peerWrite(name, Buffer.from('x'));
    // Any Windows call the read made would fail.
    sim.fail('SetCommTimeouts', 31, { count: -1 });
    const buffer = Buffer.alloc(4, UNTOUCHED);
    for (const [target, offset] of [[fd, 0], [fd, 4], [BOGUS_FD, 2]]) {
      const read = call(binding.read, target, buffer, offset, 0);
      assert.equal(read.returned, null);
      assert.equal(read.calls, 0);
      assert.deepEqual(await read, [null, 0]);
    }
    sim.fail('SetCommTimeouts', 0);
    assert.deepEqual(buffer, Buffer.alloc(4, UNTOUCHED));
    assert.deepEqual(ioCalls(), []);
    assert.equal(sim.port(name).received, 1);
    await close(fd);
  });


});
