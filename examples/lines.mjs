// node examples/lines.mjs [COM10]
import { openPort } from 'tarnwick';

const port = await openPort(process.argv[2] ?? 'COM10'); // 9600 baud, 8N1
port.write('hello\n');
for await (const line of port.lines()) {
  console.log(`line: ${line}`);
  if (line === 'bye') break;
}
await port.close();
