'use strict';
// read: the first byte awaited, the rest taken at once, where the bytes are
// stored (and nowhere else), the time-outs of the two stages, and each
// failure with its label, in the stand-in where every path can be forced.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, BOGUS_FD, port, pair, call, open, assertNothingLeaked,
} = require('./support');
const {
  close, turns, inFlight, ioCalls, pattern, watchCollection,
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
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(resolve, 3000, 'late'); });
    const results = await Promise.race([read, late]);
    clearTimeout(timer);
    if (results === 'late') await close(fdA);
    assert.deepEqual(results, [null, 1], 'the read held its lone byte back');
    assert.equal(buffer[0], 0x5a);
    await close(fdA);
    await close(fdB);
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

  // Typed arrays and views of a larger memory: the read stores only in
  // [offset, offset + bytesToRead) of the view's own bytes.
  const PLACES = [
    ['the last bytes of a Buffer', () => Buffer.alloc(8, UNTOUCHED), 6, 2],
    ['a view in the middle of its memory', () => Buffer.alloc(16, UNTOUCHED).subarray(4, 12), 0, 8],
    ['a Uint16Array counted in bytes', () => new Uint16Array(4).fill(0xeeee), 5, 3],
    ['a Float64Array counted in bytes', () => new Float64Array(2).fill(-6.85e68), 1, 15],
  ];
  for (const [what, make, offset, bytesToRead] of PLACES) {
    it(`stores nothing outside [${offset}, ${offset + bytesToRead}) of ${what}`, async () => {
      const { name, fd } = await opened();
      sim.peerWrite(name, pattern(64, 1));
      const view = make();
      const memory = Buffer.from(view.buffer);
      const before = Buffer.from(memory);
      assert.deepEqual(await call(binding.read, fd, view, offset, bytesToRead), [null, bytesToRead]);
      const start = view.byteOffset + offset;
      const expected = Buffer.from(before);
      pattern(bytesToRead, 1).copy(expected, start);
      assert.deepEqual(memory, expected);
      await close(fd);
    });
  }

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

  it('keeps the buffer alive until the callback has run, then lets it go', async () => {
    const { name, fd } = await opened();
    const { gc, collected } = watchCollection();
    let read;
    (() => {
      const buffer = Buffer.alloc(4096);
      collected.register(buffer);
      read = call(binding.read, fd, buffer, 0, 4096);
    })();
    for (let i = 0; i < 5; i += 1) { gc(); await turns(10); }
    assert.equal(collected.count, 0, 'the pending read lost its buffer');
    sim.peerWrite(name, pattern(100));
    assert.deepEqual(await read, [null, 100]);
    for (let i = 0; i < 5 && collected.count === 0; i += 1) { gc(); await turns(10); }
    assert.equal(collected.count, 1, 'the finished read still holds its buffer');
    await close(fd);
  });

  // [what goes wrong, how (returns the fd to read), failure text, calls made]
  const FAILURES = [
    ['an fd that names no handle', () => BOGUS_FD,
      'Setting COM timeout (SetCommTimeouts): Invalid handle', []],
    ['the first SetCommTimeouts failing', (fd) => { sim.fail('SetCommTimeouts', 31); return fd; },
      'Setting COM timeout (SetCommTimeouts): Unknown error code 31', []],
    ['ReadFileEx failing', (fd) => { sim.fail('ReadFileEx', 87); return fd; },
      'Reading from COM port (ReadFileEx): The parameter is incorrect', ['ReadFileEx 1']],
    ['GetOverlappedResult failing in the routine',
      (fd) => { sim.fail('GetOverlappedResult', 31); return fd; },
      'Reading from COM port (GetOverlappedResult): Unknown error code 31', ['ReadFileEx 1']],
    ['the second SetCommTimeouts failing',
      (fd) => { sim.fail('SetCommTimeouts', 5, { skip: 1 }); return fd; },
      'Setting COM timeout (SetCommTimeouts): Access denied', ['ReadFileEx 1']],
    ['the second-stage ReadFile failing', (fd) => { sim.fail('ReadFile', 31); return fd; },
      'Reading from COM port (ReadFile): Unknown error code 31', ['ReadFileEx 1', 'ReadFile 3']],
    ['the wait for a pending second stage failing', (fd, name) => {
      sim.deferReads(name);
      sim.fail('GetOverlappedResult', 6, { skip: 1 });
      return fd;
    }, 'Reading from COM port (GetOverlappedResult): Invalid handle',
    ['ReadFileEx 1', 'ReadFile 3']],
    ['CreateThread failing', (fd) => { sim.fail('CreateThread', 8); return fd; },
      'Reading from COM port (CreateThread): Unknown error code 8', []],
  ];
  for (const [what, arrange, text, calls] of FAILURES) {
    it(`calls back with the Error and undefined for ${what}`, async () => {
      const { name, fd } = await opened();
      sim.peerWrite(name, Buffer.from('abcd'));
      const read = call(binding.read, arrange(fd, name), Buffer.alloc(4), 0, 4);
      assert.equal(read.returned, null);
      const results = await read;
      assert.equal(results.length, 2);
      assert.ok(results[0] instanceof Error);
      assert.equal(results[0].message, text);
      assert.equal(results[1], undefined);
      assert.deepEqual(ioCalls(), calls);
      await close(fd);
    });
  }

  it('answers the first byte alone, and leaves the rest waiting, when it cannot make an event', async () => {
    const { name, fd } = await opened();
    sim.peerWrite(name, Buffer.from('abcd'));
    sim.fail('CreateEventA', 8);
    const buffer = Buffer.alloc(4);
    assert.deepEqual(await call(binding.read, fd, buffer, 0, 4), [null, 1]);
    assert.equal(buffer[0], 'a'.charCodeAt(0));
    assert.deepEqual(ioCalls(), ['ReadFileEx 1']);
    assert.equal(sim.port(name).received, 3);
    await close(fd);
  });

  it('throws, with nothing started, when the async handle cannot be made', async () => {
    const { fd } = await opened();
    sim.fail('uv_async_init', 24);
    let calls = 0;
    assert.throws(() => binding.read(fd, Buffer.alloc(4), 0, 4, () => { calls += 1; }), {
      name: 'Error', message: 'Reading from COM port (uv_async_init): Unknown error code -24',
    });
    await turns();
    assert.equal(calls, 0);
    assert.deepEqual(ioCalls(), []);
    await close(fd);
  });

  // ReadFileEx answering TRUE yet leaving an error code: the read may be in
  // flight. It is reported as the failure it is, once it has been cancelled
  // and its routine has run; the leak check sees any request left in flight.
  for (const waiting of [0, 3]) {
    it(`cancels a read that ReadFileEx queued while reporting an error (${waiting
      ? 'bytes waiting' : 'nothing waiting'})`, async () => {
      const { name, fd } = await opened();
      if (waiting) sim.peerWrite(name, Buffer.from('abc'));
      sim.succeedWithError('ReadFileEx', 31);
      const results = await call(binding.read, fd, Buffer.alloc(8), 0, 8);
      assert.deepEqual(results.map(String),
        ['Error: Reading from COM port (ReadFileEx): Unknown error code 31', 'undefined']);
      assert.deepEqual(ioCalls().slice(0, 2), ['ReadFileEx 1', 'CancelIoEx']);
      await close(fd);
    });
  }

  it('ends a pending read with the abort when the port is closed', async () => {
    const { fd } = await opened();
    const read = call(binding.read, fd, Buffer.alloc(4), 0, 4);
    await inFlight(1);
    assert.equal(read.calls, 0);
    assert.deepEqual(await call(binding.close, fd), [null]);
    assert.deepEqual((await read).map(String),
      ['Error: Reading from COM port (ReadIOCompletion): Operation aborted', 'undefined']);
  });
});
