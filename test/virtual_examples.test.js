'use strict';
// The docs' example of testing an application against a virtual pair, run as
// a user runs it: `node examples/sensor.test.mjs`, importing the package by
// its name: the package loads on every system, with or without the addon.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { it } = require('node:test');

const root = path.join(__dirname, '..');

// As a user's shell runs it: not as a child of this test runner, which would
// make it report in the runner's own protocol.
const env = { ...process.env };
delete env.NODE_TEST_CONTEXT;

function run(args) {
  return spawnSync(process.execPath, args, { cwd: root, env, encoding: 'utf8', timeout: 60000 });
}

it('sensor.test.mjs passes each of its tests against a virtual pair', () => {
  const result = run(['--test-reporter=tap', path.join('examples', 'sensor.test.mjs')]);
  assert.equal(result.status, 0, result.stdout + result.stderr);
  assert.match(result.stdout, /^# pass 5$/m);
  assert.match(result.stdout, /^# fail 0$/m);
});
