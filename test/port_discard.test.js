'use strict';
// request() with discardInput across a null-modem pair: what had arrived
// before the write goes, in the stream and in the driver; every byte that
// comes after the write is issued stays, and so does what was written before.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, assertNothingLeaked, pair,
} = require('./support');
const { createOpenPort } = require('../lib/port/port');
const { portPair, nextRate, sleep, closed } = require('./port_support');

const COMES = 5000;
const LATE = 150;
const reply = { until: '\r\n', timeout: COMES, discardInput: true };

async function closeAll(...ports) {
  await Promise.all(ports.map((p) => p.close()));
  await Promise.all(ports.map(closed));
}

// The device: answers each line with "re <line>"; "slow" gets its answer
// after the requester has given up on it.
async function serve(port) {
  for await (const line of port.lines()) {
    if (line === 'slow') setTimeout(() => port.write('re slow\r\n'), 2 * LATE);
    else port.write(`re ${line}\r\n`);
  }
}

describe('request with discardInput', () => {
  afterEach(assertNothingLeaked);

  // The far end's reply reaches the port together with the write, or, in
  // the stand-in, is in its receive queue before the write is even made:
  // nothing of it may be thrown away.
  it('keeps every byte of a reply that arrives the moment the write is issued', async () => {
    const [a, b] = await pair();
    const rate = nextRate();
    const A = await createOpenPort(binding)(a, { baudRate: rate });
    const answer = Buffer.from('at once\r\n');
    const wrapped = {
      ...binding,
      write(fd, bytes, cb) {
        if (String(bytes) === 'cmd\n') {
          if (sim) sim.peerWrite(b, answer);
          else binding.write(A.fd, answer, () => {});
        }
        return binding.write(fd, bytes, cb);
      },
    };
    const B = await createOpenPort(wrapped)(b, { baudRate: rate });
    A.write('stale');
    await sleep(LATE);
    for (let round = 0; round < 20; round += 1) {
      assert.equal(String(await B.request('cmd\n', reply)), 'at once\r\n', `round ${round}`);
      assert.equal(String(await A.readBytes(4, { timeout: COMES })), 'cmd\n');
    }
    await closeAll(A, B);
  });

  it('sends what was written before, held up by flow control, before its purge', { skip: simOnly },
    async () => {
      const { b, A, B } = await portPair();
      sim.holdPeer(b);
      B.write('first\n');
      const requesting = B.request('ping\n', reply);
      await sleep(LATE); // the request waits for the write held up
      sim.holdPeer(b, false);
      assert.equal(String(await A.readUntil('\n', { timeout: COMES })), 'first\n');
      assert.equal(String(await A.readUntil('\n', { timeout: COMES })), 'ping\n');
      A.write('pong\r\n');
      assert.equal(String(await requesting), 'pong\r\n');
      await closeAll(A, B);
    });

  // Where a request that times out is held up before its purge: it gives up
  // its turn, writes nothing, and leaves later writes free to go out.
  const HELD = [
    ['behind a write the far side does not take', (b, B) => {
      sim.holdPeer(b);
      B.write('held\n');
    }, (b) => sim.holdPeer(b, false), 'held\n'],
    ['in the driver\'s drain, with the stream corked', () => sim.holdThreads(true),
      () => sim.holdThreads(false), ''],
  ];
  for (const [where, hold, release, before] of HELD) {
    it(`that times out ${where} writes nothing, and later writes go out`, { skip: simOnly }, async () => {
      const { b, A, B } = await portPair();
      hold(b, B);
      await assert.rejects(B.request('never\n', { ...reply, timeout: LATE }),
        { code: 'ETIMEDOUT', message: `request timed out after ${LATE} ms` });
      release(b);
      B.write('after\n');
      const next = B.request('next\n', { until: '\r\n', timeout: COMES });
      const sent = `${before}after\nnext\n`;
      assert.equal(String(await A.readBytes(sent.length, { timeout: COMES })), sent);
      A.write('ok\r\n');
      assert.equal(String(await next), 'ok\r\n');
      await assert.rejects(A.readBytes(1, { timeout: LATE }), { code: 'ETIMEDOUT' });
      await closeAll(A, B);
    });
  }

  // [what comes while the request waits for an earlier write, its error]
  const CUT = [
    ['close', (B) => B.close(), 'ERR_PORT_CLOSED'],
    // A write behind the request's wait, and then end(): the wait goes on
    // past the write, to no write after end().
    ['end()', (B) => { B.end('more\n'); }, 'ERR_STREAM_WRITE_AFTER_END'],
  ];
  for (const [what, cut, code] of CUT) {
    it(`rejects ${code} when ${what} comes while it waits for earlier writes`, { skip: simOnly },
      async () => {
        const { b, A, B } = await portPair();
        const events = [];
        B.on('error', (err) => events.push(err.code));
        sim.holdPeer(b);
        B.write('held\n');
        const requesting = B.request('never\n', reply);
        await sleep(LATE);
        await cut(B);
        sim.holdPeer(b, false);
        await assert.rejects(requesting, { code });
        if (what === 'end()') {
          assert.equal(String(await A.readBytes(10, { timeout: COMES })), 'held\nmore\n');
          await assert.rejects(A.readBytes(1, { timeout: LATE }), { code: 'ETIMEDOUT' });
          assert.deepEqual(events, [], 'no error of the stream');
        }
        await closeAll(A, B);
      });
  }
});
