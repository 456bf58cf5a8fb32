'use strict';
// Finding and running Wine. Two habits of Wine shape this file: its background
// services inherit the standard output and error of the process that started
// the server and hold them open long after it has exited, so a Wine process is
// waited for by its exit, never by end-of-file on its output; and a Windows
// console program fails on a Linux pipe as its stdout, so output goes to files.
const { execFileSync, spawn, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const config = require('./config');

let found = null;

// Debian's wine64 package keeps its loader and server in its own lib folder,
// off PATH. The arm64 Wine is unpacked into a folder of its own and runs
// through qemu-aarch64, which binfmt_misc starts for it.
function binaries() {
  if (found) return found;
  if (config.arch === 'arm64') {
    const { ensureQemuAarch64 } = require('../arm64/qemu');
    const { registered } = ensureQemuAarch64();
    if (registered !== true) throw new Error(`wine: arm64 programs cannot run here: ${registered}`);
    const { root, wine, wineserver } = require('../arm64/wine-root').ensureWineRoot();
    found = { wine64: wine, wineserver, emulation: armEmulation(root) };
    return found;
  }
  let files;
  try {
    files = execFileSync('dpkg', ['-L', 'wine64'], { encoding: 'utf8' }).split('\n');
  } catch {
    throw new Error('Wine is not installed: run scripts/setup.sh (Debian package wine64)');
  }
  const pick = (name) => {
    const hit = files.find((f) => path.basename(f) === name && fs.existsSync(f));
    if (!hit) throw new Error(`the wine64 package has no ${name}`);
    return hit;
  };
  found = { wine64: pick('wine64'), wineserver: pick('wineserver64'), emulation: {} };
  return found;
}

// What qemu-aarch64 needs to run the unpacked Wine: its libraries' root, and
// a CPU whose instructions Wine's syscall dispatcher uses (qemu's default
// takes SIGILL there).
function armEmulation(root) {
  return { QEMU_LD_PREFIX: root, QEMU_CPU: 'neoverse-n1' };
}

// A DLL of Wine's own, as the libwine package installs it for 64-bit
// Windows programs.
function builtinDll(name) {
  let files;
  try {
    files = execFileSync('dpkg', ['-L', 'libwine'], { encoding: 'utf8' }).split('\n');
  } catch {
    throw new Error('Wine is not installed: run scripts/setup.sh (Debian package wine64)');
  }
  const hit = files.find((f) => f.endsWith(`/x86_64-windows/${name}`) && fs.existsSync(f));
  if (!hit) throw new Error(`the libwine package has no x86_64-windows/${name}`);
  return hit;
}

function env(prefix, extra = {}) {
  return {
    ...process.env,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    // No Mono or Gecko installers: nothing here needs .NET or a browser engine.
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    ...binaries().emulation,
    ...extra,
  };
}

// A Linux path as Windows programs under Wine see it: through a drive of
// config.drives whose folder holds it, else through drive Z:.
function windowsPath(unixPath) {
  const abs = path.resolve(unixPath);
  for (const [letter, dir] of Object.entries(config.drives)) {
    const rel = path.relative(dir, abs);
    if (!rel.startsWith('..') && !path.isAbsolute(rel)) {
      return `${letter.toUpperCase()}:\\${rel.replace(/\//g, '\\')}`;
    }
  }
  return 'Z:' + abs.replace(/\//g, '\\');
}

function openOutput(file) {
  return file ? fs.openSync(file, 'w') : 'ignore';
}

// Runs a Windows program to its exit. stdout and stderr are file names (or
// nothing); resolves with { code, signal, timedOut }. On time-out the prefix's
// server is told to end every process of the prefix, the program included.
function run(prefix, args, { stdout, stderr, cwd, extraEnv, timeoutMs } = {}) {
  const out = openOutput(stdout);
  const err = stderr === stdout && out !== 'ignore' ? out : openOutput(stderr);
  const child = spawn(binaries().wine64, args, {
    cwd,
    env: env(prefix, extraEnv),
    stdio: ['ignore', out, err],
  });
  for (const fd of new Set([out, err])) if (fd !== 'ignore') fs.closeSync(fd);
  return new Promise((resolve, reject) => {
    let timedOut = false;
    const timer = timeoutMs
      ? setTimeout(() => {
          timedOut = true;
          server(prefix, '-k');
        }, timeoutMs)
      : null;
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, timedOut });
    });
  });
}

// wineserver -w waits for the prefix's server to end; -k ends its processes
// and the server now. The server is never killed directly: that would orphan
// Wine's service processes.
function server(prefix, flag, timeoutMs = 60000) {
  const r = spawnSync(binaries().wineserver, [flag], {
    env: env(prefix),
    stdio: 'ignore',
    timeout: timeoutMs,
  });
  return r.status === 0;
}

function version() {
  const { wine64, emulation } = binaries();
  return execFileSync(wine64, ['--version'], { encoding: 'utf8', env: { ...process.env, ...emulation } }).trim();
}

module.exports = { binaries, builtinDll, env, windowsPath, run, server, version };
