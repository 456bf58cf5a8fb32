// node examples/at.mjs [COM10]
import { setTimeout as sleep } from 'node:timers/promises';
import { openPort } from 'tarnwick';

const port = await openPort(process.argv[2] ?? 'COM10', { baudRate: 115200 });

// A modem echoes the command, then answers lines that end in OK or ERROR.
const ending = /\r\n(?:OK|ERROR)\r\n/;
for (const command of ['ATI', 'AT+CSQ', 'AT+NOPE']) {
  try {
    // What came in before the command, such as an answer too late for the
    // command before, is thrown away before the command is written.
    const reply = await port.request(`${command}\r`, { until: ending, timeout: 500, discardInput: true });
    console.log(`${command}: ${JSON.stringify(reply.toString('latin1'))}`);
  } catch (err) {
    if (err.code !== 'ETIMEDOUT') throw err;
    console.log(`${command}: no answer`);
    await sleep(1000); // time for a late answer to come in, and be thrown away
  }
}
await port.close();
