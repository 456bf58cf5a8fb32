'use strict';
// Data writes of an RFC 2217 port, escaped (IAC doubled) a piece at a time
// as the socket takes them. Escaping a long write whole would hold the event
// loop while the socket, and the server behind it, ran dry; a few pieces
// handed on ahead keep it fed. Writes go out in call order and call back
// once the socket has taken their last piece; their bytes are copied at the
// call. drain() waits for every write so far, then the connection's drain.
const { escapeData } = require('./telnet');

// The most of a write escaped and handed on at once, and how many such
// pieces the connection holds at most.
const PIECE = 16 * 1024;
const AHEAD = 4;

class EscapedWrites {
  constructor(connection) {
    this.connection = connection;
    // Writes not yet wholly handed on, oldest first: { bytes, at, callback }.
    this.queue = [];
    this.handed = 0;
    // Writes handed on whole whose last piece the socket has not taken.
    this.unfinished = 0;
    this.drains = [];
  }

  write(bytes, callback) {
    // A copy, unless escaping makes one anyway: a short write is escaped at
    // once, so that the copy is the escaping's.
    const short = bytes.length <= PIECE && this.queue.length === 0;
    const escaped = short ? escapeData(bytes) : null;
    if (short) {
      this.unfinished += 1;
      this.hand(escaped === bytes ? Buffer.from(bytes) : escaped, callback);
      return;
    }
    this.queue.push({ bytes: Buffer.from(bytes), at: 0, callback });
    this.pump();
  }

  pump() {
    while (this.handed < AHEAD && this.queue.length > 0) {
      const write = this.queue[0];
      const piece = write.bytes.subarray(write.at, write.at + PIECE);
      write.at += piece.length;
      const last = write.at >= write.bytes.length;
      if (last) {
        this.queue.shift();
        this.unfinished += 1;
      }
      this.hand(escapeData(piece), last ? write.callback : null);
    }
  }

  // `callback` is the write's when this is its last piece, else null.
  hand(bytes, callback) {
    this.handed += 1;
    this.connection.write(bytes, (err) => {
      this.handed -= 1;
      if (err) {
        // A connection that fails a piece fails every write after it too.
        for (const write of this.queue.splice(0)) {
          this.unfinished += 1;
          this.finished(write.callback, err);
        }
      }
      if (callback) this.finished(callback, err);
      this.pump();
    });
  }

  finished(callback, err) {
    this.unfinished -= 1;
    callback(err);
    if (this.unfinished === 0 && this.queue.length === 0) {
      // As the connection's own drain does, one after a failed write fails with it.
      for (const drain of this.drains.splice(0)) {
        if (err) drain(err);
        else this.connection.drain(drain);
      }
    }
  }

  drain(callback) {
    if (this.unfinished === 0 && this.queue.length === 0) this.connection.drain(callback);
    else this.drains.push(callback);
  }
}

module.exports = { EscapedWrites, PIECE };
