'use strict';
// What a stream emits, for the tests of Ports of every kind; no addon.

// The events a stream emits from now on, by name, in order.
function recordEvents(stream, names = ['error', 'end', 'close']) {
  const seen = [];
  for (const name of names) stream.on(name, (arg) => seen.push(name === 'error' ? [name, arg] : name));
  return seen;
}

// Resolves once the stream has emitted 'close'. `closed` turns true a tick
// before the event.
function closed(stream) {
  return new Promise((resolve) => {
    if (stream.closed) setImmediate(resolve);
    else stream.once('close', resolve);
  });
}

// Closes the Ports and waits for their 'close'.
async function closeAll(...ports) {
  await Promise.all(ports.map((p) => p.close()));
  await Promise.all(ports.map(closed));
}

module.exports = { recordEvents, closed, closeAll };
