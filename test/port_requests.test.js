'use strict';
// A request whose write the far end holds up, across a null-modem pair: the
// stand-in holds its writes, Wine's pty takes no more than it holds. The
// reads every kind of port shares are in the contract table
// (test/port_contract.js).
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  sim, within, timedOut, assertNothingLeaked,
} = require('./support');
const { portPair, closed } = require('./port_support');

// Generous for a reply that comes; short for one that does not.
const COMES = 5000;
const LATE = 150;

async function closeAll(...ports) {
  await Promise.all(ports.map((p) => p.close()));
  await Promise.all(ports.map(closed));
}

describe('request', () => {
  afterEach(assertNothingLeaked);

  it('writes in call order among the writes around it when no read is before it', async () => {
    const { A, B } = await portPair();
    A.write('1');
    const reply = A.request('2', { bytes: 2, timeout: COMES });
    A.write('3');
    assert.equal(String(await B.readBytes(3, { timeout: COMES })), '123');
    B.write('ok');
    assert.equal(String(await reply), 'ok');
    await closeAll(A, B);
  });

  it('times out while its write is held up, the time-out counted from the call', async () => {
    const { a, A, B } = await portPair();
    // A write stays in flight until the far end reads: in the sim held,
    // under Wine more than a pty holds.
    const big = Buffer.alloc(256 * 1024, 0x55);
    if (sim) sim.holdPeer(a);
    const started = Date.now();
    const request = A.request(big, { bytes: 1, timeout: LATE });
    const outcome = await within(COMES, request.then(() => 'resolved', (err) => err));
    assert.notEqual(outcome, timedOut, 'the request waited for its write past its time-out');
    await assert.rejects(request, { code: 'ETIMEDOUT', message: `request timed out after ${LATE} ms` });
    // Not before its time, and with its write still held up: the time-out
    // ran from the call, not from the write's end. (How late it came says
    // nothing: a loaded machine runs timers late.)
    assert.ok(Date.now() - started >= LATE - 1, `rejected after ${Date.now() - started} ms`);
    assert.ok(A.writableLength > 0, 'the write was no longer held up when the request timed out');
    if (sim) sim.holdPeer(a, false);
    // The write goes on, and its bytes arrive. Its own callback may come
    // after the far end has them all: drain() waits for it, so that no
    // thread of the write is left for the next test to count.
    assert.equal((await B.readBytes(big.length, { timeout: COMES })).length, big.length);
    await A.drain();
    await closeAll(A, B);
  });
});
