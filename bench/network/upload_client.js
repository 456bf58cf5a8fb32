'use strict';
// One uploading client of bench/network/upload.js, in a process of its own:
// node upload_client.js port|raw|raw-telnet URL FILE CHUNK. Connects, prints
// "ready", and on "go" from stdin writes FILE's bytes in CHUNK writes; stays
// connected until stdin ends. raw-telnet is a raw socket on a Telnet
// accepter: it sends the bytes with IAC doubled, escaped beforehand.
const fs = require('node:fs');
const net = require('node:net');
const { openPort } = require('../../test/net_support');
const { escapeData } = require('../../lib/bindings/rfc2217/telnet');

const [kind, url, file, chunk] = process.argv.slice(2);

async function connect() {
  if (kind === 'port') {
    const port = await openPort(url);
    return { write: (b) => port.write(b), close: () => port.close() };
  }
  const { hostname, port } = new URL(url);
  const socket = net.connect({ host: hostname, port: Number(port) });
  await new Promise((resolve, reject) => { socket.once('connect', resolve).once('error', reject); });
  socket.setNoDelay(true);
  // A raw socket does no Telnet: what a Telnet accepter sends it is dropped.
  socket.on('data', () => {});
  return { write: (b) => socket.write(b), close: () => new Promise((resolve) => { socket.end(resolve); }) };
}

async function main() {
  const client = await connect();
  const read = fs.readFileSync(file);
  const data = kind === 'raw-telnet' ? escapeData(read) : read;
  const size = Number(chunk);
  process.stdin.once('data', () => {
    for (let at = 0; at < data.length; at += size) client.write(data.subarray(at, at + size));
  });
  process.stdin.once('end', () => client.close());
  process.stdout.write('ready\n');
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
