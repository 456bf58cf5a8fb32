'use strict';
// monitor --wait: the port is opened once it is listed, and when its device
// goes away during the session, opened again once it is gone from the list
// and back, or once it has stayed listed for SETTLE_MS. An open that finds
// the port gone waits the same way again; a port that cannot be opened for
// another reason (in use, say) ends the command with its error.
const { withLimits } = require('../limits');
const { monitor } = require('./monitor');

const GONE_AT_OPEN = new Set(['ERROR_FILE_NOT_FOUND', 'ERROR_PATH_NOT_FOUND']);

// How long a device whose port failed may stay listed before the port is
// tried again. A pulled device leaves the list within a round or two, and
// waiting for that keeps a dying device from being opened over and over; but
// a board that resets and is back within one round is never seen missing.
// Ten seconds is well past a slow removal, and short for someone waiting at
// a board that reset.
const SETTLE_MS = 10000;

// Resolves once no list entry has `path` (in any case, as Windows names it),
// or once `settleMs` have passed with it still listed.
async function portGone(watchPorts, path, signal, settleMs = SETTLE_MS) {
  signal?.throwIfAborted();
  const watcher = watchPorts();
  const absent = (ports) => !ports.some((p) => p.path.toUpperCase() === path.toUpperCase());
  let timer;
  const gone = new Promise((resolve) => {
    const check = () => { if (watcher.ports && absent(watcher.ports)) resolve(); };
    watcher.on('ready', check);
    watcher.on('remove', check);
    timer = setTimeout(resolve, settleMs);
  });
  try {
    await withLimits(gone, { signal });
  } finally {
    clearTimeout(timer);
    await watcher.close();
  }
}

// tarnwick: {openPort, watchPorts, waitForPort}; settings and io as for
// monitor; settleMs in place of SETTLE_MS.
async function monitorWhenThere(tarnwick, path, settings, io, { settleMs = SETTLE_MS } = {}) {
  const { stderr, signal } = io;
  // Ctrl-C while waiting ends the command as it ends a session: quietly.
  const unlessQuit = (waiting) => waiting.then(() => !signal?.aborted, (err) => {
    if (signal?.aborted) return false;
    throw err;
  });
  for (;;) {
    if (!(await unlessQuit(tarnwick.waitForPort({ path }, { signal })))) return;
    let opened = false;
    const openPort = async (...args) => {
      const port = await tarnwick.openPort(...args);
      opened = true;
      return port;
    };
    try {
      await monitor(openPort, path, settings, io);
      return;
    } catch (err) {
      if (signal?.aborted) return;
      if (!opened && !GONE_AT_OPEN.has(err.code)) throw err;
      stderr.write(`tarnwick: ${path} went away (${err.message}); waiting for it to come back\n`);
    }
    if (!(await unlessQuit(portGone(tarnwick.watchPorts, path, signal, settleMs)))) return;
  }
}

module.exports = { monitorWhenThere, portGone, SETTLE_MS };
