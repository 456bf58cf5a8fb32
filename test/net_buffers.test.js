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
const {
  until, openPort, delay, pattern,
} = require('./net_support');
const cp = require('../lib/bindings/rfc2217/com_port');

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
    reset: () => server.peer.resetAndDestroy(),
  };
}

async function telnetServer(t) {
  const server = await fakeServer(t);
  return {
    url: server.url(),
    send: (bytes) => server.client().sendData(bytes),
    received: () => server.client().bytes(),
    hold: (on) => (on ? server.client().socket.pause() : server.client().socket.resume()),
    reset: () => server.client().socket.resetAndDestroy(),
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
    const backlog = pattern(8 * 1024 * 1024);
    let taken = false;
    const backlogged = call(binding.write, fd, backlog).then(() => { taken = true; });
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
    let drained = false;
    const draining = call(binding.drain, fd).then(() => {
      drained = true;
      assert.equal(taken, true, 'drained before the write before it was taken');
    });
    // A write calls back once the socket has taken all of it, and a drain
    // after it, not before.
    await delay(100);
    assert.deepEqual({ taken, drained }, { taken: false, drained: false });
    server.hold(false);
    await Promise.all([backlogged, ...writes, draining]);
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

// A long write that a server holds back, ended by close or by the server
// going: its callback comes once, and a drain after it fails with the
// reason: "Operation aborted" for a close, the loss (ECONNRESET, or the
// ECANCELED the system gives the write it was sending) for the server.
for (const [scheme, binding, makeServer] of KINDS) {
  for (const [how, end, reason] of [
    ['close', (fd) => call(binding.close, fd), /: Operation aborted$/],
    ['the server going', (fd, server) => server.reset(), /: connection lost: /],
  ]) {
    it(`${scheme}: a held long write ended by ${how} calls back once; its drain fails with the reason`, async (t) => {
      const server = await makeServer(t);
      const fd = await call(binding.open, server.url, DEFAULT_OPEN);
      server.hold(true);
      const results = [];
      // Far more than the system buffers hold.
      binding.write(fd, Buffer.alloc(32 * 1024 * 1024, 0x41), (err) => results.push(err));
      const drained = new Promise((resolve) => { binding.drain(fd, resolve); });
      await delay(100);
      await end(fd, server);
      assert.match((await drained).message, reason);
      await delay(50);
      // Once. Over socket:// the system may have taken the whole write
      // already; over rfc2217:// most of it waits in the binding, unescaped.
      assert.equal(results.length, 1, String(results));
      if (scheme === 'rfc2217://') assert.match(results[0].message, reason);
      if (how !== 'close') await call(binding.close, fd);
    });
  }
}

// A 'data' chunk an application keeps holds only its own bytes: none may be
// a view of a shared 8 KiB slab. Small pieces, each its own read, with a
// modem-state notification between them as device servers send.
it('rfc2217://: each \'data\' chunk kept holds only its own bytes', async (t) => {
  const server = await fakeServer(t);
  const port = await openPort(server.url());
  const client = server.client();
  const notify = cp.encode(cp.SERVER_OFFSET + cp.COMMANDS.NOTIFY_MODEMSTATE, 0x10);
  const kept = [];
  for (let i = 0; i < 200; i += 1) {
    const chunk = new Promise((resolve) => { port.once('data', resolve); });
    client.sendData(Buffer.alloc(10, i));
    client.sendComPort(notify);
    kept.push(await chunk);
  }
  const bytes = kept.reduce((sum, chunk) => sum + chunk.length, 0);
  const held = kept.reduce((sum, chunk) => sum + chunk.buffer.byteLength, 0);
  // Sharing a slab, 200 small chunks would hold 200 × 8 KiB between them.
  assert.ok(held <= 2 * bytes, `${kept.length} chunks of ${bytes} bytes in all hold ${held} bytes`);
  await port.close();
});
