'use strict';
// What a pending request keeps of its buffer: a write nothing, a read its
// view until its callback has run. Memory that JavaScript takes back while a
// request is pending: an
// ArrayBuffer detached (its new owner then collected), shrunk, or changed. A
// write sends the bytes its buffer held at the call, whatever happens to the
// buffer after; a read stores into its view only on the JavaScript thread,
// just before its callback, within the view's bounds as they are then, and
// stores nothing, saying why, when the view is gone or too short. Memory
// allocated meanwhile for other Buffers is never touched.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const { MessageChannel, receiveMessageOnPort } = require('node:worker_threads');
const {
  binding, sim, simOnly, needsWine, port, pair, call, callbackPromise, within, timedOut, open,
  assertNothingLeaked,
} = require('./support');
const {
  close, turns, inFlight, readFrom, writeAll, pattern, watchCollection, failure,
} = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };
const DETACHED = 'Reading from COM port: the buffer was detached while the read was pending';
const TOO_SHORT = 'Reading from COM port: the buffer became too short while the read was pending';
const MARK = 0xab;

// Ways to detach an ArrayBuffer; its new owner is dropped at once.
const DETACH = [
  ['structuredClone with a transfer list', (ab) => { structuredClone(ab, { transfer: [ab] }); }],
  ['postMessage with a transfer list', (ab) => {
    const { port1, port2 } = new MessageChannel();
    port1.postMessage(ab, [ab]);
    receiveMessageOnPort(port2);
    port1.close();
  }],
  ['ArrayBuffer.prototype.transfer', (ab) => { ab.transfer(); },
    typeof ArrayBuffer.prototype.transfer !== 'function' &&
      'this node has no ArrayBuffer.prototype.transfer'],
];

const { gc } = watchCollection();

// Collects what was dropped, memory of detached buffers included, then fills
// fresh Buffers of `size` with MARK: the memory just freed is where an
// allocator puts them.
async function freeAndReuse(size, count) {
  for (let i = 0; i < 5; i += 1) {
    gc();
    await turns(10);
  }
  return Array.from({ length: count }, () => Buffer.alloc(size, MARK));
}

// Where the bytes sent first differ from those written, as a note.
function difference(sent, written) {
  const at = written.findIndex((byte, i) => sent[i] !== byte);
  if (at < 0) return sent.length === written.length ? null : `${sent.length} bytes sent`;
  const hex = (b) => b.subarray(at, at + 8).toString('hex');
  return `from byte ${at}: ${hex(sent)} sent where ${hex(written)} was written`;
}

// The first of `buffers` that no longer holds MARK throughout, as a note.
function trampled(buffers) {
  const i = buffers.findIndex((b) => b.some((byte) => byte !== MARK));
  return i < 0 ? null : `Buffer ${i} allocated meanwhile was written to`;
}

describe('memory taken back under a pending request, in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  const SIZE = 4096;

  // What a pending request keeps of its buffer: a write has copied its bytes
  // and holds nothing; a read holds its view until its callback has run.
  // [request, starts it, ends it in the stand-in, the callback's arguments,
  // whether the buffer can be collected while the request is pending]
  const LIFETIMES = [
    ['write', (fd, name, buffer, cb) => {
      sim.holdPeer(name);
      binding.write(fd, buffer, cb);
    }, (name) => sim.holdPeer(name, false), [null], true],
    ['read', (fd, name, buffer, cb) => binding.read(fd, buffer, 0, SIZE, cb),
      (name) => sim.peerWrite(name, pattern(100)), [null, 100], false],
  ];
  for (const [kind, begin, end, answer, collectable] of LIFETIMES) {
    const keeps = collectable ? 'holds no reference to' : 'keeps';
    it(`a pending ${kind} ${keeps} its buffer, and a finished one lets it go`, async () => {
      const name = await port();
      const fd = await open(name, BASE);
      const { collected } = watchCollection();
      const request = callbackPromise();
      (() => {
        const buffer = pattern(SIZE);
        collected.register(buffer);
        // Called directly, so that no closure of the test keeps the buffer.
        begin(fd, name, buffer, request.callback);
      })();
      await inFlight(1);
      for (let i = 0; i < 10 && collected.count === 0; i += 1) { gc(); await turns(10); }
      const whilePending = collected.count;
      end(name);
      const results = await request;
      for (let i = 0; i < 10 && collected.count === 0; i += 1) { gc(); await turns(10); }
      const sent = sim.peerRead(name);
      await close(fd);
      assert.deepEqual({ whilePending, results, afterwards: collected.count },
        { whilePending: collectable ? 1 : 0, results: answer, afterwards: 1 });
      if (kind === 'write') assert.deepEqual(sent, pattern(SIZE));
    });
  }

  for (const [how, detach, skip] of DETACH) {
    it(`a read whose buffer was detached by ${how} stores nothing and says so`, { skip }, async () => {
      const name = await port();
      const fd = await open(name, BASE);
      const view = new Uint8Array(new ArrayBuffer(SIZE));
      const read = call(binding.read, fd, view, 0, 16);
      await inFlight(1);
      detach(view.buffer);
      assert.equal(view.byteLength, 0, 'the fixture did not detach the buffer');
      const others = await freeAndReuse(SIZE, 32);
      sim.peerWrite(name, pattern(16, 1));
      const results = await within(2000, read);
      await close(fd);
      assert.notEqual(results, timedOut, 'the read never called back');
      const outcome = { results: [failure(results[0]), ...results.slice(1)], trampled: trampled(others) };
      assert.deepEqual(outcome, { results: [DETACHED, undefined], trampled: null });
    });

    it(`a write whose buffer was detached by ${how} sends the bytes it had`, { skip }, async () => {
      const name = await port();
      const fd = await open(name, BASE);
      sim.holdPeer(name);
      const view = new Uint8Array(new ArrayBuffer(SIZE));
      view.set(pattern(SIZE));
      const write = call(binding.write, fd, view);
      await inFlight(1);
      detach(view.buffer);
      assert.equal(view.byteLength, 0, 'the fixture did not detach the buffer');
      const others = await freeAndReuse(SIZE, 32);
      sim.holdPeer(name, false);
      const results = await write;
      const sent = sim.peerRead(name);
      await close(fd);
      assert.deepEqual(results, [null]);
      assert.deepEqual({ difference: difference(sent, pattern(SIZE)), trampled: trampled(others) },
        { difference: null, trampled: null });
    });
  }

  // [what, makes the view, offset, bytes asked for, the length the buffer is
  // resized to, bytes that arrive, the callback's arguments]. A read that
  // stores into memory the shrink gave back to the system may crash the
  // process, so these and the shrunk write come last.
  const RESIZES = [
    ['a view that follows its buffer, shrunk below offset + the bytes that came',
      () => new Uint8Array(new ArrayBuffer(64, { maxByteLength: 64 })), 32, 16, 8, 16,
      [TOO_SHORT, undefined]],
    ['a fixed view whose buffer shrank from under it',
      () => new Uint8Array(new ArrayBuffer(64, { maxByteLength: 64 }), 0, 64), 32, 16, 40, 16,
      [TOO_SHORT, undefined]],
    ['a view that follows its buffer, shrunk yet long enough for the bytes that came',
      () => new Uint8Array(new ArrayBuffer(64, { maxByteLength: 64 })), 32, 16, 40, 4,
      [null, 4]],
    ['a large view that follows its buffer, shrunk to one page',
      () => new Uint8Array(new ArrayBuffer(1 << 20, { maxByteLength: 1 << 20 })),
      (1 << 20) - 16, 16, 4096, 16, [TOO_SHORT, undefined]],
  ];
  for (const [what, make, offset, count, length, arriving, expected] of RESIZES) {
    const outcome = expected[0] ? 'stores nothing and says so' : 'stores what came';
    it(`a read into ${what} ${outcome}`, async () => {
      const name = await port();
      const fd = await open(name, BASE);
      const view = make();
      const read = call(binding.read, fd, view, offset, count);
      await inFlight(1);
      view.buffer.resize(length);
      const before = Buffer.from(view.buffer.slice(0));
      sim.peerWrite(name, pattern(arriving, 1));
      const results = await within(2000, read);
      await close(fd);
      assert.notEqual(results, timedOut, 'the read never called back');
      assert.deepEqual([results[0] && failure(results[0]), ...results.slice(1)], expected);
      const expectedBytes = Buffer.from(before);
      if (!expected[0]) pattern(arriving, 1).copy(expectedBytes, view.byteOffset + offset);
      assert.deepEqual(Buffer.from(view.buffer), expectedBytes);
    });
  }

  // [what, the view written, what is done to it while the write is pending]
  const CHANGES = [
    ['overwritten', () => Buffer.from(pattern(SIZE)), (view) => view.fill(0)],
    ['shrunk to nothing', () => {
      const view = new Uint8Array(new ArrayBuffer(SIZE, { maxByteLength: SIZE }));
      view.set(pattern(SIZE));
      return view;
    }, (view) => view.buffer.resize(0)],
  ];
  for (const [what, make, change] of CHANGES) {
    it(`a write whose buffer is ${what} while it is pending sends the bytes it had`, async () => {
      const name = await port();
      const fd = await open(name, BASE);
      sim.holdPeer(name);
      const view = make();
      const write = call(binding.write, fd, view);
      await inFlight(1);
      change(view);
      sim.holdPeer(name, false);
      const results = await write;
      const sent = sim.peerRead(name);
      await close(fd);
      assert.deepEqual(results, [null]);
      assert.equal(difference(sent, pattern(SIZE)), null);
    });
  }
});

// Windows node's allocator hands freed memory out again, so a request that
// still uses a detached buffer's memory shows in Buffers allocated after it.
describe('memory taken back under a pending request, under Windows', { skip: needsWine }, () => {
  it('a read whose buffer was detached stores nothing and says so', async () => {
    const SIZE = 16384;
    const [a, b] = await pair();
    const fdA = await open(a, BASE);
    const fdB = await open(b, BASE);
    const view = new Uint8Array(new ArrayBuffer(SIZE));
    const read = call(binding.read, fdB, view, 0, 16);
    await turns(200);
    structuredClone(view.buffer, { transfer: [view.buffer] });
    const others = await freeAndReuse(SIZE, 64);
    await writeAll(fdA, pattern(16, 1));
    const results = await within(3000, read);
    await close(fdA);
    await close(fdB);
    assert.notEqual(results, timedOut, 'the read never called back');
    const outcome = { results: [failure(results[0]), ...results.slice(1)], trampled: trampled(others) };
    assert.deepEqual(outcome, { results: [DETACHED, undefined], trampled: null });
  });

  it('a write whose buffer was detached sends the bytes it had', async () => {
    // More than the ptys and the cable between them hold, so that the write
    // is still pending when its buffer goes.
    const SIZE = 256 * 1024;
    const [a, b] = await pair();
    const fdA = await open(a, BASE);
    const fdB = await open(b, BASE);
    const view = new Uint8Array(new ArrayBuffer(SIZE));
    view.set(pattern(SIZE));
    const write = call(binding.write, fdA, view);
    await turns(200);
    assert.equal(write.calls, 0, 'the write was not pending');
    structuredClone(view.buffer, { transfer: [view.buffer] });
    const others = await freeAndReuse(SIZE, 8);
    const got = await readFrom(fdB, SIZE, { within: 5000 });
    const results = await within(2000, write);
    await close(fdA);
    await close(fdB);
    assert.deepEqual({ results, difference: difference(got, pattern(SIZE)), trampled: trampled(others) },
      { results: [null], difference: null, trampled: null });
  });
});
