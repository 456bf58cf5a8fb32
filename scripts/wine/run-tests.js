#!/usr/bin/env node
'use strict';
// Runs test files in a Windows node.exe under Wine, against the real Windows
// build of the addon, with pairs of Linux ptys as COM ports.
//
//   node scripts/wine/run-tests.js [--arch=x64|arm64] [--node=22|24|26] [--keep] [test files...]
//
// Without files it runs every test/*.test.js, named one by one (Node 24's
// `node --test <folder>` fails with MODULE_NOT_FOUND), or on arm64 the files
// scripts/wine/config.js names for it. --arch=arm64 runs arm64 Windows node
// and the arm64 addon under the arm64 Wine (scripts/arm64), in a prefix and
// with ptys of their own, so that it can run beside an x64 run. The tests see
// TARNWICK_LANE=wine, TARNWICK_PAIRS=COM10:COM11,COM12:COM13,...,
// TARNWICK_RUNNER (the address of the Linux side's hooks,
// scripts/wine/hooks.js), TARNWICK_PACKED, the folder of the package as npm
// pack makes it, and TARNWICK_NODE_LINE and TARNWICK_NODE_VERSION, the line
// and release of Windows node the runner started, TARNWICK_WINE_VERSION what
// `wine --version` says (Wine hands the Linux
// environment to Windows programs). The exit code is node.exe's, or 1 when
// Wine itself fails or the run overruns its time limit. --keep leaves the
// run's prefix in build/wine/run for a look afterwards.
// TARNWICK_WINE_NODE and TARNWICK_WINE_TIMEOUT (seconds) override the defaults.
// The architecture is chosen before the modules that read it are loaded.
const archArg = process.argv.slice(2).find((arg) => arg.startsWith('--arch='));
if (archArg) process.env.TARNWICK_WINE_ARCH = archArg.slice('--arch='.length);

const fs = require('fs');
const path = require('path');
const config = require('./config');
const wine = require('./wine');
const { withWineSession, seconds } = require('./session');
const { packAndUnpack } = require('../pack');
const { nodeSummary } = require('../test-summary');
const { testTimeoutArgs } = require('../../test/per_test_timeout');

const root = config.root;
const addon = path.join(config.buildDir, 'tarnwick.node');

function parseArgs(argv) {
  const opts = {
    node: process.env.TARNWICK_WINE_NODE || config.defaultNode,
    keep: false,
    files: [],
  };
  for (const arg of argv) {
    if (arg.startsWith('--node=')) opts.node = arg.slice('--node='.length);
    else if (arg === '--keep') opts.keep = true;
    else if (arg.startsWith('--arch=')) continue;
    else if (arg.startsWith('--')) throw new Error(`unknown option ${arg}`);
    else opts.files.push(arg);
  }
  return opts;
}

// Test files as node.exe is to be given them: relative to the project root
// (node.exe runs there) or, outside it, as a Windows path.
function testFiles(files) {
  if (files.length === 0 && config.testFiles) files = config.testFiles;
  if (files.length === 0) {
    const dir = path.join(root, 'test');
    files = fs.existsSync(dir)
      ? fs.readdirSync(dir).filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join(dir, f))
      : [];
  }
  return files.map((f) => {
    const abs = path.resolve(f);
    if (!fs.existsSync(abs)) throw new Error(`no such test file: ${f}`);
    const rel = path.relative(root, abs);
    return rel.startsWith('..') ? wine.windowsPath(abs) : rel;
  });
}

function printFile(title, file) {
  const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  if (!text) return;
  console.log(`----- ${title} (${path.relative(root, file)}) -----`);
  process.stdout.write(text.endsWith('\n') ? text : `${text}\n`);
}

// The files whose process Wine did not start: node's test runner reports
// each as one failed test named after the file, with "spawn UNKNOWN", the
// start-up failure Wine gives now and then. Named as node.exe was given them.
function unstartedFiles(tap) {
  const lines = tap.split(/\r?\n/);
  const found = [];
  for (let i = 0; i < lines.length; i += 1) {
    const m = /^not ok \d+ - (.+\.test\.js)$/.exec(lines[i]);
    if (!m) continue;
    let j = i + 1;
    for (; j < lines.length && lines[j] !== '  ...'; j += 1) {
      if (lines[j] === "  error: 'spawn UNKNOWN'") {
        found.push(m[1].replace(/\\\\/g, '/'));
        break;
      }
    }
  }
  return found;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const files = testFiles(opts.files);
  if (files.length === 0) throw new Error('no test files to run');
  if (!fs.existsSync(addon)) {
    throw new Error(`${path.relative(root, addon)} is missing: build it with node scripts/build.js ${config.buildTarget}`);
  }
  const timeoutSeconds = Number(process.env.TARNWICK_WINE_TIMEOUT) || config.testTimeoutSeconds;

  const first = await runFiles(opts, files, timeoutSeconds);
  if (first.failed) return 1;
  let { code, counts } = first;
  const unstarted = code === 0 ? [] : unstartedFiles(first.tap);
  // Only when nothing else failed: a file that never started ran no test,
  // so it runs once more, and counts as what that run finds.
  if (unstarted.length > 0 && unstarted.length === counts.fail) {
    console.log(`wine: ${unstarted.join(' ')} did not start (spawn UNKNOWN): running ${unstarted.length > 1 ? 'them' : 'it'} again`);
    const again = await runFiles(opts, unstarted, timeoutSeconds);
    if (again.failed) return 1;
    code = again.code;
    counts = {
      tests: counts.tests - unstarted.length + again.counts.tests,
      pass: counts.pass + again.counts.pass,
      fail: again.counts.fail,
      skipped: counts.skipped + again.counts.skipped,
    };
    // The counts of both runs, last, for the lane's summary to read.
    console.log(`# tests ${counts.tests}\n# pass ${counts.pass}\n# fail ${counts.fail}\n# skipped ${counts.skipped}`);
  }
  console.log(`wine: ${counts.pass} passed, ${counts.fail} failed, ${counts.skipped} skipped`);
  return code;
}

// Runs `files` in node.exe in a session of their own and prints what it
// printed: { code, counts, tap }, or { failed: true } when the run itself did
// not happen or overran.
async function runFiles(opts, files, timeoutSeconds) {
  const out = path.join(config.runDir, 'node-stdout.txt');
  const err = path.join(config.runDir, 'node-stderr.txt');

  // The package as users get it, for the test that loads it with no build
  // folder around.
  const packed = packAndUnpack();
  let started;
  const result = await withWineSession({ nodeMajor: opts.node, keep: opts.keep }, ({ node, runNode }) => {
    for (const f of [out, err]) fs.rmSync(f, { force: true });
    console.log(`wine: ${files.join(' ')}`);
    started = Date.now();
    // TAP, whose closing counts scripts/test-summary.js reads: from
    // Node 23 on the default reporter is spec even on a file.
    // A time-out for each test, so that a hang fails by its name.
    return runNode(['--test', '--test-concurrency=1', ...testTimeoutArgs(Number(opts.node)),
      '--test-reporter=tap', ...files], {
      stdout: out,
      stderr: err,
      timeoutMs: timeoutSeconds * 1000,
      env: {
        TARNWICK_LANE: 'wine',
        TARNWICK_WINE_VERSION: wine.version(),
        TARNWICK_PACKED: wine.windowsPath(packed.dir),
        TARNWICK_NODE_LINE: opts.node,
        TARNWICK_NODE_VERSION: node.version,
      },
    });
  }).finally(packed.remove);
  const ranFor = seconds(started);

  printFile('node.exe stdout', out);
  printFile('node.exe stderr', err);

  if (result.timedOut) {
    console.error(`wine: TIMED OUT: node.exe ran past ${timeoutSeconds} s and was stopped`);
    return { failed: true };
  }
  if (result.code === null) {
    console.error(`wine: node.exe ended by signal ${result.signal}`);
    return { failed: true };
  }
  const tap = fs.existsSync(out) ? fs.readFileSync(out, 'utf8') : '';
  const counts = nodeSummary(tap);
  console.log(`wine: node.exe exited with ${result.code} after ${ranFor} s`);
  if (!counts) {
    console.error('wine: node.exe printed no test summary: the run did not happen');
    return { failed: true };
  }
  return { code: result.code, counts, tap };
}

main().then(
  (code) => process.exit(code),
  (e) => {
    console.error(e.message);
    process.exit(1);
  },
);
