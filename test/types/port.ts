// Compiles under --strict: the Port used as its users would.
import { openPort, Port } from 'tarnwick';
import * as readline from 'node:readline';
import { pipeline } from 'node:stream/promises';

async function main(): Promise<void> {
  const port: Port = await openPort('COM3', { baudRate: 115200, parity: 'e', stopBits: 1.5, lock: false });
  const fd: number | null = port.fd;
  console.log(port.path, port.isOpen, port.baudRate, fd);
  await port.set({ dtr: true, rts: false });
  const { cts, dsr, dcd } = await port.get();
  console.log(cts, dsr, dcd);
  await port.update({ baudRate: 9600 });
  await port.update({ dataBits: 7, parity: 'even', stopBits: 2, rtscts: false, xon: true, xoff: true });
  const rate: number = await port.getBaudRate();
  console.log(rate);
  const reply: Buffer = await port.request('AT\r', { until: '\r\n', timeout: 500 });
  const fixed: Buffer = await port.request(Buffer.of(1, 2), { bytes: 4, signal: AbortSignal.timeout(100) });
  const header: Buffer = await port.readBytes(4, { timeout: 100 });
  const record: Buffer = await port.readUntil(0x0a, { maxBytes: 256 });
  const at: Buffer = await port.request('ATI\r', { until: /\r\n(?:OK|ERROR)\r\n/, discardInput: true, maxBytes: 512 });
  const frame: Buffer = await port.readUntil((bytes: Buffer) => (bytes.length > bytes[0] ? bytes[0] + 1 : -1));
  const line: string | null = await port.readLine({ delimiter: ';', timeout: 1000, signal: AbortSignal.timeout(2000) });
  console.log(reply, fixed, header, record, at, frame, line);
  for await (const fix of port.lines({ timeout: 2000, signal: new AbortController().signal })) console.log(fix);
  for await (const line of port.lines({ delimiter: '\r\n', encoding: 'latin1' })) console.log(line.length);
  for await (const line of readline.createInterface({ input: port })) console.log(line);
  await pipeline(port, process.stdout);
  await port.flush();
  await port.drain();
  await port.close();
}
void main;

// A failure while open: the listener gets the code and errno of the error.
async function listening(): Promise<void> {
  const port = await openPort('COM3');
  port.on('data', (bytes: Buffer) => console.log(bytes.length));
  port.on('error', (err) => {
    const code: string | undefined = err.code;
    const errno: number | undefined = err.errno;
    console.log(code, errno, err.message);
  });
  port.once('error', (err) => void err.code).prependListener('close', () => {});
  port.addListener('error', (err) => void err.errno);
}
void listening;
