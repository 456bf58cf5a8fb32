// Must not compile: each line below misuses the Port in a way the types catch.
import { openPort, Port } from 'tarnwick';

async function main(port: Port): Promise<void> {
  await openPort('COM3', { baudrate: 9600 });
  await openPort('COM3', { dataBits: 9 });
  await port.readBytes('4');
  await port.request('AT', { timeout: 100 });
  const rate: string = await port.getBaudRate();
  new Port();
  await port.request('AT', { until: () => true });
  await port.request('AT', { until: /OK/, discardInput: 1 });
  const line: string = await port.readLine();
  port.lines({ timeout: '5' });
  await port.update({ lock: false });
  await port.update({ parity: 'even', stopbits: 2 });
}
void main;
