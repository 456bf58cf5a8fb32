'use strict';
// The errors a Port makes itself, each with a `code` to branch on.

function withCodeOf(message, code) {
  const err = new Error(message);
  err.code = code;
  return err;
}

// Every call on a Port after close() began: the old fd is never used again.
function portClosedError() {
  return withCodeOf('Port is closed', 'ERR_PORT_CLOSED');
}

function timeoutError(what, ms) {
  return withCodeOf(`${what} timed out after ${ms} ms`, 'ETIMEDOUT');
}

function maxBytesError(maxBytes) {
  return withCodeOf(`readUntil found no delimiter in ${maxBytes} bytes`, 'ERR_MAX_BYTES');
}

module.exports = { portClosedError, timeoutError, maxBytesError };
