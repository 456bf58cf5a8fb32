'use strict';
// Fixtures for the tests against programs of other projects on a Linux pty
// pair: the pair itself, a started program stopped at clean-up, and the
// small C programs of test/linux/ built with the machine's cc. Every process and file a fixture makes is removed at the
// end of the test that made it, last made first gone (`atEnd`): a Port
// closes before the pty under it goes.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { foreignEnv } = require('../foreign_env');
const ptys = require('./ptys');

const root = path.join(__dirname, '..', '..');

const endings = new WeakMap();

// Runs `fn` at the end of test `t`, before what was registered earlier.
function atEnd(t, fn) {
  if (!endings.has(t)) {
    const stack = [];
    endings.set(t, stack);
    t.after(async () => {
      while (stack.length) await stack.pop()();
    });
  }
  endings.get(t).push(fn);
}

function tempDir(t, label) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tarnwick-${label}-`));
  atEnd(t, () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A program started with `options` (spawn's), killed and waited for at the
// test's clean-up; `exited` resolves with { code, signal }.
function started(t, command, args, options = {}) {
  const proc = spawn(command, args, { env: foreignEnv(), ...options });
  const exited = new Promise((resolve) => {
    proc.once('exit', (code, signal) => resolve({ code, signal }));
    proc.once('error', (err) => resolve({ code: null, signal: null, err }));
  });
  atEnd(t, async () => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
    await exited;
  });
  return { proc, exited };
}

// A pty pair (test/linux/ptys.js) removed at the test's end: `near` for our
// Port, `far` for the peer, both /dev/pts/N paths.
async function ptyPair(t) {
  const pair = await ptys.ptyPair();
  atEnd(t, pair.remove);
  return { near: pair.real(pair.a), far: pair.real(pair.b) };
}

// The program built from test/linux/NAME.c against the pkg-config packages
// `packages`, rebuilt when the source is newer than it.
function cProgram(name, packages = []) {
  const source = path.join(__dirname, `${name}.c`);
  const out = path.join(root, 'build', 'linux-peers', name);
  if (!fs.existsSync(out) || fs.statSync(out).mtimeMs < fs.statSync(source).mtimeMs) {
    fs.mkdirSync(path.dirname(out), { recursive: true });
    // Named for this process: lanes side by side may build it at once.
    const partial = `${out}.partial-${process.pid}`;
    const flags = packages.length === 0 ? []
      : execFileSync('pkg-config', ['--cflags', '--libs', ...packages], { encoding: 'utf8' }).trim().split(/\s+/);
    execFileSync('cc', ['-O2', '-Wall', '-Wextra', '-Werror', '-o', partial, source, ...flags],
      { stdio: ['ignore', 'inherit', 'inherit'], env: foreignEnv() });
    fs.renameSync(partial, out);
  }
  return out;
}

// What a program prints, kept as it comes: `text()`, and `match(pattern)`,
// which resolves with the first match in all printed so far, or rejects when
// the stream ends or `ms` pass first.
function printed(stream) {
  let text = '';
  let ended = false;
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => { text += chunk; });
  stream.on('end', () => { ended = true; });
  return {
    text: () => text,
    async match(pattern, ms = 20000) {
      const end = Date.now() + ms;
      for (;;) {
        const found = pattern.exec(text);
        if (found) return found;
        if (ended) throw new Error(`it ended before printing ${pattern}; it printed ${JSON.stringify(text)}`);
        if (Date.now() > end) throw new Error(`no ${pattern} in ${ms} ms; it printed ${JSON.stringify(text)}`);
        await new Promise((resolve) => { setTimeout(resolve, 10); });
      }
    },
  };
}

// Every byte value, many times over, in an order that no short period hides.
function allBytes(length) {
  const out = Buffer.alloc(length);
  for (let i = 0; i < length; i += 1) out[i] = (i + (i >> 8) * 7) & 0xff;
  return out;
}

module.exports = {
  allBytes, atEnd, cProgram, printed, ptyPair, started, tempDir,
};
