#!/usr/bin/env node
'use strict';
// What `npm test` runs: scripts/setup.sh first (scripts/prepare.js: it
// installs what is missing, or says what to run and stops), then the format
// check, the C++ unit tests, the sim lane, the sim lane again under
// AddressSanitizer and UBSan, the Wine lane on each line of Windows node
// pinned in scripts/wine/config.js, the Linux node lane (the files that need
// no addon) on each of the same lines, and the demo. Every lane runs even when an earlier
// one fails, so one run shows everything that is broken; the exit code is
// non-zero if any did.
const { spawn } = require('child_process');
const path = require('path');
const { nodeVersions } = require('./wine/config');
const { laneCounts } = require('./test-summary');
const { prepareMachine } = require('./prepare');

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
    counts: laneCounts(text),
  }));
}

async function main() {
  if (!prepareMachine('test-all')) return 1;

  const lanes = [];
  for (const [name, ...npmArgs] of [
    ['format', 'test:format'], ['unit', 'test:unit'], ['sim', 'test:sim'], ['asan', 'test:asan'],
    ...Object.keys(nodeVersions).map((line) => [`wine${line}`, 'test:wine', '--', `--node=${line}`]),
    ...Object.keys(nodeVersions).map((line) => [`linux${line}`, 'test:linux', '--', `--node=${line}`]),
    ['demo', 'demo'],
  ]) {
    console.log(`\n===== ${name} (npm run ${npmArgs.join(' ')}) =====`);
    lanes.push({ name, ...(await runLane(npmArgs)) });
  }

  console.log('\n===== summary =====');
  const all = { passed: 0, failed: 0, skipped: 0 };
  const shown = (c) => `${c.passed} passed, ${c.failed} failed${c.skipped ? `, ${c.skipped} skipped` : ''}`;
  for (const l of lanes) {
    const counts = l.counts ? shown(l.counts) : 'no test count';
    console.log(`${l.name.padEnd(7)} ${l.ok ? 'ok' : `FAILED (exit ${l.code})`}: ${counts}, ${l.seconds} s`);
    for (const key of Object.keys(all)) all[key] += l.counts ? l.counts[key] : 0;
  }
  const broken = lanes.filter((l) => !l.ok).map((l) => l.name);
  if (broken.length) console.log(`failed lanes: ${broken.join(', ')}`);
  console.log(`all: ${shown(all)}`);
  return broken.length ? 1 : 0;
}

main().then((code) => process.exit(code));
