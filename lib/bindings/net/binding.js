'use strict';
// A binding of the addon's shape over network ports: the eleven callback
// functions, each looking up its fd and calling its port, which has
// open/read/write/drain/close and the control calls as promises. Every
// callback comes later than the call, never inside it, as the addon's do.
const { FdTable } = require('./fd_table');
const { badFdError } = require('./errors');
const { DEFAULTS } = require('../../settings');

function checkCallback(callback, position) {
  if (typeof callback !== 'function') throw new TypeError(`${position} argument must be a function`);
}

// Calls back with what `promise` settles with, outside its chain, so that a
// callback that throws is an uncaught exception, not a lost rejection.
function settleTo(promise, callback) {
  promise.then(
    (value) => process.nextTick(callback, null, value),
    (err) => process.nextTick(callback, err),
  );
}

// `openPort(path, options)` resolves with the port of `path`.
function networkBinding(openPort) {
  const fds = new FdTable();

  // The port of an open fd; else undefined, and calls back with EBADF.
  // (No closure per call: read and write are on every byte's path.)
  function portOf(fd, callback, position) {
    checkCallback(callback, position);
    const port = fds.get(fd);
    if (!port) process.nextTick(callback, badFdError(fd));
    return port;
  }

  const control = (name) => (fd, ...args) => {
    const callback = args.pop();
    const port = portOf(fd, callback, args.length ? 'Third' : 'Second');
    if (!port) return;
    let promise;
    try {
      promise = port[name](...args);
    } catch (err) {
      promise = Promise.reject(err);
    }
    settleTo(promise, callback);
  };

  const binding = {
    open(path, options, callback) {
      checkCallback(callback, 'Third');
      let opening;
      try {
        opening = openPort(path, options || {});
      } catch (err) {
        opening = Promise.reject(err);
      }
      settleTo(opening.then((port) => fds.add(port)), callback);
    },
    read(fd, buffer, offset, length, callback) {
      const port = portOf(fd, callback, 'Fifth');
      if (port) port.connection.read(buffer, offset, length, callback);
    },
    write(fd, buffer, callback) {
      const port = portOf(fd, callback, 'Third');
      if (port) port.write(buffer, callback);
    },
    drain(fd, callback) {
      const port = portOf(fd, callback, 'Second');
      if (port) port.connection.drain(callback);
    },
    close(fd, callback) {
      const port = portOf(fd, callback, 'Second');
      if (port) {
        fds.remove(fd);
        port.close(callback);
      }
    },
    update: control('update'),
    set: control('set'),
    get: control('get'),
    getBaudRate: control('getBaudRate'),
    flush: control('flush'),
    // Network ports are not listed: nothing on the network says where they are.
    list(callback) {
      checkCallback(callback, 'First');
      process.nextTick(callback, null, []);
    },
  };
  // Beside the eleven, not among them, as the addon has it.
  return Object.defineProperty(binding, 'updateLineSettings', { value: control('updateLineSettings') });
}

// Refuses, with a TypeError naming it, each option in `fixed` whose value is
// not the default: the transport cannot apply it.
function refuseNonDefaults(options, fixed, scheme, why) {
  for (const key of fixed) {
    const value = options[key];
    if (value !== undefined && value !== DEFAULTS[key]) {
      throw new TypeError(`Option "${key}" cannot be applied over ${scheme}:// (${why}); `
        + `got ${JSON.stringify(value)}, and only the default ${JSON.stringify(DEFAULTS[key])} is taken`);
    }
  }
}

module.exports = { networkBinding, refuseNonDefaults };
