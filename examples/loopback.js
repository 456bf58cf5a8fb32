'use strict';
// Talks across a null-modem cable between two COM ports: lists the ports,
// opens both ends at 115200 8N1, changes the rate and reads it back, sends a
// message one way and the reply the other way, and closes both ports.
//
//   node examples/loopback.js [COMa COMb]
const { promises: serial } = require('..');

async function readMessage(fd, length) {
  const buffer = Buffer.alloc(length);
  let received = 0;
  while (received < length) {
    received += await serial.read(fd, buffer, received, length - received);
  }
  return buffer.toString();
}

async function main() {
  const [a, b] = process.argv.length > 3
    ? process.argv.slice(2, 4)
    : (process.env.TARNWICK_PAIRS || 'COM10:COM11').split(',')[0].split(':');

  const ports = await serial.list();
  console.log(ports.length ? 'ports:' : 'ports: none listed');
  for (const p of ports) {
    const usb = p.vendorId && `USB ${p.vendorId}:${p.productId}, serial ${p.serialNumber ?? 'unknown'}`;
    const about = [p.friendlyName, usb].filter(Boolean).join(', ');
    console.log(`  ${p.path}${about && `  ${about}`}`);
  }

  const settings = { baudRate: 115200, dataBits: 8, parity: 'none', stopBits: 1 };
  const fdA = await serial.open(a, settings);
  const fdB = await serial.open(b, settings);
  console.log(`opened ${a} and ${b} at 115200 8N1`);

  await serial.update(fdA, { baudRate: 57600 });
  await serial.update(fdB, { baudRate: 57600 });
  const { baudRate } = await serial.getBaudRate(fdA);
  console.log(`${a} now runs at ${baudRate} baud`);

  for (const [from, to, fromName, toName, text] of [
    [fdA, fdB, a, b, 'hello over the cable'],
    [fdB, fdA, b, a, 'and hello back'],
  ]) {
    const arriving = readMessage(to, Buffer.byteLength(text));
    await serial.write(from, Buffer.from(text));
    console.log(`${fromName} -> ${toName}: "${await arriving}"`);
  }

  await serial.close(fdA);
  await serial.close(fdB);
  console.log('closed both ports');
}

main().catch((err) => {
  console.error(`loopback failed: ${err.message}`);
  process.exitCode = 1;
});
