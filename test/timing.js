'use strict';
// Promise helpers on time that every test may use, with or without the addon.

function sleep(ms) {
  return new Promise((resolve) => { setTimeout(resolve, ms); });
}

// Resolves with what `promise` resolves, or with `timedOut` once `ms` have
// passed; the timer is cleared either way.
const timedOut = Symbol('timed out');
function within(ms, promise) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, ms, timedOut); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

module.exports = { sleep, within, timedOut };
