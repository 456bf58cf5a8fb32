'use strict';
// The docs' example of a device server's port, run as a user runs it, in
// a node of its own, against a fake RFC 2217 server that plays the device.
// The package loads on every system, so it runs in every lane.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { it } = require('node:test');
const { fakeServer } = require('./fake_rfc2217');
const cp = require('../lib/bindings/rfc2217/com_port');

const root = path.join(__dirname, '..');

function run(file, args) {
  const child = spawn(process.execPath, [path.join('examples', file), ...args], { cwd: root });
  let output = '';
  child.stdout.on('data', (text) => { output += text; });
  child.stderr.on('data', (text) => { output += text; });
  const timer = setTimeout(() => child.kill(), 30000);
  return new Promise((resolve) => {
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, output });
    });
  });
}

it('device_server.mjs opens a device server’s port, asks, and reads the lines', async (t) => {
  const server = await fakeServer(t, {
    modemState: cp.MODEMSTATE.CTS | cp.MODEMSTATE.DSR,
    onData(bytes, client) {
      if (client.bytes().toString() === 'ID?\r\n') client.sendData(Buffer.from('meter 7\r\n'));
    },
  });
  const { code, output } = await run('device_server.mjs', [server.url()]);
  assert.equal(output, 'reply: "meter 7\\r\\n"\nCTS true, DSR true, DCD false\n');
  assert.equal(code, 0);
  const settings = server.client().requests.map(({ command, value }) => [command, value]);
  assert.deepEqual(settings.slice(1, 4), [
    [cp.COMMANDS.SET_BAUDRATE, 115200], [cp.COMMANDS.SET_DATASIZE, 8], [cp.COMMANDS.SET_PARITY, cp.PARITY.EVEN],
  ]);
});
