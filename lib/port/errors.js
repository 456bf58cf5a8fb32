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

module.exports = {
  portClosedError, writeAfterEndError, maxBytesError,
};
