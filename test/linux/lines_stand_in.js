'use strict';
// Modem lines for the Linux binding's tests. A pty has none (TIOCMGET fails
// with ENOTTY), so these tests stand a driver in for them: a child node runs
// a scenario of lines_scenarios.js with modem_lines_stand_in.so preloaded
// (a test-only build, never part of the addon), which answers the modem-line
// ioctls of the ptys named in a folder of files (see that C file). The addon
// and the Port run unchanged above it.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const STAND_IN = path.join(__dirname, '..', '..', 'build', `linux-${process.arch}`, 'modem_lines_stand_in.so');
const SCENARIOS = path.join(__dirname, 'lines_scenarios.js');

// The stand-in's files of a pty: realPath is /dev/pts/N.
function linesFiles(dir, realPath) {
  const base = path.join(dir, realPath.replaceAll('/', '_'));
  return {
    in: `${base}.in`, out: `${base}.out`, nowait: `${base}.nowait`, log: `${base}.log`,
  };
}

// Runs `scenario` on the port at `portPath` (a pty, /dev/pts/N once
// resolved) in a child under the stand-in, which gives the port the input
// lines `inputs` ("cts dsr") and, unless `wait`, no TIOCMIWAIT; with
// `takeSignal` (n), the child has a handler for SIGRTMAX - n before the addon
// loads. Answers the
// child's exit, what it printed last as JSON, and the stand-in's log.
async function underStandIn(scenario, portPath, {
  inputs = '', wait = true, takeSignal, ms = 30000,
} = {}) {
  if (!fs.existsSync(STAND_IN)) throw new Error(`${STAND_IN} is missing: build linux-${process.arch}`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-lines-'));
  try {
    const real = fs.realpathSync(portPath);
    const files = linesFiles(dir, real);
    fs.writeFileSync(files.in, inputs);
    if (!wait) fs.writeFileSync(files.nowait, '');
    const child = spawn(process.execPath, [SCENARIOS, scenario, real], {
      env: {
        ...process.env,
        LD_PRELOAD: STAND_IN,
        TARNWICK_TEST_LINES_DIR: dir,
        ...(takeSignal ? { TARNWICK_TEST_TAKE_SIGNAL: String(takeSignal) } : {}),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), ms);
    const [status, signal] = await new Promise((resolve) => {
      child.on('close', (code, sig) => resolve([code, sig]));
    });
    clearTimeout(timer);
    const lines = stdout.trim().split('\n');
    let result;
    try {
      result = JSON.parse(lines[lines.length - 1]);
    } catch {
      result = undefined;
    }
    const log = fs.existsSync(files.log) ? fs.readFileSync(files.log, 'utf8').trim().split('\n') : [];
    return { status, signal, stderr, result, log };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { underStandIn, linesFiles };
