#!/usr/bin/env node
'use strict';
// The long runs: the load, cycle, close and fault tests at full length, in
// the sim lane and in the Wine lane (256 MiB each way across a pair, 4 MiB
// each way on each of 64 ports, 10,000 open/close cycles, 500 rounds of
// close ending pending I/O, 1,000 writes that close overtakes). Each lane
// runs even when the other fails.
//
//   node scripts/soak.js [sim|wine ...]
const { spawnSync } = require('child_process');
const path = require('path');

const root = path.join(__dirname, '..');
const FILES = ['test/load.test.js', 'test/faults.test.js', 'test/aborts.test.js',
  'test/close_race.test.js'];
const { testTimeoutArgs } = require('../test/per_test_timeout');

// The full-length tests take minutes each, under Wine tens of them.
const SOAK_TEST_MS = 3_600_000;
const nodeMajor = Number(process.versions.node.split('.')[0]);
const env = { ...process.env, TARNWICK_SOAK: '1', TARNWICK_TEST_TIMEOUT: String(SOAK_TEST_MS) };

function run(cmd, args, extraEnv = {}) {
  const result = spawnSync(cmd, args, { cwd: root, stdio: 'inherit', env: { ...env, ...extraEnv } });
  return result.status === 0;
}

const lanes = {
  sim: () => run(process.execPath, [path.join('scripts', 'build.js'), 'sim']) &&
    run(process.execPath, [...testTimeoutArgs(nodeMajor, SOAK_TEST_MS), '--test', ...FILES]),
  // 512 MiB through a pty pair takes minutes under Wine.
  wine: () => run(process.execPath, [path.join('scripts', 'build.js'), 'win32']) &&
    run(process.execPath, [path.join('scripts', 'wine', 'run-tests.js'), ...FILES],
      { TARNWICK_WINE_TIMEOUT: process.env.TARNWICK_WINE_TIMEOUT || '3600' }),
};

const names = process.argv.slice(2);
const chosen = names.length ? names : Object.keys(lanes);
if (chosen.some((n) => !lanes[n])) {
  console.error(`usage: soak.js [${Object.keys(lanes).join('|')} ...]`);
  process.exit(2);
}
const failed = chosen.filter((name) => {
  console.log(`\n===== soak: ${name} =====`);
  return !lanes[name]();
});
console.log(`\nsoak: ${failed.length ? `FAILED: ${failed.join(', ')}` : 'all lanes passed'}`);
process.exit(failed.length ? 1 : 0);
