'use strict';
// The errors of the network bindings, each with a `code` to branch on, and
// a message that starts with the port's address.

function netError(message, code, extra = {}) {
  const err = new Error(message);
  err.code = code;
  return Object.assign(err, extra);
}

// What a call pending at close ends with: the addon's "Operation aborted",
// so that the Port treats both kinds of port alike.
function abortedError(label, what) {
  return netError(`${what} ${label}: Operation aborted`, 'ERROR_OPERATION_ABORTED', { errno: 995 });
}

// A call on an fd that is not open (never was, or closed).
function badFdError(fd) {
  return netError(`No open network port has fd ${fd}`, 'EBADF');
}

// A call the transport cannot carry (socket:// has no settings or lines).
function notSupportedError(label, what) {
  return netError(`${label} carries data only: ${what} is not supported`, 'ERR_NOT_SUPPORTED');
}

// The connection went away. A socket error keeps its own code (ECONNRESET,
// ETIMEDOUT, …); a peer that closed in order is ECONNRESET too, since the
// port is gone either way.
function lostError(label, cause) {
  if (cause) {
    return netError(`${label}: connection lost: ${cause.message}`, cause.code || 'ECONNRESET', { cause });
  }
  return netError(`${label}: the server closed the connection`, 'ECONNRESET');
}

module.exports = { netError, abortedError, badFdError, notSupportedError, lostError };
