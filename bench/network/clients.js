'use strict';
// The clients that bench/network measures, each giving send(bytes),
// onData(fn), offData(fn) and close(), and the one-byte echo they are timed by.
const net = require('node:net');
const { openPort } = require('../../test/net_support');

// The pause of every client between connecting and measuring.
const SETTLE_MS = 300;

const settle = () => new Promise((resolve) => { setTimeout(resolve, SETTLE_MS); });

// A node:net socket, the transport's floor. On a Telnet accepter it does no
// Telnet: what the server negotiates first is dropped.
async function rawSocket(url) {
  const { hostname, port } = new URL(url);
  const socket = net.connect({ host: hostname, port: Number(port) });
  await new Promise((resolve, reject) => { socket.once('connect', resolve).once('error', reject); });
  socket.setNoDelay(true);
  const drop = () => {};
  socket.on('data', drop);
  await settle();
  socket.off('data', drop);
  return {
    send: (bytes) => socket.write(bytes),
    onData: (fn) => socket.on('data', fn),
    offData: (fn) => socket.off('data', fn),
    close: () => new Promise((resolve) => { socket.once('close', resolve); socket.end(); }),
  };
}

async function tarnwickPort(url) {
  const port = await openPort(url);
  await settle();
  return {
    port,
    send: (bytes) => port.write(bytes),
    onData: (fn) => port.on('data', fn),
    offData: (fn) => port.off('data', fn),
    close: () => port.close(),
  };
}

// `trips` one-byte round trips, in ms each: by request() on a Port when
// `byRequest`, else by a write and the next 'data'.
async function echo(client, trips, byRequest) {
  const times = [];
  let waiting = null;
  const onData = (chunk) => { if (waiting) waiting(chunk); };
  if (!byRequest) client.onData(onData);
  for (let i = 0; i < trips; i += 1) {
    const byte = Buffer.of(0x41 + (i % 26));
    const start = process.hrtime.bigint();
    let got;
    if (byRequest) {
      got = await client.port.request(byte, { bytes: 1 });
    } else {
      got = await new Promise((resolve) => {
        waiting = resolve;
        client.send(byte);
      });
    }
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (!got.equals(byte)) throw new Error(`echo ${i}: sent ${byte.toString('hex')}, got ${got.toString('hex')}`);
  }
  if (!byRequest) client.offData(onData);
  return times;
}

module.exports = { rawSocket, tarnwickPort, echo };
