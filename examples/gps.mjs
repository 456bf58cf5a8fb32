// node examples/gps.mjs [COM10]
import { openPort } from 'tarnwick';

const port = await openPort(process.argv[2] ?? 'COM10', { baudRate: 4800 });
console.log(`listening on ${port.path}`);

// The first sentence within 5 s, or the receiver is not there.
const first = await port.readLine({ timeout: 5000 });
console.log(`first: ${first}`);
// Then one sentence after another; 2 s without one ends the loop.
try {
  for await (const sentence of port.lines({ timeout: 2000 })) {
    if (sentence.startsWith('$GPGGA')) console.log(`fix: ${sentence}`);
  }
} catch (err) {
  if (err.code !== 'ETIMEDOUT') throw err;
  console.log(`silent: ${err.message}`); // silent: lines timed out after 2000 ms
}
await port.close();
