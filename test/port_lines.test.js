'use strict';
// The Port's control lines: set() changes only the lines it names and
// `outputs` tells what they are; the 'modemLines' event follows CTS, DSR and
// DCD while anyone listens, and tells once when the port cannot report them.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { inspect } = require('node:util');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, port, pair, assertNothingLeaked,
} = require('./support');
const { createOpenPort } = require('../lib/port/port');
const { INTERVAL } = require('../lib/port/modem_lines');
const { openPort, nextRate, closed } = require('./port_support');
const { turns } = require('./io_support');

const EV_CTS = 0x8;

// The lane's binding, counting its get calls.
function countingGets() {
  const counted = { ...binding, gets: 0 };
  counted.get = (fd, cb) => {
    counted.gets += 1;
    binding.get(fd, cb);
  };
  return counted;
}

// Resolves once `done()` holds, checked every few ms; fails after 5 s.
async function until(done, what) {
  for (let waited = 0; !done(); waited += 5) {
    assert.ok(waited < 5000, `never ${what}`);
    await turns(5);
  }
}

// The next 'modemLines' event of `p`, or what came instead within `ms`.
function nextChange(p, ms = 20 * INTERVAL) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      p.off('modemLines', onChange);
      resolve('none');
    }, ms);
    function onChange(change) {
      clearTimeout(timer);
      p.off('modemLines', onChange);
      resolve(change);
    }
    p.on('modemLines', onChange);
  });
}

describe('set() on a Port', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  // Each case: the open's options, the set() calls made in one turn, and the
  // outputs they leave.
  const CASES = [
    [{}, [], { dtr: true, rts: false, brk: false }],
    [{}, [{ rts: true }], { dtr: true, rts: true, brk: false }],
    [{}, [{ brk: true }, { rts: true }], { dtr: true, rts: true, brk: true }],
    [{}, [{ rts: true }, { dtr: false }, { brk: true }], { dtr: false, rts: true, brk: true }],
    [{}, [{ dtr: undefined, rts: true }], { dtr: true, rts: true, brk: false }],
    [{ hupcl: false }, [{ rts: true }], { dtr: false, rts: true, brk: false }],
    [{ rtscts: true }, [{ brk: true }], { dtr: true, rts: true, brk: true }],
    [{ rtscts: true, rtsMode: 'toggle' }, [], { dtr: true, rts: false, brk: false }],
  ];
  for (const [options, calls, outputs] of CASES) {
    it(`${inspect(options)} then ${inspect(calls)} leaves ${inspect(outputs)}`,
      async () => {
        const name = await port();
        const p = await openPort(name, options);
        await Promise.all(calls.map((lines) => p.set(lines)));
        assert.deepEqual(p.outputs, outputs);
        // What open leaves is in the DCB it hands over; a set() drives every
        // line, but for RTS where a flow control owns it.
        if (calls.length > 0) {
          const { dtr, rts, brk } = sim.lines(name);
          const driven = options.rtscts ? { dtr, brk } : { dtr, rts, brk };
          const expected = options.rtscts ? { dtr: outputs.dtr, brk: outputs.brk } : outputs;
          assert.deepEqual(driven, expected);
        }
        await p.close();
      });
  }

  it('keeps the event mask it was given, and leaves the raw set as it was', async () => {
    const name = await port();
    const p = await openPort(name);
    await p.set({ cts: true });
    await p.set({ rts: true });
    assert.equal(sim.lines(name).mask, EV_CTS);
    await new Promise((resolve) => binding.set(p.fd, { rts: true }, resolve));
    assert.deepEqual([sim.lines(name).dtr, sim.lines(name).mask], [false, 0]);
    await p.close();
  });

  it('keeps only what the driver took: a line it refused is not asked for again', async () => {
    const name = await port();
    const refusing = { ...binding, asked: [] };
    refusing.set = (fd, lines, cb) => {
      refusing.asked.push(lines);
      if (lines.dtr === false) cb(new Error('Setting COM port (EscapeCommFunction): The parameter is incorrect'));
      else binding.set(fd, lines, cb);
    };
    const p = await createOpenPort(refusing)(name, { baudRate: nextRate() });
    await assert.rejects(p.set({ dtr: false }), /The parameter is incorrect/);
    assert.deepEqual(p.outputs, { dtr: true, rts: false, brk: false });
    await p.set({ brk: true });
    assert.equal(refusing.asked.at(-1).dtr, true);
    assert.deepEqual(p.outputs, { dtr: true, rts: false, brk: true });
    await p.close();
  });
});

describe('the modemLines event', () => {
  afterEach(assertNothingLeaked);

  // The peer drives the lines across the null-modem cable: its RTS shows
  // as CTS, its DTR as DSR and DCD.
  it('tells of each change while listened to, and polls only then', { skip: simOnly }, async () => {
    const [a, b] = await pair();
    const counted = countingGets();
    const baudRate = nextRate();
    const A = await createOpenPort(counted)(a, { baudRate });
    const B = await openPort(b, { baudRate, hupcl: false });
    await turns(3 * INTERVAL);
    assert.equal(counted.gets, 0, 'polled with nobody listening');

    const CHANGES = [
      [{ dtr: true }, { cts: false, dsr: true, dcd: true, changed: ['dsr', 'dcd'] }],
      [{ rts: true }, { cts: true, dsr: true, dcd: true, changed: ['cts'] }],
      [{ dtr: false, rts: false }, { cts: false, dsr: false, dcd: false, changed: ['cts', 'dsr', 'dcd'] }],
    ];
    const changes = [];
    const onChange = (change) => changes.push(change);
    A.on('modemLines', onChange);
    // The second reading is asked for once the first, to compare the next
    // ones with, is in.
    await until(() => counted.gets >= 2, 'read the lines twice');
    assert.deepEqual(changes, [], 'a reading with nothing changed');
    for (const [lines, change] of CHANGES) {
      const seen = nextChange(A);
      await B.set(lines);
      assert.deepEqual(await seen, change);
    }
    A.off('modemLines', onChange);
    await turns(INTERVAL);
    const gets = counted.gets;
    await turns(3 * INTERVAL);
    assert.equal(counted.gets, gets, 'polled after the last listener left');

    // Nothing outlives close, with someone still listening.
    A.on('modemLines', onChange);
    await turns(2 * INTERVAL);
    await A.close();
    const atClose = counted.gets;
    await turns(3 * INTERVAL);
    assert.equal(counted.gets, atClose, 'polled after close');
    assert.equal(changes.length, CHANGES.length);
    await B.close();
  });

  // Wine's ptys have no modem lines: get fails with ERROR_NOT_SUPPORTED.
  it('tells once that the lines cannot be read, stops, and leaves the Port working', async () => {
    const [a, b] = await pair();
    const counted = countingGets();
    const baudRate = nextRate();
    const A = await createOpenPort(counted)(a, { baudRate });
    const B = await openPort(b, { baudRate });
    if (sim) sim.fail('GetCommModemStatus', 50);
    const notices = [];
    A.on('modemLinesError', (err) => notices.push(err));
    A.on('modemLines', () => assert.fail('a change from lines that cannot be read'));
    await until(() => notices.length > 0, 'told');
    await turns(3 * INTERVAL);
    assert.equal(notices.length, 1);
    assert.equal(notices[0].errno, 50);
    assert.equal(notices[0].code, 'ERROR_NOT_SUPPORTED');
    const gets = counted.gets;
    A.on('modemLines', () => {});
    await turns(3 * INTERVAL);
    assert.deepEqual([counted.gets, notices.length], [gets, 1]);

    assert.equal(A.isOpen, true);
    B.write('still here');
    assert.equal(String(await A.readBytes(10, { timeout: 5000 })), 'still here');
    await Promise.all([A.close(), B.close()]);
    await closed(A);
  });

  it('keeps no process alive by listening', { skip: simOnly }, () => {
    const build = process.env.TARNWICK_BUILD_DIR || path.join(__dirname, '..', 'build', 'sim');
    const program = `
      const sim = require(${JSON.stringify(path.join(build, 'winsim.node'))});
      const binding = require(${JSON.stringify(path.join(build, 'tarnwick.node'))});
      const { createOpenPort } = require(${JSON.stringify(path.join(__dirname, '..', 'lib', 'port', 'port'))});
      sim.addPort('COM7');
      createOpenPort(binding)('COM7').then((p) => {
        p.on('modemLines', () => {});
        setTimeout(() => console.log('listening'), ${3 * INTERVAL});
      });`;
    const child = spawnSync(process.execPath, ['-e', program], { encoding: 'utf8', timeout: 10000 });
    assert.equal(child.signal, null, 'the process did not end by itself');
    assert.equal(child.status, 0, child.stderr);
    assert.equal(child.stdout.trim(), 'listening');
  });
});

describe('the modemLines event over a binding that waits for a change', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  // The lane's binding with a waitLines that answers as a driver's wait
  // would, by reading the lines until they differ from the last reading;
  // or fails the nth wait with `failure(n)` where that gives an Error.
  function waiting(failure = () => null) {
    const waits = Object.assign(countingGets(), { waits: 0 });
    waits.waitLines = (fd, last, cb) => {
      waits.waits += 1;
      const err = failure(waits.waits);
      if (err) {
        setImmediate(() => cb(err));
        return;
      }
      const look = () => binding.get(fd, (getErr, lines) => {
        if (getErr) cb(getErr);
        else if (['cts', 'dsr', 'dcd'].some((name) => lines[name] !== last[name])) cb(null, lines);
        else setTimeout(look, 5);
      });
      look();
    };
    return waits;
  }

  const withCode = (code) => Object.assign(new Error(`Waiting for the lines (ioctl): ${code}`), { code });

  async function open(waits) {
    const [a, b] = await pair();
    const baudRate = nextRate();
    const A = await createOpenPort(waits)(a, { baudRate });
    const B = await openPort(b, { baudRate, hupcl: false });
    return [A, B];
  }

  it('reads the lines once, then only waits, and tells of each change', async () => {
    const waits = waiting();
    const [A, B] = await open(waits);
    A.on('modemLines', () => {});
    await until(() => waits.waits >= 1, 'waited');
    for (const [lines, changed] of [[{ dtr: true }, ['dsr', 'dcd']], [{ rts: true }, ['cts']]]) {
      const seen = nextChange(A);
      await B.set(lines);
      assert.deepEqual((await seen).changed, changed);
    }
    assert.equal(waits.gets, 1, 'polled beside the wait');
    await Promise.all([A.close(), B.close()]);
  });

  it('tells a listener that comes back during a wait of the next change', async () => {
    const waits = waiting();
    const [A, B] = await open(waits);
    const first = () => {};
    A.on('modemLines', first);
    await until(() => waits.waits >= 1, 'waited');
    A.off('modemLines', first);
    const seen = nextChange(A);
    await B.set({ rts: true });
    assert.deepEqual((await seen).changed, ['cts']);
    assert.deepEqual([waits.gets, waits.waits], [1, 2]);
    await Promise.all([A.close(), B.close()]);
  });

  // Each case: the code the first wait fails with, and whether the lines
  // are then polled (a driver without the wait) or given up on.
  for (const [code, polled] of [['ENOTTY', true], ['EINVAL', true], ['EIO', false]]) {
    it(`${polled ? 'polls' : 'tells and stops'} when the wait fails with ${code}`, async () => {
      const waits = waiting((n) => (n === 1 ? withCode(code) : null));
      const [A, B] = await open(waits);
      const notices = [];
      A.on('modemLinesError', (err) => notices.push(err));
      const seen = nextChange(A, polled ? 20 * INTERVAL : 3 * INTERVAL);
      await until(() => waits.waits >= 1, 'waited');
      await B.set({ rts: true });
      if (polled) {
        assert.deepEqual((await seen).changed, ['cts']);
        assert.deepEqual([waits.waits, notices.length], [1, 0]);
      } else {
        assert.equal(await seen, 'none');
        assert.deepEqual(notices.map((err) => err.code), [code]);
      }
      await Promise.all([A.close(), B.close()]);
    });
  }

  it('takes a wait that a close ends for no failure', async () => {
    const waits = waiting();
    const [A, B] = await open(waits);
    A.on('modemLinesError', () => assert.fail('a close told as a failure of the lines'));
    A.on('modemLines', () => {});
    await until(() => waits.waits >= 1, 'waited');
    await A.close();
    await turns(3 * INTERVAL);
    assert.equal(waits.waits, 1);
    await B.close();
  });
});
