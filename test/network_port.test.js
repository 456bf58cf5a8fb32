'use strict';
// The Port over each network binding, with an echoing peer: what it does on
// a local port it does here (request reads and their time-outs, lines, end,
// drain, close), since every binding keeps the addon's contract. And junk
// Telnet from an RFC 2217 server is skipped without touching the data.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const net = require('node:net');
const { fakeServer } = require('./fake_rfc2217');
const {
  IAC, SB, SE, WILL, WONT, DO, DONT, NOP,
} = require('../lib/bindings/rfc2217/telnet');
const { openPort, rejection, until } = require('./net_support');

// An echoing peer of each kind; answers the URL.
const PEERS = {
  async rfc2217(t) {
    const server = await fakeServer(t, { onData: (bytes, client) => client.sendData(bytes) });
    return server.url();
  },
  async socket(t) {
    const server = net.createServer((socket) => socket.on('error', () => {}).pipe(socket));
    await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
    const sockets = new Set();
    server.on('connection', (socket) => { sockets.add(socket); });
    t.after(() => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    }));
    return `socket://127.0.0.1:${server.address().port}`;
  },
};

for (const [kind, peer] of Object.entries(PEERS)) {
  describe(`the Port over ${kind}://`, () => {
    it('request, readUntil and lines read their replies, with IAC bytes in them', async (t) => {
      const port = await openPort(await peer(t));
      const reply = await port.request(Buffer.from([1, 255, 2, 10]), { until: '\n', timeout: 2000 });
      assert.deepEqual(reply, Buffer.from([1, 255, 2, 10]));
      port.write('one\r\ntwo\n');
      const lines = [];
      for await (const line of port.lines()) {
        lines.push(line);
        if (lines.length === 2) break;
      }
      assert.deepEqual(lines, ['one', 'two']);
      await port.close();
    });

    it('a read that times out takes nothing: the late reply is there for the next', async (t) => {
      const port = await openPort(await peer(t));
      const err = await rejection(port.readBytes(4, { timeout: 50 }));
      assert.equal(err.code, 'ETIMEDOUT');
      port.write('late');
      assert.equal((await port.readBytes(4, { timeout: 2000 })).toString(), 'late');
      await port.close();
    });

    it('drain() and end() wait for what was written; close() ends the pending read and every later call', async (t) => {
      const port = await openPort(await peer(t));
      port.write(Buffer.alloc(300000, 7));
      await port.drain();
      port.resume();
      await port.close();
      assert.equal(port.isOpen, false);
      assert.equal((await rejection(port.get())).code, 'ERR_PORT_CLOSED');
      await until('the stream to close', () => port.closed);

      const ending = await openPort(await peer(t));
      const finished = new Promise((resolve) => { ending.on('finish', resolve); });
      ending.end('bye');
      await finished;
      await ending.close();
    });
  });
}

it('junk Telnet from the server is skipped; unknown options are refused; the data stays whole', async (t) => {
  const server = await fakeServer(t);
  const port = await openPort(server.url());
  const client = server.client();
  const negotiationsBefore = client.requests.length;
  const junk = Buffer.concat([
    Buffer.from('a'),
    Buffer.from([IAC, NOP, IAC, 242]), // NOP, Data Mark
    Buffer.from([IAC, SB, 99, 1, 2, 3, IAC, SE]), // another option's subnegotiation
    Buffer.from([IAC, SB, 44, ...new Array(3000).fill(7), IAC, SE]), // over-long: dropped
    Buffer.from([IAC, WILL, 24, IAC, DO, 31]), // TERMINAL-TYPE, NAWS: refused
    Buffer.from([IAC, SB, 44, 107]), // cut off by the next command
    Buffer.from([IAC, NOP]),
    Buffer.from('b'),
    Buffer.from([IAC, SB, 44, 250, IAC, SE]), // an unknown COM-PORT-OPTION code
    Buffer.from([IAC, IAC, 'c'.charCodeAt(0)]),
  ]);
  client.socket.write(junk);
  assert.deepEqual(await port.readBytes(4, { timeout: 2000 }), Buffer.from([0x61, 0x62, 255, 0x63]));
  const refused = (command, option) => client.negotiations.some((n) => n.command === command && n.option === option);
  await until('the refusals', () => refused(DONT, 24) && refused(WONT, 31));
  assert.equal(client.requests.length, negotiationsBefore, 'no request was made up from the junk');
  // Still a working port.
  await port.update({ baudRate: 4800 });
  await port.close();
});
