'use strict';
// The network bindings own buffers as the addon does: a write's bytes are
// taken at the call, so the caller may reuse its buffer at once; a read
// fills only the bytes of its view, from its offset, whatever the view is
// (a whole Buffer, a slice of a larger one, a plain Uint8Array or a DataView
// at an offset of its ArrayBuffer).
const assert = require('node:assert/strict');
const { it } = require('node:test');
const net = require('node:net');
const rfc2217 = require('../lib/bindings/rfc2217');
const socket = require('../lib/bindings/socket');
const { portSettings, rawOpenOptions } = require('../lib/settings');
const { fakeServer } = require('./fake_rfc2217');
const { until } = require('./net_support');

const DEFAULT_OPEN = rawOpenOptions(portSettings({}));

function call(fn, ...args) {
  return new Promise((resolve, reject) => {
    fn(...args, (err, value) => (err ? reject(err) : resolve(value)));
  });
}

// A raw TCP server that keeps what it gets and sends what it is told.
async function tcpServer(t) {
  const server = net.createServer();
  server.received = [];
  server.on('connection', (peer) => {
    server.peer = peer;
    peer.on('data', (chunk) => server.received.push(chunk));
    peer.on('error', () => {});
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  t.after(() => new Promise((resolve) => {
    if (server.peer) server.peer.destroy();
    server.close(resolve);
  }));
  return {
    url: `socket://127.0.0.1:${server.address().port}`,
    send: (bytes) => server.peer.write(bytes),
    received: () => Buffer.concat(server.received),
    hold: (on) => (on ? server.peer.pause() : server.peer.resume()),
  };
}

async function telnetServer(t) {
  const server = await fakeServer(t);
  return {
    url: server.url(),
    send: (bytes) => server.client().sendData(bytes),
    received: () => server.client().bytes(),
    hold: (on) => (on ? server.client().socket.pause() : server.client().socket.resume()),
  };
}

const KINDS = [['rfc2217://', rfc2217, telnetServer], ['socket://', socket, tcpServer]];

// Views of 6 bytes over a larger ArrayBuffer, each at a byte offset of it
// but one, with the ArrayBuffer around them to check.
const VIEWS = [
  ['a whole Buffer', () => { const b = Buffer.alloc(6); return { view: b, around: b }; }],
  ['a slice of a Buffer', () => { const b = Buffer.alloc(16); return { view: b.subarray(5, 11), around: b }; }],
  ['a Uint8Array at an offset', () => {
    const ab = new ArrayBuffer(16);
    return { view: new Uint8Array(ab, 3, 6), around: Buffer.from(ab) };
  }],
  ['a DataView at an offset', () => {
    const ab = new ArrayBuffer(16);
    return { view: new DataView(ab, 7, 6), around: Buffer.from(ab) };
  }],
];

const bytesOf = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);

for (const [scheme, binding, makeServer] of KINDS) {
  it(`${scheme}: a write's bytes are taken at the call, and a read fills only its view`, async (t) => {
    const server = await makeServer(t);
    const fd = await call(binding.open, server.url, DEFAULT_OPEN);
    // A server that does not read, behind more than the system buffers: the
    // writes that follow wait in the binding, not in the system.
    server.hold(true);
    const backlog = Buffer.alloc(8 * 1024 * 1024, 0x41);
    const backlogged = call(binding.write, fd, backlog);
    // 0xff in every other one: over RFC 2217 it is sent doubled (a copy made
    // by the escaping), and undoubled back.
    const sent = [backlog];
    const writes = [];
    for (const [i, [, make]] of VIEWS.entries()) {
      const { view } = make();
      const bytes = bytesOf(view);
      Buffer.from([0x30 + i, i % 2 ? 0xff : 0x20, 0x31, 0x32, 0x33, 0x34]).copy(bytes);
      sent.push(Buffer.from(bytes));
      writes.push(call(binding.write, fd, view));
      bytes.fill(0xee);
    }
    server.hold(false);
    await Promise.all([backlogged, ...writes]);
    const all = Buffer.concat(sent);
    await until('the server to get every byte', () => server.received().length >= all.length);
    assert.deepEqual(server.received(), all);

    for (const [name, make] of VIEWS) {
      const { view, around } = make();
      around.fill(0x55);
      const before = Buffer.from(around);
      const reply = Buffer.from([0xff, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66]);
      const reading = call(binding.read, fd, view, 1, 5);
      server.send(reply);
      let count = await reading;
      while (count < 5) count += await call(binding.read, fd, view, 1 + count, 5 - count);
      const expected = Buffer.from(before);
      reply.copy(expected, view.byteOffset - around.byteOffset + 1, 0, 5);
      assert.deepEqual(around, expected, name);
      // The rest of the reply, read into a buffer of its own.
      const rest = Buffer.alloc(2);
      let restCount = 0;
      while (restCount < 2) restCount += await call(binding.read, fd, rest, restCount, 2 - restCount);
      assert.deepEqual(rest, reply.subarray(5), name);
    }
    await call(binding.close, fd);
  });
}
