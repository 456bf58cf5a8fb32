'use strict';
// Requests that close overtakes. Windows hands a closed handle's value to the
// next handle opened, so once close has begun on a port, a request started
// on it before must make no further call on that value: not its first, not a
// read's second stage, not the next piece of a write. It ends once, through
// its own callback, with the abort.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, port, pair, call, within, timedOut, open,
  assertNothingLeaked,
} = require('./support');
const {
  close, inFlight, readFrom, writeAll, pattern, failure,
} = require('./io_support');
const LABELS = require('./failure_labels');

const BASE = { baudRate: 9600, dataBits: 8 };
const ABORTED = /: Operation aborted$/;
// PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR, as flush purges.
const FLUSH_PURGE = 0x000d;
// 1000 under TARNWICK_SOAK=1 (npm run soak).
const WRITES = process.env.TARNWICK_SOAK === '1' ? 1000 : 100;

describe('requests that close overtakes, in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  // [what, starts the request on the port and holds it where close is to
  // come (resolving { request }, since the request is itself a promise),
  // whether it is a read]
  const STALE = [
    ['a read whose thread has not started', async (fd) => {
      sim.holdThreads(true);
      return { request: call(binding.read, fd, Buffer.alloc(8), 0, 8) };
    }, true],
    ['a write whose thread has not started', async (fd) => {
      sim.holdThreads(true);
      return { request: call(binding.write, fd, pattern(8)) };
    }, false],
    ['a read that has its first byte and is yet to take the rest', async (fd, name) => {
      sim.holdRoutines(true);
      const read = call(binding.read, fd, Buffer.alloc(8), 0, 8);
      await inFlight(1);
      sim.peerWrite(name, Buffer.from('a'));
      return { request: read };
    }, true],
    ['a write of which the driver took a first piece', async (fd, name) => {
      sim.writePieces(name, [3]);
      sim.holdRoutines(true);
      const write = call(binding.write, fd, pattern(8));
      await inFlight(1);
      assert.deepEqual(sim.peerRead(name), pattern(3));
      return { request: write };
    }, false],
  ];
  for (const [what, begin, isRead] of STALE) {
    it(`${what} makes no call on the handle value once closed, and ends with the abort`, async () => {
      const a = await port();
      const fdA = await open(a, BASE);
      const { request } = await begin(fdA, a);
      const closed = await within(2000, call(binding.close, fdA));
      assert.deepEqual(closed, [null], 'close of the port answers null');

      const b = await port();
      const fdB = await open(b, BASE);
      assert.equal(fdB, fdA, 'the next port opened has the closed handle value');
      sim.peerWrite(b, Buffer.from('for B'));
      sim.handleCalls();
      sim.holdThreads(false);
      sim.holdRoutines(false);

      const results = await within(2000, request);
      const ended = results === timedOut ? ['never'] : results;
      const outcome = {
        ended: ABORTED.test(failure(ended[0])) ? 'with the abort' : failure(ended[0]),
        more: ended.slice(1),
        callsOnTheValue: sim.handleCalls().filter((c) => c.fd === fdA).map((c) => c.fn),
        sentByB: sim.peerRead(b).toString(),
        readOnB: (await readFrom(fdB, 5, { within: 1000 })).toString(),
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

  it(`ends ${WRITES} writes closed in the tick they start with null or the abort, each on its port`, async () => {
    const rounds = [];
    for (let i = 0; i < WRITES; i += 1) {
      const name = await port();
      const fd = await open(name, BASE);
      const bytes = Buffer.from(`round ${i};`);
      const write = call(binding.write, fd, bytes);
      const closed = await call(binding.close, fd);
      assert.deepEqual(closed, [null], `close of round ${i}`);
      rounds.push({ name, bytes, write });
    }
    const outcomes = await within(10000, Promise.all(rounds.map((r) => r.write)));
    assert.notEqual(outcomes, timedOut, 'writes never called back');
    const wrong = [];
    rounds.forEach(({ name, bytes }, i) => {
      const [err] = outcomes[i];
      if (err !== null && !ABORTED.test(failure(err))) wrong.push(`round ${i}: ${failure(err)}`);
      const sent = sim.peerRead(name).toString();
      if (sent !== '' && sent !== bytes.toString()) wrong.push(`round ${i}: its port sent "${sent}"`);
      if (err === null && sent !== bytes.toString()) wrong.push(`round ${i}: null, yet sent "${sent}"`);
    });
    assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} of ${WRITES} rounds went wrong`);
  });

  it('a flush called after close never purges the port opened next with the same value', async () => {
    const failed = [];
    const purgedB = [];
    let reused = 0;
    for (let i = 0; i < 200; i += 1) {
      const a = await port();
      const b = await port();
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
      if (failure(flushErr) !== `${LABELS.flush.PurgeComm}: Invalid handle`) {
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

  // [what, the ports: the one read from, the one opened next and the far
  // end of that one, and a round's close of the first with the open of the
  // next, resolving the fd opened]
  const OVERTAKEN = [
    ["a read started with close and another port's open never takes that port's bytes",
      async () => {
        const [a] = await pair();
        const [b, bFar] = await pair();
        return { reading: a, next: b, far: bFar };
      },
      async (fd, next) => {
        const [[closeErr], [openErr, fdNext]] = await Promise.all([
          call(binding.close, fd), call(binding.open, next, BASE),
        ]);
        assert.equal(closeErr, null, failure(closeErr));
        assert.equal(openErr, null, failure(openErr));
        return fdNext;
      }],
    ['a read begun before an awaited close ends with the abort, the reopened port untouched',
      async () => {
        const [a, aFar] = await pair();
        return { reading: a, next: a, far: aFar };
      },
      async (fd, next) => {
        assert.deepEqual(await call(binding.close, fd), [null]);
        return open(next, BASE);
      }],
  ];
  for (const [what, ports, closeAndOpen] of OVERTAKEN) {
    it(what, async (t) => {
      const { reading, next, far } = await ports();
      const fdFar = await open(far, BASE);
      const wrong = [];
      let reused = 0;
      let round = 0;
      for (const end = Date.now() + SECONDS * 1000; round < ROUNDS && Date.now() < end; round += 1) {
        const fd = await open(reading, BASE);
        const buffer = Buffer.alloc(64);
        const read = call(binding.read, fd, buffer, 0, buffer.length);
        const fdNext = await closeAndOpen(fd, next);
        if (fdNext === fd) reused += 1;
        const bytes = Buffer.from(`round ${round};`);
        await writeAll(fdFar, bytes);
        const got = await readFrom(fdNext, bytes.length, { within: 1000 });
        await close(fdNext);
        const results = await within(2000, read);
        if (results === timedOut) {
          wrong.push(`round ${round}: the read never called back`);
          break;
        }
        if (!ABORTED.test(failure(results[0]))) {
          wrong.push(`round ${round}: the read answered ${failure(results[0])}` +
            (results[0] === null ? ` with "${buffer.toString('latin1', 0, results[1])}"` : ''));
        }
        if (!got.equals(bytes)) {
          wrong.push(`round ${round}: the port opened next got "${got.toString('latin1')}"`);
        }
      }
      t.diagnostic(`${round} rounds, ${reused} opened the next port with the closed one's value`);
      await close(fdFar);
      assert.deepEqual(wrong.slice(0, 10), []);
    });
  }
});
