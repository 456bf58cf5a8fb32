'use strict';
// Promise forms of the eleven functions. Each passes its arguments on in
// their places, so a wrong argument still throws at once, as the callback
// form does, and the promise settles with what the callback would get.
const ARITY = {
  set: 2, get: 1, getBaudRate: 1, open: 2, update: 2, close: 1, flush: 1, drain: 1,
  write: 2, read: 4, list: 0,
};

function promisify(binding) {
  const promises = {};
  for (const [name, arity] of Object.entries(ARITY)) {
    const fn = binding[name];
    promises[name] = (...args) => {
      let settle;
      const promise = new Promise((resolve, reject) => {
        settle = (err, value) => (err ? reject(err) : resolve(value));
      });
      const placed = args.slice(0, arity);
      placed.length = arity;
      fn(...placed, settle);
      return promise;
    };
  }
  return promises;
}

module.exports = { promisify };
