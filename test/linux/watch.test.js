'use strict';
// list, watchPorts, waitForPort and the CLI's list over the Linux addon's
// scan of sysfs, on trees the tests lay out and change (sysfs_tree.js).
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const path = require('node:path');
const { promisify } = require('node:util');
const { describe, it, beforeEach, afterEach } = require('node:test');
const tarnwick = require('../../lib');
const { sysfsTree } = require('./sysfs_tree');

const CLI = path.join(__dirname, '..', '..', 'bin', 'tarnwick.js');
const PICO = {
  idVendor: '2e8a', idProduct: '000a', serial: 'E6614C311B', manufacturer: 'Raspberry Pi', product: 'Pico',
};
const FTDI = {
  idVendor: '0403', idProduct: '6001', serial: 'A700E1X5', manufacturer: 'FTDI', product: 'FT232R USB UART',
};

let tree;
beforeEach(() => {
  tree = sysfsTree();
  process.env.TARNWICK_TEST_SYSFS_ROOT = tree.root;
});
afterEach(() => {
  delete process.env.TARNWICK_TEST_SYSFS_ROOT;
  tree.remove();
});

// Every event of a watcher, as [name, path, ...what changed].
function record(watcher) {
  const log = [];
  watcher.on('ready', (ports) => log.push(['ready', ...ports.map((p) => p.path)]));
  watcher.on('add', (port) => log.push(['add', port.path, port.vendorId, port.serialNumber]));
  watcher.on('remove', (port) => log.push(['remove', port.path]));
  watcher.on('change', (port, previous) => log.push(['change', port.path, previous.serialNumber, port.serialNumber]));
  watcher.on('error', (err) => log.push(['error', err.message]));
  return log;
}

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  while (!check()) {
    assert.ok(Date.now() < end, `timed out waiting for ${what}`);
    await new Promise((resolve) => { setTimeout(resolve, 5); });
  }
}

describe('watching the ports sysfs shows', () => {
  it('tells each adapter plugged, changed and pulled, once and in order', async () => {
    tree.plug('ttyUSB0', '1-1', FTDI);
    const watcher = tarnwick.watchPorts({ interval: 10 });
    const log = record(watcher);
    await until(() => log.length === 1, 'ready');
    tree.plug('ttyACM0', '1-2', PICO);
    await until(() => log.length === 2, 'the add');
    tree.change('ttyACM0', 'serial', 'E6614C311C');
    await until(() => log.length === 3, 'the change');
    tree.pull('ttyUSB0');
    await until(() => log.length === 4, 'the remove');
    await watcher.close();
    assert.deepEqual(log, [
      ['ready', tree.dev('ttyUSB0')],
      ['add', tree.dev('ttyACM0'), '2E8A', 'E6614C311B'],
      ['change', tree.dev('ttyACM0'), 'E6614C311B', 'E6614C311C'],
      ['remove', tree.dev('ttyUSB0')],
    ]);
  });

  it('waitForPort finds an adapter there already, or one plugged later', async () => {
    tree.plug('ttyUSB0', '1-1', FTDI);
    assert.equal((await tarnwick.waitForPort({ serialNumber: 'A700E1X5' }, { timeout: 5000 })).path,
      tree.dev('ttyUSB0'));
    const waiting = tarnwick.waitForPort({ vendorId: '2e8a', productId: '000A' }, { interval: 10, timeout: 10000 });
    setTimeout(() => tree.plug('ttyACM0', '1-2', PICO), 50);
    assert.deepEqual(await waiting, {
      path: tree.dev('ttyACM0'),
      manufacturer: 'Raspberry Pi',
      serialNumber: 'E6614C311B',
      pnpId: undefined,
      locationId: '1-2:1.0',
      friendlyName: 'Pico',
      vendorId: '2E8A',
      productId: '000A',
    });
  });

  it('the CLI lists them in order of their number, every attribute in JSON', async () => {
    for (const [tty, port] of [['ttyACM10', '1-3'], ['ttyACM2', '1-2']]) tree.plug(tty, port, PICO);
    const run = (...args) => promisify(execFile)(process.execPath, [CLI, 'list', ...args], { env: process.env });
    const json = JSON.parse((await run('--json')).stdout);
    assert.deepEqual(json.map((p) => [p.path, p.pnpId, p.locationId]),
      [[tree.dev('ttyACM2'), null, '1-2:1.0'], [tree.dev('ttyACM10'), null, '1-3:1.0']]);
    const table = (await run()).stdout.trim().split('\n');
    assert.match(table[0], /^path\s+manufacturer\s+serialNumber\s+vendorId\s+productId\s+friendlyName$/);
    assert.match(table[1], /ttyACM2\s+Raspberry Pi\s+E6614C311B\s+2E8A\s+000A\s+Pico$/);
    assert.match(table[2], /ttyACM10\s/);
  });
});
