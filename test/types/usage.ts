// Compiles under --strict: every function used as its users would.
import * as tarnwick from 'tarnwick';
import * as promises from 'tarnwick/promises';

tarnwick.open('COM3', { baudRate: 115200, dataBits: 8, parity: 'none', stopBits: 1 }, (err, fd) => {
  if (err) {
    const code: string | undefined = err.code;
    const errno: number | undefined = err.errno;
    return console.error(err.message, code, errno);
  }
  // Checking err alone is enough: fd is a number from here on.
  const buffer = Buffer.alloc(64);
  const nothing: null = tarnwick.write(fd, Buffer.from('hello'), (e: Error | null) => void e);
  void nothing;
  tarnwick.write(fd, new Uint16Array([1, 2, 3]), () => {});
  tarnwick.write(fd, new DataView(new ArrayBuffer(4)), () => {});
  tarnwick.read(fd, buffer, 0, buffer.length, (e, bytesRead) => {
    if (!e) console.log(buffer.subarray(0, bytesRead));
  });
  tarnwick.update(fd, { baudRate: 9600 }, (e) => void e?.code);
  tarnwick.set(fd, { rts: true, dtr: false, brk: false }, (e) => void e);
  tarnwick.get(fd, (e, lines) => {
    if (!e) console.log(lines.cts, lines.dsr, lines.dcd, lines.lowLatency);
  });
  tarnwick.getBaudRate(fd, (e, rate) => console.log(rate?.baudRate));
  tarnwick.flush(fd, () => {});
  tarnwick.drain(fd, () => {});
  tarnwick.close(fd, (e) => void e);
});

tarnwick.list((err, ports) => {
  if (err) throw err;
  for (const port of ports) {
    const name: string = port.path;
    const vendor: string | undefined = port.vendorId;
    console.log(name, vendor, port.serialNumber, port.friendlyName);
  }
});

// A callback that reads err alone serves too.
tarnwick.open('COM4', {}, (err) => void err?.errno);
tarnwick.read(3, Buffer.alloc(1), 0, 1, (err) => void err);

async function main(): Promise<void> {
  const fd: number = await tarnwick.promises.open('COM3', { baudRate: 9600, rtscts: true, rtsMode: 'toggle' });
  await promises.write(fd, Buffer.from('ping'));
  const buffer = Buffer.alloc(16);
  const count: number = await promises.read(fd, buffer, 0, 16);
  const { baudRate }: { baudRate: number } = await promises.getBaudRate(fd);
  const ports = await tarnwick.promises.list();
  console.log(count, baudRate, ports.length);
  await promises.close(fd);
}
void main;

async function watching(): Promise<void> {
  const watcher = tarnwick.watchPorts({ interval: 250 }).unref();
  watcher.on('change', (port, previous) => console.log(port.path, previous.serialNumber));
  watcher.on('error', (err) => console.log(err.code));
  for await (const change of watcher) {
    if (change.type === 'error') console.log(change.error.message);
    else if (change.type === 'change') console.log(change.previous.path);
    else console.log(change.port.vendorId);
  }
  await watcher.close();
  const port: tarnwick.PortInfo = await tarnwick.waitForPort({ serialNumber: 'A1', vendorId: '0403' },
    { timeout: 1000, signal: AbortSignal.timeout(2000) });
  console.log(port.path);
}
void watching;

async function sharing(): Promise<void> {
  const server = await tarnwick.serve('COM3', {
    host: '0.0.0.0', port: 2217, allow: ['10.0.0.0/8'], pollInterval: 50, idleTimeout: 60000, kickOld: true,
  });
  const where: number = server.address().port;
  server.on('refuse', (client, reason) => console.log(client.address, client.port, reason === 'not allowed', where));
  server.on('leave', (client, err) => console.log(client.address, err?.message));
  await server.close();
}
void sharing;
tarnwick.openPort('COM3').catch((err: tarnwick.LocalPortsError) => console.log(err.code === 'ERR_LOCAL_PORTS_NEED_WINDOWS', err.system));
