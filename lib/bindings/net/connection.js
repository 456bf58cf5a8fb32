'use strict';
// One TCP connection to a device server, with the addon's read, write and
// drain contracts on top, shared by the network bindings.
//
// - read: calls back once at least one byte is there, with up to `length`;
//   once the connection is lost, with its Error, but only after every byte
//   that had arrived has been read.
// - write: calls back once the socket has taken the bytes; a protocol above
//   may hold data back (suspend/resume) while its control bytes still go.
// - back-pressure: the socket stops reading while too much has arrived and
//   nobody reads, or while the peer does not take our answers to it.
//
// A protocol sets `onReceive(chunk)` to decode what arrives, and calls
// `deliver(data)` with the data in it; `onLost(err)` hears of a lost one.
const net = require('node:net');
const { abortedError, lostError, netError } = require('./errors');

// Arrived and unread, past which the socket stops reading.
const MAX_QUEUED = 256 * 1024;
// Our answers to the peer that it has not taken, past which we stop reading
// what asks for more of them.
const MAX_UNSENT_CONTROL = 64 * 1024;
// A silent peer is found dead by TCP keep-alive (ETIMEDOUT) after about this
// plus the system's probes.
const KEEPALIVE_MS = 10000;
// How long close waits for our last bytes to leave before it resets.
const CLOSE_WAIT_MS = 1000;

const EMPTY = Buffer.alloc(0);

function asBuffer(view, offset = 0, length = view.byteLength - offset) {
  // A whole Buffer is its own view: none is made on every read and write.
  if (offset === 0 && Buffer.isBuffer(view) && length === view.length) return view;
  return Buffer.from(view.buffer, view.byteOffset + offset, length);
}

class Connection {
  constructor(address) {
    this.address = address;
    this.label = address.label;
    this.socket = null;
    this.onReceive = (chunk) => this.deliver(chunk);
    this.onLost = () => {};
    this.queue = [];
    this.queued = 0;
    this.reads = [];
    this.writes = new Set();
    this.held = [];
    this.suspended = false;
    this.drains = [];
    this.unsentControl = 0;
    this.pauses = new Set();
    this.lost = null;
    this.closing = false;
  }

  // Resolves once connected; rejects with the socket's error or ETIMEDOUT.
  connect() {
    const { host, port, timeout } = this.address;
    return new Promise((resolve, reject) => {
      const socket = net.connect({ host, port });
      this.socket = socket;
      const timer = setTimeout(() => {
        socket.destroy();
        reject(netError(`Opening ${this.label}: no connection within ${timeout} ms`, 'ETIMEDOUT'));
      }, timeout);
      const onError = (err) => {
        clearTimeout(timer);
        reject(netError(`Opening ${this.label}: ${err.message}`, err.code || 'ECONNREFUSED', { cause: err }));
      };
      socket.once('error', onError);
      socket.once('connect', () => {
        clearTimeout(timer);
        socket.off('error', onError);
        socket.setNoDelay(true);
        socket.setKeepAlive(true, KEEPALIVE_MS);
        socket.on('data', (chunk) => this.onReceive(chunk));
        socket.on('error', (err) => { this.socketError = this.socketError || err; });
        socket.on('close', () => this.closed());
        resolve();
      });
    });
  }

  // ---- what arrives ----

  deliver(data) {
    if (data.length === 0) return;
    this.queue.push(data);
    this.queued += data.length;
    this.serveReads();
    if (this.queued >= MAX_QUEUED) this.pause('unread');
  }

  read(buffer, offset, length, callback) {
    this.reads.push({ buffer, offset, length, callback });
    // Whatever is there answers at once, but never inside the call.
    if (this.queued > 0 || this.lost || length === 0) process.nextTick(() => this.serveReads());
  }

  serveReads() {
    while (this.reads.length > 0) {
      const read = this.reads[0];
      if (read.length > 0 && this.queued === 0) {
        if (!this.lost) return;
        this.reads.shift();
        read.callback(this.lost);
        continue;
      }
      this.reads.shift();
      read.callback(null, this.take(asBuffer(read.buffer, read.offset, read.length)));
    }
  }

  take(into) {
    let count = 0;
    while (count < into.length && this.queue.length > 0) {
      const chunk = this.queue[0];
      const n = Math.min(chunk.length, into.length - count);
      chunk.copy(into, count, 0, n);
      count += n;
      if (n === chunk.length) this.queue.shift();
      else this.queue[0] = chunk.subarray(n);
    }
    this.queued -= count;
    if (this.queued < MAX_QUEUED) this.unpause('unread');
    return count;
  }

  // Drops what has arrived and nobody has read.
  discardReceived() {
    this.queue = [];
    this.queued = 0;
    this.unpause('unread');
  }

  pause(reason) {
    this.pauses.add(reason);
    this.socket.pause();
  }

  unpause(reason) {
    if (!this.pauses.delete(reason) || this.pauses.size > 0) return;
    if (!this.lost && !this.closing) this.socket.resume();
  }

  // ---- what we send ----

  // Data, which suspend() holds back. The bytes are copied at the call.
  write(bytes, callback) {
    if (this.lost) {
      process.nextTick(callback, this.lost);
      return;
    }
    const entry = { bytes, callback, done: false };
    this.writes.add(entry);
    if (this.suspended) this.held.push(entry);
    else this.send(entry);
  }

  send(entry) {
    this.socket.write(entry.bytes, (err) => this.finish(entry, err ? this.lost || lostError(this.label, err) : null));
  }

  finish(entry, err) {
    if (entry.done) return;
    entry.done = true;
    this.writes.delete(entry);
    entry.callback(err);
    // A drain waiting on a write that failed fails with it: the connection
    // has gone, and the drain's own end would only say it was cut short.
    if (this.writes.size === 0 && this.drains.length > 0) for (const done of this.drains.splice(0)) done(err);
  }

  // Control bytes of the protocol: never held back. Answers the peer does
  // not take pause our reading of its requests.
  control(bytes) {
    if (this.lost || this.closing) return;
    this.unsentControl += bytes.length;
    if (this.unsentControl > MAX_UNSENT_CONTROL) this.pause('control');
    this.socket.write(bytes, () => {
      this.unsentControl -= bytes.length;
      if (this.unsentControl <= MAX_UNSENT_CONTROL) this.unpause('control');
    });
  }

  suspend() {
    this.suspended = true;
  }

  resume() {
    this.suspended = false;
    for (const entry of this.held.splice(0)) this.send(entry);
  }

  // Calls back once every write so far is taken by the socket, and the
  // socket has handed everything to the system.
  drain(callback) {
    if (this.lost) {
      process.nextTick(callback, this.lost);
      return;
    }
    const flushed = () => {
      if (this.lost) {
        callback(this.lost);
        return;
      }
      // Writes leave in order: an empty one calls back once all before it,
      // the protocol's own bytes too, have left the socket.
      this.socket.write(EMPTY, (err) => {
        if (!err) callback(null);
        else if (this.closing) callback(abortedError(this.label, 'Draining'));
        else callback(this.lost || lostError(this.label, this.socketError || err));
      });
    };
    if (this.writes.size === 0) process.nextTick(flushed);
    else this.drains.push((err) => (err ? callback(err) : flushed()));
  }

  // ---- the end ----

  // Ends every pending call with "Operation aborted" and closes the socket.
  close(callback) {
    this.closing = true;
    const aborted = (what) => abortedError(this.label, what);
    this.failAll(() => aborted('Reading from'), () => aborted('Writing to'), () => aborted('Draining'));
    const socket = this.socket;
    if (socket.destroyed) {
      process.nextTick(callback, null);
      return;
    }
    const timer = setTimeout(() => socket.destroy(), CLOSE_WAIT_MS);
    socket.once('close', () => {
      clearTimeout(timer);
      callback(null);
    });
    // Once our last bytes and our end are out, nothing more is owed.
    socket.end(() => socket.destroy());
  }

  closed() {
    if (this.closing) return;
    this.lost = lostError(this.label, this.socketError);
    this.failAll(null, () => this.lost, () => this.lost);
    this.serveReads();
    this.onLost(this.lost);
  }

  // Ends pending reads (unless `readError` is null: they get what is left,
  // then the loss), writes and drains.
  failAll(readError, writeError, drainError) {
    if (readError) for (const read of this.reads.splice(0)) read.callback(readError());
    // The drains first: the last write to end would answer them as done.
    for (const done of this.drains.splice(0)) done(drainError());
    this.held = [];
    for (const entry of [...this.writes]) this.finish(entry, writeError());
  }
}

module.exports = { Connection, asBuffer, MAX_QUEUED };
