'use strict';
// socket:// against a plain TCP server: data both ways untouched (255 is
// just a byte here), the options it cannot apply refused by name, the
// control calls refused, flush, a lost connection, and a Telnet server
// told of.
const assert = require('node:assert/strict');
const { it } = require('node:test');
const net = require('node:net');
const { TELNET_WARNING } = require('../lib/bindings/socket/telnet_sniff');
const {
  openPort, pattern, collect, rejection, delay, until,
} = require('./net_support');

async function tcpServer(t, host = '127.0.0.1') {
  const server = net.createServer();
  server.sockets = [];
  server.on('connection', (socket) => {
    socket.received = [];
    socket.on('data', (chunk) => socket.received.push(chunk));
    socket.on('error', () => {});
    server.sockets.push(socket);
  });
  await new Promise((resolve) => { server.listen(0, host, resolve); });
  server.url = `socket://${host.includes(':') ? `[${host}]` : host}:${server.address().port}`;
  t.after(() => new Promise((resolve) => {
    for (const socket of server.sockets) socket.destroy();
    server.close(resolve);
  }));
  return server;
}

it('carries bytes both ways exactly as they are', async (t) => {
  const server = await tcpServer(t);
  const port = await openPort(server.url);
  const out = pattern(100000, 7);
  const back = pattern(100000, 8);
  const arriving = collect(port, back.length);
  port.write(out);
  await port.drain();
  server.sockets[0].write(back);
  assert.deepEqual(await arriving, back);
  await until('the server to get every byte', () => Buffer.concat(server.sockets[0].received).length >= out.length);
  assert.deepEqual(Buffer.concat(server.sockets[0].received), out);
  await port.close();
});

it('refuses each option it cannot apply, by name, and takes the defaults given outright', async (t) => {
  const server = await tcpServer(t);
  const refused = [
    { baudRate: 115200 }, { dataBits: 7 }, { parity: 'even' }, { stopBits: 2 }, { rtscts: true },
    { rtsMode: 'enable' }, { xon: true }, { xoff: true }, { xany: true }, { hupcl: false },
  ];
  for (const options of refused) {
    const [key] = Object.keys(options);
    const err = await rejection(openPort(server.url, options));
    assert.ok(err instanceof TypeError, key);
    assert.match(err.message, new RegExp(`^Option "${key}" cannot be applied over socket://`));
  }
  assert.equal(server.sockets.length, 0, 'nothing connected');
  const port = await openPort(server.url, { baudRate: 9600, parity: 'none', lock: false });
  await port.close();
});

it('set(), get(), update() and getBaudRate() reject with ERR_NOT_SUPPORTED; flush() drops what arrived', async (t) => {
  const server = await tcpServer(t);
  const port = await openPort(server.url);
  for (const promise of [port.set({ dtr: true }), port.get(), port.update({ baudRate: 19200 }), port.getBaudRate()]) {
    const err = await rejection(promise);
    assert.equal(err.code, 'ERR_NOT_SUPPORTED');
    assert.match(err.message, /^socket:\/\/127\.0\.0\.1:\d+ carries data only: /);
  }
  assert.equal(port.isOpen, true, 'a refused call leaves the port open');
  port.pause();
  server.sockets[0].write('stale');
  await delay(100);
  await port.flush();
  server.sockets[0].write('fresh');
  assert.equal((await port.readBytes(5, { timeout: 2000 })).toString(), 'fresh');
  await port.close();
});

it('a server that goes away: the bytes that came, then ECONNRESET and close', async (t) => {
  const server = await tcpServer(t);
  const port = await openPort(server.url);
  const errors = [];
  port.on('error', (err) => errors.push(err.code));
  const closed = new Promise((resolve) => { port.on('close', resolve); });
  server.sockets[0].end('last words');
  const got = await collect(port, 10);
  await closed;
  assert.equal(got.toString(), 'last words');
  assert.deepEqual(errors, ['ECONNRESET']);
});

it('a server that begins with Telnet negotiation: one warning naming rfc2217://, the bytes untouched', async (t) => {
  const warnings = [];
  const onWarning = (warning) => { if (warning.code === TELNET_WARNING) warnings.push(warning.message); };
  process.on('warning', onWarning);
  t.after(() => process.off('warning', onWarning));
  const table = [
    // host, what the server sends first (in pieces), whether it is told
    ['::1', [[0xff, 0xfb, 0x03, 0xff, 0xfd, 0x03], 'hi'], true],
    ['127.0.0.1', [[0xff], [0xfd, 0x2c]], true],
    ['127.0.0.1', [[0xff, 0x00], 'x'], false],
    ['127.0.0.1', ['hello', [0xff, 0xfb, 0x01]], false],
  ];
  for (const [host, pieces, told] of table) {
    const server = await tcpServer(t, host);
    const sent = Buffer.concat(pieces.map((piece) => Buffer.from(piece)));
    server.on('connection', async (socket) => {
      for (const piece of pieces) {
        socket.write(Buffer.from(piece));
        await delay(30);
      }
    });
    const before = warnings.length;
    for (let round = 0; round < 2; round += 1) {
      const port = await openPort(server.url);
      assert.deepEqual(await collect(port, sent.length), sent, server.url);
      await port.close();
      await delay(0);
      // Told once for the address, however often it is opened.
      assert.equal(warnings.length - before, told ? 1 : 0, `${JSON.stringify(pieces)}, round ${round}`);
    }
    if (told) {
      const rfc2217 = server.url.replace('socket://', 'rfc2217://');
      assert.ok(warnings.at(-1).includes(`open ${rfc2217} instead`), warnings.at(-1));
    }
  }
});
