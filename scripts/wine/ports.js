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

// Starts one socat per pair; resolves with a handle whose stop() ends them,
// whose ptyOf(port) names the pty behind a port, and whose hangUp(port) pulls
// the cable of a port's pair: its socat ends, which closes the Linux side of
// both ptys, and a new one takes its place behind the same links, so that
// later opens of the two ports find a working pair again.
async function startPairs(prefix, pairs, logFile) {
  const dir = path.join(prefix, 'ports');
  fs.mkdirSync(dir, { recursive: true });
  const log = fs.openSync(logFile, 'w');
  const cables = new Map();

  const plug = (names) => {
    const ends = names.map((p) => path.join(dir, p.toLowerCase()));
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
    const cable = { names, ends, child };
    for (const name of names) cables.set(name, cable);
    return cable;
  };

  const waitLinked = async (list) => {
    const deadline = Date.now() + 5000;
    while (!list.every((c) => c.ends.every(linked))) {
      if (list.some((c) => c.child.gone) || Date.now() > deadline) {
        throw new Error(`wine: socat did not make the pty pairs (see ${logFile})`);
      }
      await new Promise((r) => setTimeout(r, 20));
    }
  };

  const all = () => [...new Set(cables.values())];
  const handle = {
    async stop() {
      for (const c of all()) if (!c.child.gone) c.child.kill('SIGTERM');
      await Promise.all(all().map((c) => c.child.exited));
      fs.closeSync(log);
    },
    ptyOf(port) {
      const cable = cables.get(port);
      if (!cable) throw new Error(`wine: ${port} is no port of a pair`);
      return fs.realpathSync(cable.ends[cable.names.indexOf(port)]);
    },
    socatPids() {
      return all().filter((c) => !c.child.gone).map((c) => c.child.pid);
    },
    async hangUp(port) {
      const old = cables.get(port);
      if (!old) throw new Error(`wine: ${port} is no port of a pair`);
      old.child.kill('SIGTERM');
      await old.child.exited;
      const cable = plug(old.names);
      await waitLinked([cable]);
    },
  };

  for (const names of pairs) plug(names);
  try {
    await waitLinked(all());
  } catch (e) {
    await handle.stop();
    throw e;
  }
  return handle;
}

module.exports = { pairNames, startPairs };
