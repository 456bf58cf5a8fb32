'use strict';
// flush and drain: the purge that reaches the driver and what it does to the
// requests pending on the port, and the wait for the transmit buffer.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, port, pair, call, open, assertNothingLeaked,
} = require('./support');
const {
  close, turns, inFlight, pattern, readFrom,
} = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };

describe('flush and drain', () => {
  afterEach(assertNothingLeaked);

  it('flush leaves a pending read waiting, and it later takes what arrives', async () => {
    const [a, b] = await pair();
    const fdA = await open(a, BASE);
    const fdB = await open(b, BASE);
    const buffer = Buffer.alloc(8);
    const read = call(binding.read, fdB, buffer, 0, 1);
    await turns();
    assert.deepEqual(await call(binding.flush, fdB), [null]);
    await turns();
    assert.equal(read.calls, 0, 'flush ended the read');
    assert.deepEqual(await call(binding.write, fdA, Buffer.from('z')), [null]);
    assert.deepEqual(await read, [null, 1]);
    assert.equal(buffer[0], 'z'.charCodeAt(0));
    await close(fdA);
    await close(fdB);
  });
});

describe('flush and drain in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  it('flush purges with exactly PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    sim.peerWrite(name, Buffer.from('stale'));
    assert.deepEqual(await call(binding.flush, fd), [null]);
    const state = sim.port(name);
    assert.equal(state.purges.at(-1), 0x000d);
    assert.equal(state.received, 0);
    await close(fd);
  });

  it('flush aborts a write the far side does not take, through its own callback', async () => {
    const name = await port();
    const fd = await open(name, BASE);
    sim.holdPeer(name);
    const write = call(binding.write, fd, pattern(64));
    await inFlight(1);
    assert.equal(write.calls, 0);
    assert.deepEqual(await call(binding.flush, fd), [null]);
    assert.deepEqual((await write).map(String),
      ['Error: Writing to COM port (GetOverlappedResult): Operation aborted']);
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

  // [function, fault, failure text]
  const FAILURES = [
    ['flush', ['PurgeComm', 6], 'Flushing connection (PurgeComm): Invalid handle'],
    ['flush', ['PurgeComm', 1], 'Flushing connection (PurgeComm): Unknown error code 1'],
    ['drain', ['FlushFileBuffers', 5], 'Draining connection (FlushFileBuffers): Access denied'],
    ['drain', ['FlushFileBuffers', 995],
      'Draining connection (FlushFileBuffers): Operation aborted'],
  ];
  for (const [name, [fn, code], text] of FAILURES) {
    it(`${name} reports ${fn} failing with ${code}`, async () => {
      const fd = await open(await port(), BASE);
      sim.fail(fn, code);
      const results = await call(binding[name], fd);
      assert.deepEqual(results.map(String), [`Error: ${text}`]);
      await close(fd);
    });
  }

  // The fd is taken as a 32-bit integer: a fraction is cut toward zero.
  for (const name of ['flush', 'drain']) {
    it(`${name} acts on the port named by fd + 0.7`, async () => {
      const port1 = await port();
      const fd = await open(port1, BASE);
      const before = sim.port(port1).purges.length;
      assert.deepEqual(await call(binding[name], fd + 0.7), [null]);
      if (name === 'flush') assert.equal(sim.port(port1).purges.length, before + 1);
      await close(fd);
    });
  }
});

describe('flush under Windows', { skip: needsWine }, () => {
  // Wine's PURGE_TXABORT does not end a pending overlapped write on a pty: the
  // write stays pending until the far side reads, or the port is closed.
  it('leaves a write that the far side does not take pending, until close', async () => {
    const [a, b] = await pair();
    const fdA = await open(a, { baudRate: 115200, dataBits: 8 });
    const fdB = await open(b, { baudRate: 115200, dataBits: 8 });
    // Nothing reads the far end, so a write larger than the ptys and the
    // cable can hold stays pending.
    const write = call(binding.write, fdA, pattern(1 << 20));
    await turns(500);
    assert.equal(write.calls, 0, 'the write did not stay pending');
    assert.deepEqual(await call(binding.flush, fdA), [null]);
    await turns(500);
    assert.equal(write.calls, 0, 'flush ended the write');
    assert.deepEqual(await call(binding.close, fdA), [null]);
    assert.deepEqual((await write).map(String),
      ['Error: Writing to COM port (GetOverlappedResult): Operation aborted']);
    await close(fdB);
  });
});
