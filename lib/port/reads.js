'use strict';
// Reads of a request/response protocol on a Port: bytes taken from the
// stream's own buffer, as many as a rule asks for, and no more. What is
// left over, and everything taken when the read times out or is aborted,
// goes back to the front of the buffer for the next reader.
const { inspect } = require('node:util');
const { portClosedError, maxBytesError } = require('./errors');
const { checkLimits, withLimits, limitOf } = require('../limits');
const { checkKeys, checkObject } = require('../checks');

const EMPTY = Buffer.alloc(0);

// Every key that any of the reads takes (readBytes, readUntil, request,
// readLine, lines): one options object serves them all, and a key none
// takes is a mistake, refused, rather than a time-out silently not set.
const READ_KEYS = ['timeout', 'signal', 'until', 'bytes', 'maxBytes', 'discardInput', 'delimiter', 'encoding'];

// The options of a read, checked for keys that no read takes.
function readOptions(options) {
  const given = checkObject(options, 'Options');
  checkKeys(given, READ_KEYS, 'option');
  return given;
}

// Emitted by a port whose flush() threw away what had arrived: the bytes a
// pending read holds so far go too.
const FLUSHED = Symbol('flushed');

// A rule answers, for the bytes a read has taken so far, how many to take,
// or -1 for not yet. `from` is how many of them it has answered -1 for
// already, for a rule that need not search those again.

// The rule of readBytes(n): n bytes.
function bytesRule(count) {
  return (bytes) => (bytes.length >= count ? count : -1);
}

// Where readUntil and request's `until` end a read: `until` is a delimiter
// (text, bytes or one byte), a RegExp or a function of the bytes so far.
// Each becomes a rule, bounded by `maxBytes`, that answers the count of
// bytes to take or -1 for not yet.
function untilRule(until, { maxBytes = Infinity, what = 'readUntil' } = {}) {
  if (!(maxBytes === Infinity || (Number.isInteger(maxBytes) && maxBytes > 0))) {
    throw new TypeError(`maxBytes must be a positive integer; got ${maxBytes}`);
  }
  let find;
  let end = 'delimiter';
  if (until instanceof RegExp) {
    find = regExpEnd(until);
    end = 'match';
  } else if (typeof until === 'function') {
    find = functionEnd(until);
    end = 'end';
  } else {
    find = delimiterEnd(toDelimiter(until, 'utf8', ', or else a RegExp or a function'));
  }
  return (bytes, from) => {
    const count = find(bytes, from);
    if (count > maxBytes || (count < 0 && bytes.length >= maxBytes)) {
      throw maxBytesError(maxBytes, what, end);
    }
    return count;
  };
}

// Up to and including the first delimiter. One that began in the bytes
// searched before ends in the new ones.
function delimiterEnd(delimiter) {
  return (bytes, from = 0) => {
    const at = bytes.indexOf(delimiter, Math.max(0, from - delimiter.length + 1));
    return at < 0 ? -1 : at + delimiter.length;
  };
}

// Up to the end of the first match in the bytes read as latin1, one
// character for each byte, so that the match's place is its place in the
// bytes. g and y would carry a position from one search to the next: the
// copy has neither.
function regExpEnd(pattern) {
  const copy = new RegExp(pattern.source, pattern.flags.replace(/[gy]/g, ''));
  return (bytes) => {
    const match = copy.exec(bytes.toString('latin1'));
    return match ? match.index + match[0].length : -1;
  };
}

// The function answers the count to take, or -1 for not yet; any other
// answer is a fault of the function's, not a reply.
function functionEnd(fn) {
  return (bytes) => {
    const count = fn(bytes);
    if (count === -1 || (Number.isInteger(count) && count >= 0 && count <= bytes.length)) return count;
    throw new TypeError(`The until function must answer a count from 0 to ${bytes.length}, `
      + `or -1 for not yet; got ${inspect(count)}`);
  };
}

// `others` names what else the caller takes, for the error.
function toDelimiter(delimiter, encoding = 'utf8', others = '') {
  let bytes;
  if (typeof delimiter === 'string') bytes = Buffer.from(delimiter, encoding);
  else if (ArrayBuffer.isView(delimiter)) {
    bytes = Buffer.from(delimiter.buffer, delimiter.byteOffset, delimiter.byteLength);
  } else if (Number.isInteger(delimiter) && delimiter >= 0 && delimiter <= 255) {
    bytes = Buffer.of(delimiter);
  }
  if (!bytes || bytes.length === 0) {
    throw new TypeError('The delimiter must be a non-empty string or buffer, or a byte (0 to 255)'
      + `${others}; got ${inspect(delimiter)}`);
  }
  return Buffer.from(bytes);
}

// The reads read bytes, and a port with an encoding gives strings.
function checkBytes(port, what) {
  if (port.readableEncoding) throw new TypeError(`${what} reads bytes: do not call setEncoding() on the port`);
}

// The bytes a read has taken so far. A reply that arrives in many pieces
// is gathered in a buffer that doubles as it fills, rather than copied whole
// again for each piece.
class Taken {
  // The first piece itself, until a second comes: it is never written
  // into, since whatever comes next is more than it holds.
  #buffer = EMPTY;
  length = 0;

  add(chunk) {
    const length = this.length + chunk.length;
    if (this.length === 0) {
      this.#buffer = chunk;
    } else {
      if (length > this.#buffer.length) {
        const grown = Buffer.allocUnsafe(Math.max(length, 2 * this.length));
        this.#buffer.copy(grown, 0, 0, this.length);
        this.#buffer = grown;
      }
      chunk.copy(this.#buffer, this.length);
    }
    this.length = length;
  }

  get bytes() {
    return this.length === this.#buffer.length ? this.#buffer : this.#buffer.subarray(0, this.length);
  }

  clear() {
    this.#buffer = EMPTY;
    this.length = 0;
  }
}

// Takes bytes from `port` until `rule(bytes)` answers how many to keep
// (-1: not enough yet); a rule that throws rejects with what it threw. The
// port ending first rejects with its error, or ERR_PORT_CLOSED; with
// `partialAtEnd` it resolves with what was there, or null when nothing was.
// `limit` (a Limit, or null) ends it with its error: a time-out or abort.
function take(port, rule, { limit = null, what, partialAtEnd = false }) {
  try {
    checkBytes(port, what);
  } catch (err) {
    return Promise.reject(err);
  }
  if (limit && limit.reason) return Promise.reject(limit.reason);
  const taken = new Taken();
  // How many bytes the rule has answered -1 for; -1 before it was asked.
  let seen = -1;
  // The rule's count for what the port holds now; -1 when nothing came
  // since it last answered -1.
  const ask = () => {
    for (let chunk = port.read(); chunk !== null; chunk = port.read()) taken.add(chunk);
    if (taken.length === seen) return -1;
    const from = Math.max(seen, 0);
    seen = taken.length;
    return rule(taken.bytes, from);
  };
  // A port that failed rejects even a read that takes what is left: a loop
  // over lines() must not end as if the port had been closed.
  const atEnd = (settle) => {
    if (port.errored) settle(port.errored);
    else if (partialAtEnd) settle(null, taken.length ? taken.bytes : null);
    else settle(portClosedError());
  };
  // What the port holds already may do, and then no listener is needed. A
  // flowing port is left to the listeners, which pause it as before.
  if (port.readableFlowing !== true) {
    let count;
    try {
      count = ask();
    } catch (err) {
      putBack(port, taken.bytes);
      return Promise.reject(err);
    }
    if (count >= 0) {
      const { bytes } = taken;
      putBack(port, bytes.subarray(count));
      return Promise.resolve(bytes.subarray(0, count));
    }
    // A port that has ended already sends no more events.
    if (port.readableEnded || port.destroyed) {
      return new Promise((resolve, reject) => {
        atEnd((err, value) => (err ? reject(err) : resolve(value)));
      });
    }
  }
  return new Promise((resolve, reject) => {
    let settled = false;
    const finish = (err, value, rest) => {
      if (settled) return;
      settled = true;
      cleanup();
      putBack(port, rest);
      if (err) reject(err);
      else resolve(value);
    };
    const pump = () => {
      let count;
      try {
        count = ask();
      } catch (err) {
        finish(err, undefined, taken.bytes);
        return;
      }
      if (count >= 0) {
        const { bytes } = taken;
        finish(null, bytes.subarray(0, count), bytes.subarray(count));
      }
    };
    const onEnd = () => atEnd(finish);
    const onFlush = () => {
      taken.clear();
      seen = -1;
    };
    function cleanup() {
      port.off('readable', pump);
      port.off('end', onEnd);
      port.off('close', onEnd);
      port.off('error', finish);
      port.off(FLUSHED, onFlush);
    }
    // Time-out and abort put back what was taken so far, for the next reader.
    if (limit) limit.onReach((err) => finish(err, undefined, taken.bytes));
    port.on('readable', pump);
    port.on('end', onEnd);
    port.on('close', onEnd);
    port.on('error', finish);
    port.on(FLUSHED, onFlush);
    pump();
    if (port.readableEnded || port.destroyed) onEnd();
  });
}

// Throws away what has arrived and no reader has taken. A 'data' listener
// would be handed the bytes instead: with one, they stay.
function discardBuffered(port) {
  if (port.listenerCount('data') > 0) return;
  while (port.readableLength > 0 && port.read() !== null);
}

// The text of a line that `take` gave, without its delimiter (bytes) and,
// with `stripReturn`, without a '\r' before it.
function lineText(line, delimiter, encoding, stripReturn) {
  const whole = line.length >= delimiter.length && line.subarray(line.length - delimiter.length).equals(delimiter);
  const text = (whole ? line.subarray(0, line.length - delimiter.length) : line).toString(encoding);
  return stripReturn && text.endsWith('\r') ? text.slice(0, -1) : text;
}

// To the front of the port's buffer, while it still has one.
function putBack(port, rest) {
  if (!rest || rest.length === 0 || port.destroyed || port.readableEnded) return;
  port.unshift(rest);
}

module.exports = {
  readOptions, bytesRule, untilRule, toDelimiter, lineText, discardBuffered, checkBytes, checkLimits, withLimits, limitOf, take,
  FLUSHED,
};
