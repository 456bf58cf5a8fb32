'use strict';
// watchPorts and waitForPort: changes of the device database seen between
// lists, once each and in order; failed lists; one list at a time for many
// watchers; and waiting for a port. In the stand-in its hot-plug controls
// change the devices; under Windows the fixture program does.
const assert = require('node:assert/strict');
const { once } = require('node:events');
const path = require('node:path');
const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, within, assertNothingLeaked, fixtureDevices: devices,
} = require('./support');
const { createApi } = require('../lib/raw/api');
const { createWatchPorts } = require('../lib/watch/watch_ports');
const { createWaitForPort } = require('../lib/watch/wait_for_port');

const addonList = createApi(binding).promises.list;
const FAST = { interval: 10 };

// A list function of its own (so a poller of its own) that counts its calls
// and how many run at once.
function countedList() {
  const counts = { calls: 0, running: 0, most: 0 };
  const list = async () => {
    counts.calls += 1;
    counts.running += 1;
    counts.most = Math.max(counts.most, counts.running);
    try {
      return await addonList();
    } finally {
      counts.running -= 1;
    }
  };
  return { list, counts };
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// Every event of a watcher, as [name, path...] or [name, message].
function record(watcher) {
  const log = [];
  for (const name of ['ready', 'add', 'remove', 'change', 'error']) {
    watcher.on(name, (first, second) => {
      if (name === 'ready') log.push([name, first.map((p) => p.path)]);
      else if (name === 'error') log.push([name, first.message]);
      else if (name === 'change') log.push([name, first.path, second.serialNumber, first.serialNumber]);
      else log.push([name, first.path]);
    });
  }
  return log;
}

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  while (!check()) {
    assert.ok(Date.now() < end, `timed out waiting for ${what}`);
    await sleep(5);
  }
}

const FTDI = { instanceId: 'USB\\VID_0403&PID_6001\\A1', portName: 'COM7', manufacturer: 'FTDI',
  containerId: '{8C7ED206-3F8A-4827-B3AB-AE9E1FAEFC6C}' };
const PLAIN = { instanceId: 'ROOT\\PORTS\\3', portName: 'COM3' };
// Gives COM7 a serial number: a USB instance key in its container.
function giveSerial(name) {
  const key = `SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\${name}`;
  sim.addRegistryKey(key);
  sim.setRegistryValue(key, 'ContainerID', FTDI.containerId);
}

describe('watchPorts in the stand-in', { skip: simOnly }, () => {
  beforeEach(() => sim.clearDevices());
  afterEach(assertNothingLeaked);

  it('tells every add, change and remove once, in order, removals of a round first', async () => {
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\1', portName: 'COM1' });
    const { list } = countedList();
    const watcher = createWatchPorts(list)(FAST);
    const log = record(watcher);
    // Each step changes the devices as a round is told, so never during a walk.
    const steps = [
      () => { sim.addDevice(FTDI); sim.addDevice(PLAIN); },
      () => giveSerial('SER1'),
      () => sim.removeDevice(PLAIN.instanceId),
      () => { sim.addDevice(PLAIN); sim.removeDevice(FTDI.instanceId); },
    ];
    const step = () => { if (steps.length > 0) steps.shift()(); };
    watcher.on('ready', step);
    watcher.on('change', step);
    watcher.on('remove', step);
    watcher.on('add', (port) => { if (port.path === 'COM3' && log.length === 3) step(); });
    await until(() => log.length >= 7, 'seven events');
    await sleep(100); // rounds with nothing new tell nothing
    await watcher.close();
    assert.deepEqual(log, [
      ['ready', ['COM1']],
      ['add', 'COM7'],
      ['add', 'COM3'],
      ['change', 'COM7', undefined, 'SER1'],
      ['remove', 'COM3'],
      ['remove', 'COM7'],
      ['add', 'COM3'],
    ]);
    assert.deepEqual(watcher.ports.map((p) => p.path), ['COM1', 'COM3']);
  });

  it('tells a failed list as an error, and the next round goes on from the last answer', async () => {
    const { list } = countedList();
    const watcher = createWatchPorts(list)(FAST);
    const log = record(watcher);
    await once(watcher, 'ready');
    sim.addDevice(PLAIN);
    sim.fail('SetupDiGetClassDevsA', 8);
    await until(() => log.length >= 3, 'the error and the add');
    await watcher.close();
    assert.deepEqual(log, [
      ['ready', []],
      ['error', 'Listing ports (SetupDiGetClassDevsA): Unknown error code 8'],
      ['add', 'COM3'],
    ]);
  });

  // An 'error' with no listener would be thrown from the poller's timer:
  // an uncaught exception, which fails the test.
  it('passes a failed list over without an error listener, and goes on', async () => {
    const { list } = countedList();
    const watcher = createWatchPorts(list)(FAST);
    try {
      // Not events.once: it listens for 'error' as well.
      await new Promise((resolve) => watcher.once('ready', resolve));
      sim.addDevice(PLAIN);
      sim.fail('SetupDiGetClassDevsA', 8);
      const added = await within(5000, new Promise((resolve) => watcher.once('add', resolve)));
      assert.equal(added.path, 'COM3');
      assert.equal(watcher.listenerCount('error'), 0);
    } finally {
      await watcher.close();
    }
  });

  it('gives the same changes to an async iterator, and ends it on close', async () => {
    const { list } = countedList();
    const watcher = createWatchPorts(list)(FAST);
    await once(watcher, 'ready');
    const seen = [];
    const done = (async () => {
      for await (const change of watcher) {
        seen.push([change.type, change.port?.path ?? change.error.code]);
        if (seen.length === 1) sim.fail('SetupDiEnumDeviceInfo', 5);
        if (seen.length === 2) sim.removeDevice(PLAIN.instanceId);
        if (seen.length === 3) watcher.close();
      }
    })();
    sim.addDevice(PLAIN);
    await done;
    assert.deepEqual(seen, [['add', 'COM3'], ['error', 'ERROR_ACCESS_DENIED'], ['remove', 'COM3']]);
    assert.equal(watcher.closed, true);
  });

  it('closes the watcher when a for-await loop is left', async () => {
    const { list, counts } = countedList();
    const watcher = createWatchPorts(list)(FAST);
    await once(watcher, 'ready');
    sim.addDevice(PLAIN);
    for await (const change of watcher) {
      assert.equal(change.port.path, 'COM3');
      break;
    }
    assert.equal(watcher.closed, true); // and leaving the loop waited for its close
    const calls = counts.calls;
    await sleep(50);
    assert.equal(counts.calls, calls, 'no list after close');
  });

  it('runs one list per round for 20 watchers, and none once they are closed', async () => {
    const { list, counts } = countedList();
    const watch = createWatchPorts(list);
    sim.addDevice(PLAIN);
    const watchers = Array.from({ length: 20 }, (_, i) => watch({ interval: 50 + i }));
    const ready = await Promise.all(watchers.map((w) => once(w, 'ready')));
    assert.ok(ready.every(([ports]) => ports.length === 1));
    assert.equal(counts.calls, 1, 'one list gave all of them their start');
    const adds = watchers.map((w) => once(w, 'add'));
    sim.addDevice(FTDI);
    await Promise.all(adds);
    const started = counts.calls;
    await sleep(500);
    // At the shortest interval, 50 ms after each list ends: about ten rounds.
    const rounds = counts.calls - started;
    assert.ok(rounds >= 5 && rounds <= 11, `${rounds} lists in 500 ms`);
    assert.equal(counts.most, 1, 'never two lists at once');
    await Promise.all(watchers.map((w) => w.close()));
    const closedAt = counts.calls;
    await sleep(120);
    assert.equal(counts.calls, closedAt);
  });

  it('lists 500 ms after the last list by default, and at once for a watcher that joins', async () => {
    const { list, counts } = countedList();
    const watch = createWatchPorts(list);
    const first = watch();
    const second = [];
    try {
      await once(first, 'ready');
      const readyAt = Date.now();
      sim.addDevice(PLAIN);
      await once(first, 'add');
      const waited = Date.now() - readyAt;
      assert.ok(waited >= 450 && waited < 5000, `the next round came after ${waited} ms`);
      // Just after a round: the next is about 500 ms away.
      const calls = counts.calls;
      const joinedAt = Date.now();
      second.push(watch());
      const [ports] = await once(second[0], 'ready');
      assert.ok(Date.now() - joinedAt < 300, `ready after ${Date.now() - joinedAt} ms`);
      assert.deepEqual([ports.map((p) => p.path), counts.calls], [['COM3'], calls + 1]);
    } finally {
      await Promise.all([first, ...second].map((w) => w.close()));
    }
  });

  it('lets an unref\'d watcher\'s process exit, and keeps a ref\'d one\'s alive', () => {
    const { spawnSync } = require('node:child_process');
    const script = (unref) => `
      const { createApi } = require(${JSON.stringify(path.join(__dirname, '../lib/raw/api'))});
      const { createWatchPorts } = require(${JSON.stringify(path.join(__dirname, '../lib/watch/watch_ports'))});
      const { binding } = require(${JSON.stringify(path.join(__dirname, 'support'))});
      const w = createWatchPorts(createApi(binding).promises.list)({ interval: 20 });
      ${unref ? 'w.unref();' : ''}
      w.once('ready', () => console.log('ready'));`;
    const unrefd = spawnSync(process.execPath, ['-e', script(true)], { encoding: 'utf8', timeout: 10000 });
    assert.equal(unrefd.status, 0, unrefd.stderr);
    assert.equal(unrefd.stdout, 'ready\n');
    const refd = spawnSync(process.execPath, ['-e', script(false)], { encoding: 'utf8', timeout: 1500 });
    assert.equal(refd.signal, 'SIGTERM', 'still watching when killed');
    assert.equal(refd.stdout, 'ready\n');
  });

  it('refuses options it cannot use', () => {
    const watch = createWatchPorts(addonList);
    for (const options of [{ interval: 0 }, { interval: -5 }, { interval: '500' }, { interval: Infinity },
      { intervl: 500 }, null, 5]) {
      assert.throws(() => watch(options), TypeError, JSON.stringify(options));
    }
  });
});

describe('waitForPort in the stand-in', { skip: simOnly }, () => {
  beforeEach(() => sim.clearDevices());
  // A wait that timed out or was aborted may leave a list running; a
  // watcher's close() resolves once the lists of its poller are done.
  afterEach(async () => {
    await createWatchPorts(addonList)().close();
    await assertNothingLeaked();
  });
  const waitForPort = createWaitForPort(createWatchPorts(addonList));

  it('answers a port there already, and one that arrives, matching IDs and paths in any case',
    async () => {
      sim.addDevice(PLAIN);
      assert.equal((await waitForPort({ path: 'com3' }, { timeout: 5000 })).pnpId, PLAIN.instanceId);
      const waiting = waitForPort({ vendorId: '0403', productId: '6001', pnpId: FTDI.instanceId.toLowerCase() },
        { timeout: 5000, ...FAST });
      await sleep(50);
      sim.addDevice(FTDI);
      assert.equal((await waiting).path, 'COM7');
    });

  it('answers a port once a change makes it match', async () => {
    sim.addDevice(FTDI);
    const waiting = waitForPort({ serialNumber: 'SER9' }, { timeout: 5000, ...FAST });
    await sleep(50);
    giveSerial('SER9');
    assert.equal((await waiting).path, 'COM7');
  });

  it('matches serial numbers and manufacturers exactly, and waits on until the time-out', async () => {
    sim.addDevice(FTDI);
    giveSerial('SER9');
    for (const match of [{ serialNumber: 'ser9' }, { manufacturer: 'ftdi' }, { path: 'COM7', vendorId: '0404' }]) {
      const started = Date.now();
      await assert.rejects(waitForPort(match, { timeout: 100, ...FAST }),
        { code: 'ETIMEDOUT', message: 'waitForPort timed out after 100 ms' }, JSON.stringify(match));
      assert.ok(Date.now() - started >= 95);
    }
  });

  it('rejects with the signal\'s reason on abort, at once when aborted already', async () => {
    const controller = new AbortController();
    const waiting = waitForPort({ path: 'COM9' }, { signal: controller.signal, ...FAST });
    await sleep(30);
    const reason = new Error('given up');
    controller.abort(reason);
    await assert.rejects(waiting, (err) => err === reason);
    await assert.rejects(waitForPort({ path: 'COM9' }, { signal: AbortSignal.abort(reason) }),
      (err) => err === reason);
  });

  it('keeps waiting through a failed list, and gives it as the cause of a time-out', async () => {
    sim.fail('SetupDiGetClassDevsA', 8, { count: 1000 });
    const err = await waitForPort({ path: 'COM3' }, { timeout: 80, ...FAST }).catch((e) => e);
    assert.equal(err.code, 'ETIMEDOUT');
    assert.match(err.cause.message, /SetupDiGetClassDevsA/);
  });

  it('refuses a match or options it cannot use', async () => {
    for (const match of [undefined, null, 'COM3', {}, { path: 3 }, { serial: 'x' }]) {
      await assert.rejects(waitForPort(match, { timeout: 10 }), TypeError, JSON.stringify(match));
    }
    for (const options of [{ timeout: -1 }, { signal: {} }, { timout: 5 }, { interval: 0 }]) {
      await assert.rejects(waitForPort({ path: 'COM3' }, options), TypeError, JSON.stringify(options));
    }
  });
});

// A list function of its own whose answer a test sets, a fresh copy each
// time; `hang` makes every later list run until `release()`.
function scriptedList(ports = []) {
  let answer = ports;
  let held = null;
  const list = async () => {
    if (held) await held.promise;
    return answer.map((port) => ({ ...port }));
  };
  return {
    list,
    set(next) { answer = next; },
    hang() {
      let release;
      held = { promise: new Promise((resolve) => { release = resolve; }) };
      held.release = release;
    },
    release() { held?.release(); held = null; },
  };
}

// Rejects unless `promise` settles within `ms`: a wait that should end at
// once fails its test rather than hanging it.
function settles(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} still pending after ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Watching as applications use and misuse it; a list of the test's own stands
// for the addon's, so both lanes run these.
describe('watchPorts and waitForPort used by an application', () => {
  it('answers next() calls made together in turn, and ends them all on return()', async () => {
    const { list, set } = scriptedList();
    const watcher = createWatchPorts(list)(FAST);
    await once(watcher, 'ready');
    const iterator = watcher[Symbol.asyncIterator]();
    const first = iterator.next();
    const second = iterator.next();
    const third = iterator.next();
    set([{ path: 'COM1' }, { path: 'COM2' }]);
    const answers = await settles(Promise.all([first, second]), 2000, 'next()');
    assert.deepEqual(answers.map(({ value }) => [value.type, value.port.path]), [['add', 'COM1'], ['add', 'COM2']]);
    assert.deepEqual(await settles(iterator.return(), 2000, 'return()'), { value: undefined, done: true });
    assert.deepEqual(await settles(third, 2000, 'the next() pending at return()'), { value: undefined, done: true });
    assert.equal(watcher.closed, true);
    set([]);
    await sleep(50);
    assert.deepEqual(await settles(iterator.next(), 2000, 'next() after return()'), { value: undefined, done: true });
  });

  it('compares each round with the list, not with entries the application changed', async () => {
    const { list, set } = scriptedList([{ path: 'COM1', serialNumber: 'A' }, { path: 'COM2' }]);
    const watch = createWatchPorts(list);
    const mine = watch(FAST);
    const other = watch(FAST);
    const [[ready]] = await Promise.all([once(mine, 'ready'), once(other, 'ready')]);
    // Labels put on entries given out, and a serial number scribbled over.
    ready[0].label = 'modem';
    delete ready[1].path;
    mine.ports[0].serialNumber = 'B';
    const changes = [];
    for (const w of [mine, other]) w.on('change', (port, previous) => changes.push([port, previous]));
    set([{ path: 'COM1', serialNumber: 'C' }, { path: 'COM2' }]);
    await until(() => changes.length >= 2, 'a change told to each watcher');
    await sleep(50);
    await Promise.all([mine.close(), other.close()]);
    const expected = [{ path: 'COM1', serialNumber: 'C' }, { path: 'COM1', serialNumber: 'A' }];
    assert.deepEqual(changes, [expected, expected]);
  });

  it('tells the rest of a round when a listener throws, and throws it as from a timer', () => {
    const { spawnSync } = require('node:child_process');
    // In a process of its own, so that the test runner's handler stays out of it.
    const script = `
      const { createWatchPorts } = require(${JSON.stringify(path.join(__dirname, '../lib/watch/watch_ports'))});
      let answer = [];
      const watcher = createWatchPorts(async () => answer)({ interval: 10 });
      const events = [];
      const iterated = [];
      process.on('uncaughtException', (e) => events.push('uncaught ' + e.message));
      watcher.once('ready', () => {
        answer = [{ path: 'COM1' }, { path: 'COM2' }];
        (async () => { for await (const c of watcher) iterated.push(c.port.path); })();
      });
      watcher.on('add', (port) => {
        events.push('add ' + port.path);
        if (port.path === 'COM1') throw new Error('thrown by a listener');
      });
      setTimeout(async () => {
        await watcher.close();
        console.log(JSON.stringify({ events, iterated }));
      }, 200);`;
    const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 10000 });
    assert.equal(child.status, 0, child.stderr);
    assert.deepEqual(JSON.parse(child.stdout), {
      events: ['add COM1', 'add COM2', 'uncaught thrown by a listener'],
      iterated: ['COM1', 'COM2'],
    });
  });

  it('close() resolves only once the list it asked for has ended', async () => {
    const { list, hang, release } = scriptedList();
    const watcher = createWatchPorts(list)(FAST);
    await once(watcher, 'ready');
    hang();
    await sleep(50); // a round has begun, and hangs
    let closed = false;
    const closing = watcher.close().then(() => { closed = true; });
    await sleep(50);
    assert.equal(closed, false, 'close() resolved while its list ran');
    release();
    await settles(closing, 2000, 'close() once the list ended');
  });

  it('waitForPort times out and aborts on time while a list hangs', async () => {
    const { list, hang, release } = scriptedList();
    const watch = createWatchPorts(list);
    const waitForPort = createWaitForPort(watch);
    hang();
    const controller = new AbortController();
    const reason = new Error('given up');
    const aborted = waitForPort({ path: 'COM1' }, { signal: controller.signal });
    const started = Date.now();
    const timedOut = waitForPort({ path: 'COM1' }, { timeout: 50 });
    controller.abort(reason);
    try {
      await assert.rejects(settles(aborted, 2000, 'the aborted wait'), (err) => err === reason);
      await assert.rejects(settles(timedOut, 2000, 'the timed-out wait'), { code: 'ETIMEDOUT' });
      assert.ok(Date.now() - started >= 45);
    } finally {
      release();
    }
    // The hung list's round ends once it is let go, and no other follows it.
    const watcher = watch(FAST);
    await settles(watcher.close(), 2000, 'close() after the list ended');
  });
});

// The fixture program makes its devices in Windows' own device database.
describe('watchPorts and waitForPort under Windows', { skip: needsWine }, () => {
  const FIXTURE_PATHS = ['COM41', 'COM42', 'COM43', 'COM44'];
  const fixtureEvent = ([name, portPath]) => name === 'ready' || FIXTURE_PATHS.includes(portPath);
  // Whatever a failed test left behind; removing what is not there fails.
  after(() => { try { devices('remove'); } catch { /* none left */ } });

  it('tells the fixture ports added and removed while Windows node watches', async () => {
    const { list } = countedList();
    const watcher = createWatchPorts(list)({ interval: 50 });
    const log = record(watcher);
    // The fixture program runs as a round is told, so never during a walk.
    watcher.once('ready', () => devices('add'));
    let added = 0;
    watcher.on('add', (port) => {
      if (FIXTURE_PATHS.includes(port.path) && ++added === FIXTURE_PATHS.length) devices('remove');
    });
    await until(() => log.filter(fixtureEvent).length >= 9, 'four adds and four removes', 30000);
    await sleep(200);
    await watcher.close();
    const seen = log.filter(fixtureEvent);
    assert.deepEqual(seen[0][0], 'ready');
    assert.ok(!seen[0][1].some((p) => FIXTURE_PATHS.includes(p)), 'none there at the start');
    // In list order: Windows enumerates devices by instance ID.
    const order = ['COM43', 'COM42', 'COM44', 'COM41'];
    assert.deepEqual(seen.slice(1), [...order.map((p) => ['add', p]), ...order.map((p) => ['remove', p])]);
  });

  it('waitForPort answers a port by serial number once it is added, and times out', async () => {
    const waiting = waitForPortUnder({ serialNumber: 'AB12CD34A', vendorId: '3c4d' },
      { timeout: 20000, interval: 50 });
    await sleep(300);
    devices('add');
    try {
      const port = await waiting;
      assert.equal(port.path, 'COM42');
      assert.equal(port.pnpId, 'BUS\\VID_3C4D+PID_5E6F+AB12CD34A\\0000');
      await assert.rejects(waitForPortUnder({ serialNumber: 'ab12cd34a' }, { timeout: 300 }),
        { code: 'ETIMEDOUT' });
    } finally {
      devices('remove');
    }
  });
});

function waitForPortUnder(match, options) {
  return createWaitForPort(createWatchPorts(addonList))(match, options);
}
