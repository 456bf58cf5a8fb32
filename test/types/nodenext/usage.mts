// Compiles as an ES module under module nodenext: the named imports, the
// default import and the `tarnwick/promises` subpath.
import tarnwick, { open, close, list, promises, type SerialError } from 'tarnwick';
import serial, { open as openPromised, read, write } from 'tarnwick/promises';

open('COM3', { baudRate: 9600 }, (err: SerialError | null, fd) => {
  if (err) return console.error(err.code, err.errno);
  close(fd, () => {});
});
tarnwick.list((err, ports) => console.log(err ?? ports.length));
list(() => {});

const fd: number = await openPromised('COM3', { baudRate: 9600 });
await write(fd, Buffer.from('ping'));
const count: number = await read(fd, Buffer.alloc(8), 0, 8);
console.log(count, await promises.getBaudRate(fd));
await serial.close(fd);
