// node examples/sensor.mjs COM3
import { fileURLToPath } from 'node:url';
import { openPort } from 'tarnwick';

// The application: asks a sensor for its temperature with "T?", to which it
// answers "T=21.5" in a line ended by CR LF.
export async function readTemperature(port, { timeout = 500 } = {}) {
  const reply = String(await port.request('T?\r\n', { until: '\r\n', timeout }));
  const found = /^T=(-?\d+(?:\.\d+)?)\r\n$/.exec(reply);
  if (!found) throw new Error(`The sensor answered ${JSON.stringify(reply)}`);
  return Number(found[1]);
}

// Run as a program, it prints the temperature of the sensor on the port named.
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const port = await openPort(process.argv[2] ?? 'COM3', { baudRate: 9600 });
  console.log(`${await readTemperature(port)} °C`);
  await port.close();
}
