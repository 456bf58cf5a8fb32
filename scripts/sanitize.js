#!/usr/bin/env node
'use strict';
// Runs the sim lane, or the Linux addon's own tests, under a sanitizer:
//
//   node scripts/sanitize.js asan|tsan|linux-asan [test files...]
//
// asan is AddressSanitizer with UndefinedBehaviorSanitizer, tsan is
// ThreadSanitizer. It builds the instrumented sim lane (build/asan or
// build/tsan), runs its unit tests, then the JavaScript suite in the Linux node
// with the sanitizer's runtime preloaded (node itself is not instrumented, and
// the runtime must come first among the loaded libraries). linux-asan is the
// Linux addon built with both (build/linux-asan), under the files of
// test/linux that drive it on ptys, loaded in place of the prebuilt one
// (scripts/linux/sanitized-addon.js); it has no unit tests. Every report goes
// to a file of its own under <build>/reports; the run fails when a test fails
// or when any report was written, so nothing a sanitizer says can pass unseen.
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { testTimeoutArgs } = require('../test/per_test_timeout');
const { placePrebuilt } = require('./prebuilds');

const nodeMajor = Number(process.versions.node.split('.')[0]);

const root = path.join(__dirname, '..');
const suppressions = path.join(__dirname, 'sanitizers');

const kinds = {
  'linux-asan': {
    runtime: 'libasan.so',
    env: (reports) => ({
      ...kinds.asan.env(reports),
      NODE_OPTIONS: `--require ${path.join(__dirname, 'linux', 'sanitized-addon.js')}`,
      TARNWICK_LINUX_ADDON: path.join(root, 'build', 'linux-asan', 'tarnwick.node'),
      TARNWICK_LANE: 'linux',
    }),
    // The files that drive the addon itself; the rest of test/linux checks
    // the build or programs of other projects.
    files: ['test/linux/binding.test.js', 'test/linux/port_contract.test.js'],
  },
  asan: {
    runtime: 'libasan.so',
    env: (reports) => ({
      // Leak checking stays on; the suppressions cover V8's own heap only.
      ASAN_OPTIONS: [
        'detect_leaks=1',
        `log_path=${path.join(reports, 'asan')}`,
      ].join(':'),
      LSAN_OPTIONS: [
        `suppressions=${path.join(suppressions, 'lsan-node.supp')}`,
        'print_suppressions=0',
      ].join(':'),
      UBSAN_OPTIONS: [
        'print_stacktrace=1',
      ].join(':'),
    }),
  },
  tsan: {
    runtime: 'libtsan.so',
    // Shells die at start-up with the TSan runtime preloaded, and the package
    // test runs npm, which runs its scripts through one. That test does not
    // load the addon, so the thread checks lose nothing without it.
    leaveOut: ['package.test.js'],
    env: (reports) => ({
      TSAN_OPTIONS: [
        `log_path=${path.join(reports, 'tsan')}`,
        `suppressions=${path.join(suppressions, 'tsan-node.supp')}`,
        'second_deadlock_stack=1',
      ].join(':'),
    }),
  },
};

// The runtime that belongs to the compiler the build was configured with.
function runtimeOf(buildDir, library) {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  const compiler = (cache.match(/^CMAKE_CXX_COMPILER:[A-Z]+=(.+)$/m) || [])[1] || 'c++';
  const file = execFileSync(compiler, [`-print-file-name=${library}`], { encoding: 'utf8' }).trim();
  if (!path.isAbsolute(file) || !fs.existsSync(file)) {
    throw new Error(`sanitize: ${compiler} has no ${library} (is its sanitizer runtime installed?)`);
  }
  return fs.realpathSync(file);
}

// Report files that hold a report; a run without findings writes none, but a
// report may come as several files of one process.
function reportsIn(dir) {
  return fs.readdirSync(dir).map((f) => path.join(dir, f)).filter((f) => {
    const text = fs.readFileSync(f, 'utf8');
    return /ERROR: |WARNING: ThreadSanitizer|runtime error: /.test(text);
  });
}

// Runs a command with its output passed through; UBSan writes its reports to
// the output of the process whatever log_path says, so they are counted there.
function run(cmd, args, env) {
  const result = spawnSync(cmd, args, {
    cwd: root,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    maxBuffer: 1 << 30,
  });
  process.stdout.write(result.stdout);
  process.stderr.write(result.stderr);
  const output = `${result.stdout}${result.stderr}`;
  return { ok: result.status === 0, inOutput: (output.match(/runtime error: /g) || []).length };
}

function main() {
  const [kind, ...files] = process.argv.slice(2);
  if (!kinds[kind]) {
    console.error('usage: sanitize.js asan|tsan [test files...]');
    return 2;
  }
  execFileSync(process.execPath, [path.join(__dirname, 'build.js'), kind], { cwd: root, stdio: 'inherit' });
  // The file the package loads, for the instrumented one to stand in for.
  if (kinds[kind].files) placePrebuilt(['linux-x64'], 'inherit');
  const buildDir = path.join(root, 'build', kind);
  const reports = path.join(buildDir, 'reports');
  fs.rmSync(reports, { recursive: true, force: true });
  fs.mkdirSync(reports, { recursive: true });
  const env = kinds[kind].env(reports);

  // The unit tests are instrumented executables: no preload needed.
  const unit = files.length > 0 || kinds[kind].files
    ? { ok: true, inOutput: 0, skipped: true }
    : run('ctest', ['--test-dir', buildDir, '--output-on-failure'], env);
  const leaveOut = kinds[kind].leaveOut || [];
  const suiteFiles = files.length ? files : kinds[kind].files || fs.readdirSync(path.join(root, 'test'))
    .filter((f) => f.endsWith('.test.js') && !leaveOut.includes(f)).map((f) => path.join('test', f));
  const suite = run(process.execPath, [...testTimeoutArgs(nodeMajor), '--test', ...suiteFiles], {
    ...env,
    LD_PRELOAD: runtimeOf(buildDir, kinds[kind].runtime),
    TARNWICK_BUILD_DIR: buildDir,
  });

  const found = reportsIn(reports);
  for (const f of found) {
    console.log(`----- ${path.relative(root, f)} -----`);
    process.stdout.write(fs.readFileSync(f, 'utf8'));
  }
  const count = found.length + unit.inOutput + suite.inOutput;
  const state = (ok) => (ok ? 'ok' : 'FAILED');
  console.log(`sanitize ${kind}: unit tests ${unit.skipped ? 'not run' : state(unit.ok)}, suite ${state(suite.ok)}, ` +
    `${count} report${count === 1 ? '' : 's'}`);
  return unit.ok && suite.ok && count === 0 ? 0 : 1;
}

process.exit(main());
