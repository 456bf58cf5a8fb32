'use strict';
// Pairs of joined ptys for the Linux binding's tests: socat holds both
// masters and copies between them, so each slave path is a serial port with
// a far end. cut() ends socat, and with it both masters: the slaves hang up,
// as a pulled USB adapter does.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { once } = require('node:events');

async function ptyPair() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-pty-'));
  const a = path.join(dir, 'a');
  const b = path.join(dir, 'b');
  const socat = spawn('socat', [`pty,raw,echo=0,link=${a}`, `pty,raw,echo=0,link=${b}`],
    { stdio: 'ignore' });
  // The links appear once socat has both ptys.
  while (!(fs.existsSync(a) && fs.existsSync(b))) {
    if (socat.exitCode !== null) throw new Error(`socat ended with ${socat.exitCode}`);
    await new Promise((resolve) => { setTimeout(resolve, 10); });
  }
  const ended = once(socat, 'exit');
  const cut = async () => {
    if (socat.exitCode === null && socat.signalCode === null) socat.kill();
    await ended;
  };
  const remove = async () => {
    await cut();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return { a, b, cut, remove, real: (p) => fs.realpathSync(p) };
}

module.exports = { ptyPair };
