'use strict';
// The bound on a whole test file, in every lane: a file that runs past it is
// ended and named, even when its loop spins and no timer of its own runs.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, it } = require('node:test');
const { testTimeoutArgs } = require('./per_test_timeout');

const root = path.join(__dirname, '..');
const major = Number(process.versions.node.split('.')[0]);

// Runs `files` as a lane does, with a bound of `ms` on each. Now and then
// Wine fails to start the runner's process for a file at all ("spawn
// UNKNOWN"): the file never ran, so the run is made again.
function runFiles(ms, files) {
  const env = { ...process.env, TARNWICK_FILE_TIMEOUT: String(ms) };
  delete env.NODE_TEST_CONTEXT;
  for (let attempt = 1; ; attempt += 1) {
    const run = spawnSync(process.execPath, [...testTimeoutArgs(major), '--test', '--test-reporter=tap', ...files], {
      cwd: root, env, encoding: 'utf8', timeout: 30_000,
    });
    if (!/error: 'spawn UNKNOWN'/.test(run.stdout) || attempt === 3) return run;
  }
}

describe('the bound on a test file', () => {
  it('ends a file that spins past it, names it, and fails the run', () => {
    const spinning = path.join('test', 'fixtures', 'spinning_file.js');
    const run = runFiles(1000, [spinning]);
    const output = run.stdout + run.stderr;
    assert.equal(run.signal, null, 'the runner itself was stopped');
    assert.notEqual(run.status, 0, output);
    assert.match(output, /test file ran past its bound of 1 s and was ended: .*spinning_file\.js/);
    assert.match(output, /^not ok \d+ - .*spinning_file\.js$/m, output);
  });

  it('leaves a file that ends within it alone', () => {
    const run = runFiles(30_000, [path.join('test', 'fixtures', 'quick_file.js')]);
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.doesNotMatch(run.stdout + run.stderr, /ran past its bound/);
  });
});
