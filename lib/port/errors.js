'use strict';
// The errors a Port makes itself, each with a `code` to branch on.
const { codedError: withCodeOf } = require('../errors');

// Every call on a Port after close() began: the old fd is never used again.
function portClosedError() {
  return withCodeOf('Port is closed', 'ERR_PORT_CLOSED');
}

// A call that writes, after end(): the stream's own code, but for the
// call alone, since the stream would otherwise be destroyed by it.
function writeAfterEndError(what) {
  return withCodeOf(`${what} cannot write after end()`, 'ERR_STREAM_WRITE_AFTER_END');
}

// `end` names what was looked for: a delimiter, a match, the end of a reply.
function maxBytesError(maxBytes, what = 'readUntil', end = 'delimiter') {
  return withCodeOf(`${what} found no ${end} in ${maxBytes} bytes`, 'ERR_MAX_BYTES');
}

// update() of a setting that the kind of port under `path` cannot change
// while it is open: it is never closed and opened again behind the caller.
function notChangeableError(path, setting) {
  const err = withCodeOf(`${path} cannot change "${setting}" while it is open: this kind of port `
    + 'takes a new baud rate after open and keeps its other line settings as opened', 'ERR_NOT_SUPPORTED');
  err.setting = setting;
  return err;
}

// update() of what only open sets: what DTR does at close, the lock, the
// stream's buffer.
function fixedAtOpenError(setting) {
  return new TypeError(`Option "${setting}" is fixed at open; close the port and open it again to change it`);
}

module.exports = {
  portClosedError, writeAfterEndError, maxBytesError, notChangeableError, fixedAtOpenError,
};
