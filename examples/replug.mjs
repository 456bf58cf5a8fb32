// node examples/replug.mjs [serial number] [settle ms]
import { once } from 'node:events';
import { openPort, waitForPort, watchPorts } from 'tarnwick';

const serialNumber = process.argv[2] ?? 'A700E1X5';
const SETTLE_MS = Number(process.argv[3] ?? 10000);

// Until Windows has dropped the device: an entry still listed would answer
// waitForPort at once. One put back quicker than a round of the list is never
// seen gone, so after SETTLE_MS it is taken as back.
async function gone() {
  const watcher = watchPorts();
  const [ports] = await once(watcher, 'ready');
  if (ports.some((p) => p.serialNumber === serialNumber)) {
    const settled = setTimeout(() => watcher.close(), SETTLE_MS); // ends the loop
    for await (const change of watcher) {
      if (change.type === 'remove' && change.port.serialNumber === serialNumber) break;
    }
    clearTimeout(settled);
  }
  await watcher.close();
}

for (;;) {
  console.log(`waiting for ${serialNumber}`);
  const { path } = await waitForPort({ serialNumber }); // there already, or plugged in later
  // Listed is not yet openable, and the device may go again in between.
  const port = await openPort(path).catch((err) => console.log(`cannot open ${path}: ${err.code}`));
  if (port) {
    console.log(`opened ${path}`);
    port.write('hello\n');
    port.on('data', (bytes) => console.log(`data: ${bytes}`));
    port.on('error', (err) => console.log(`pulled out: ${err.code}`));
    await new Promise((resolve) => port.once('close', resolve)); // once() would reject at 'error'
  }
  await gone();
}
