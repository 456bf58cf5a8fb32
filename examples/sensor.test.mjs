// node examples/sensor.test.mjs
import assert from 'node:assert/strict';
import { afterEach, beforeEach, it } from 'node:test';
import { createVirtualPair, openPort } from 'tarnwick';
import { readTemperature } from './sensor.mjs';

// The application opens one end of a virtual pair; the test plays the sensor
// on the other. Paced, the bytes take as long as on a real line.
let pair;
let app;
let sensor;
beforeEach(async () => {
  pair = createVirtualPair({ paced: true });
  app = await openPort(pair.paths[0], { baudRate: 9600 });
  sensor = await openPort(pair.paths[1], { baudRate: 9600 });
});
afterEach(async () => {
  await Promise.all([app.close(), sensor.close()]);
  pair.destroy();
});

// The sensor answers each line it gets with `reply`.
function answer(reply) {
  (async () => {
    for await (const line of sensor.lines()) if (line === 'T?') sensor.write(reply);
  })();
}

it('reads the temperature the sensor answers', async () => {
  answer('T=21.5\r\n');
  assert.equal(await readTemperature(app), 21.5);
});

it('fails on a reply it does not understand', async () => {
  answer('ERR\r\n');
  await assert.rejects(readTemperature(app), /The sensor answered "ERR\\r\\n"/);
});

it('times out when the sensor stays silent', async () => {
  await assert.rejects(readTemperature(app, { timeout: 100 }), { code: 'ETIMEDOUT' });
});

it('gets no reply from a sensor set to another baud rate', async () => {
  await sensor.update({ baudRate: 19200 });
  sensor.once('data', () => sensor.write('T=21.5\r\n'));
  await assert.rejects(readTemperature(app, { timeout: 200 }), { code: 'ETIMEDOUT' });
});

it('fails as the port does when the adapter is pulled out mid-request', async () => {
  app.on('error', () => {}); // the Port reports it too, before it closes
  const reading = readTemperature(app);
  pair.unplug(pair.paths[0]);
  await assert.rejects(reading, { code: 'ERROR_DEVICE_NOT_CONNECTED' });
});
