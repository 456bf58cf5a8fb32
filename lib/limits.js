'use strict';
// The time-out and abort signal that every wait of the package takes.
const { inspect } = require('node:util');
const { codedError } = require('./errors');

function timeoutError(what, ms) {
  return codedError(`${what} timed out after ${ms} ms`, 'ETIMEDOUT');
}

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

// One time-out and one signal over a call made of several waits: the timer
// is armed, and the abort listened for, once for the whole call. The wait
// under way is told of the first to come (ETIMEDOUT or the signal's reason),
// and every later one fails with it at once. end() disarms both.
class Limit {
  #stop = null;
  #stopTimer;
  #signal;
  #onAbort;

  constructor({ ms, signal, what, timeout }) {
    this.reason = null;
    this.#stopTimer = ms === undefined ? null : after(ms, () => this.#fire(timeoutError(what, timeout)));
    if (signal) {
      this.#signal = signal;
      this.#onAbort = () => this.#fire(signal.reason);
      signal.addEventListener('abort', this.#onAbort, { once: true });
    }
  }

  #fire(err) {
    if (this.reason) return;
    this.reason = err;
    this.end();
    const stop = this.#stop;
    this.#stop = null;
    if (stop) stop(err);
  }

  // `stop(err)` is called once should the limit be reached before onReach
  // is called again; null gives it up.
  onReach(stop) {
    this.#stop = stop;
  }

  // Settles with `promise`, or rejects with the limit's error if that comes
  // first.
  race(promise) {
    if (this.reason) return Promise.reject(this.reason);
    return new Promise((resolve, reject) => {
      this.onReach(reject);
      const settle = (fn, value) => {
        if (this.#stop === reject) this.#stop = null;
        fn(value);
      };
      promise.then((value) => settle(resolve, value), (err) => settle(reject, err));
    });
  }

  end() {
    if (this.#stopTimer) this.#stopTimer();
    this.#stopTimer = null;
    if (this.#signal) this.#signal.removeEventListener('abort', this.#onAbort);
    this.#signal = null;
  }
}

// The Limit of {ms, signal}, or null for a wait without either.
function limitOf(limits) {
  return limits.ms === undefined && !limits.signal ? null : new Limit(limits);
}

// Settles with `promise`, or rejects when `ms` pass (ETIMEDOUT) or `signal`
// aborts (its reason), whichever comes first. `what` names the call.
function withLimits(promise, limits) {
  const limit = limitOf(limits);
  if (!limit) return promise;
  const raced = limit.race(promise);
  raced.then(() => limit.end(), () => limit.end());
  return raced;
}

module.exports = {
  checkLimits, withLimits, Limit, limitOf, timeoutError,
};
