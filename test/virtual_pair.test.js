'use strict';
// A virtual pair's controls and life: opening its ends, unplugging them
// under a Port that is busy, list() and watchPorts seeing them come and go,
// and nothing of a pair outliving its ends or its thread.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { describe, it } = require('node:test');
const { Worker } = require('node:worker_threads');
const { listWithVirtual } = require('../lib/bindings');
const { binding } = require('../lib/bindings/virtual');
const { createApi } = require('../lib/raw/api');
const { createWatchPorts } = require('../lib/watch/watch_ports');
const { createWaitForPort } = require('../lib/watch/wait_for_port');
const LABELS = require('./failure_labels');
const {
  open, openPair, openPort, pairOf, sleep, settlesWithin, written,
} = require('./virtual_support');

const limit = { timeout: 5000 };
const NOT_FOUND = { code: 'ERROR_FILE_NOT_FOUND', errno: 2 };
const PULLED = { code: 'ERROR_DEVICE_NOT_CONNECTED', errno: 1167 };

// The events a stream emits from now on, in order.
function recordEvents(stream) {
  const seen = [];
  stream.on('error', (err) => seen.push(['error', err.code]));
  stream.on('close', () => seen.push('close'));
  return seen;
}

function closed(stream) {
  return new Promise((resolve) => {
    if (stream.closed) setImmediate(resolve);
    else stream.once('close', resolve);
  });
}

describe('opening the ends of a virtual pair', () => {
  it('opens each end once, and not one that is unplugged, destroyed or never made', async () => {
    const pair = pairOf();
    const [a, b] = pair.paths;
    assert.match(a, /^virtual:\/\/\d+\/a$/);
    assert.equal(b, a.replace(/a$/, 'b'));
    const A = await open(a);
    await assert.rejects(openPort(a), { code: 'ERROR_ACCESS_DENIED', message: `Opening ${a}: Access denied` });
    await assert.rejects(openPort('virtual://0/a'), { ...NOT_FOUND, message: 'Opening virtual://0/a: File not found' });
    await A.close();
    pair.unplug(a.toUpperCase());
    await assert.rejects(openPort(a), NOT_FOUND);
    pair.plug(a);
    await (await openPort(a.toUpperCase())).close(); // a name in any case, as Windows has it
    pair.destroy();
    await assert.rejects(openPort(b), NOT_FOUND);
    assert.throws(() => pair.plug(a), /destroyed/);
    assert.throws(() => pair.unplug('virtual://0/a'), TypeError);
  });

  it('gives each open an fd of its own, and an fd closed names nothing', async () => {
    const pair = pairOf();
    const A = await open(pair.paths[0]);
    const first = A.fd;
    await A.close();
    const again = await open(pair.paths[0]);
    const other = await open(pair.paths[1]);
    assert.equal(new Set([first, again.fd, other.fd]).size, 3);
    const answer = await new Promise((resolve) => { binding.getBaudRate(first, resolve); });
    assert.equal(answer.message, 'Getting baud rate (GetCommState): Invalid handle');
  });
});

describe('the calls on a virtual end, as on a COM port', () => {
  // As the package's raw functions answer: with errno and code.
  const raw = createApi(binding).promises;
  // [call, runs it on fd, the label the addon's failure of it starts with].
  const CALLS = [
    ['set', (fd) => raw.set(fd, {}), LABELS.set.SetCommMask],
    ['get', (fd) => raw.get(fd), LABELS.get.GetCommModemStatus],
    ['getBaudRate', (fd) => raw.getBaudRate(fd), LABELS.getBaudRate.GetCommState],
    ['update', (fd) => raw.update(fd, { baudRate: 300 }), LABELS.update.GetCommState],
    ['flush', (fd) => raw.flush(fd), LABELS.flush.PurgeComm],
    ['drain', (fd) => raw.drain(fd), LABELS.drain.FlushFileBuffers],
    ['write', (fd) => raw.write(fd, Buffer.from('x')), LABELS.write.WriteFileEx],
    ['read', (fd) => raw.read(fd, Buffer.alloc(1), 0, 1), LABELS.read.SetCommTimeouts],
    ['close', (fd) => raw.close(fd), LABELS.close.CloseHandle],
  ];

  it('fail with the addon\'s labels: on an fd closed, then on one unplugged (all but close)', async () => {
    const pair = pairOf();
    const closedFd = await raw.open(pair.paths[0], {});
    await raw.close(closedFd);
    const pulledFd = await raw.open(pair.paths[1], {});
    pair.unplug(pair.paths[1]);
    for (const [name, run, label] of CALLS) {
      await assert.rejects(run(closedFd), { message: `${label}: Invalid handle`, code: 'ERROR_INVALID_HANDLE' }, name);
      if (name !== 'close') {
        await assert.rejects(run(pulledFd), { message: `${label}: Unknown error code 1167`, ...PULLED }, name);
      }
    }
    await raw.close(pulledFd);
    pair.plug(pair.paths[1]);
    await (await open(pair.paths[1])).close();
  });

  it('end a held write and a drain at close, with the abort, and send a copy of what was written', async () => {
    const pair = pairOf({ bufferSize: 4 });
    const [A, B] = [await raw.open(pair.paths[0], { rtscts: true }), await raw.open(pair.paths[1], { rtscts: true })];
    // Past B's 4 bytes the rest waits on its RTS; the caller reuses its
    // buffer at once.
    const bytes = Buffer.from('abcdefgh');
    const writing = raw.write(A, bytes);
    bytes.fill('*');
    const got = Buffer.alloc(8);
    let count = 0;
    while (count < 8) count += await raw.read(B, got, count, 8 - count);
    assert.equal(String(got), 'abcdefgh');
    await writing;

    // Each: what its call ended with, or undefined while it waits.
    const outcome = (call) => {
      const seen = { value: undefined };
      call.then(() => { seen.value = 'done'; }, (err) => { seen.value = err.code; });
      return seen;
    };
    const held = outcome(raw.write(A, Buffer.alloc(64)));
    const draining = outcome(raw.drain(A));
    await sleep(50);
    assert.equal(draining.value, undefined, 'drain did not wait for the held write');
    await raw.close(A);
    await sleep(50);
    assert.deepEqual([held.value, draining.value], ['ERROR_OPERATION_ABORTED', 'ERROR_OPERATION_ABORTED']);
    await raw.close(B);
  });

  it('check a read\'s bounds, and answer a read of no bytes at once', async () => {
    const pair = pairOf();
    const fd = await raw.open(pair.paths[0], {});
    const four = Buffer.alloc(4);
    for (const [offset, length] of [[1, 4], [5, 0], [0, 5]]) {
      assert.throws(() => binding.read(fd, four, offset, length, () => {}), RangeError, `${offset}, ${length}`);
    }
    const nothing = raw.read(fd, four, 4, 0);
    assert.equal(await settlesWithin(nothing, 1000), true, 'a read of no bytes waited for bytes');
    assert.equal(await nothing, 0);
    await raw.close(fd);
  });

  it('serve the next read when the callback of one throws', async () => {
    // In a node of its own, whose uncaught exceptions are its own to count.
    const script = `
      const { binding, createVirtualPair } = require(${JSON.stringify(path.join(__dirname, '..', 'lib', 'bindings', 'virtual'))});
      const pair = createVirtualPair();
      const thrown = [];
      process.on('uncaughtException', (err) => thrown.push(err.message));
      binding.open(pair.paths[0], {}, (e, a) => binding.open(pair.paths[1], {}, (e2, b) => {
        binding.read(b, Buffer.alloc(1), 0, 1, () => { throw new Error('from the callback'); });
        binding.read(b, Buffer.alloc(1), 0, 1, (err, count) => {
          console.log(JSON.stringify({ err, count, thrown }));
          binding.close(a, () => {});
          binding.close(b, () => {});
        });
        binding.write(a, Buffer.from('xy'), () => {});
      }));
    `;
    const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.setEncoding('utf8').on('data', (text) => { output += text; });
    const code = await new Promise((resolve) => { child.once('exit', resolve); });
    assert.deepEqual([code, JSON.parse(output)], [0, { err: null, count: 1, thrown: ['from the callback'] }]);
  });

  it('close gives a paused reader what had arrived, then ends', async () => {
    const { A, B } = await openPair();
    const got = [];
    B.on('data', (chunk) => got.push(String(chunk)));
    B.pause();
    await written(A, 'kept');
    await sleep(20);
    await B.close();
    const ended = new Promise((resolve) => { B.once('end', resolve); });
    B.resume();
    await ended;
    assert.deepEqual(got, ['kept']);
  });

  it('close with a read pending ends the Port without an error, and the end opens again at once', async () => {
    const { a, A } = await openPair();
    const events = [];
    A.on('data', () => events.push('data'));
    A.on('end', () => events.push('end'));
    A.on('error', (err) => events.push(err));
    await A.close();
    await closed(A);
    assert.deepEqual(events, ['end']);
    await (await openPort(a)).close();
  });
});

describe('unplugging an open end', () => {
  // [what is under way on A when its end is pulled out, started(A, B)
  // answering the promise of that call].
  const BUSY = [
    ['a read', (A) => new Promise((resolve, reject) => {
      A.once('data', resolve);
      A.once('error', reject);
    })],
    // B holds its RTS low, so the write waits under rtscts.
    ['a write held by flow control', (A) => written(A, 'held')],
    ['a request', (A) => A.request('AT\r', { until: '\r\n', timeout: 5000 })],
  ];
  for (const [what, start] of BUSY) {
    it(`ends ${what} and the Port as a pulled USB adapter does: 'error', then 'close'`, async () => {
      const { pair, a, A, B } = await openPair({ A: { rtscts: true } });
      const events = recordEvents(A);
      const busy = start(A, B);
      await sleep(20);
      pair.unplug(a);
      await assert.rejects(busy, PULLED);
      await closed(A);
      assert.deepEqual(events, [['error', 'ERROR_DEVICE_NOT_CONNECTED'], 'close']);
      assert.deepEqual(await B.get(), { cts: false, dsr: false, dcd: false }, 'the far end sees the lines drop');
    });
  }

  // An application's loop of reads whose body awaits something else (a
  // database, a reply elsewhere) while the end is pulled: nobody reads at
  // that moment, and the port's error must wait for the loop's next read,
  // not escape the loop as an uncaught 'error'. Each: the loop, one read a
  // step, calling body() after each.
  const LOOPS = [
    ['for await over lines()', async (A, body) => {
      for await (const line of A.lines()) await body(line);
    }],
    ['readLine()', async (A, body) => {
      for (;;) await body(await A.readLine());
    }],
    ['readBytes()', async (A, body) => {
      for (;;) await body(await A.readBytes(2, limit));
    }],
    ['readUntil()', async (A, body) => {
      for (;;) await body(await A.readUntil('\n', limit));
    }],
    ['request()', async (A, body) => {
      for (;;) await body(await A.request('?', { until: '\n', ...limit }));
    }],
  ];
  for (const [what, loop] of LOOPS) {
    it(`throws the error at the next step of a loop over ${what} whose body awaits meanwhile`, async () => {
      const { pair, a, A, B } = await openPair();
      B.write('1\n');
      let steps = 0;
      const body = async () => {
        steps += 1;
        if (steps > 1) return;
        pair.unplug(a);
        await closed(A);
      };
      await assert.rejects(loop(A, body), PULLED);
      assert.equal(steps, 1, 'no step after the pull');
    });
  }
});

describe('virtual ends in the list', () => {
  // The local binding of a machine without local ports.
  const noLocalPorts = { list: (callback) => setImmediate(callback, null, []) };
  const { list } = createApi({ list: listWithVirtual(noLocalPorts) }).promises;

  it('are listed while plugged in, each with a name and an instance ID', async () => {
    const pair = pairOf();
    const [a, b] = pair.paths;
    const id = /^virtual:\/\/([\d.]+)/.exec(a)[1];
    pair.unplug(b);
    const ours = (await list()).filter((port) => pair.paths.includes(port.path));
    assert.deepEqual(ours, [{
      path: a,
      manufacturer: 'tarnwick',
      serialNumber: undefined,
      pnpId: `TARNWICK\\VIRTUAL\\${id}\\A`,
      locationId: undefined,
      friendlyName: `Virtual null-modem port (${a})`,
      vendorId: undefined,
      productId: undefined,
    }]);
  });

  it('come and go for watchPorts and waitForPort as they are plugged and unplugged', async () => {
    const watchPorts = createWatchPorts(list);
    const waitForPort = createWaitForPort(watchPorts);
    const watcher = watchPorts({ interval: 5 });
    const changes = [];
    watcher.on('add', (port) => changes.push(['add', port.path]));
    watcher.on('remove', (port) => changes.push(['remove', port.path]));
    await new Promise((resolve) => { watcher.once('ready', resolve); });
    try {
      const pair = pairOf();
      const [a, b] = pair.paths;
      assert.equal((await waitForPort({ path: b }, limit)).path, b);
      pair.unplug(a);
      await sleep(50);
      const plugged = waitForPort({ path: a }, limit);
      pair.plug(a);
      await plugged;
      pair.destroy();
      await sleep(50);
      assert.deepEqual(changes, [['add', a], ['add', b], ['remove', a], ['add', a], ['remove', a], ['remove', b]]);
    } finally {
      await watcher.close();
    }
  });
});

describe('what a pair leaves behind', () => {
  const lib = path.join(__dirname, '..', 'lib');
  const prelude = `
    const { createOpenPort } = require(${JSON.stringify(path.join(lib, 'port', 'port'))});
    const { createVirtualPair, virtualPorts } = require(${JSON.stringify(path.join(lib, 'bindings', 'virtual'))});
    const openPort = createOpenPort(null);
  `;

  it('is nothing once both ends are closed, even with bytes on the line of a paced pair', async () => {
    // 1000 bytes at 300 baud take over 33 s: the process ends long before,
    // whatever its start-up takes.
    const script = `${prelude}
      (async () => {
        const pair = createVirtualPair({ paced: true });
        const A = await openPort(pair.paths[0], { baudRate: 300 });
        const B = await openPort(pair.paths[1], { baudRate: 300 });
        B.resume();
        A.write(Buffer.alloc(1000), () => {});
        A.on('error', () => {});
        setTimeout(() => { A.close(); B.close(); }, 50);
      })();
    `;
    const started = Date.now();
    const child = spawn(process.execPath, ['-e', script], { stdio: 'inherit' });
    const code = await new Promise((resolve) => { child.once('exit', resolve); });
    assert.equal(code, 0);
    assert.ok(Date.now() - started < 20000, `the process ended after ${Date.now() - started} ms`);
  });

  it('is nothing of a Worker\'s pairs, for the main thread or once the Worker has ended', { timeout: 10000 }, async () => {
    // A pair of this thread's, with as many pairs made in the Worker as this
    // thread has made: the Worker's last has the same number.
    const ours = pairOf();
    const made = Number(/^virtual:\/\/(\d+)\//.exec(ours.paths[0])[1]);
    const worker = new Worker(`${prelude}
      const { parentPort, workerData } = require('node:worker_threads');
      (async () => {
        for (let i = 1; i < workerData.made; i += 1) createVirtualPair();
        const pair = createVirtualPair();
        const theirs = await openPort(workerData.path).then(() => 'opened', (err) => err.code);
        const A = await openPort(pair.paths[0]);
        const B = await openPort(pair.paths[1]);
        A.write('ping');
        const got = String(await B.readBytes(4));
        const listed = virtualPorts().map((p) => p.path);
        parentPort.postMessage({ paths: pair.paths, listed, got, theirs });
        // Both ends left open, a read pending on each: the Worker ends all the same.
        A.resume();
        B.resume();
      })();
    `, { eval: true, workerData: { path: ours.paths[0], made } });
    const [message, code] = await Promise.all([
      new Promise((resolve) => { worker.once('message', resolve); }),
      new Promise((resolve) => { worker.once('exit', resolve); }),
    ]);
    assert.deepEqual([message.got, message.theirs, code], ['ping', 'ERROR_FILE_NOT_FOUND', 0]);
    assert.deepEqual(message.listed.slice(-2), message.paths);
    assert.equal(message.listed.length, 2 * made, 'the Worker lists its own pairs alone');
    const listed = await new Promise((resolve) => { binding.list((err, ports) => resolve(ports)); });
    assert.deepEqual(listed.map((port) => port.path), ours.paths);
    for (const end of message.paths) await assert.rejects(openPort(end), NOT_FOUND);
  });
});
