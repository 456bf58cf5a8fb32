'use strict';
// The time-out of each test, so that a test that hangs fails by its name
// instead of holding its file (and the lane) until something kills it.
//
// From Node 24 on, `node --test --test-timeout=<ms>` gives every test that
// time-out (`testTimeoutArgs()` below). Node 20 and 22 apply it to each file
// as a whole, and not at all inside the file's own process, which names no
// test; there this module, loaded before the test files with
// `node --require ./test/per_test_timeout.js --test ...`, gives each test the
// time-out as its default instead. A test that sets its own `timeout` keeps
// it. TARNWICK_TEST_TIMEOUT (ms) overrides the default, for the long runs.
//
// Every lane loads it into each file's process, on every line of node, for
// the bound on the whole file as well (test/file_bound.js):
// TARNWICK_FILE_TIMEOUT (ms), or else twice the time-out of a test and at
// least five minutes.
const nodeTest = require('node:test');
const { isMainThread } = require('node:worker_threads');
const { boundFile } = require('./file_bound');

// Far above the slowest healthy test (a few seconds in the sim lane, some
// tens under Wine on a loaded machine).
const PER_TEST_MS = Number(process.env.TARNWICK_TEST_TIMEOUT) || 120_000;

const PER_FILE_MS = Number(process.env.TARNWICK_FILE_TIMEOUT) || Math.max(300_000, 2 * PER_TEST_MS);

const major = Number(process.versions.node.split('.')[0]);
const runnerTimesEachTest = major >= 24;

// The arguments that give node --test the time-out for each test and the
// bound on each file, for a node of the given major version, run from the
// project's root. (The module reads a longer time-out from
// TARNWICK_TEST_TIMEOUT in the processes it is loaded into.)
function testTimeoutArgs(nodeMajor, ms = PER_TEST_MS) {
  const load = ['--require', './test/per_test_timeout.js'];
  return nodeMajor >= 24 ? [...load, `--test-timeout=${ms}`] : load;
}

function withTimeout(fn) {
  const wrapped = (name, options, body) => {
    // test(name, options?, fn?) and test(options?, fn?): the options are the
    // first object argument that is not the function.
    const args = [name, options, body];
    const at = args.findIndex((a) => typeof a === 'function' || a === undefined);
    const optionsAt = args.findIndex((a, i) => i < (at === -1 ? 3 : at) && a !== null
      && typeof a === 'object');
    if (optionsAt === -1) args.splice(at === -1 ? 3 : at, 0, { timeout: PER_TEST_MS });
    else if (args[optionsAt].timeout === undefined) {
      args[optionsAt] = { ...args[optionsAt], timeout: PER_TEST_MS };
    }
    return fn(...args);
  };
  for (const key of ['skip', 'todo', 'only']) if (fn[key]) wrapped[key] = fn[key];
  return wrapped;
}

// Only in a process that runs a test file (the runner's own process defines
// no tests, and names the first file in its argv too), in its main thread,
// and the time-out of each test only where the runner does not time each
// test itself.
if (isMainThread && process.env.NODE_TEST_CONTEXT) {
  boundFile(PER_FILE_MS);
  if (!runnerTimesEachTest) {
    nodeTest.test = withTimeout(nodeTest.test);
    nodeTest.it = withTimeout(nodeTest.it);
  }
}

module.exports = { PER_TEST_MS, PER_FILE_MS, testTimeoutArgs };
