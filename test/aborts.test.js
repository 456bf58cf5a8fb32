'use strict';
// What close and flush do to the reads and writes pending on a port: close
// ends each through its own callback with the abort, with CancelIoEx or
// without it; flush aborts a write and leaves a read waiting. And close
// doing so for many requests on many ports at once, round after round.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, pair, call, within, timedOut, open, assertNothingLeaked,
} = require('./support');
const {
  close, turns, inFlight, ioCalls, pattern,
} = require('./io_support');
const LABELS = require('./failure_labels');

const SETTINGS = { baudRate: 9600, dataBits: 8 };
const ABORTED = {
  read: [`Error: ${LABELS.read.ReadIOCompletion}: Operation aborted`, 'undefined'],
  write: [`Error: ${LABELS.write.GetOverlappedResult}: Operation aborted`],
};

// A request left pending on fd, the A end of the pair: a read with nothing
// arriving, or a write the far side does not take (held back in the
// stand-in; under Wine, more than the ptys and the cable between them hold).
const PENDING = {
  read: (fd) => call(binding.read, fd, Buffer.alloc(8), 0, 8),
  write: (fd, a) => {
    if (!sim) return call(binding.write, fd, pattern(1 << 20));
    sim.holdPeer(a);
    return call(binding.write, fd, pattern(64));
  },
};

// [what, the requests pending, what comes before the end, how it ends,
// what becomes of the requests in the stand-in, and under Wine (null:
// not there), the overlapped calls made from the end on]. A request that
// waits is still pending a while after the end; a read then takes what
// arrives, a write ends with the abort once the port is closed.
const ENDS = [
  ['close ends a read waiting for a byte that never comes', ['read'], null, 'close',
    'aborted', 'aborted'],
  // Under Wine a port whose transmit queue has been purged, as open does,
  // now and then (about one write in a thousand) loses the cancel of a write
  // pending on it: close's cancel of a write is shown in the stand-in.
  ['close ends a write the far side does not take', ['write'], null, 'close', 'aborted', null],
  ['close ends a read and a write with one CancelIoEx, each through its own callback',
    ['write', 'read'], null, 'close', 'aborted', null, ['CancelIoEx']],
  // Without CancelIoEx the handle still closes, and closing it ends what is
  // pending on it with the same abort, as Windows does.
  ['close ends them with a kernel32 without CancelIoEx', ['write', 'read'],
    () => sim.hideProc('CancelIoEx'), 'close', 'aborted', null],
  ['close ends them with no kernel32 to load', ['write', 'read'],
    () => sim.fail('LoadLibraryA', 126), 'close', 'aborted', null],
  ['close ends them with CancelIoEx failing', ['write', 'read'],
    () => sim.fail('CancelIoEx', 5), 'close', 'aborted', null],
  // Wine's PURGE_TXABORT does not end a pending overlapped write on a pty.
  ['flush ends a write the far side does not take, or leaves it (Wine) until close', ['write'],
    null, 'flush', 'aborted', 'waits'],
  ['flush leaves a pending read waiting, and it then takes what arrives', ['read'], null, 'flush',
    'waits', 'waits'],
];

describe('close and flush with requests pending', () => {
  afterEach(assertNothingLeaked);

  for (const [what, kinds, before, end, simOutcome, wineOutcome, calls] of ENDS) {
    const outcome = sim ? simOutcome : wineOutcome;
    it(what, { skip: outcome === null && simOnly }, async () => {
      const [a, b] = await pair();
      const fdA = await open(a, SETTINGS);
      const fdB = await open(b, SETTINGS);
      const requests = kinds.map((kind) => [kind, PENDING[kind](fdA, a)]);
      await inFlight(requests.length);
      await turns();
      assert.deepEqual(requests.map(([, request]) => request.calls), kinds.map(() => 0),
        'a request did not stay pending');
      if (before) before();
      if (sim) sim.ioCalls();
      const ended = await call(binding[end], fdA);
      const made = sim ? ioCalls() : null;

      // What each request answered once the end had come, before anything
      // else: the abort, or nothing yet.
      await turns(outcome === 'waits' ? 200 : 50);
      const answers = await Promise.all(requests.map(([, request]) => (outcome === 'aborted'
        ? within(2000, request).then((r) => (r === timedOut ? 'still pending' : r.map(String)))
        : request.calls)));
      let took = null;
      if (outcome === 'waits' && kinds[0] === 'read') {
        assert.deepEqual(await call(binding.write, fdB, Buffer.from('z')), [null]);
        took = await within(2000, requests[0][1]);
      }
      // A write left waiting ends with the abort once the port is closed.
      if (end !== 'close') await close(fdA);
      const afterClose = outcome === 'waits' && kinds[0] === 'write'
        ? (await requests[0][1]).map(String) : null;
      await close(fdB);

      assert.deepEqual(ended, [null]);
      if (calls) assert.deepEqual(made, calls);
      if (outcome === 'aborted') {
        assert.deepEqual(answers, kinds.map((kind) => ABORTED[kind]));
      } else {
        assert.deepEqual(answers, kinds.map(() => 0), `${end} ended a request`);
        if (kinds[0] === 'read') assert.deepEqual(took, [null, 1]);
        else assert.deepEqual(afterClose, ABORTED.write);
      }
    });
  }
});

// A write that stays pending, in the stand-in, where the far side is held
// back; under Wine the rounds hold reads only (see above).
function stallingWrite(name) {
  sim.holdPeer(name);
  return Buffer.alloc(64, 0x55);
}

// 500 under TARNWICK_SOAK=1 (npm run soak).
const ROUNDS = process.env.TARNWICK_SOAK === '1' ? 500 : 50;
const PORTS_AT_ONCE = 10;

describe('close while reads and writes are pending', () => {
  afterEach(assertNothingLeaked);

  it(`ends every pending read and write once, with the abort, in ${ROUNDS} rounds`, async (t) => {
    let ended = 0;
    const names = await Promise.all(
      Array.from({ length: PORTS_AT_ONCE }, async () => (await pair())[0]));
    const wrong = [];
    for (let round = 0; round < ROUNDS; round += PORTS_AT_ONCE) {
      const fds = await Promise.all(
        names.map((name) => open(name, { ...SETTINGS, baudRate: 9600 + round })));
      const calls = [];
      fds.forEach((fd, i) => {
        calls.push(['read', call(binding.read, fd, Buffer.alloc(8), 0, 8)]);
        calls.push(['read', call(binding.read, fd, Buffer.alloc(1), 0, 1)]);
        if (sim) calls.push(['write', call(binding.write, fd, stallingWrite(names[i]))]);
      });
      await inFlight(calls.length);
      const closes = await Promise.all(fds.map((fd) => call(binding.close, fd)));
      for (const results of closes) if (results.length !== 1 || results[0] !== null) wrong.push(results);
      for (const [kind, done] of calls) {
        const results = (await done).map(String);
        ended += 1;
        if (JSON.stringify(results) !== JSON.stringify(ABORTED[kind])) {
          wrong.push(`round ${round} ${kind}: ${results.join(', ')}`);
        }
      }
      if (sim) for (const name of names) sim.holdPeer(name, false);
    }
    t.diagnostic(`${ended} pending requests ended by close`);
    assert.deepEqual(wrong.slice(0, 10), []);
  });
});
