#!/usr/bin/env node
'use strict';
// Configures (once, and again after a configure that failed) and builds the
// addon for each target named on the command line:
//   sim    Linux build against the Windows stand-in, in build/sim
//   win32  mingw-w64 cross build of the real Windows addon, in build/win32-x64
//   win32-arm64  clang cross build of the arm64 Windows addon, in
//          build/win32-arm64 (its runtime built first, once, into build/arm64)
//   asan   the sim build with AddressSanitizer and UBSan, in build/asan
//   tsan   the sim build with ThreadSanitizer, in build/tsan
//   linux-x64    the Linux addon, in build/linux-x64
//   linux-arm64  the Linux addon cross-compiled for arm64, in build/linux-arm64
//   linux-asan   the Linux addon with AddressSanitizer and UBSan, in build/linux-asan
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.join(__dirname, '..');
const targets = {
  sim: { dir: 'build/sim', configure: ['-DCMAKE_BUILD_TYPE=RelWithDebInfo'] },
  asan: { dir: 'build/asan', configure: ['-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DTARNWICK_SANITIZE=address'] },
  tsan: { dir: 'build/tsan', configure: ['-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DTARNWICK_SANITIZE=thread'] },
  'linux-x64': { dir: 'build/linux-x64', configure: ['-DCMAKE_BUILD_TYPE=Release', '-DTARNWICK_PLATFORM=unix'] },
  'linux-asan': {
    dir: 'build/linux-asan',
    configure: ['-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DTARNWICK_PLATFORM=unix', '-DTARNWICK_SANITIZE=address'],
  },
  'linux-arm64': {
    dir: 'build/linux-arm64',
    configure: [
      '-DCMAKE_BUILD_TYPE=Release',
      '-DTARNWICK_PLATFORM=unix',
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'aarch64-linux-gnu.cmake')}`,
    ],
  },
  win32: {
    dir: 'build/win32-x64',
    configure: [
      '-DCMAKE_BUILD_TYPE=Release',
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'mingw-w64-x86_64.cmake')}`,
    ],
  },
  'win32-arm64': {
    dir: 'build/win32-arm64',
    prepare: () => require('./arm64/windows-runtime').ensureWindowsRuntime(),
    configure: [
      '-DCMAKE_BUILD_TYPE=Release',
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'clang-aarch64-windows.cmake')}`,
    ],
  },
};

// Runs a step with its output shown; a failure ends the build with one line,
// the tool's own output above it telling why.
function run(what, cmd, args) {
  try {
    execFileSync(cmd, args, { cwd: root, stdio: 'inherit' });
  } catch (err) {
    const how = err.code === 'ENOENT' ? `${cmd} not found: run bash scripts/setup.sh`
      : `exit ${err.status ?? err.signal}`;
    console.error(`build: ${what} failed (${how})`);
    process.exit(1);
  }
}

// A configure that failed leaves its cache without a build system (no
// Makefile): such a folder is configured again from nothing, as the cache of
// a failed run holds nothing worth keeping and may hold what made it fail.
function configured(buildDir) {
  const cache = path.join(buildDir, 'CMakeCache.txt');
  if (!fs.existsSync(cache)) return false;
  if (['Makefile', 'build.ninja'].some((file) => fs.existsSync(path.join(buildDir, file)))) return true;
  fs.rmSync(cache);
  fs.rmSync(path.join(buildDir, 'CMakeFiles'), { recursive: true, force: true });
  return false;
}

const names = process.argv.slice(2);
if (names.length === 0 || names.some((n) => !targets[n])) {
  console.error(`usage: build.js ${Object.keys(targets).join('|')} ...`);
  process.exit(2);
}
for (const name of names) {
  const { dir, configure, prepare } = targets[name];
  const buildDir = path.join(root, dir);
  if (prepare) {
    try {
      prepare();
    } catch (err) {
      console.error(`build: preparing ${dir} failed: ${err.message}`);
      process.exit(1);
    }
  }
  if (!configured(buildDir)) {
    const extra = (process.env.TARNWICK_CMAKE_ARGS || '').split(' ').filter(Boolean);
    run(`configuring ${dir}`, 'cmake', ['-S', root, '-B', buildDir, ...configure, ...extra]);
  }
  run(`building ${dir}`, 'cmake', ['--build', buildDir, '--parallel', String(Math.min(4, os.cpus().length))]);
}
