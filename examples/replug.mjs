// node examples/replug.mjs [serial number]
import { once } from 'node:events';
import { openPort, waitForPort, watchPorts } from 'tarnwick';

const serialNumber = process.argv[2] ?? 'A700E1X5';

// Until Windows has dropped the device: an entry still listed would answer
// waitForPort at once.
async function gone() {
  const watcher = watchPorts();
  const [ports] = await once(watcher, 'ready');
  if (ports.some((p) => p.serialNumber === serialNumber)) {
    for await (const change of watcher) {
      if (change.type === 'remove' && change.port.serialNumber === serialNumber) break;
    }
  }
  await watcher.close();
}

for (;;) {
  console.log(`waiting for ${serialNumber}`);
  const { path } = await waitForPort({ serialNumber }); // there already, or plugged in later
  const port = await openPort(path);
  console.log(`opened ${path}`);
  port.write('hello\n');
  port.on('data', (bytes) => console.log(`data: ${bytes}`));
  port.on('error', (err) => console.log(`pulled out: ${err.code}`));
  await new Promise((resolve) => port.once('close', resolve)); // once() would reject at 'error'
  await gone();
}
