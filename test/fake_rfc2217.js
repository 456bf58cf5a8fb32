'use strict';
// A small RFC 2217 server for the client's error paths, on 127.0.0.1: by
// default it agrees to BINARY, SUPPRESS-GO-AHEAD and COM-PORT-OPTION and
// answers each COM-PORT-OPTION request with its value (the 0 queries with a
// value it holds). A test changes any answer, or silences it, with
// `answer(request, client)`: undefined keeps the default, null sends
// nothing, a Buffer is the payload sent instead. `negotiate: false` leaves
// every option request unanswered; `localOptions`/`remoteOptions` set what
// it agrees to.
const net = require('node:net');
const {
  OPTIONS, TelnetParser, Negotiation, escapeData, subnegotiationBytes,
} = require('../lib/bindings/rfc2217/telnet');
const cp = require('../lib/bindings/rfc2217/com_port');

const { BINARY, SGA, COM_PORT_OPTION } = OPTIONS;

class FakeClient {
  constructor(socket, server) {
    this.socket = socket;
    this.server = server;
    this.parser = new TelnetParser();
    this.negotiation = new Negotiation({
      local: server.localOptions || [BINARY, SGA],
      remote: server.remoteOptions || [BINARY, SGA, COM_PORT_OPTION],
    });
    this.data = [];
    this.dataLength = 0;
    this.requests = [];
    // The first thousand negotiations the client sent, and how many in all.
    this.negotiations = [];
    this.negotiationCount = 0;
    this.baudRate = 9600;
    socket.on('data', (chunk) => this.receive(chunk));
    socket.on('error', () => {});
  }

  receive(chunk) {
    for (const item of this.parser.push(chunk)) {
      if (Buffer.isBuffer(item)) {
        this.data.push(Buffer.from(item));
        this.dataLength += item.length;
        if (this.server.onData) this.server.onData(item, this);
      } else if (item.type === 'negotiation') {
        this.negotiationCount += 1;
        if (this.negotiations.length < 1000) this.negotiations.push(item);
        if (this.server.negotiate === false) continue;
        const { reply } = this.negotiation.receive(item.command, item.option);
        if (reply) this.socket.write(reply);
      } else if (item.type === 'subnegotiation' && item.option === COM_PORT_OPTION) {
        this.request(cp.decode(item.data), item.data);
      }
    }
  }

  request(request, payload) {
    this.requests.push(request);
    const custom = this.server.answer ? this.server.answer(request, this) : undefined;
    if (custom === null) return;
    if (custom !== undefined) {
      this.sendComPort(custom);
      return;
    }
    const code = request.code + cp.SERVER_OFFSET;
    if (request.command === cp.COMMANDS.SET_BAUDRATE) {
      if (request.value !== 0) this.baudRate = request.value;
      this.sendComPort(cp.encode(code, this.baudRate));
    } else if (request.command === cp.COMMANDS.SET_MODEMSTATE_MASK) {
      this.sendComPort(cp.encode(cp.SERVER_OFFSET + cp.COMMANDS.NOTIFY_MODEMSTATE, this.server.modemState ?? 0));
    } else {
      this.sendComPort(Buffer.concat([Buffer.from([code]), payload.subarray(1)]));
    }
  }

  sendComPort(payload) {
    this.socket.write(subnegotiationBytes(COM_PORT_OPTION, payload));
  }

  sendData(bytes) {
    return this.socket.write(escapeData(bytes));
  }

  bytes() {
    return Buffer.concat(this.data);
  }
}

// Listens on 127.0.0.1; closed, with every client, when the test ends.
async function fakeServer(t, options = {}) {
  const server = Object.assign(net.createServer(), options);
  server.clients = [];
  server.on('connection', (socket) => {
    const client = new FakeClient(socket, server);
    server.clients.push(client);
    if (server.onClient) server.onClient(client);
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  server.url = (query = '') => `rfc2217://127.0.0.1:${server.address().port}${query}`;
  server.client = () => server.clients[server.clients.length - 1];
  t.after(() => new Promise((resolve) => {
    for (const client of server.clients) client.socket.destroy();
    server.close(resolve);
  }));
  return server;
}

module.exports = { fakeServer };
