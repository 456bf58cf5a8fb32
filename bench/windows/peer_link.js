'use strict';
// The Windows side's line to the Linux peer, over a loopback TCP connection
// that bench/run.js relays to bench_peer's stdin and stdout: one command a
// line, one or two answer lines back (see bench/peer/peer.c).
const net = require('node:net');

class PeerLink {
  static async connect(port) {
    const socket = net.connect(port, '127.0.0.1');
    await new Promise((resolve, reject) => {
      socket.once('connect', resolve);
      socket.once('error', reject);
    });
    socket.setNoDelay(true);
    return new PeerLink(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.lines = [];
    this.waiting = [];
    let text = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      text += chunk;
      let end;
      while ((end = text.indexOf('\n')) >= 0) {
        const line = text.slice(0, end);
        text = text.slice(end + 1);
        const waiter = this.waiting.shift();
        if (waiter) waiter(line);
        else this.lines.push(line);
      }
    });
  }

  // The next answer line.
  next() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  async expect(word) {
    const line = await this.next();
    const [first, ...numbers] = line.split(' ');
    if (first !== word) throw new Error(`peer answered "${line}", not ${word}`);
    return numbers.map(Number);
  }

  // Sends `command N`, waits for "ready"; the returned promise's `done`
  // resolves with the numbers of the closing line.
  async start(command, count, closing) {
    this.socket.write(`${command} ${count}\n`);
    await this.expect('ready');
    return { done: () => this.expect(closing) };
  }

  // Discards what waits on the port and any answer a failed measurement left
  // unread; the peer ends what it was doing (at worst after its idle time)
  // before it takes the flush.
  async flush() {
    this.socket.write('flush\n');
    while ((await this.next()) !== 'flushed');
  }

  close() {
    this.socket.end();
  }
}

module.exports = { PeerLink };
