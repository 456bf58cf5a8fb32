// Compiles under --strict: every function used as its users would.
import * as tarnwick from '../../lib';

tarnwick.open('COM3', { baudRate: 115200, dataBits: 8, parity: 'none', stopBits: 1 }, (err, fd) => {
  if (err || fd === undefined) return console.error(err?.message);
  const buffer = Buffer.alloc(64);
  const nothing: null = tarnwick.write(fd, Buffer.from('hello'), (e: Error | null) => void e);
  void nothing;
  tarnwick.write(fd, new Uint16Array([1, 2, 3]), () => {});
  tarnwick.read(fd, buffer, 0, buffer.length, (e, bytesRead) => {
    if (!e && bytesRead !== undefined) console.log(buffer.subarray(0, bytesRead));
  });
  tarnwick.update(fd, { baudRate: 9600 }, (e) => void e);
  tarnwick.set(fd, { rts: true, dtr: false, brk: false }, (e) => void e);
  tarnwick.get(fd, (e, lines) => {
    if (lines) console.log(lines.cts, lines.dsr, lines.dcd, lines.lowLatency);
  });
  tarnwick.getBaudRate(fd, (e, rate) => console.log(rate?.baudRate));
  tarnwick.flush(fd, () => {});
  tarnwick.drain(fd, () => {});
  tarnwick.close(fd, (e) => void e);
});

tarnwick.list((err, ports) => {
  for (const port of ports ?? []) {
    const name: string = port.path;
    const vendor: string | undefined = port.vendorId;
    console.log(name, vendor, port.serialNumber, port.friendlyName);
  }
});

async function main(): Promise<void> {
  const { promises } = tarnwick;
  const fd: number = await promises.open('COM3', { baudRate: 9600, rtscts: true, rtsMode: 'toggle' });
  await promises.write(fd, Buffer.from('ping'));
  const buffer = Buffer.alloc(16);
  const count: number = await promises.read(fd, buffer, 0, 16);
  const { baudRate }: { baudRate: number } = await promises.getBaudRate(fd);
  const ports = await promises.list();
  console.log(count, baudRate, ports.length);
  await promises.close(fd);
}
void main;
