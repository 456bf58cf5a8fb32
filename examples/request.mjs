// node examples/request.mjs [COM10]
import { openPort } from 'tarnwick';

const port = await openPort(process.argv[2] ?? 'COM10');

// Writes the command, then reads up to and including the first "\r\n".
const reply = await port.request('AT\r\n', { until: '\r\n', timeout: 1000 });
console.log(`reply: ${JSON.stringify(reply.toString())}`);

try {
  await port.request('ATI\r\n', { until: '\r\n', timeout: 300 });
} catch (err) {
  if (err.code !== 'ETIMEDOUT') throw err;
  console.log(`${err.code}: ${err.message}`); // ETIMEDOUT: request timed out after 300 ms
}

// A reply that comes after its time-out is kept for the next read.
const late = await port.readUntil('\r\n', { timeout: 5000 });
console.log(`late reply: ${JSON.stringify(late.toString())}`);
await port.close();
