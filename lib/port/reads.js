'use strict';
// Reads of a request/response protocol on a Port: bytes taken from the
// stream's own buffer, as many as a rule asks for, and no more. What is
// left over, and everything taken when the read times out or is aborted,
// goes back to the front of the buffer for the next reader.
const { inspect } = require('node:util');
const { portClosedError, maxBytesError } = require('./errors');
const { checkLimits, withLimits } = require('../limits');

const EMPTY = Buffer.alloc(0);

// Emitted by a port whose flush() threw away what had arrived: the bytes a
// pending read holds so far go too.
const FLUSHED = Symbol('flushed');

// The rule of readBytes(n): n bytes.
function bytesRule(count) {
  return (bytes) => (bytes.length >= count ? count : -1);
}

// The rule of readUntil: up to and including the first delimiter.
function delimiterRule(delimiter, maxBytes) {
  return (bytes) => {
    const at = bytes.indexOf(delimiter);
    const end = at < 0 ? -1 : at + delimiter.length;
    if (end > maxBytes || (end < 0 && bytes.length >= maxBytes)) throw maxBytesError(maxBytes);
    return end;
  };
}

function toDelimiter(delimiter, encoding = 'utf8') {
  let bytes;
  if (typeof delimiter === 'string') bytes = Buffer.from(delimiter, encoding);
  else if (ArrayBuffer.isView(delimiter)) {
    bytes = Buffer.from(delimiter.buffer, delimiter.byteOffset, delimiter.byteLength);
  } else if (Number.isInteger(delimiter) && delimiter >= 0 && delimiter <= 255) {
    bytes = Buffer.of(delimiter);
  }
  if (!bytes || bytes.length === 0) {
    throw new TypeError('The delimiter must be a non-empty string or buffer, or a byte (0 to 255); '
      + `got ${inspect(delimiter)}`);
  }
  return Buffer.from(bytes);
}

// Takes bytes from `port` until `rule(bytes)` answers how many to keep
// (-1: not enough yet); a rule that throws rejects with what it threw. The
// port ending first rejects with its error, or ERR_PORT_CLOSED; with
// `partialAtEnd` it resolves with what was there, or null when nothing was.
function take(port, rule, { ms, signal, what, timeout, partialAtEnd = false }) {
  if (port.readableEncoding) {
    return Promise.reject(new TypeError(`${what} reads bytes: do not call setEncoding() on the port`));
  }
  let bytes = EMPTY;
  let settled = false;
  let stop;
  const taking = new Promise((resolve, reject) => {
    const finish = (err, value, rest) => {
      if (settled) return;
      settled = true;
      cleanup();
      putBack(port, rest);
      if (err) reject(err);
      else resolve(value);
    };
    const pump = () => {
      for (let chunk = port.read(); chunk !== null; chunk = port.read()) {
        bytes = bytes.length === 0 ? chunk : Buffer.concat([bytes, chunk]);
      }
      let count;
      try {
        count = rule(bytes);
      } catch (err) {
        finish(err, undefined, bytes);
        return;
      }
      if (count >= 0) finish(null, bytes.subarray(0, count), bytes.subarray(count));
    };
    // A port that failed rejects even a read that takes what is left: a
    // loop over lines() must not end as if the port had been closed.
    const onEnd = () => {
      if (port.errored) finish(port.errored);
      else if (partialAtEnd) finish(null, bytes.length ? bytes : null);
      else finish(portClosedError());
    };
    const onFlush = () => { bytes = EMPTY; };
    const onError = (err) => finish(err);
    function cleanup() {
      port.off('readable', pump);
      port.off('end', onEnd);
      port.off('close', onEnd);
      port.off('error', onError);
      port.off(FLUSHED, onFlush);
    }
    // Time-out and abort put back what was taken so far, for the next reader.
    stop = (err) => finish(err, undefined, bytes);
    port.on('readable', pump);
    port.once('end', onEnd);
    port.once('close', onEnd);
    port.once('error', onError);
    port.on(FLUSHED, onFlush);
    pump();
    // A port that has ended already sends no more events.
    if (port.readableEnded || port.destroyed) onEnd();
  });
  if (ms === undefined && !signal) return taking;
  return withLimits(taking, { ms, signal, what, timeout }).catch((err) => {
    stop(err);
    throw err;
  });
}

// To the front of the port's buffer, while it still has one.
function putBack(port, rest) {
  if (!rest || rest.length === 0 || port.destroyed || port.readableEnded) return;
  port.unshift(rest);
}

module.exports = {
  bytesRule, delimiterRule, toDelimiter, checkLimits, withLimits, take, FLUSHED,
};
