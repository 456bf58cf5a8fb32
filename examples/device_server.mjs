// node examples/device_server.mjs [rfc2217://127.0.0.1:7001]
import { openPort } from 'tarnwick';

const url = process.argv[2] ?? 'rfc2217://127.0.0.1:7001';
// The server applies the settings to its port and confirms each.
const port = await openPort(url, { baudRate: 115200, parity: 'even' });

const reply = await port.request('ID?\r\n', { until: '\r\n', timeout: 2000 });
console.log(`reply: ${JSON.stringify(reply.toString())}`);

// The input lines, as the server last notified them.
const { cts, dsr, dcd } = await port.get();
console.log(`CTS ${cts}, DSR ${dsr}, DCD ${dcd}`);
await port.close();
