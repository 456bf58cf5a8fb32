'use strict';
// The eleven callback functions as the package exports them: each Error the
// addon reports reaches the caller's callback with `errno` and `code` added.
// Arguments pass on untouched, so the addon's own checks still throw at once.
const { withCode } = require('../errors');

// Where each function takes its callback.
const CALLBACK_AT = {
  set: 2, get: 1, getBaudRate: 1, open: 2, update: 2, close: 1, flush: 1, drain: 1,
  write: 2, read: 4, list: 0,
};

function withErrorCodes(binding) {
  const wrapped = {};
  for (const [name, at] of Object.entries(CALLBACK_AT)) {
    const fn = binding[name];
    wrapped[name] = (...args) => {
      const callback = args[at];
      // Anything but a function goes on as it is, for the addon to refuse.
      if (typeof callback === 'function') {
        args[at] = (...results) => {
          if (results[0]) withCode(results[0]);
          return callback(...results);
        };
      }
      return fn(...args);
    };
  }
  return wrapped;
}

module.exports = { withErrorCodes, CALLBACK_AT };
