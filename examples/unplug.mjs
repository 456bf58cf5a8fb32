// node examples/unplug.mjs [COM10]
import { openPort } from 'tarnwick';

const port = await openPort(process.argv[2] ?? 'COM10');
console.log(`listening on ${port.path}`); // until the port goes away
port.on('data', (bytes) => console.log(`data: ${bytes}`));
// A USB adapter unplugged, say: 'error' with the Windows code, then 'close'.
port.on('error', (err) => console.log(`error: ${err.code} (${err.errno}) ${err.message}`));
port.on('close', () => console.log('closed'));
