'use strict';
// The binding of virtual ports: the addon's eleven calls, with its
// arguments, callbacks and failure texts, over the pairs of this thread.
// fds count up from 1 and are never used again, so an fd of a closed port
// names nothing.
const { portSettings, lineSettings } = require('../../settings');
const registry = require('./registry');
const cable = require('./cable');
const {
  failure, openFailure, FILE_NOT_FOUND, ACCESS_DENIED, INVALID_HANDLE, OPERATION_ABORTED,
} = require('./failures');

const sessions = new Map(); // fd -> session
let lastFd = 0;

function later(fn, ...args) {
  setImmediate(fn, ...args);
}

function requireFunction(callback, place) {
  if (typeof callback !== 'function') throw new TypeError(`${place} argument must be a function`);
}

function bytesOf(view) {
  if (!ArrayBuffer.isView(view)) throw new TypeError('Second argument must be a buffer');
  return Buffer.from(view.buffer, view.byteOffset, view.byteLength);
}

// The session of an fd for call `what`, or null once its failure is on its
// way to the callback: an fd that is not open, or an end unplugged.
function sessionFor(fd, what, callback) {
  const session = sessions.get(fd);
  if (!session) {
    later(callback, failure(what, INVALID_HANDLE));
    return null;
  }
  if (session.gone !== null) {
    later(callback, failure(what, session.gone));
    return null;
  }
  return session;
}

const aborted = (what) => failure(`${what}Completion`, OPERATION_ABORTED);

function open(path, options, callback) {
  requireFunction(callback, 'Third');
  const settings = portSettings(options);
  const end = registry.endAt(path);
  if (!end || !end.plugged) {
    later(callback, openFailure(path, FILE_NOT_FOUND));
    return;
  }
  if (end.session) {
    later(callback, openFailure(path, ACCESS_DENIED));
    return;
  }
  lastFd += 1;
  sessions.set(lastFd, cable.open(end, settings));
  later(callback, null, lastFd);
}

function update(fd, options, callback) {
  requireFunction(callback, 'Third');
  const { baudRate } = options ?? {};
  if (!Number.isInteger(baudRate) || baudRate < 1) throw new TypeError('"baudRate" must be set on options object');
  const session = sessionFor(fd, 'update', callback);
  if (!session) return;
  session.settings.baudRate = baudRate;
  later(callback, null);
}

// Every line setting, checked as open checks it; hupcl and lock stay as
// opened, and a missing key takes its default.
function updateLineSettings(fd, options, callback) {
  requireFunction(callback, 'Third');
  const line = lineSettings(portSettings(options));
  const session = sessionFor(fd, 'update', callback);
  if (!session) return;
  cable.changeSettings(session, line);
  later(callback, null);
}

// As the addon: each line not named is set low.
function set(fd, options, callback) {
  requireFunction(callback, 'Third');
  const session = sessionFor(fd, 'set', callback);
  if (!session) return;
  const { rts = false, dtr = false, brk = false } = options ?? {};
  cable.setLines(session, { rts: !!rts, dtr: !!dtr, brk: !!brk });
  later(callback, null);
}

function get(fd, callback) {
  requireFunction(callback, 'Second');
  const session = sessionFor(fd, 'get', callback);
  if (session) later(callback, null, { ...session.lines(), lowLatency: false });
}

function getBaudRate(fd, callback) {
  requireFunction(callback, 'Second');
  const session = sessionFor(fd, 'getBaudRate', callback);
  if (session) later(callback, null, { baudRate: session.settings.baudRate });
}

function write(fd, buffer, callback) {
  requireFunction(callback, 'Third');
  // A copy: the caller may reuse its buffer once the call returns.
  const bytes = Buffer.from(bytesOf(buffer));
  const session = sessionFor(fd, 'write', callback);
  if (session) cable.write(session, bytes, callback);
  return null;
}

function read(fd, buffer, offset, length, callback) {
  requireFunction(callback, 'Fifth');
  const target = bytesOf(buffer);
  if (!Number.isInteger(offset) || offset < 0) throw new TypeError("'offset' cannot be negative");
  if (!Number.isInteger(length) || length < 0) throw new TypeError("'bytesToRead' cannot be negative");
  if (offset + length > target.length) {
    throw new RangeError("'bytesToRead' + 'offset' cannot be larger than the buffer's length");
  }
  const session = sessionFor(fd, 'read', callback);
  if (!session) return null;
  if (length === 0) later(callback, null, 0);
  else cable.read(session, target, offset, length, callback);
  return null;
}

function flush(fd, callback) {
  requireFunction(callback, 'Second');
  const session = sessionFor(fd, 'flush', callback);
  if (!session) return;
  cable.flush(session, aborted);
  later(callback, null);
}

function drain(fd, callback) {
  requireFunction(callback, 'Second');
  const session = sessionFor(fd, 'drain', callback);
  if (session) cable.drain(session, callback);
}

// Closes an open fd, an unplugged one too; what was pending on it ends with
// the abort first.
function close(fd, callback) {
  requireFunction(callback, 'Second');
  const session = sessions.get(fd);
  if (!session) {
    later(callback, failure('close', INVALID_HANDLE));
    return;
  }
  sessions.delete(fd);
  cable.end(session, aborted);
  later(callback, null);
}

// The ends plugged in now.
function list(callback) {
  requireFunction(callback, 'First');
  later(callback, null, virtualPorts());
}

function virtualPorts() {
  return registry.pluggedEnds().map((end) => end.info);
}

// The eleven enumerable, as the addon's; the live update beside them, as
// the addon has it.
const binding = Object.defineProperty({
  open, update, set, get, getBaudRate, write, read, flush, drain, close, list,
}, 'updateLineSettings', { value: updateLineSettings });

module.exports = { binding, virtualPorts };
