'use strict';
// How write and read call back: as async resources of their own, so that
// ticks and promises run at once; a throwing callback handed to the host as
// any uncaught exception; and from a Worker, on the Worker's own loop.
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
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

  it('hands a throwing callback to uncaughtException once, and serves on', () => {
    // In a process of its own, so that the test runner's handler stays out.
    const script = `
      const { binding, sim, pair, open } = require(${JSON.stringify(SUPPORT)});
      const { close, readFrom, writeAll, turns } = require(${JSON.stringify(IO_SUPPORT)});
      const calls = { write: 0, read: 0 };
      const uncaught = [];
      process.on('uncaughtException', (e) => uncaught.push(e.message));
      (async () => {
        const [a, b] = await pair();
        const fdA = await open(a, ${JSON.stringify(OPTIONS)});
        const fdB = await open(b, ${JSON.stringify(OPTIONS)});
        binding.read(fdB, Buffer.alloc(1), 0, 1, () => { calls.read += 1; throw new Error('read'); });
        binding.write(fdA, Buffer.from('x'), () => { calls.write += 1; throw new Error('write'); });
        while (uncaught.length < 2) await turns(20);
        await turns(100);
        const [echo] = await Promise.all([readFrom(fdB, 3), writeAll(fdA, Buffer.from('yes'))]);
        await close(fdA);
        await close(fdB);
        console.log(JSON.stringify({ calls, uncaught: uncaught.sort(), echo: echo.toString(),
          counters: sim && sim.counters() }));
      })();`;
    const out = execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' });
    const result = JSON.parse(out);
    assert.deepEqual(result.calls, { write: 1, read: 1 });
    assert.deepEqual(result.uncaught, ['read', 'write']);
    assert.equal(result.echo, 'yes');
    if (sim) assert.equal(result.counters.pending + result.counters.threads, 0);
  });

  it('ends the process as any uncaught exception does when nothing handles it', () => {
    const script = `
      const { binding, pair, open } = require(${JSON.stringify(SUPPORT)});
      (async () => {
        const fd = await open((await pair())[0], ${JSON.stringify(OPTIONS)});
        binding.write(fd, Buffer.from('x'), () => { throw new Error('nobody catches this'); });
      })();`;
    const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
    assert.equal(child.signal, null, 'the process was killed instead of ending');
    assert.equal(child.status, 1);
    assert.match(child.stderr, /nobody catches this/);
  });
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
