#!/usr/bin/env node
'use strict';
// Configures (once) and builds the addon for each target named on the command line:
//   sim    Linux build against the Windows stand-in, in build/sim
//   win32  mingw-w64 cross build of the real Windows addon, in build/win32-x64
//   asan   the sim build with AddressSanitizer and UBSan, in build/asan
//   tsan   the sim build with ThreadSanitizer, in build/tsan
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.join(__dirname, '..');
const targets = {
  sim: { dir: 'build/sim', configure: ['-DCMAKE_BUILD_TYPE=RelWithDebInfo'] },
  asan: { dir: 'build/asan', configure: ['-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DTARNWICK_SANITIZE=address'] },
  tsan: { dir: 'build/tsan', configure: ['-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DTARNWICK_SANITIZE=thread'] },
  win32: {
    dir: 'build/win32-x64',
    configure: [
      '-DCMAKE_BUILD_TYPE=Release',
      `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'mingw-w64-x86_64.cmake')}`,
    ],
  },
};

function run(cmd, args) {
  execFileSync(cmd, args, { cwd: root, stdio: 'inherit' });
}

const names = process.argv.slice(2);
if (names.length === 0 || names.some((n) => !targets[n])) {
  console.error(`usage: build.js ${Object.keys(targets).join('|')} ...`);
  process.exit(2);
}
for (const name of names) {
  const { dir, configure } = targets[name];
  const buildDir = path.join(root, dir);
  if (!fs.existsSync(path.join(buildDir, 'CMakeCache.txt'))) {
    run('cmake', ['-S', root, '-B', buildDir, ...configure, ...(process.env.TARNWICK_CMAKE_ARGS || '').split(' ').filter(Boolean)]);
  }
  run('cmake', ['--build', buildDir, '--parallel', String(os.cpus().length)]);
}
