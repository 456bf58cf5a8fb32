'use strict';
// Echo servers on 127.0.0.1 in a process of their own, a quieter floor than
// ser2net: an RFC 2217 one (the test suite's small server, sending back the
// data it decodes) and a raw TCP one. Prints {"rfc2217": port, "raw": port}.
// node bench/network/echo_server.js
const net = require('node:net');
const { fakeServer } = require('../../test/fake_rfc2217');

async function main() {
  const telnet = await fakeServer({ after() {} }, { onData: (bytes, client) => client.sendData(bytes) });
  const raw = net.createServer((socket) => {
    socket.setNoDelay(true);
    socket.on('error', () => {});
    socket.pipe(socket);
  });
  await new Promise((resolve) => { raw.listen(0, '127.0.0.1', resolve); });
  telnet.on('connection', (socket) => socket.setNoDelay(true));
  process.stdout.write(`${JSON.stringify({ rfc2217: telnet.address().port, raw: raw.address().port })}\n`);
}

main();
process.on('SIGTERM', () => process.exit(0));
