'use strict';
// The receive buffer of a port: a ring of a fixed size, as a UART's driver
// has, which the cable fills a byte at a time and a read empties.

class ReceiveBuffer {
  #bytes;
  #start = 0;
  #length = 0;

  constructor(size) {
    this.#bytes = Buffer.alloc(size);
  }

  get size() { return this.#bytes.length; }

  get length() { return this.#length; }

  get full() { return this.#length === this.#bytes.length; }

  // Stores one byte; false, storing nothing, when the buffer is full.
  push(byte) {
    if (this.full) return false;
    this.#bytes[(this.#start + this.#length) % this.#bytes.length] = byte;
    this.#length += 1;
    return true;
  }

  // Moves up to `length` bytes into target at offset, oldest first; answers
  // how many it moved.
  take(target, offset, length) {
    const count = Math.min(length, this.#length);
    const size = this.#bytes.length;
    const first = Math.min(count, size - this.#start);
    this.#bytes.copy(target, offset, this.#start, this.#start + first);
    this.#bytes.copy(target, offset + first, 0, count - first);
    this.#start = (this.#start + count) % size;
    this.#length -= count;
    return count;
  }

  clear() {
    this.#start = 0;
    this.#length = 0;
  }
}

module.exports = { ReceiveBuffer };
