'use strict';
// monitor --wait: the port is opened once it is listed, and when its device
// goes away during the session, opened again once it is gone from the list
// and back. A port that cannot be opened for another reason (in use, say)
// still ends the command with its error.
const { monitor } = require('./monitor');

const GONE_AT_OPEN = new Set(['ERROR_FILE_NOT_FOUND', 'ERROR_PATH_NOT_FOUND']);

// Resolves once no list entry has `path` (in any case, as Windows names it).
async function portGone(watchPorts, path, signal) {
  const watcher = watchPorts();
  const absent = (ports) => !ports.some((p) => p.path.toUpperCase() === path.toUpperCase());
  try {
    await new Promise((resolve, reject) => {
      const check = () => { if (watcher.ports && absent(watcher.ports)) resolve(); };
      watcher.on('ready', check);
      watcher.on('remove', check);
      signal?.addEventListener('abort', () => reject(signal.reason), { once: true });
      if (signal?.aborted) reject(signal.reason);
    });
  } finally {
    await watcher.close();
  }
}

// tarnwick: {openPort, watchPorts, waitForPort}; the rest as for monitor.
async function monitorWhenThere(tarnwick, path, settings, io) {
  const { stderr, signal } = io;
  for (;;) {
    await tarnwick.waitForPort({ path }, { signal });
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
    await portGone(tarnwick.watchPorts, path, signal);
  }
}

module.exports = { monitorWhenThere, portGone };
