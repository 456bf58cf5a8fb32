'use strict';
// waitForPort: the first port whose list entry matches, whether it is there
// already or arrives later. A failed list does not end the wait; the last
// such failure is the cause of a time-out.
const { checkKeys, checkObject } = require('../checks');
const { checkLimits, withLimits } = require('../limits');
const { portMatcher } = require('./match');

const OPTION_KEYS = ['timeout', 'signal', 'interval'];

function createWaitForPort(watchPorts) {
  return async function waitForPort(match, options) {
    const test = portMatcher(match);
    const { timeout, signal, interval } = checkObject(options, 'The options');
    checkKeys(options ?? {}, OPTION_KEYS, 'option');
    checkLimits({ timeout, signal });
    signal?.throwIfAborted();
    const watcher = watchPorts({ interval });
    let lastError;
    const found = new Promise((resolve) => {
      watcher.on('ready', (ports) => {
        const port = ports.find(test);
        if (port) resolve(port);
      });
      const arrived = (port) => { if (test(port)) resolve(port); };
      watcher.on('add', arrived);
      watcher.on('change', arrived);
      watcher.on('error', (err) => { lastError = err; });
    });
    let port;
    try {
      port = await withLimits(found, { ms: timeout, signal, what: 'waitForPort', timeout });
    } catch (err) {
      // A time-out or abort is told on time: a list still running (one can
      // take long, or hang) ends unseen, and no other starts for this wait.
      watcher.close();
      if (err && err.code === 'ETIMEDOUT' && lastError && !('cause' in err)) err.cause = lastError;
      throw err;
    }
    await watcher.close();
    return port;
  };
}

module.exports = { createWaitForPort };
