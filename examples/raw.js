// node examples/raw.js [COM10]
const serial = require('tarnwick/promises');

async function main() {
  // The raw open hands every setting to the driver as it is: give them all.
  const fd = await serial.open(process.argv[2] ?? 'COM10', {
    baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, hupcl: true, lock: true,
  });
  try {
    await serial.write(fd, Buffer.from('ping'));
    const buffer = Buffer.alloc(64);
    let received = 0;
    while (received < 4) received += await serial.read(fd, buffer, received, 4 - received);
    console.log(buffer.subarray(0, received).toString());
  } finally {
    await serial.close(fd);
  }
}

main().catch((err) => {
  console.error(`${err.code}: ${err.message}`); // e.g. ERROR_FILE_NOT_FOUND: Opening COM10: File not found
  process.exitCode = 1;
});
