'use strict';
// The aarch64 Windows runtime the arm64 addon is built with, made once per
// machine into build/arm64/windows-runtime from the source tarballs of the
// machine's own Debian release (windows-runtime.sh says what it builds).
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { cacheRoot, machineSourcesApt } = require('./debian-apt');
const { makeInPlace } = require('../in-place');

const runtimeDir = path.join(cacheRoot, 'windows-runtime');
const sourcePackages = ['mingw-w64', 'llvm-toolchain-14'];

function ensureWindowsRuntime() {
  if (fs.existsSync(path.join(runtimeDir, 'bin', 'aarch64-w64-mingw32-clang'))) return runtimeDir;
  const { dir, env } = machineSourcesApt();
  const sources = path.join(dir, 'sources');
  fs.mkdirSync(sources, { recursive: true });
  const have = fs.readdirSync(sources);
  if (!sourcePackages.every((name) => have.some((f) => f.startsWith(`${name}_`) && f.includes('.orig.tar.')))) {
    console.log(`windows-runtime: fetching the sources of ${sourcePackages.join(', ')}`);
    execFileSync('apt-get', ['source', '--download-only', '-qq', ...sourcePackages],
      { env, cwd: sources, stdio: ['ignore', 'ignore', 'inherit'] });
  }
  const started = Date.now();
  makeInPlace(runtimeDir, path.join('bin', 'aarch64-w64-mingw32-clang'), (partial) => {
    execFileSync('bash', [path.join(__dirname, 'windows-runtime.sh'), sources, partial,
      String(Math.min(4, os.cpus().length))], { stdio: ['ignore', 'inherit', 'inherit'] });
  });
  console.log(`windows-runtime: built in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  return runtimeDir;
}

module.exports = { ensureWindowsRuntime, runtimeDir };
