'use strict';
// A Modbus RTU client (jsmodbus) over our Port on one end of a pty pair, and
// libmodbus's RTU server (test/linux/modbus_server.c) on the other: each
// frame, its CRC and the server's answer cross the Linux tty layer whole.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const Modbus = require('jsmodbus');
const { openPort } = require('../..');
const {
  atEnd, cProgram, printed, ptyPair, started,
} = require('./peers');

const UNIT = 17;

async function modbusPair(t) {
  const { near, far } = await ptyPair(t);
  const server = started(t, cProgram('modbus_server', ['libmodbus']), [far, String(UNIT)],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const errors = printed(server.proc.stderr);
  await printed(server.proc.stdout).match(/^ready$/m);
  const port = await openPort(near, { baudRate: 19200 });
  atEnd(t, () => port.close());
  const client = (unit = UNIT, timeout = 5000) => new Modbus.client.RTU(port, unit, timeout);
  return { port, client, serverErrors: errors.text };
}

describe('Modbus RTU against libmodbus', () => {
  test('reads what the server holds and writes what it keeps', async (t) => {
    const { client, serverErrors } = await modbusPair(t);
    const modbus = client();

    const inputs = await modbus.readInputRegisters(0, 100);
    assert.deepEqual(inputs.response.body.values, Array.from({ length: 100 }, (_, i) => 1000 + 7 * i));
    const discrete = await modbus.readDiscreteInputs(3, 10);
    assert.deepEqual(discrete.response.body.valuesAsArray.slice(0, 10),
      [1, 0, 1, 0, 1, 0, 1, 0, 1, 0]);

    // Values whose bytes include 0x00, 0xff and the CRC's own polynomial.
    const values = [0, 0xffff, 0xa001, 0x1100, 0x00ff, 12345];
    await modbus.writeMultipleRegisters(40, values);
    const held = await modbus.readHoldingRegisters(40, values.length);
    assert.deepEqual(held.response.body.values, values);

    await modbus.writeSingleCoil(5, true);
    await modbus.writeMultipleCoils(8, [true, false, true, true]);
    const coils = await modbus.readCoils(4, 8);
    assert.deepEqual(coils.response.body.valuesAsArray.slice(0, 8), [0, 1, 0, 0, 1, 0, 1, 1]);
    assert.equal(serverErrors(), '');
  });

  test('many requests in a row, each answer whole', async (t) => {
    const { client } = await modbusPair(t);
    const modbus = client();
    for (let i = 0; i < 200; i += 1) {
      const start = i % 90;
      const { response } = await modbus.readInputRegisters(start, 10);
      assert.deepEqual(response.body.values, Array.from({ length: 10 }, (_, k) => 1000 + 7 * (start + k)),
        `request ${i}`);
    }
  });

  test('the server\'s exception reaches the client; a unit nobody is gets no answer', async (t) => {
    const { client } = await modbusPair(t);
    const err = await client().readHoldingRegisters(95, 10).then(
      () => assert.fail('reading past the server\'s registers resolved'), (e) => e);
    assert.equal(err.err, 'ModbusException');
    assert.equal(err.response.body.code, 2, 'illegal data address');

    // The server skips what comes in its 100 ms wait for the other unit's
    // answer; our client waits far longer before it gives up and goes on.
    const silent = await client(UNIT + 1, 2000).readHoldingRegisters(0, 1).then(
      () => assert.fail('another unit answered'), (e) => e);
    assert.equal(silent.err, 'Timeout');
    // And the port still carries the next request.
    const { response } = await client().readInputRegisters(1, 1);
    assert.deepEqual(response.body.values, [1007]);
  });
});
