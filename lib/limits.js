'use strict';
// The time-out and abort signal that every wait of the package takes.
const { inspect } = require('node:util');
const { timeoutError } = require('./port/errors');

// Checks {timeout, signal} of any wait; the other keys are the caller's.
function checkLimits({ timeout, signal } = {}) {
  if (timeout !== undefined && !(typeof timeout === 'number' && timeout >= 0 && timeout < Infinity)) {
    throw new TypeError(`The timeout must be a number of milliseconds, 0 or more; got ${inspect(timeout)}`);
  }
  if (signal !== undefined && !(signal instanceof AbortSignal)) {
    throw new TypeError(`The signal must be an AbortSignal; got ${inspect(signal)}`);
  }
}

// setTimeout takes at most 2^31 - 1 ms and fires at once for more: a longer
// wait is made of several.
const MAX_TIMER_MS = 2 ** 31 - 1;

function after(ms, fn) {
  let timer;
  const arm = (left) => {
    timer = left > MAX_TIMER_MS
      ? setTimeout(() => arm(left - MAX_TIMER_MS), MAX_TIMER_MS)
      : setTimeout(fn, left);
  };
  arm(ms);
  return () => clearTimeout(timer);
}

// Settles with `promise`, or rejects when `ms` pass (ETIMEDOUT) or `signal`
// aborts (its reason), whichever comes first. `what` names the call.
function withLimits(promise, { ms, signal, what, timeout }) {
  if (ms === undefined && !signal) return promise;
  return new Promise((resolve, reject) => {
    const stopTimer = ms === undefined ? () => {}
      : after(ms, () => done(reject, timeoutError(what, timeout)));
    const onAbort = () => done(reject, signal.reason);
    function done(settle, value) {
      stopTimer();
      if (signal) signal.removeEventListener('abort', onAbort);
      settle(value);
    }
    if (signal) signal.addEventListener('abort', onAbort, { once: true });
    promise.then((value) => done(resolve, value), (err) => done(reject, err));
  });
}

module.exports = { checkLimits, withLimits };
