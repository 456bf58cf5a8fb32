#!/usr/bin/env node
'use strict';
// What `npm test` runs: scripts/setup.sh first (scripts/prepare.js: it
// installs what is missing, or says what to run and stops), then the
// prebuilt binaries, once, then the lanes: the format check, the C++ unit
// tests, the sim lane and the sim lane again under AddressSanitizer and
// UBSan; the Wine lane on each line of Windows node pinned in
// scripts/wine/config.js; the arm64 Wine lane on each arm64 line pinned
// there; the Linux node lane on each of the x64 lines, and the Linux addon's
// tests under AddressSanitizer and UBSan; and last the demo. Every lane runs
// even when an earlier one fails, so one run shows everything that is
// broken; the exit code is non-zero if any did.
const { spawn } = require('child_process');
const os = require('os');
const path = require('path');
const { nodeVersions, ARCHES } = require('./wine/config');
const { laneCounts } = require('./test-summary');
const { prepareMachine } = require('./prepare');

const root = path.join(__dirname, '..');

// Runs a lane (npm run's arguments) and keeps its output, to count its
// tests. `show` passes the output through as it comes; otherwise it is
// printed whole when the lane ends, so that lanes run side by side do not
// interleave.
function runLane(name, npmArgs, show) {
  const started = Date.now();
  const header = `\n===== ${name} (npm run ${npmArgs.join(' ')}) =====\n`;
  if (show) process.stdout.write(header);
  else console.log(`(${name} started)`);
  return new Promise((resolve) => {
    const child = spawn('npm', ['run', '--silent', ...npmArgs], {
      cwd: root,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let text = '';
    const kept = [];
    const take = (stream) => (d) => {
      if (show) stream.write(d);
      else kept.push([stream, d]);
    };
    child.stdout.on('data', (d) => {
      take(process.stdout)(d);
      text += d;
    });
    child.stderr.on('data', take(process.stderr));
    child.on('error', (e) => resolve({ code: `could not start: ${e.message}`, text }));
    child.on('close', (code, signal) => resolve({ code: code ?? `signal ${signal}`, text }));
    if (!show) {
      child.on('close', () => {
        process.stdout.write(header);
        for (const [stream, d] of kept) stream.write(d);
      });
    }
  }).then(({ code, text }) => ({
    name,
    ok: code === 0,
    code,
    seconds: ((Date.now() - started) / 1000).toFixed(1),
    counts: laneCounts(text),
  }));
}

// The lanes in chains: a chain's lanes run one after another (they share a
// build folder or a Wine session's COM ports), and the chains run side by
// side where the machine has the cores for it; the demo comes last, alone.
// The arm64 Wine lane has a Wine folder, prefix, server and ptys of its own,
// so it runs beside the x64 one.
function chains() {
  const lines = Object.keys(nodeVersions);
  return [
    [['format', 'test:format'], ['unit', 'test:unit'], ['sim', 'test:sim'], ['asan', 'test:asan']],
    lines.map((line) => [`wine${line}`, 'test:wine', '--', `--node=${line}`]),
    Object.keys(ARCHES.arm64.nodeVersions)
      .map((line) => [`wine-arm64-${line}`, 'test:wine-arm64', '--', `--node=${line}`]),
    [...lines.map((line) => [`linux${line}`, 'test:linux', '--', `--node=${line}`]),
      ['linux-asan', 'test:linux-asan']],
  ];
}

// Side by side on four cores or more, unless TARNWICK_LANES=serial.
function sideBySide() {
  if (process.env.TARNWICK_LANES === 'serial') return false;
  if (process.env.TARNWICK_LANES === 'parallel') return true;
  return os.availableParallelism() >= 4;
}

async function runChain(chain, show) {
  const done = [];
  for (const [name, ...npmArgs] of chain) done.push(await runLane(name, npmArgs, show));
  return done;
}

async function main() {
  if (!prepareMachine('test-all')) return 1;

  const parallel = sideBySide();
  // Built once, before any lane: lanes of more than one chain pack them (the
  // Wine lanes) or load them (the Linux lanes), and would otherwise build
  // the same folders at once (scripts/prebuilds.js).
  const prebuilt = await runLane('prebuilds', ['build:prebuilds'], true);
  process.env.TARNWICK_PREBUILDS = prebuilt.ok ? 'placed' : 'failed';
  const lanes = [prebuilt];
  if (parallel) {
    console.log('test-all: the lane chains run side by side (TARNWICK_LANES=serial runs them one at a time)');
    for (const done of await Promise.all(chains().map((c) => runChain(c, false)))) lanes.push(...done);
  } else {
    for (const chain of chains()) lanes.push(...(await runChain(chain, true)));
  }
  lanes.push(...(await runChain([['demo', 'demo']], true)));

  console.log('\n===== summary =====');
  const all = { passed: 0, failed: 0, skipped: 0 };
  const shown = (c) => `${c.passed} passed, ${c.failed} failed${c.skipped ? `, ${c.skipped} skipped` : ''}`;
  for (const l of lanes) {
    const counts = l.counts ? shown(l.counts) : 'no test count';
    console.log(`${l.name.padEnd(13)} ${l.ok ? 'ok' : `FAILED (exit ${l.code})`}: ${counts}, ${l.seconds} s`);
    for (const key of Object.keys(all)) all[key] += l.counts ? l.counts[key] : 0;
  }
  const broken = lanes.filter((l) => !l.ok).map((l) => l.name);
  if (broken.length) console.log(`failed lanes: ${broken.join(', ')}`);
  console.log(`all: ${shown(all)}`);
  return broken.length ? 1 : 0;
}

main().then((code) => process.exit(code));
