'use strict';
// Requests that close overtakes. Windows hands a closed handle's value to the
// next handle opened, so once close has begun on a port, a request started
// on it before must make no further call on that value: not its first, not a
// read's second stage, not the next piece of a write. It ends once, through
// its own callback, with the abort.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, port, cleanPair, call, within, timedOut, open,
  assertNothingLeaked,
} = require('./support');
const {
  close, start, inFlight, readWithin, writeAll, pattern, failure,
} = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };
const ABORTED = /: Operation aborted$/;
// PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR, as flush purges.
const FLUSH_PURGE = 0x000d;

describe('requests that close overtakes, in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  // [what, starts the request on the port and holds it where close is to
  // come, whether it is a read]
  const STALE = [
    ['a read whose thread has not started', async (fd) => {
      sim.holdThreads(true);
      return start(binding.read, fd, Buffer.alloc(8), 0, 8);
    }, true],
    ['a write whose thread has not started', async (fd) => {
      sim.holdThreads(true);
      return start(binding.write, fd, pattern(8));
    }, false],
    ['a read that has its first byte and is yet to take the rest', async (fd, name) => {
      sim.holdRoutines(true);
      const read = start(binding.read, fd, Buffer.alloc(8), 0, 8);
      await inFlight(1);
      sim.peerWrite(name, Buffer.from('a'));
      return read;
    }, true],
    ['a write of which the driver took a first piece', async (fd, name) => {
      sim.writePieces(name, [3]);
      sim.holdRoutines(true);
      const write = start(binding.write, fd, pattern(8));
      await inFlight(1);
      assert.deepEqual(sim.peerRead(name), pattern(3));
      return write;
    }, false],
  ];
  for (const [what, begin, isRead] of STALE) {
    it(`${what} makes no call on the handle value once closed, and ends with the abort`, async () => {
      const a = port();
      const fdA = await open(a, BASE);
      const request = await begin(fdA, a);
      const closed = await within(2000, call(binding.close, fdA));
      assert.deepEqual(closed, [null], 'close of the port answers null');

      const b = port();
      const fdB = await open(b, BASE);
      assert.equal(fdB, fdA, 'the next port opened has the closed handle value');
      sim.peerWrite(b, Buffer.from('for B'));
      sim.handleCalls();
      sim.holdThreads(false);
      sim.holdRoutines(false);

      const results = await within(2000, request.done);
      const ended = results === timedOut ? ['never'] : results;
      const outcome = {
        ended: ABORTED.test(failure(ended[0])) ? 'with the abort' : failure(ended[0]),
        more: ended.slice(1),
        callsOnTheValue: sim.handleCalls().filter((c) => c.fd === fdA).map((c) => c.fn),
        sentByB: sim.peerRead(b).toString(),
        readOnB: (await readWithin(fdB, 5, 1000)).toString(),
      };
      await close(fdB);
      assert.deepEqual(outcome, {
        ended: 'with the abort',
        more: isRead ? [undefined] : [],
        callsOnTheValue: [],
        sentByB: '',
        readOnB: 'for B',
      });
    });
  }

  it('ends 1000 writes closed in the tick they start with null or the abort, each on its port', async () => {
    const rounds = [];
    for (let i = 0; i < 1000; i += 1) {
      const name = port();
      const fd = await open(name, BASE);
      const bytes = Buffer.from(`round ${i};`);
      const write = start(binding.write, fd, bytes);
      const closed = await call(binding.close, fd);
      assert.deepEqual(closed, [null], `close of round ${i}`);
      rounds.push({ name, bytes, write });
    }
    const outcomes = await within(10000, Promise.all(rounds.map((r) => r.write.done)));
    assert.notEqual(outcomes, timedOut, 'writes never called back');
    const wrong = [];
    rounds.forEach(({ name, bytes }, i) => {
      const [err] = outcomes[i];
      if (err !== null && !ABORTED.test(failure(err))) wrong.push(`round ${i}: ${failure(err)}`);
      const sent = sim.peerRead(name).toString();
      if (sent !== '' && sent !== bytes.toString()) wrong.push(`round ${i}: its port sent "${sent}"`);
      if (err === null && sent !== bytes.toString()) wrong.push(`round ${i}: null, yet sent "${sent}"`);
    });
    assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} of 1000 rounds went wrong`);
  });

  it('a flush called after close never purges the port opened next with the same value', async () => {
    const failed = [];
    const purgedB = [];
    let reused = 0;
    for (let i = 0; i < 200; i += 1) {
      const a = port();
      const b = port();
      const fdA = await open(a, BASE);
      const outcomes = await Promise.all([
        call(binding.close, fdA), call(binding.flush, fdA), call(binding.open, b, BASE),
      ]);
      const [[closeErr], [flushErr], [openErr, fdB]] = outcomes;
      assert.equal(closeErr, null, failure(closeErr));
      assert.equal(openErr, null, failure(openErr));
      if (fdB === fdA) reused += 1;
      // Called after the close, the flush meets a closed port however the
      // pool orders the three: it fails as on a closed handle, untouched.
      if (failure(flushErr) !== 'Flushing connection (PurgeComm): Invalid handle') {
        failed.push(`round ${i}: ${failure(flushErr)}`);
      }
      if (sim.port(b).purges.includes(FLUSH_PURGE)) purgedB.push(i);
      await close(fdB);
    }
    assert.ok(reused > 0, 'no round gave B the value of A');
    assert.deepEqual({ failed: failed.slice(0, 5), purgedB: purgedB.slice(0, 10) },
      { failed: [], purgedB: [] },
      `of 200 rounds, ${failed.length} flushes did not fail as on a closed handle, ` +
      `${purgedB.length} purged B`);
  });
});

// Wine hands out handle values as Windows does. Rounds stop after a few
// seconds, however many have run.
describe('requests that close overtakes, under Windows', { skip: needsWine }, () => {
  const ROUNDS = 40;
  const SECONDS = 4;

  it("a read started with close and another port's open never takes that port's bytes", async (t) => {
    const [a] = await cleanPair();
    const [b, bFar] = await cleanPair();
    const fdFar = await open(bFar, BASE);
    const wrong = [];
    let reused = 0;
    let round = 0;
    for (const end = Date.now() + SECONDS * 1000; round < ROUNDS && Date.now() < end; round += 1) {
      const fdA = await open(a, BASE);
      const buffer = Buffer.alloc(64);
      const read = start(binding.read, fdA, buffer, 0, buffer.length);
      const [[closeErr], [openErr, fdB]] = await Promise.all([
        call(binding.close, fdA), call(binding.open, b, BASE),
      ]);
      assert.equal(closeErr, null, failure(closeErr));
      assert.equal(openErr, null, failure(openErr));
      if (fdB === fdA) reused += 1;
      const bytes = Buffer.from(`round ${round};`);
      await writeAll(fdFar, bytes);
      const got = await readWithin(fdB, bytes.length, 1000);
      await close(fdB);
      const results = await within(2000, read.done);
      if (results === timedOut) {
        wrong.push(`round ${round}: the read never called back`);
        break;
      }
      if (!ABORTED.test(failure(results[0]))) {
        wrong.push(`round ${round}: the read answered ${failure(results[0])}` +
          (results[0] === null ? ` with "${buffer.toString('latin1', 0, results[1])}"` : ''));
      }
      if (!got.equals(bytes)) wrong.push(`round ${round}: B got "${got.toString('latin1')}"`);
    }
    t.diagnostic(`${round} rounds, ${reused} gave B the value of A`);
    await close(fdFar);
    assert.deepEqual(wrong.slice(0, 10), []);
  });

  it('a read begun before an awaited close ends with the abort, the reopened port untouched', async (t) => {
    const [a, aFar] = await cleanPair();
    const fdFar = await open(aFar, BASE);
    const wrong = [];
    let reused = 0;
    let round = 0;
    for (const end = Date.now() + SECONDS * 1000; round < ROUNDS && Date.now() < end; round += 1) {
      const fd = await open(a, BASE);
      const read = start(binding.read, fd, Buffer.alloc(8), 0, 8);
      assert.deepEqual(await call(binding.close, fd), [null]);
      const again = await open(a, BASE);
      if (again === fd) reused += 1;
      const bytes = Buffer.from(`r${round};`);
      await writeAll(fdFar, bytes);
      const got = await readWithin(again, bytes.length, 1000);
      await close(again);
      const results = await within(2000, read.done);
      if (results === timedOut) {
        wrong.push(`round ${round}: the read never called back`);
        break;
      }
      if (!ABORTED.test(failure(results[0]))) {
        wrong.push(`round ${round}: the read answered ${failure(results[0])}`);
      }
      if (!got.equals(bytes)) wrong.push(`round ${round}: the reopened port got "${got}"`);
    }
    t.diagnostic(`${round} rounds, ${reused} reopened with the same value`);
    await close(fdFar);
    assert.deepEqual(wrong.slice(0, 10), []);
  });
});
