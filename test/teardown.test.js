'use strict';
// A Worker that ends, by terminate() or by process.exit(), while requests it
// made are in flight. Nothing that happens while its environment is torn down
// may abort the process, and a request whose callback can no longer be
// delivered releases what it took: an open closes the port it opened.
//
// Each test runs a scenario of this file in a child node process, so that an
// abort shows as the child's exit status instead of ending the test runner.
// The child's Workers run this file too, as their script (see the end).
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { isMainThread, parentPort, workerData, Worker } = require('node:worker_threads');

const OPTIONS = { baudRate: 115200, dataBits: 8 };
// What closing an fd answers once its port has been closed.
const CLOSED_ALREADY = 'Closing connection (CloseHandle): Invalid handle';
// What a child prints before its result, on a line of its own.
const RESULT = 'TEARDOWN-RESULT ';

// ---------------------------------------------------------------------------
// The Workers' side: the addon alone, loaded as test/support.js loads it.

function workerAddon() {
  const lane = process.env.TARNWICK_LANE === 'wine' ? 'wine' : 'sim';
  const buildDir = process.env.TARNWICK_BUILD_DIR
    || path.join(__dirname, '..', 'build', lane === 'wine' ? `win32-${process.arch}` : 'sim');
  return require(path.join(buildDir, 'tarnwick.node'));
}

const ignore = () => {};

// Starts one call of `kind` on the ports of `data`; a read completes once
// bytes arrive, which the tests of reads see to.
function startCall(binding, kind, data, done = ignore) {
  switch (kind) {
    case 'list': return binding.list(done);
    case 'getBaudRate': return binding.getBaudRate(data.fd, done);
    case 'get': return binding.get(data.fd, done);
    case 'update': return binding.update(data.fd, { baudRate: 9600 }, done);
    case 'set': return binding.set(data.fd, { brk: false }, done);
    case 'flush': return binding.flush(data.fd, done);
    case 'drain': return binding.drain(data.fd, done);
    case 'read': return binding.read(data.fdB, Buffer.alloc(4), 0, 4, done);
    case 'write': return binding.write(data.fdA, Buffer.from('w'), done);
    case 'open':
      // The main thread of the child closes every fd it is told about.
      return binding.open(data.port, OPTIONS, (err, fd) => {
        if (!err) parentPort.postMessage({ fd });
        done();
      });
    default: throw new Error(`no call ${kind}`);
  }
}

const WORKER_ROLES = {
  // `count` calls of `kind` kept in flight, each started again from its own
  // callback, then 'go'; with `exitAfter` the Worker ends itself by
  // process.exit() in that many'th callback. With `hold` the Worker keeps its
  // thread busy instead, so that none of their callbacks can run before it is
  // ended.
  inFlight({
    kind, count, hold, exitAfter,
  }, data) {
    const binding = workerAddon();
    let callbacks = 0;
    const again = () => startCall(binding, kind, data, hold ? ignore : () => {
      callbacks += 1;
      if (exitAfter && callbacks >= exitAfter) process.exit(0);
      again();
    });
    for (let i = 0; i < count; i += 1) again();
    parentPort.postMessage('go');
    if (hold) for (;;);
  },

  // Every kind of call, each started again from its own callback, so that
  // completions keep arriving while the Worker is ended: by terminate() from
  // outside, or by process.exit() from inside a callback after `exitAfter`
  // callbacks.
  race({ kinds, exitAfter }, data) {
    const binding = workerAddon();
    let callbacks = 0;
    let told = false;
    const again = (kind) => () => {
      callbacks += 1;
      if (!told) {
        told = true;
        parentPort.postMessage('go');
      }
      if (exitAfter && callbacks >= exitAfter) process.exit(0);
      startCall(binding, kind, data, again(kind));
    };
    for (const kind of kinds) startCall(binding, kind, data, again(kind));
  },

  // `count` Ports made by openPort, each closed and opened again, until
  // ended: a terminate() can land between the raw open's callback and the
  // making of its Port.
  portOpens({ count }, data) {
    const { createOpenPort } = require('../lib/port/port');
    const openPort = createOpenPort(workerAddon());
    const again = () => openPort(data.port, { ...OPTIONS, lock: false }).then((p) => p.close()).then(again);
    for (let i = 0; i < count; i += 1) again();
    parentPort.postMessage('go');
  },

  // Writes from a view of memory it shares with the other Workers and the
  // main thread, each write started again from its callback, until ended.
  sharedWriter(args, data) {
    const binding = workerAddon();
    const view = new Uint8Array(data.memory, 0, 16);
    const again = () => binding.write(data.fd, view, again);
    again();
    parentPort.postMessage('go');
  },

  // An option getter (or a valueOf) that calls process.exit() while the entry
  // of `fn` reads it.
  exitInOption({ fn, key, how }, data) {
    const binding = workerAddon();
    const exiting = () => process.exit(7);
    let options;
    if (how === 'getter') {
      options = Object.defineProperty({ baudRate: 9600 }, key, { get: exiting });
    } else if (how === 'valueOf') {
      options = { baudRate: 9600, [key]: { valueOf: exiting, toString: exiting } };
    } else {
      // A proxy whose `has` trap exits: update asks whether baudRate is there.
      options = new Proxy({ baudRate: 9600 }, { has: exiting, get: exiting });
    }
    // Calls in flight as well, so that the teardown has completions to run.
    binding.list(ignore);
    binding.getBaudRate(data.fd, ignore);
    binding.open(data.port, OPTIONS, (err, fd) => { if (!err) parentPort.postMessage({ fd }); });
    if (fn === 'open') binding.open(data.port, options, ignore);
    else binding[fn](data.fd, options, ignore);
    parentPort.postMessage({ error: `${fn} returned after process.exit()` });
  },

  // One open, and the Worker ends before its callback can run: busy until
  // terminated, at once by process.exit(), or it runs the callback, which
  // tells the fd and throws (that fd was delivered and stays open).
  openThenEnd({ how }, data) {
    const binding = workerAddon();
    if (how === 'throw') {
      binding.open(data.port, OPTIONS, (err, fd) => {
        parentPort.postMessage({ delivered: fd, err: err && err.message });
        throw new Error('the callback throws');
      });
      return;
    }
    binding.open(data.port, OPTIONS, (err, fd) => parentPort.postMessage({ delivered: fd }));
    if (how === 'exit') process.exit(0);
    parentPort.postMessage('go');
    for (;;);
  },
};

// ---------------------------------------------------------------------------
// The child process's side: it makes the ports, runs the Workers, and prints
// what it saw.

// Runs a Worker of `role`; resolves when it has ended, with the fds it told
// of (opens whose callbacks it ran), its exit code and its error, if any.
// `onGo(worker)` runs when the Worker says 'go'.
function runWorker(role, args, data, onGo) {
  const worker = new Worker(__filename, { workerData: { role, args, data } });
  const told = { fds: [], errors: [] };
  worker.on('message', (m) => {
    if (m === 'go') onGo(worker);
    else if (m && typeof m.fd === 'number') told.fds.push(m.fd);
    else if (m && 'delivered' in m) told.delivered = m;
    else if (m && m.error) told.errors.push(m.error);
  });
  worker.on('error', (e) => told.errors.push(e.message));
  return new Promise((resolve) => {
    worker.on('exit', (code) => resolve({ ...told, code }));
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function childSide() {
  const support = require('./support');
  const {
    binding, sim, call, open, port, pair, runnerHook,
  } = support;

  async function closeAll(fds) {
    for (const fd of fds) {
      const [err] = await call(binding.close, fd);
      assert.equal(err, null, err && `closing ${fd}: ${err.message}`);
    }
  }

  // Closes the fds that Workers told of, and answers how each close ended. A
  // callback that terminate() cut short after it told of its fd had its port
  // closed with its Worker: closing that fd again finds it closed.
  async function closeTold(fds) {
    const closes = {};
    for (const fd of fds) {
      const [err] = await call(binding.close, fd);
      const what = err ? err.message : 'closed';
      closes[what] = (closes[what] || 0) + 1;
    }
    return closes;
  }

  // Under Wine: the descriptors open on the port's pty, which a handle left
  // open keeps. Wine closes them a moment after CloseHandle, hence the wait
  // for the count to come down to `expected`.
  async function ptyFds(name, expected) {
    let count;
    for (let i = 0; i < 50; i += 1) {
      ({ count } = await runnerHook('GET', '/pty-fds', name));
      if (expected === undefined || count <= expected) break;
      await sleep(100);
    }
    return count;
  }

  // A thread whose request has completed may still be on its way out when
  // the scenario ends, on a loaded machine; one that never ends still fails.
  async function settledCounters() {
    const until = Date.now() + 10000;
    let counters = sim.counters();
    while (counters.threads > 0 && Date.now() < until) {
      await sleep(20);
      counters = sim.counters();
    }
    return counters;
  }

  // What every scenario reports at its end: the stand-in's counters once
  // everything the child knows of is closed, and whether the port can be
  // opened for this process alone (a leaked handle makes that "Access denied"
  // in the sim lane; Wine does not enforce share modes).
  async function ending(name) {
    const result = {};
    if (sim) result.counters = await settledCounters();
    const [err, fd] = await call(binding.open, name, { ...OPTIONS, lock: true });
    result.lockedOpen = err ? err.message : 'opened';
    if (!err) await closeAll([fd]);
    return result;
  }

  // ending(name), and under Wine the descriptors left on its pty beside
  // `baseline`, the count before the scenario.
  async function endingWithPty(name, baseline) {
    const result = await ending(name);
    if (!sim) {
      result.ptyFds = await ptyFds(name, baseline);
      result.baseline = baseline;
    }
    return result;
  }

  // Writes two bytes after two bytes to `fd` until stopped; stop() resolves
  // once the last write has called back.
  function keepWriting(fd) {
    let stopping = false;
    let ended;
    const done = new Promise((resolve) => { ended = resolve; });
    const next = () => {
      if (stopping) ended();
      else binding.write(fd, Buffer.from('ab'), next);
    };
    next();
    return { stop: () => { stopping = true; return done; } };
  }

  // Reads from `fd` until what came ends with `text`, with `write()` started
  // once the first read is pending; answers the last bytes, or the error.
  async function readUntil(fd, text, write) {
    let got = '';
    let writing = null;
    while (!got.endsWith(text)) {
      const buffer = Buffer.alloc(256);
      const reading = call(binding.read, fd, buffer, 0, buffer.length);
      if (!writing) writing = write();
      const [err, n] = await reading;
      if (err) return err.message;
      got = (got + buffer.subarray(0, n).toString()).slice(-64);
    }
    const [err] = await writing;
    return err ? err.message : text;
  }

  const scenarios = {
    async inFlight({ kind, rounds, count }) {
      const names = kind === 'read' ? await pair() : [await port()];
      const baseline = sim ? undefined : await ptyFds(names[0]);
      const fds = [];
      for (const name of names) fds.push(await open(name, OPTIONS));
      const data = { port: names[0], fd: fds[0], fdA: fds[0], fdB: fds[1] };
      const told = [];
      for (let round = 0; round < rounds; round += 1) {
        // The reads get bytes all along, so that some complete as their
        // Worker ends.
        const writer = kind === 'read' ? keepWriting(fds[0]) : null;
        // Odd rounds end from inside, in a callback; even rounds are
        // terminated after 0 to 3 ms.
        const hold = kind === 'open';
        const exitAfter = !hold && round % 2 ? 1 + (round % 5) : 0;
        const ended = await runWorker('inFlight', {
          kind, count, hold, exitAfter,
        }, data, (worker) => {
          if (exitAfter) return;
          if (hold || round % 8 === 0) worker.terminate();
          else setTimeout(() => worker.terminate(), Math.floor(round / 2) % 4);
        });
        if (writer) await writer.stop();
        told.push(...ended.fds);
        assert.deepEqual(ended.errors, [], `round ${round}`);
      }
      // The port serves on: what is written next arrives, after whatever the
      // ended reads left unread.
      let served;
      if (kind === 'read') {
        served = await readUntil(fds[1], 'next!', () => call(binding.write, fds[0],
          Buffer.from('next!')));
      } else {
        const [err, rate] = await call(binding.getBaudRate, fds[0]);
        served = err ? err.message : rate.baudRate;
      }
      await closeAll([...told, ...fds]);
      const result = { served, told: told.length, ...(await ending(names[0])) };
      if (!sim) {
        result.ptyFds = await ptyFds(names[0], baseline);
        result.baseline = baseline;
      }
      return result;
    },

    async race({ rounds }) {
      const [a, b] = await pair();
      const single = await port();
      const fdA = await open(a, OPTIONS);
      const fdB = await open(b, OPTIONS);
      const fd = await open(single, OPTIONS);
      const data = { port: single, fd, fdA, fdB };
      // flush purges what the reads wait for, so it works on the other port.
      const kinds = ['list', 'getBaudRate', 'get', 'update', 'set', 'flush', 'drain', 'open',
        'read', 'write'];
      const told = [];
      const exits = {};
      for (let round = 0; round < rounds; round += 1) {
        // Every third round ends from inside, after a few callbacks; the
        // others are terminated after 0 to 4 ms, or at once.
        const exitAfter = round % 3 === 2 ? 1 + (round % 7) : 0;
        const ended = await runWorker('race', { kinds, exitAfter }, data, (worker) => {
          if (exitAfter) return;
          const delay = round % 6;
          if (delay === 5) worker.terminate();
          else setTimeout(() => worker.terminate(), delay);
        });
        told.push(...ended.fds);
        // How each Worker ended, with its exit code.
        const how = `${exitAfter ? 'exit' : 'terminate'} ${ended.code}`;
        exits[how] = (exits[how] || 0) + 1;
        assert.deepEqual(ended.errors, [], `round ${round}`);
      }
      const closes = await closeTold(told);
      await closeAll([fd, fdA, fdB]);
      return { exits, closes, counters: sim && sim.counters() };
    },

    async exitInOption() {
      const name = await port();
      const baseline = sim ? undefined : await ptyFds(name);
      const fd = await open(name, OPTIONS);
      const data = { port: name, fd };
      const cases = [];
      const OPEN_KEYS = ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode',
        'xon', 'xoff', 'xany', 'hupcl', 'lock'];
      for (const key of OPEN_KEYS) cases.push({ fn: 'open', key, how: 'getter' });
      for (const key of ['baudRate', 'dataBits', 'stopBits', 'parity']) {
        cases.push({ fn: 'open', key, how: 'valueOf' });
      }
      cases.push({ fn: 'update', key: 'baudRate', how: 'getter' });
      cases.push({ fn: 'update', key: 'baudRate', how: 'valueOf' });
      cases.push({ fn: 'update', key: 'baudRate', how: 'proxy' });
      for (const key of ['brk', 'rts', 'cts', 'dtr', 'dsr', 'lowLatency']) {
        cases.push({ fn: 'set', key, how: 'getter' });
      }
      const codes = {};
      const told = [];
      for (const c of cases) {
        const ended = await runWorker('exitInOption', c, data, ignore);
        codes[`${c.fn} ${c.key} ${c.how}`] = ended.code;
        told.push(...ended.fds);
        assert.deepEqual(ended.errors, [], `${c.fn} ${c.key} ${c.how}`);
      }
      await closeAll([...told, fd]);
      return { codes, ...(await endingWithPty(name, baseline)) };
    },

    // Opens racing terminate(): each open's callback tells its fd and opens
    // again, and the Worker is terminated after 0 to 3 ms, so that some
    // callbacks are cut short as they start. Every port told of is closed
    // here; what the stand-in still has open then, nobody can reach.
    async openRace({ rounds, count }) {
      const name = await port();
      const baseline = sim ? undefined : await ptyFds(name);
      const told = [];
      for (let round = 0; round < rounds; round += 1) {
        const ended = await runWorker('inFlight', { kind: 'open', count }, { port: name },
          (worker) => setTimeout(() => worker.terminate(), round % 4));
        told.push(...ended.fds);
        assert.deepEqual(ended.errors, [], `round ${round}`);
      }
      const closes = await closeTold(told);
      return { told: told.length, closes, ...(await endingWithPty(name, baseline)) };
    },

    async portOpenRace({ rounds, count }) {
      const name = await port();
      const baseline = sim ? undefined : await ptyFds(name);
      for (let round = 0; round < rounds; round += 1) {
        const ended = await runWorker('portOpens', { count }, { port: name },
          (worker) => setTimeout(() => worker.terminate(), round % 5));
        assert.deepEqual(ended.errors, [], `round ${round}`);
      }
      return endingWithPty(name, baseline);
    },

    // Workers that share memory, writing from it to one port, all
    // terminated at about the same time, round after round.
    async sharedStorm({ rounds, workers }) {
      const name = await port();
      const fd = await open(name, OPTIONS);
      const memory = new SharedArrayBuffer(64);
      for (let round = 0; round < rounds; round += 1) {
        const ended = await Promise.all(Array.from({ length: workers }, () => runWorker(
          'sharedWriter', {}, { fd, memory },
          (worker) => setTimeout(() => worker.terminate(), round % 3),
        )));
        for (const { errors } of ended) assert.deepEqual(errors, [], `round ${round}`);
      }
      const [err, rate] = await call(binding.getBaudRate, fd);
      await closeAll([fd]);
      return { served: err ? err.message : rate.baudRate, ...(await ending(name)) };
    },

    async openThenEnd({ rounds }) {
      const name = await port();
      const baseline = sim ? undefined : await ptyFds(name);
      const hows = {};
      for (let round = 0; round < rounds; round += 1) {
        const how = round % 2 ? 'exit' : 'terminate';
        const ended = await runWorker('openThenEnd', { how }, { port: name },
          (worker) => worker.terminate());
        // No callback ran, so no fd reached JavaScript.
        assert.equal(ended.delivered, undefined, `round ${round}`);
        hows[`${how} ${ended.code}`] = (hows[`${how} ${ended.code}`] || 0) + 1;
      }
      const result = { hows };
      if (sim) result.handlesLeft = sim.counters().handles;
      else result.ptyFds = await ptyFds(name, baseline);
      result.baseline = baseline;
      // A callback that ran and threw had the fd: that port stays open.
      const thrown = await runWorker('openThenEnd', { how: 'throw' }, { port: name }, ignore);
      result.thrown = { errors: thrown.errors, err: thrown.delivered && thrown.delivered.err };
      const fd = thrown.delivered && thrown.delivered.delivered;
      const [err, rate] = await call(binding.getBaudRate, fd);
      result.thrown.afterwards = err ? err.message : rate.baudRate;
      await closeAll([fd]);
      return { ...result, ...(await ending(name)) };
    },
  };

  const { name, args } = JSON.parse(process.env.TARNWICK_TEARDOWN);
  scenarios[name](args).then(
    (result) => { console.log(`${RESULT}${JSON.stringify(result)}`); },
    (e) => { console.error(e.stack); process.exitCode = 1; },
  );
}

// ---------------------------------------------------------------------------
// The tests.

function testSide() {
  const { describe, it } = require('node:test');
  const { sim, lane } = require('./support');
  const ZERO = {
    handles: 0, ports: 0, threads: 0, events: 0, keys: 0, deviceSets: 0, pending: 0,
  };

  // Runs `name` in a child process and answers its result. The child must end
  // by itself with status 0 and without an abort's message.
  function scenario(name, args) {
    const env = { ...process.env, TARNWICK_TEARDOWN: JSON.stringify({ name, args }) };
    delete env.NODE_TEST_CONTEXT;
    const child = spawnSync(process.execPath, [__filename], {
      env, encoding: 'utf8', timeout: 240e3,
    });
    const output = `stderr:\n${child.stderr}\nstdout:\n${child.stdout}`;
    assert.equal(child.error, undefined, `${child.error}\n${output}`);
    assert.equal(child.signal, null, `the child was ended by ${child.signal}\n${output}`);
    assert.doesNotMatch(child.stderr,
      /terminate called|FATAL ERROR|Unhandled exception|Napi::Error|AddressSanitizer|runtime error/,
      output);
    assert.equal(child.status, 0, `the child exited with ${child.status}\n${output}`);
    const line = child.stdout.split(/\r?\n/).find((l) => l.startsWith(RESULT));
    assert.ok(line, `the child printed no result\n${output}`);
    return JSON.parse(line.slice(RESULT.length));
  }

  function assertReleased(result) {
    if (sim) assert.deepEqual(result.counters, ZERO);
    assert.equal(result.lockedOpen, 'opened');
    if (lane === 'wine' && result.baseline !== undefined) {
      assert.ok(result.ptyFds <= result.baseline,
        `${result.ptyFds} descriptors on the pty, ${result.baseline} before`);
    }
  }

  // Each fd a Worker told of was closed: by the test, or before it, with the
  // Worker that cut its callback short.
  function assertToldClosed(closes) {
    const { closed = 0, [CLOSED_ALREADY]: already = 0, ...other } = closes;
    assert.deepEqual(other, {}, `closed: ${closed}, closed already: ${already}`);
  }

  describe('Worker teardown', () => {
    const IN_FLIGHT = [
      // kind, rounds, calls per round
      ['list', sim ? 40 : 10, 50],
      ['getBaudRate', sim ? 40 : 10, 200],
      ['open', sim ? 20 : 10, 20],
      ['read', sim ? 60 : 30, 3],
    ];
    for (const [kind, rounds, count] of IN_FLIGHT) {
      it(`terminates Workers with ${kind} calls in flight, and the port serves on`, () => {
        const result = scenario('inFlight', { kind, rounds, count });
        assert.equal(result.served, kind === 'read' ? 'next!' : OPTIONS.baudRate);
        // The open Workers are busy until terminated: no callback ran.
        if (kind === 'open') assert.equal(result.told, 0);
        assertReleased(result);
      });
    }

    it('survives many rounds of completions racing terminate() and process.exit()', () => {
      const rounds = sim ? 150 : 30;
      const result = scenario('race', { rounds });
      // Each Worker ended as it was made to: 1 from terminate(), 0 from
      // process.exit(0).
      assert.deepEqual(Object.keys(result.exits).sort(), ['exit 0', 'terminate 1']);
      assertToldClosed(result.closes);
      if (sim) assert.deepEqual(result.counters, ZERO);
    });

    it('leaves no port open when terminate() cuts the callbacks of opens short', () => {
      const result = scenario('openRace', { rounds: sim ? 200 : 20, count: 8 });
      assertToldClosed(result.closes);
      assertReleased(result);
    });

    it('leaves no port open when terminate() comes as openPort makes its Port', () => {
      assertReleased(scenario('portOpenRace', { rounds: sim ? 200 : 20, count: 4 }));
    });

    // Only the stand-in's far side takes every write: a pty nobody reads
    // holds them pending.
    it('lets Workers that share memory end together while they write', {
      skip: !sim && 'needs a far side that takes every write',
    }, () => {
      const result = scenario('sharedStorm', { rounds: sim ? 40 : 5, workers: 8 });
      assert.equal(result.served, OPTIONS.baudRate);
      assertReleased(result);
    });

    it('lets an option getter call process.exit() inside a Worker', () => {
      const result = scenario('exitInOption', {});
      for (const [what, code] of Object.entries(result.codes)) {
        assert.equal(code, 7, `${what}: the Worker exited with ${code}`);
      }
      assertReleased(result);
    });

    it('closes the port of an open that completes after its Worker ended', () => {
      const rounds = sim ? 20 : 6;
      const result = scenario('openThenEnd', { rounds });
      assert.deepEqual(Object.keys(result.hows).sort(), ['exit 0', 'terminate 1']);
      if (sim) assert.equal(result.handlesLeft, 0, 'handles of undelivered opens left open');
      // The callback that threw had its fd, and that port was still open.
      assert.deepEqual(result.thrown.errors, ['the callback throws']);
      assert.equal(result.thrown.err, null);
      assert.equal(result.thrown.afterwards, OPTIONS.baudRate);
      assertReleased(result);
    });
  });
}

if (!isMainThread && workerData && workerData.role) {
  WORKER_ROLES[workerData.role](workerData.args, workerData.data);
} else if (process.env.TARNWICK_TEARDOWN) {
  childSide();
} else {
  testSide();
}
