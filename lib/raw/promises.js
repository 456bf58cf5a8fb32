'use strict';
// Promise forms of the eleven functions. Each passes its arguments on in
// their places and settles with what the callback would get; an argument the
// function refuses rejects the promise with its TypeError, so that a
// `.catch()` or `try { await … }` sees every failure.
const { CALLBACK_AT } = require('./callbacks');

function promisify(functions) {
  const promises = {};
  for (const [name, arity] of Object.entries(CALLBACK_AT)) {
    const fn = functions[name];
    promises[name] = (...args) => new Promise((resolve, reject) => {
      const placed = args.slice(0, arity);
      placed.length = arity;
      fn(...placed, (err, value) => (err ? reject(err) : resolve(value)));
    });
  }
  return promises;
}

module.exports = { promisify };
