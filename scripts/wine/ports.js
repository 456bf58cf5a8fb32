'use strict';
// Null-modem cables for the Wine lane: each pair of COM ports is two Linux
// ptys joined by one socat process, linked into <prefix>/ports where the
// prefix's port mapping points. A mapped port whose pty is missing still opens
// under Wine and then fails every comm call, so the links must exist before
// node.exe starts.
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

function pairNames(count, first) {
  const pairs = [];
  for (let i = 0; i < count; i++) {
    pairs.push([`COM${first + 2 * i}`, `COM${first + 2 * i + 1}`]);
  }
  return pairs;
}

function linked(link) {
  try {
    return fs.statSync(link).isCharacterDevice();
  } catch {
    return false;
  }
}

// Starts one socat per pair; resolves with a handle whose stop() ends them.
async function startPairs(prefix, pairs, logFile) {
  const dir = path.join(prefix, 'ports');
  fs.mkdirSync(dir, { recursive: true });
  const log = fs.openSync(logFile, 'w');
  const children = [];
  const links = [];
  for (const [a, b] of pairs) {
    const ends = [a, b].map((p) => path.join(dir, p.toLowerCase()));
    links.push(...ends);
    const child = spawn('socat', ends.map((l) => `pty,raw,echo=0,link=${l}`), {
      stdio: ['ignore', 'ignore', log],
    });
    // A socat that cannot start reports 'error' and never 'exit'.
    child.exited = new Promise((resolve) => {
      child.on('exit', resolve);
      child.on('error', resolve);
    }).then(() => {
      child.gone = true;
    });
    children.push(child);
  }
  fs.closeSync(log);

  const handle = {
    async stop() {
      for (const c of children) if (!c.gone) c.kill('SIGTERM');
      await Promise.all(children.map((c) => c.exited));
    },
  };
  const deadline = Date.now() + 5000;
  while (!links.every(linked)) {
    if (children.some((c) => c.gone) || Date.now() > deadline) {
      await handle.stop();
      throw new Error(`wine: socat did not make the pty pairs (see ${logFile})`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  return handle;
}

module.exports = { pairNames, startPairs };
