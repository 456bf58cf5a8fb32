'use strict';
// The Port on the addon: its options, what only the stand-in shows or Wine
// answers of the stream, the control calls and close, and the ports a
// Worker leaves open when it ends. What every kind of port does alike is in
// the contract table (test/port_contract.js).
const assert = require('node:assert/strict');
const { once } = require('node:events');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, port, pair, runnerHook, within, assertNothingLeaked,
} = require('./support');
const { createOpenPort } = require('../lib/port/port');
const M = require('./check_messages');
const {
  openPort, portPair, nextRate, sleep, recordEvents, closed,
} = require('./port_support');
const { inFlight, turns } = require('./io_support');

// Blocks the JavaScript thread for `ms` without giving the loop a turn:
// completions that come meanwhile wait, as they do behind a busy program.
function blockThread(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

describe('openPort options', () => {
  afterEach(assertNothingLeaked);

  it('hands the driver the defaults: 9600 8N1, no flow control, DTR raised, locked', { skip: simOnly },
    async () => {
      const name = await port();
      const p = await openPort(name);
      const dcb = sim.port(name).offeredDcb;
      assert.deepEqual(
        [dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits, dcb.fOutxCtsFlow, dcb.fRtsControl,
          dcb.fDtrControl, dcb.fOutX, dcb.fInX],
        [9600, 8, 0, 0, 0, 0, 1, 0, 0],
      );
      assert.equal(sim.lastCreateFile().shareMode, 0);
      assert.equal(p.baudRate, 9600);
      assert.equal(p.readableHighWaterMark, 65536);
      await p.close();
    });

  // Each case: options, and what the Port gives the raw open for them (the
  // DCB each of those gives is open.test.js's).
  const ALL_DEFAULTS = {
    baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false, rtsMode: 'handshake',
    xon: false, xoff: false, xany: false, hupcl: true, lock: true,
  };
  const CASES = [
    [undefined, {}],
    [{}, {}],
    [{ baudRate: undefined, highWaterMark: 16 }, {}],
    [{ baudRate: 115200 }, { baudRate: 115200 }],
    [{ dataBits: 5, stopBits: 1.5 }, { dataBits: 5, stopBits: 1.5 }],
    [{ dataBits: 7, stopBits: 2 }, { dataBits: 7, stopBits: 2 }],
    [{ parity: 'E' }, { parity: 'even' }],
    [{ parity: 'O' }, { parity: 'odd' }],
    [{ parity: 'Mark' }, { parity: 'mark' }],
    [{ parity: 'sp' }, { parity: 'space' }],
    [{ parity: 'n' }, { parity: 'none' }],
    [{ rtscts: true }, { rtscts: true }],
    [{ rtscts: true, rtsMode: 'en' }, { rtscts: true, rtsMode: 'enable' }],
    [{ rtscts: true, rtsMode: 'TOG' }, { rtscts: true, rtsMode: 'toggle' }],
    [{ xon: true }, { xon: true }],
    [{ xoff: true, xany: true }, { xoff: true, xany: true }],
    [{ hupcl: false }, { hupcl: false }],
    [{ lock: false }, { lock: false }],
  ];
  it('gives the raw open all eleven settings, the defaults filled in and prefixes spelt out', async () => {
    for (const [options, expected] of CASES) {
      let given;
      const watched = { ...binding, open: (p, raw, cb) => { given = raw; cb(new Error('x')); } };
      await assert.rejects(createOpenPort(watched)('COM1', options), { message: 'x' });
      assert.deepEqual(given, { ...ALL_DEFAULTS, ...expected }, JSON.stringify(options));
    }
  });

  const WRONG = [
    [{ baudrate: 9600 }, 'Unknown option "baudrate"; did you mean "baudRate"?'],
    [{ databits: 8 }, 'Unknown option "databits"; did you mean "dataBits"?'],
    [{ stopbit: 1 }, 'Unknown option "stopbit"; did you mean "stopBits"?'],
    [{ rtsmod: 'enable' }, 'Unknown option "rtsmod"; did you mean "rtsMode"?'],
    [{ speed: 9600 }, 'Unknown option "speed"; known ones are baudRate, dataBits, parity, stopBits, '
      + 'rtscts, rtsMode, xon, xoff, xany, hupcl, lock, highWaterMark'],
    [{ baudRate: 0 }, 'Option "baudRate" must be a positive integer up to 4294967295; got 0'],
    [{ baudRate: 9600.5 }, 'Option "baudRate" must be a positive integer up to 4294967295; got 9600.5'],
    [{ baudRate: '9600' }, "Option \"baudRate\" must be a positive integer up to 4294967295; got '9600'"],
    [{ baudRate: 2 ** 32 }, 'Option "baudRate" must be a positive integer up to 4294967295; got 4294967296'],
    [{ dataBits: 4 }, 'Option "dataBits" must be an integer from 5 to 8; got 4'],
    [{ dataBits: 9 }, 'Option "dataBits" must be an integer from 5 to 8; got 9'],
    [{ parity: 'sometimes' }, 'Option "parity" must be one of "none", "even", "odd", "mark", "space" '
      + "(or a prefix of one, in any case); got 'sometimes'"],
    [{ parity: '' }, 'Option "parity" must be one of "none", "even", "odd", "mark", "space" '
      + "(or a prefix of one, in any case); got ''"],
    [{ parity: 2 }, 'Option "parity" must be one of "none", "even", "odd", "mark", "space" '
      + '(or a prefix of one, in any case); got 2'],
    [{ stopBits: 3 }, 'Option "stopBits" must be 1, 1.5 or 2; got 3'],
    [{ stopBits: '2' }, "Option \"stopBits\" must be 1, 1.5 or 2; got '2'"],
    [{ rtscts: 'yes' }, "Option \"rtscts\" must be true or false; got 'yes'"],
    [{ rtsMode: 'off' }, 'Option "rtsMode" must be one of "enable", "handshake", "toggle" '
      + "(or a prefix of one, in any case); got 'off'"],
    [{ xon: 1 }, 'Option "xon" must be true or false; got 1'],
    [{ xoff: null }, 'Option "xoff" must be true or false; got null'],
    [{ xany: 'true' }, "Option \"xany\" must be true or false; got 'true'"],
    [{ hupcl: 0 }, 'Option "hupcl" must be true or false; got 0'],
    [{ lock: {} }, 'Option "lock" must be true or false; got {}'],
    [{ highWaterMark: 0 }, 'Option "highWaterMark" must be a positive integer up to 2147483647; got 0'],
    [null, 'Options must be an object; got null'],
    ['9600', "Options must be an object; got '9600'"],
  ];
  it('rejects every wrong key and value with a TypeError that says what it takes', async () => {
    const calls = [];
    const watched = { ...binding, open: (...args) => calls.push(args) };
    const open = createOpenPort(watched);
    for (const [options, message] of WRONG) {
      // Called outside assert.rejects, so that a throw fails the test.
      const opening = open('COM1', options);
      await assert.rejects(opening, { name: 'TypeError', message }, JSON.stringify(options));
    }
    assert.deepEqual(calls, [], 'no wrong option reaches the raw open');
  });

  it('rejects a port that does not open with the Error, its errno and code', async () => {
    await assert.rejects(openPort('COM99'), {
      message: 'Opening COM99: File not found', errno: 2, code: 'ERROR_FILE_NOT_FOUND',
    });
    await assert.rejects(openPort(99), { name: 'TypeError', message: M.firstString });
  });
});

describe('the stream across a null-modem pair', () => {
  afterEach(assertNothingLeaked);

  it('has no read pending until the stream is read from', { skip: simOnly }, async () => {
    const name = await port();
    const p = await openPort(name);
    await sleep(50);
    assert.equal(sim.counters().pending, 0, 'a read pending with nobody reading');
    p.resume();
    await inFlight(1);
    await p.close();
  });

});

describe('control calls', () => {
  afterEach(assertNothingLeaked);

  it('change and read the baud rate, drain and flush', async () => {
    const { A, B } = await portPair();
    await A.update({ baudRate: 19200 });
    assert.equal(A.baudRate, 19200);
    assert.equal(await A.getBaudRate(), 19200);
    await assert.rejects(A.update({ baudRate: -5 }), { name: 'TypeError' });
    await assert.rejects(A.update({ baud: 1 }),
      { message: 'Unknown option "baud"; did you mean "baudRate"?' });
    A.write('all of it');
    await A.drain();
    assert.equal(String(await B.readBytes(9, { timeout: 5000 })), 'all of it');
    await B.flush();
    await Promise.all([A.close(), B.close()]);
  });

  it('update() changes the line settings on the driver, the port left open and DTR as set()', { skip: simOnly },
    async () => {
      const name = await port();
      const p = await openPort(name, { rtscts: true });
      const { fd } = p;
      await p.set({ dtr: false });
      await p.update({ parity: 'odd', stopBits: 2, rtscts: false, xoff: true });
      const dcb = sim.port(name).dcb;
      assert.deepEqual(
        [dcb.BaudRate, dcb.Parity, dcb.StopBits, dcb.fOutxCtsFlow, dcb.fRtsControl, dcb.fDtrControl, dcb.fInX],
        [9600, 1, 2, 0, 0, 1, 1],
      );
      assert.equal(p.fd, fd);
      // RTS drops with the handshake (RTS_CONTROL_DISABLE), and set() knows it.
      assert.deepEqual(p.outputs, { dtr: false, rts: false, brk: false });
      // What the driver refuses (2 stop bits with 5 data bits) leaves the
      // settings it had.
      await assert.rejects(p.update({ dataBits: 5 }), { code: 'ERROR_INVALID_PARAMETER' });
      assert.equal(sim.port(name).dcb.ByteSize, 8);
      await p.update({ dataBits: 5, stopBits: 1.5 });
      assert.deepEqual([sim.port(name).dcb.ByteSize, sim.port(name).dcb.StopBits], [5, 1]);
      await p.close();
    });

  // A pty keeps CS8 and no parity bit whatever is asked (and Wine refuses a
  // call that changes only those); its stop bits and flow control show.
  it('update() changes stop bits and flow control on the pty under the port, left open', { skip: needsWine },
    async () => {
      const [a] = await pair();
      const p = await openPort(a);
      const { fd } = p;
      const termios = async () => (await runnerHook('GET', '/stty', a)).text;
      const flags = (text) => ['cstopb', 'crtscts', 'ixon', 'ixoff'].map((name) => {
        const found = new RegExp(`(^|\\s)(-?)${name}(\\s|$)`).exec(text);
        assert.ok(found, `stty prints no ${name}`);
        return found[2] !== '-';
      });
      assert.deepEqual(flags(await termios()), [false, false, false, false]);
      await p.update({ stopBits: 2, rtscts: true });
      assert.deepEqual(flags(await termios()), [true, true, false, false]);
      await p.update({ rtscts: false, xon: true, xoff: true, dataBits: 7, parity: 'even' });
      assert.deepEqual(flags(await termios()), [true, false, true, true]);
      assert.equal(p.fd, fd);
      await p.close();
    });

  it('update() of a line setting over a binding that cannot change it: ERR_NOT_SUPPORTED naming it',
    async () => {
      const [a] = await pair();
      // A binding made by hand has the eleven alone.
      const p = await createOpenPort({ ...binding })(a);
      await p.update({ baudRate: 4800 });
      const err = await p.update({ baudRate: 9600, dataBits: 7 }).catch((e) => e);
      assert.equal(err.code, 'ERR_NOT_SUPPORTED');
      assert.equal(err.setting, 'dataBits');
      assert.match(err.message, /cannot change "dataBits" while it is open/);
      assert.equal(p.baudRate, 4800, 'nothing changed');
      await p.close();
    });

  // Each case: the getBaudRate of the binding under the Port, and the rate
  // the Port says after open and update() (null: the rate asked for).
  const READ_BACK = [
    ['answers what the driver holds', () => (fd, cb) => cb(null, { baudRate: 38400 }), 38400],
    ['answers a rate of 2^31 or more as the raw call does', () => (fd, cb) => cb(null, { baudRate: -1 }),
      0xffffffff],
    ['fails', () => (fd, cb) => cb(Object.assign(new Error('Getting baud rate: gone'), { errno: 31 })), null],
    ['is missing', () => undefined, null],
  ];
  for (const [what, getBaudRate, held] of READ_BACK) {
    it(`keeps as baudRate the rate read back, when the binding's getBaudRate ${what}`, async () => {
      const [a] = await pair();
      const asked = nextRate();
      const p = await createOpenPort({ ...binding, getBaudRate: getBaudRate() })(a, { baudRate: asked });
      assert.equal(p.baudRate, held ?? asked);
      const next = asked === 115200 ? 57600 : 115200;
      await p.update({ baudRate: next });
      assert.equal(p.baudRate, held ?? next);
      await p.close();
    });
  }

  // Wine takes a rate that is not a standard one, and holds 38400.
  it('says the rate the driver took for one it cannot make', { skip: needsWine }, async () => {
    const [a] = await pair();
    const p = await openPort(a, { baudRate: nextRate() });
    await p.update({ baudRate: 250000 });
    assert.equal(p.baudRate, 38400);
    assert.equal(await p.getBaudRate(), 38400);
    await p.close();
  });

  it('drain() after end() waits for the writes still in the stream', async () => {
    const { a, A, B } = await portPair();
    // The first write stays in flight until the far end reads: in the sim
    // held, under Wine more than a pty holds.
    const big = Buffer.alloc(16 * 1024, 0x55);
    if (sim) sim.holdPeer(a);
    const order = [];
    A.write(big, () => order.push('big'));
    A.write('last', () => order.push('last'));
    A.end();
    const draining = A.drain().then(() => order.push('drain'));
    await sleep(100);
    if (sim) sim.holdPeer(a, false);
    assert.equal((await B.readBytes(big.length + 4, { timeout: 5000 })).subarray(-4).toString(), 'last');
    await draining;
    assert.deepEqual(order, ['big', 'last', 'drain']);
    await Promise.all([A.close(), B.close()]);
  });

  // A write ends once the driver has the bytes; only the drain waits for the
  // far side to take them. The stand-in's single port keeps what it was
  // sent until the test takes it (under Wine FlushFileBuffers returns at
  // once, so nothing there tells the two apart).
  it("end() emits 'finish' only once what was written is sent", { skip: simOnly }, async () => {
    const name = await port();
    const p = await openPort(name);
    const written = new Promise((resolve) => p.write('sent last', resolve));
    let finished = false;
    p.on('finish', () => { finished = true; });
    p.end();
    assert.equal(await written, null);
    await sleep(100);
    assert.equal(sim.port(name).transmitted, 9);
    assert.equal(finished, false, "'finish' came with the bytes still in the driver");
    assert.equal(String(sim.peerRead(name)), 'sent last');
    await within(5000, once(p, 'finish'));
    assert.equal(finished, true);
    await p.close();
  });

  it('drive the lines and read them', { skip: simOnly }, async () => {
    const name = await port();
    const p = await openPort(name);
    await p.set({ rts: true, dtr: false, brk: false });
    assert.deepEqual([sim.lines(name).rts, sim.lines(name).dtr], [true, false]);
    sim.setModemStatus(name, 0x10 | 0x80); // MS_CTS_ON | MS_RLSD_ON
    assert.deepEqual(await p.get(), { cts: true, dsr: false, dcd: true });
    await assert.rejects(p.set({ dtrr: true }), { message: 'Unknown line "dtrr"; did you mean "dtr"?' });
    await assert.rejects(p.set({ rts: 1 }), { message: 'Option "rts" must be true or false; got 1' });
    await p.close();
  });

  it('flush throws away what arrived and nobody read, and counts a write it cut short as sent',
    { skip: simOnly }, async () => {
      const name = await port();
      const p = await openPort(name, { highWaterMark: 16 });
      sim.peerWrite(name, Buffer.from('stale'));
      assert.equal(String(await p.readBytes(2)), 'st');
      sim.holdPeer(name);
      const writing = new Promise((resolve) => p.write('never sent', resolve));
      const events = recordEvents(p);
      // The stream's own read and the held write: the read alone is there
      // at once, and a flush before the write is in flight cuts nothing.
      await inFlight(2);
      await p.flush();
      assert.equal(await writing, null);
      sim.holdPeer(name, false);
      sim.peerWrite(name, Buffer.from('fresh'));
      assert.equal(String(await p.readBytes(5)), 'fresh');
      await p.close();
      await closed(p);
      assert.deepEqual(events, ['close']);
    });

  // The purge runs on the pool, later than flush() was called, as on a busy
  // pool; here it runs when the test says, once the write would have begun.
  it('sends a write made while a flush is on its way after the purge, not into it',
    { skip: simOnly }, async () => {
      const name = await port();
      let purge;
      const late = { ...binding, flush: (fd, cb) => { purge = () => binding.flush(fd, cb); } };
      const p = await createOpenPort(late)(name);
      const events = recordEvents(p);
      sim.holdPeer(name);
      const flushing = p.flush();
      const writing = new Promise((resolve) => p.write('after the flush', resolve));
      await turns();
      purge();
      await flushing;
      sim.holdPeer(name, false);
      assert.equal(await writing, null);
      assert.equal(String(sim.peerRead(name)), 'after the flush');
      await p.close();
      await closed(p);
      assert.deepEqual(events, ['close']);
    });
});

describe('close', () => {
  afterEach(assertNothingLeaked);

  it('gives the bytes of a read that ended in the turn of the close before the end', async () => {
    const { A, B } = await portPair();
    const events = recordEvents(A);
    const chunks = [];
    A.on('data', (chunk) => chunks.push(chunk));
    await inFlight(1);
    // The line crosses and A's read takes it while this thread is busy;
    // the read's callback then runs after close() has begun.
    B.write('a whole line\n');
    blockThread(300);
    await A.close();
    await closed(A);
    assert.equal(String(Buffer.concat(chunks)), 'a whole line\n');
    assert.deepEqual(events, ['end', 'close']);
    await B.close();
  });

  it('never touches the old fd: every call rejects with ERR_PORT_CLOSED', async () => {
    const calls = [];
    const watched = Object.fromEntries(Object.entries(binding).map(([name, fn]) => [name, (...args) => {
      calls.push(name);
      return fn(...args);
    }]));
    const [a] = await pair();
    const p = await createOpenPort(watched)(a, { baudRate: nextRate() });
    await p.close();
    calls.length = 0;
    const closedPort = { message: 'Port is closed', code: 'ERR_PORT_CLOSED' };
    for (const attempt of [() => p.set({ rts: true }), () => p.get(), () => p.update({ baudRate: 9600 }),
      () => p.getBaudRate(), () => p.flush(), () => p.drain(), () => p.readBytes(1),
      () => p.readUntil('\n'), () => p.request('x', { bytes: 1 }), () => p.lines().next()]) {
      await assert.rejects(attempt(), closedPort, String(attempt));
    }
    // The stream refuses writes once destroyed, before they reach the port.
    const err = await new Promise((resolve) => p.write('x', resolve));
    assert.equal(err.code, 'ERR_STREAM_DESTROYED');
    await p.close();
    assert.deepEqual(calls, []);
  });

  it('ends a pending write with its own callback, not an error of the stream', { skip: simOnly },
    async () => {
      const name = await port();
      const p = await openPort(name);
      sim.holdPeer(name);
      const events = recordEvents(p);
      const writing = new Promise((resolve) => p.write('held up', resolve));
      await inFlight(1);
      await p.close();
      assert.equal((await writing).code, 'ERROR_OPERATION_ABORTED');
      await closed(p);
      assert.deepEqual(events, ['close']);
    });

  it('emits close only once the port is closed, when destroy() comes during close()', async () => {
    const [a] = await pair();
    const before = await footprint(a);
    const p = await openPort(a, { baudRate: nextRate() });
    p.resume();
    await inFlight(1);
    const closing = p.close();
    p.destroy();
    await closed(p);
    assert.deepEqual(await footprint(a), before, 'the port is still open at close');
    await closing;
  });

});

// Under Windows: the descriptors open on the port's pty, which a handle
// left open would keep.
async function footprint(name) {
  if (sim) return sim.counters();
  return (await runnerHook('GET', '/pty-fds', name)).count;
}

// A Worker's script: opens a Port, says so, and ends as it is told.
const WORKER = `
  const { parentPort, workerData: { name, how, baudRate } } = require('node:worker_threads');
  const { binding } = require(${JSON.stringify(path.join(__dirname, 'support.js'))});
  const { createOpenPort } = require(${JSON.stringify(path.join(__dirname, '..', 'lib', 'port', 'port.js'))});
  createOpenPort(binding)(name, { baudRate }).then(async (port) => {
    if (how === 'closed') {
      const { fd } = port;
      await port.close();
      parentPort.postMessage({ fd });
      setInterval(() => {}, 1000);
      return;
    }
    parentPort.postMessage('open');
    if (how === 'idle' || how === 'terminate') return;
    port.resume();
    setTimeout(() => {
      if (how === 'exit') process.exit(0);
      throw new Error('thrown in the Worker');
    }, 100);
  });
`;

describe('the end of the thread that opened a Port', () => {
  afterEach(assertNothingLeaked);

  // The Worker opens a Port on `name` and ends as `how` says; the parent
  // then sees the port closed.
  async function endWorker(how) {
    const [name] = await pair();
    const before = await footprint(name);
    const worker = new Worker(WORKER, { eval: true, workerData: { name, how, baudRate: nextRate() } });
    const messages = [];
    worker.on('message', (m) => {
      messages.push(m);
      if (how === 'terminate') worker.terminate();
    });
    const errors = [];
    worker.on('error', (e) => errors.push(e.message));
    await new Promise((resolve) => worker.once('exit', resolve));
    assert.deepEqual(messages, ['open']);
    // Closed before the Worker's 'exit': its end waits for the close.
    if (sim) assert.equal(sim.counters().ports, before.ports, 'the port is still open');
    else assert.deepEqual(await footprint(name), before, 'the port is still open');
    // The thread of a read the Worker left pending ends on its own, just after.
    let now;
    for (let i = 0; i < 200; i += 1) {
      now = await footprint(name);
      if (JSON.stringify(now) === JSON.stringify(before)) break;
      await sleep(10);
    }
    assert.deepEqual(now, before, 'something of the Worker is left');
    // And nothing is locked: the port opens again.
    await (await openPort(name, { baudRate: nextRate() })).close();
    return errors;
  }

  it('closes it when the Worker calls process.exit() with a read pending', async () => {
    assert.deepEqual(await endWorker('exit'), []);
  });

  it('closes it when the Worker runs out of work', async () => {
    assert.deepEqual(await endWorker('idle'), []);
  });

  it('closes it when the Worker dies of an uncaught exception', async () => {
    assert.deepEqual(await endWorker('throw'), ['thrown in the Worker']);
  });

  it('closes it when another thread terminates the Worker', async () => {
    assert.deepEqual(await endWorker('terminate'), []);
  });

  // Windows gives a closed handle's value to the next handle it makes: the
  // Worker's end must not close the port that now has it.
  it('leaves alone a port that took the value of one the Worker closed', async () => {
    const [name] = await pair();
    const [a, b] = await pair();
    const worker = new Worker(WORKER, { eval: true, workerData: { name, how: 'closed', baudRate: nextRate() } });
    const { fd } = await new Promise((resolve) => worker.once('message', resolve));
    const pa = await openPort(a, { baudRate: nextRate() });
    // The stand-in gives out the lowest free value, as Windows often does.
    if (sim) assert.equal(pa.fd, fd);
    await worker.terminate();
    const pb = await openPort(b, { baudRate: pa.baudRate });
    pa.write('still open');
    assert.equal((await pb.readBytes(10, { timeout: 5000 })).toString(), 'still open');
    await Promise.all([pa.close(), pb.close()]);
  });
});

