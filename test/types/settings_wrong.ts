// Must compile: each directive below marks a setting out of its closed set,
// and a directive whose line compiles is itself an error. Beside each, the
// right spelling compiles.
import * as tarnwick from 'tarnwick';
import { openPort, Port } from 'tarnwick';

async function main(port: Port): Promise<void> {
  await openPort('COM3', { parity: 'even', rtsMode: 'toggle', stopBits: 1.5, dataBits: 7 });
  await openPort('COM3', { parity: 'E', rtsMode: 'Hand' });
  // @ts-expect-error
  await openPort('COM3', { parity: 'evn' });
  // @ts-expect-error
  await openPort('COM3', { parity: 'evens' });
  // @ts-expect-error
  await openPort('COM3', { rtsMode: 'auto' });
  // @ts-expect-error
  await openPort('COM3', { stopBits: 3 });
  // @ts-expect-error
  await openPort('COM3', { dataBits: 4 });
  // @ts-expect-error
  await openPort('COM3', { parity: '' });

  tarnwick.open('COM3', { parity: 'odd', rtsMode: 'enable', stopBits: 2, dataBits: 5 }, () => {});
  // @ts-expect-error
  tarnwick.open('COM3', { parity: 'oddx' }, () => {});
  // @ts-expect-error
  tarnwick.open('COM3', { rtsMode: 'off' }, () => {});
  // @ts-expect-error
  tarnwick.open('COM3', { stopBits: '2' }, () => {});
  // @ts-expect-error
  tarnwick.open('COM3', { dataBits: 9 }, () => {});
  // @ts-expect-error
  await tarnwick.promises.open('COM3', { parity: 'spaces' });

  await port.update({ parity: 'odd', stopBits: 2 });
  // @ts-expect-error
  await port.update({ parity: 'ood' });
  // @ts-expect-error
  await port.update({ rtsMode: 'hand-shake' });

  await port.readLine({ encoding: 'latin1' });
  // @ts-expect-error
  await port.readLine({ encoding: 'latin-1' });
  // @ts-expect-error
  port.lines({ encoding: 'utf-16' });
}
void main;
