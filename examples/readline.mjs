// node examples/readline.mjs [COM10]
import { createInterface } from 'node:readline';
import { openPort } from 'tarnwick';

const port = await openPort(process.argv[2] ?? 'COM10', { baudRate: 115200 });
port.write('hello\n');
for await (const line of createInterface({ input: port, crlfDelay: Infinity })) {
  console.log(`line: ${line}`);
  if (line === 'bye') break;
}
await port.close();
