#!/usr/bin/env node
'use strict';
// What `npm test` runs: the set-up check, then the C++ unit tests, the sim
// lane, the sim lane again under AddressSanitizer and UBSan, the Wine lane on
// each line of Windows node pinned in scripts/wine/config.js, and the demo.
// Every lane runs even when an earlier one fails, so one run shows everything
// that is broken; the exit code is non-zero if any did.
const { spawn, spawnSync } = require('child_process');
const path = require('path');
const { nodeVersions } = require('./wine/config');

const root = path.join(__dirname, '..');

// Runs a lane (npm run's arguments) with its output passed through and kept,
// to count its tests.
function runLane(npmArgs) {
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn('npm', ['run', '--silent', ...npmArgs], {
      cwd: root,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let text = '';
    child.stdout.on('data', (d) => {
      process.stdout.write(d);
      text += d;
    });
    child.stderr.on('data', (d) => process.stderr.write(d));
    child.on('error', (e) => resolve({ code: `could not start: ${e.message}`, text }));
    child.on('close', (code, signal) => resolve({ code: code ?? `signal ${signal}`, text }));
  }).then(({ code, text }) => ({
    ok: code === 0,
    code,
    seconds: ((Date.now() - started) / 1000).toFixed(1),
    counts: countTests(text),
  }));
}

// The closing counts of ctest and of node's test runner, added up when a lane
// runs both.
function countTests(text) {
  let counts = null;
  const add = (passed, failed) => {
    counts = { passed: (counts ? counts.passed : 0) + passed, failed: (counts ? counts.failed : 0) + failed };
  };
  const ctest = text.match(/(\d+)% tests passed, (\d+) tests? failed out of (\d+)/);
  if (ctest) add(Number(ctest[3]) - Number(ctest[2]), Number(ctest[2]));
  const last = (key) => {
    const all = [...text.matchAll(new RegExp(`^# ${key} (\\d+)$`, 'gm'))];
    return all.length ? Number(all[all.length - 1][1]) : null;
  };
  const passed = last('pass');
  const failed = last('fail');
  if (passed !== null && failed !== null) add(passed, failed);
  return counts;
}

async function main() {
  const setup = spawnSync('bash', [path.join('scripts', 'setup.sh')], { cwd: root, stdio: 'inherit' });
  if (setup.status !== 0) {
    console.error(`test-all: scripts/setup.sh failed (exit ${setup.status}); nothing was tested`);
    return 1;
  }

  const lanes = [];
  for (const [name, ...npmArgs] of [
    ['unit', 'test:unit'], ['sim', 'test:sim'], ['asan', 'test:asan'],
    ...Object.keys(nodeVersions).map((line) => [`wine${line}`, 'test:wine', '--', `--node=${line}`]),
    ['demo', 'demo'],
  ]) {
    console.log(`\n===== ${name} (npm run ${npmArgs.join(' ')}) =====`);
    lanes.push({ name, ...(await runLane(npmArgs)) });
  }

  console.log('\n===== summary =====');
  let passed = 0;
  let failed = 0;
  for (const l of lanes) {
    const counts = l.counts ? `${l.counts.passed} passed, ${l.counts.failed} failed` : 'no test count';
    console.log(`${l.name.padEnd(6)} ${l.ok ? 'ok' : `FAILED (exit ${l.code})`}: ${counts}, ${l.seconds} s`);
    if (l.counts) {
      passed += l.counts.passed;
      failed += l.counts.failed;
    }
  }
  const broken = lanes.filter((l) => !l.ok).map((l) => l.name);
  if (broken.length) console.log(`failed lanes: ${broken.join(', ')}`);
  console.log(`all: ${passed} passed, ${failed} failed`);
  return broken.length ? 1 : 0;
}

main().then((code) => process.exit(code));
