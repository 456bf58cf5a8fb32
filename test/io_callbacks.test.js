'use strict';
// How write and read call back: with the ticks and promises of the callback
// run at once, and from a Worker, on the Worker's own loop.
const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, it, afterEach } = require('node:test');
const { Worker } = require('node:worker_threads');
const {
  binding, sim, simOnly, pair, open, assertNothingLeaked,
} = require('./support');
const {
  close, turns, inFlight, readFrom, writeAll,
} = require('./io_support');

const OPTIONS = { baudRate: 115200, dataBits: 8 };
const SUPPORT = path.join(__dirname, 'support.js');
const IO_SUPPORT = path.join(__dirname, 'io_support.js');

async function openPair() {
  const [a, b] = await pair();
  return [await open(a, OPTIONS), await open(b, OPTIONS)];
}

// The two functions, each started so that it completes: a write, and a read
// of a byte that is on its way.
const STARTS = {
  write: (fdA) => (callback) => binding.write(fdA, Buffer.from('w'), callback),
  read: (fdA, fdB) => (callback) => {
    binding.read(fdB, Buffer.alloc(1), 0, 1, callback);
    binding.write(fdA, Buffer.from('r'), () => {});
  },
};

describe('write and read callbacks', () => {
  afterEach(assertNothingLeaked);

  for (const [name, starter] of Object.entries(STARTS)) {
    it(`${name} runs the ticks and promises of its callback before anything else`, async () => {
      const [fdA, fdB] = await openPair();
      const order = [];
      await new Promise((resolve) => {
        starter(fdA, fdB)(() => {
          order.push('callback');
          Promise.resolve().then(() => order.push('promise'));
          process.nextTick(() => order.push('tick'));
          setImmediate(() => { order.push('immediate'); resolve(); });
        });
      });
      assert.deepEqual(order, ['callback', 'tick', 'promise', 'immediate']);
      await turns();
      await close(fdA);
      await close(fdB);
    });
  }
});

describe('write and read in a Worker', () => {
  afterEach(assertNothingLeaked);

  function worker(code, workerData) {
    const thread = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const { binding } = require(${JSON.stringify(SUPPORT)});
      const { readFrom, writeAll } = require(${JSON.stringify(IO_SUPPORT)});
      (async () => { ${code} })().catch((e) => parentPort.postMessage({ error: e.stack }));
    `, { eval: true, workerData });
    const messages = [];
    const waiters = [];
    thread.on('message', (m) => (waiters.length ? waiters.shift()(m) : messages.push(m)));
    thread.next = () => new Promise((resolve) => {
      if (messages.length) resolve(messages.shift());
      else waiters.push(resolve);
    });
    return thread;
  }

  it('writes and reads, calling back on the Worker\'s own loop', async () => {
    const [fdA, fdB] = await openPair();
    const thread = worker(`
      const bytes = Buffer.from('from a worker, and back');
      const [received] = await Promise.all([readFrom(workerData.fdB, bytes.length),
        writeAll(workerData.fdA, bytes)]);
      parentPort.postMessage({ received: received.toString() });
    `, { fdA, fdB });
    const message = await thread.next();
    assert.deepEqual(message, { received: 'from a worker, and back' });
    await thread.terminate();
    await close(fdA);
    await close(fdB);
  });

  it('lets a Worker end with its read still pending, and the port serves on', async () => {
    const [fdA, fdB] = await openPair();
    const thread = worker(`
      binding.read(workerData.fdB, Buffer.alloc(8), 0, 8, () => parentPort.postMessage('read'));
      parentPort.postMessage('reading');
    `, { fdB });
    assert.equal(await thread.next(), 'reading');
    if (sim) await inFlight(1);
    await turns(200);
    await thread.terminate();
    // The abandoned read took nothing: the next read gets every byte.
    const [received] = await Promise.all([readFrom(fdB, 4), writeAll(fdA, Buffer.from('next'))]);
    assert.equal(received.toString(), 'next');
    await close(fdA);
    await close(fdB);
  });

  it('lets a Worker end with its write still pending', { skip: simOnly }, async () => {
    const [a] = await pair();
    const fd = await open(a, OPTIONS);
    sim.holdPeer(a);
    const thread = worker(`
      binding.write(workerData.fd, Buffer.alloc(100), () => parentPort.postMessage('written'));
      parentPort.postMessage('writing');
    `, { fd });
    assert.equal(await thread.next(), 'writing');
    await inFlight(1);
    await thread.terminate();
    // The end does not wait for the write's thread: its cancel lands soon
    // after, and the thread frees the request.
    for (let i = 0; i < 400 && sim.counters().pending > 0; i += 1) await turns(5);
    assert.equal(sim.counters().pending, 0);
    await close(fd);
  });
});
