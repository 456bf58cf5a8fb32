'use strict';
// The pairs of this thread. Module state is per thread in Node.js: a
// Worker's pairs are its own, and go with it.

const ends = new Map(); // path in lower case -> end
let pairs = 0;

// A pair's number, never used again in this thread.
function nextPairNumber() {
  pairs += 1;
  return pairs;
}

function add(end) {
  ends.set(end.path.toLowerCase(), end);
}

function remove(end) {
  ends.delete(end.path.toLowerCase());
}

// The end a path names, or undefined. Paths match in any case, as Windows
// port names do.
function endAt(path) {
  return typeof path === 'string' ? ends.get(path.toLowerCase()) : undefined;
}

// The ends plugged in now, in the order their pairs were made, as list()
// answers ports.
function pluggedEnds() {
  return [...ends.values()].filter((end) => end.plugged);
}

module.exports = {
  nextPairNumber, add, remove, endAt, pluggedEnds,
};
