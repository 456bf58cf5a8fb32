'use strict';
// close: the handle closed, the I/O pending on it cancelled through each
// request's own callback, with or without CancelIoEx, and the failure of a
// second close.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, port, call, open, assertNothingLeaked,
} = require('./support');
const {
  turns, inFlight, ioCalls, pattern,
} = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };
const READ_ABORTED = 'Error: Reading from COM port (ReadIOCompletion): Operation aborted';
const WRITE_ABORTED = 'Error: Writing to COM port (GetOverlappedResult): Operation aborted';

describe('close', () => {
  afterEach(assertNothingLeaked);

  it('answers null alone, and a second close of the fd the Invalid handle text', async () => {
    const fd = await open(await port(), BASE);
    const first = call(binding.close, fd);
    assert.equal(first.returned, undefined);
    assert.equal(first.calls, 0);
    assert.deepEqual(await first, [null]);
    const again = await call(binding.close, fd);
    assert.equal(again.length, 1);
    assert.equal(again[0].message, 'Closing connection (CloseHandle): Invalid handle');
  });

  it('ends a read waiting for a byte that never comes with the abort', async () => {
    const fd = await open(await port(), BASE);
    const read = call(binding.read, fd, Buffer.alloc(16), 0, 16);
    if (sim) await inFlight(1);
    await turns(200);
    assert.equal(read.calls, 0, 'a read with nothing arriving called back');
    assert.deepEqual(await call(binding.close, fd), [null]);
    assert.deepEqual((await read).map(String), [READ_ABORTED, 'undefined']);
  });
});

describe('close in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  async function withPending(name) {
    const fd = await open(name, BASE);
    sim.holdPeer(name);
    const write = call(binding.write, fd, pattern(32));
    const read = call(binding.read, fd, Buffer.alloc(8), 0, 8);
    await inFlight(2);
    assert.equal(write.calls + read.calls, 0);
    sim.ioCalls();
    return { fd, write, read };
  }

  it('cancels every request pending on the handle, each through its own callback', async () => {
    const name = await port();
    const { fd, write, read } = await withPending(name);
    assert.deepEqual(await call(binding.close, fd), [null]);
    assert.deepEqual((await write).map(String), [WRITE_ABORTED]);
    assert.deepEqual((await read).map(String), [READ_ABORTED, 'undefined']);
    assert.deepEqual(ioCalls(), ['CancelIoEx']);
    assert.deepEqual(sim.port(name).shareModes, []);
  });

  // Without CancelIoEx the handle still closes, and closing it ends what is
  // pending on it with the same abort, as Windows does.
  for (const [what, arrange] of [
    ['a kernel32 without CancelIoEx', () => sim.hideProc('CancelIoEx')],
    ['no kernel32 to load', () => sim.fail('LoadLibraryA', 126)],
    ['CancelIoEx failing', () => sim.fail('CancelIoEx', 5)],
  ]) {
    it(`closes and answers null with ${what}`, async () => {
      const name = await port();
      const { fd, write, read } = await withPending(name);
      arrange();
      assert.deepEqual(await call(binding.close, fd), [null]);
      assert.deepEqual((await write).map(String), [WRITE_ABORTED]);
      assert.deepEqual((await read).map(String), [READ_ABORTED, 'undefined']);
      assert.deepEqual(sim.port(name).shareModes, []);
    });
  }

  it('reports a failing CloseHandle with its label and code', async () => {
    const fd = await open(await port(), BASE);
    sim.fail('CloseHandle', 31);
    const results = await call(binding.close, fd);
    assert.deepEqual(results.map(String),
      ['Error: Closing connection (CloseHandle): Unknown error code 31']);
    assert.deepEqual(await call(binding.close, fd), [null]);
  });

  // The fd is read as ToNumber, then the low 32 bits of its integer part.
  for (const [shown, shift] of [['fd + 0.7', 0.7], ['fd + 2^32', 2 ** 32], ['fd - 2^32', -(2 ** 32)]]) {
    it(`closes the port named by ${shown}`, async () => {
      const name = await port();
      const fd = await open(name, BASE);
      assert.deepEqual(await call(binding.close, fd + shift), [null]);
      assert.deepEqual(sim.port(name).shareModes, []);
    });
  }

  it('closes a port whose fd is negative', async () => {
    sim.highHandles(true);
    const name = await port();
    const fd = await open(name, BASE);
    sim.highHandles(false);
    assert.ok(fd < 0);
    assert.deepEqual(await call(binding.close, fd), [null]);
    assert.deepEqual(sim.port(name).shareModes, []);
  });
});
