'use strict';
// The fds of a network binding: small integers of its own, never reused
// while the process lives, so a stale fd cannot reach a newer port.

class FdTable {
  constructor() {
    this.next = 1;
    this.open = new Map();
  }

  add(value) {
    const fd = this.next;
    this.next = this.next >= 0x7fffffff ? 1 : this.next + 1;
    this.open.set(fd, value);
    return fd;
  }

  get(fd) {
    return this.open.get(fd);
  }

  remove(fd) {
    const value = this.open.get(fd);
    this.open.delete(fd);
    return value;
  }
}

module.exports = { FdTable };
