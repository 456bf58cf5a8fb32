'use strict';
// What every test file needs, in either lane: the addon, the stand-in's
// control side (sim lane only), ports to use, and small promise helpers.
//
//   sim lane   the Linux build, loaded by the Linux node, against winsim
//   wine lane  the Windows build, loaded by Windows node under Wine, with
//              null-modem pairs of pty-backed COM ports (TARNWICK_PAIRS)
const assert = require('node:assert/strict');
const path = require('node:path');
const util = require('node:util');
const { after, afterEach, beforeEach } = require('node:test');
const { isMainThread } = require('node:worker_threads');
const { within, timedOut } = require('./timing');

const lane = process.env.TARNWICK_LANE === 'wine' ? 'wine' : 'sim';
// TARNWICK_BUILD_DIR points the sim lane at another build of it (the
// sanitizer builds).
const buildDir = process.env.TARNWICK_BUILD_DIR
  || path.join(__dirname, '..', 'build', lane === 'wine' ? `win32-${process.arch}` : 'sim');
const binding = require(path.join(buildDir, 'tarnwick.node'));
const sim = lane === 'sim' ? require(path.join(buildDir, 'winsim.node')) : null;

// What a test arms for itself is put back after it, even when it failed:
// faults disarmed, hidden functions back, held threads and routines let go,
// and so on; ports and fixtures stay. Before each test as well, because
// node:test runs no further afterEach hook once one has failed (a leak check,
// say). Only in the process that node --test started for a test file: child
// processes and Workers that tests start load this file too, and a hook would
// start node:test's reporter in them.
//
// Likewise what the helpers opened for a test (`open`, the Ports of
// test/port_support.js) and it left open, as when an assertion failed before
// its close: closed after it, so that the next test's leak check does not
// fail for it and its file still ends. Before the next test too, for the same
// reason as above, and after the file's last.
const leftovers = [];
let tracking = false;

// Has `closer` called once the current test is over; outside a test (a
// `before` hook that opens what several tests share) it does nothing.
// Returns what takes it back, for what the test closed itself.
function closeAfterTest(closer) {
  if (!tracking) return () => {};
  leftovers.push(closer);
  return () => {
    const at = leftovers.indexOf(closer);
    if (at >= 0) leftovers.splice(at, 1);
  };
}

async function closeLeftovers() {
  tracking = false;
  for (const closer of leftovers.splice(0).reverse()) {
    // Bounded, and its failure ignored: most were closed by the test already,
    // and what a test broke must not hold the next one.
    await within(5000, Promise.resolve().then(closer)).catch(() => {});
  }
}

if (isMainThread && process.env.NODE_TEST_CONTEXT
  && require.main && require.main.filename.endsWith('.test.js')) {
  beforeEach(async () => {
    if (sim) sim.reset();
    await closeLeftovers();
    tracking = true;
  });
  afterEach(async () => {
    if (sim) sim.reset();
    await closeLeftovers();
  });
  after(closeLeftovers);
}

// For the `skip` option of a test: a reason, or false to run it.
const simOnly = sim ? false : 'needs the Windows stand-in to look inside or to force a failure';
const needsWine = sim ? 'needs the real Windows build under Wine' : false;
// The major release of the Wine the runner started (0 outside it): the x64
// lane's Wine 8 and the arm64 lane's Wine 10 differ where a test shows.
const wineMajor = Number(/^wine-(\d+)/.exec(process.env.TARNWICK_WINE_VERSION || '')?.[1] || 0);

// An fd that names no handle in either lane. Small numbers are avoided: under
// Windows they may name a handle of node itself, and -1 and -2 are pseudo
// handles of the current process and thread.
const BOGUS_FD = 0x7ffff000;

let used = 0;
const winePairs = (process.env.TARNWICK_PAIRS || '')
  .split(',')
  .filter(Boolean)
  .map((p) => p.split(':'));

// Two COM ports joined by a null-modem cable that carries nothing yet: made
// fresh in the sim; under Wine taken in turn from the runner's pairs, whose
// cable is replaced first, since a cable keeps what an earlier test, or an
// earlier test file, wrote and nobody read.
async function pair() {
  if (sim) {
    const a = `COM${200 + 2 * used}`;
    const b = `COM${201 + 2 * used}`;
    used += 1;
    assert.ok(sim.addPair(a, b));
    return [a, b];
  }
  assert.ok(winePairs.length > 0, 'TARNWICK_PAIRS names no COM port pairs');
  const names = winePairs[used++ % winePairs.length];
  await runnerHook('POST', '/hang-up', names[0]);
  return names;
}

// One COM port whose far end the test drives (in Wine: one end of a pair).
async function port() {
  if (sim) {
    const name = `COM${100 + used++}`;
    assert.ok(sim.addPort(name));
    return name;
  }
  return (await pair())[0];
}

// Calls fn(...args, callback) and returns the promise of the callback's
// arguments, with what fn returned (`returned`) and how often the callback
// has been called so far (`calls`). What fn throws at once, it throws.
function call(fn, ...args) {
  const request = callbackPromise();
  request.returned = fn(...args, request.callback);
  return request;
}

// A callback to hand to the addon (`callback`), as the promise of its
// arguments, with the count of its calls. Made apart from call() so that no
// closure holds call()'s arguments: a test may need the buffer it passed to
// be collectable.
function callbackPromise() {
  let resolve;
  const request = new Promise((r) => { resolve = r; });
  request.calls = 0;
  request.callback = (...results) => {
    request.calls += 1;
    resolve(results);
  };
  return request;
}

// Opens a port and resolves its fd; an open that fails fails the test. A
// port the test leaves open is closed after it.
async function open(name, options = {}) {
  const [err, fd] = await call(binding.open, name, options);
  if (typeof fd === 'number') closeAfterTest(() => call(binding.close, fd));
  assert.equal(err, null, err && err.message);
  assert.equal(typeof fd, 'number');
  return fd;
}

// The stand-in's handles of every kind: a test that leaves one open leaks it.
// A request's thread can still be on its way out, with its handle and its
// I/O, just after its callback on a loaded machine: the count is read again
// until it is zero, for up to 5 s, so that only what never goes fails.
async function assertNothingLeaked() {
  if (!sim) return;
  const none = { handles: 0, ports: 0, threads: 0, events: 0, keys: 0, deviceSets: 0, pending: 0 };
  let counters = sim.counters();
  for (const until = Date.now() + 5000; !util.isDeepStrictEqual(counters, none) && Date.now() < until;) {
    await new Promise((resolve) => { setTimeout(resolve, 20); });
    counters = sim.counters();
  }
  assert.deepEqual(counters, none);
}

// Asks the Wine runner's Linux side (scripts/wine/hooks.js) for something a
// Windows program cannot do or see: 'GET /pty-fds' counts the descriptors
// open on a port's pty, 'POST /hang-up' pulls the cable of a port's pair,
// 'POST /pyserial' runs pyserial's client there with `request`'s requests.
function runnerHook(method, hook, port, request) {
  const url = process.env.TARNWICK_RUNNER;
  assert.ok(url, 'TARNWICK_RUNNER is not set: run under scripts/wine/run-tests.js');
  const http = require('node:http');
  return new Promise((resolve, reject) => {
    const req = http.request(`${url}${hook}?port=${encodeURIComponent(port)}`, { method }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => {
        const answer = JSON.parse(body);
        if (res.statusCode !== 200) reject(new Error(`runner ${hook}: ${answer.error}`));
        else resolve(answer);
      });
    });
    req.on('error', reject);
    req.end(request === undefined ? undefined : JSON.stringify(request));
  });
}

// Runs the fixture program of test/fixtures/wine_devices.cc in the Windows
// of the Wine lane: ('add') and ('remove') the devices the tests of list
// find, ('plug', 'COM10', serialNumber) and ('unplug', 'COM10') a USB device
// on one of the lane's ports, which opens.
function fixtureDevices(...args) {
  return runFixture('wine_devices.exe', args);
}

// Runs one of the fixture programs the win32 build makes, in the Windows of
// the Wine lane, and answers its standard output.
function runFixture(name, args, { encoding } = {}) {
  const { execFileSync } = require('node:child_process');
  const program = path.join(__dirname, '..', 'build', `win32-${process.arch}`, name);
  for (let attempt = 1; ; attempt += 1) {
    try {
      return execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'], encoding });
    } catch (err) {
      // Now and then Wine fails to start a process at all (spawn UNKNOWN):
      // the program never ran, so it is run again.
      if (err.code !== 'UNKNOWN' || attempt === 3) throw err;
    }
  }
}

module.exports = {
  lane, binding, sim, simOnly, needsWine, wineMajor, BOGUS_FD, pair, port, call, callbackPromise, within,
  timedOut, open, closeAfterTest, assertNothingLeaked, runnerHook, fixtureDevices, runFixture,
};
