'use strict';
// flush and drain: the purge that reaches the driver, and the wait for the
// transmit buffer.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, port, pair, call, open, assertNothingLeaked,
} = require('./support');
const {
  close, turns, inFlight, pattern, readFrom,
} = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };

describe('flush and drain in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  // What flush does to pending requests is in aborts.test.js.
  it('flush throws away what arrived and what the far side has not taken', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    assert.deepEqual(await call(binding.write, fd, Buffer.from('unsent')), [null]);
    sim.peerWrite(name, Buffer.from('stale'));
    assert.deepEqual([sim.port(name).transmitted, sim.port(name).received], [6, 5]);
    assert.deepEqual(await call(binding.flush, fd), [null]);
    assert.deepEqual([sim.port(name).transmitted, sim.port(name).received], [0, 0]);
    await close(fd);
  });

  it('drain answers only once the far side has taken what was written', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    assert.deepEqual(await call(binding.write, fd, Buffer.from('hello')), [null]);
    const drain = call(binding.drain, fd);
    await turns();
    assert.equal(drain.calls, 0, 'drain answered with bytes still in the driver');
    assert.equal(sim.peerRead(name).toString(), 'hello');
    assert.deepEqual(await drain, [null]);
    await close(fd);
  });

  it('drain waits for a write still pending, and both answer once the cable takes it', async () => {
    const [a, b] = await pair();
    const fdA = await open(a, BASE);
    const fdB = await open(b, BASE);
    sim.holdPeer(a);
    const write = call(binding.write, fdA, pattern(300));
    await inFlight(1);
    const drain = call(binding.drain, fdA);
    await turns();
    assert.equal(write.calls + drain.calls, 0);
    sim.holdPeer(a, false);
    assert.deepEqual(await write, [null]);
    assert.deepEqual(await drain, [null]);
    assert.deepEqual(await readFrom(fdB, 300), pattern(300));
    await close(fdA);
    await close(fdB);
  });
});
