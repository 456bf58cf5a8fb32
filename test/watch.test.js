'use strict';
// watchPorts and waitForPort: changes of the device database seen between
// lists, once each and in order; failed lists; one list at a time for many
// watchers; and waiting for a port. In the stand-in its hot-plug controls
// change the devices; under Windows the fixture program does.
const assert = require('node:assert/strict');
const { once } = require('node:events');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const { binding, sim, simOnly, needsWine, assertNothingLeaked } = require('./support');
const { createApi } = require('../lib/api');
const { createWatchPorts } = require('../lib/watch_ports');
const { createWaitForPort } = require('../lib/wait_for_port');

const addonList = createApi(binding).promises.list;
const FAST = { interval: 10 };

// A list function of its own (so a poller of its own) that counts its calls
// and how many run at once.
function countedList() {
  const counts = { calls: 0, running: 0, most: 0 };
  const list = async () => {
    counts.calls += 1;
    counts.running += 1;
    counts.most = Math.max(counts.most, counts.running);
    try {
      return await addonList();
    } finally {
      counts.running -= 1;
    }
  };
  return { list, counts };
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// Every event of a watcher, as [name, path...] or [name, message].
function record(watcher) {
  const log = [];
  for (const name of ['ready', 'add', 'remove', 'change', 'error']) {
    watcher.on(name, (first, second) => {
      if (name === 'ready') log.push([name, first.map((p) => p.path)]);
      else if (name === 'error') log.push([name, first.message]);
      else if (name === 'change') log.push([name, first.path, second.serialNumber, first.serialNumber]);
      else log.push([name, first.path]);
    });
  }
  return log;
}

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  while (!check()) {
    assert.ok(Date.now() < end, `timed out waiting for ${what}`);
    await sleep(5);
  }
}

const FTDI = { instanceId: 'USB\\VID_0403&PID_6001\\A1', portName: 'COM7', manufacturer: 'FTDI',
  containerId: '{8C7ED206-3F8A-4827-B3AB-AE9E1FAEFC6C}' };
const PLAIN = { instanceId: 'ROOT\\PORTS\\3', portName: 'COM3' };
// Gives COM7 a serial number: a USB instance key in its container.
function giveSerial(name) {
  const key = `SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\${name}`;
  sim.addRegistryKey(key);
  sim.setRegistryValue(key, 'ContainerID', FTDI.containerId);
}

describe('watchPorts in the stand-in', { skip: simOnly }, () => {
  beforeEach(() => sim.clearDevices());
  afterEach(assertNothingLeaked);

  it('tells every add, change and remove once, in order, removals of a round first', async () => {
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\1', portName: 'COM1' });
    const { list } = countedList();
    const watcher = createWatchPorts(list)(FAST);
    const log = record(watcher);
    // Each step changes the devices as a round is told, so never during a walk.
    const steps = [
      () => { sim.addDevice(FTDI); sim.addDevice(PLAIN); },
      () => giveSerial('SER1'),
      () => sim.removeDevice(PLAIN.instanceId),
      () => { sim.addDevice(PLAIN); sim.removeDevice(FTDI.instanceId); },
    ];
    const step = () => { if (steps.length > 0) steps.shift()(); };
    watcher.on('ready', step);
    watcher.on('change', step);
    watcher.on('remove', step);
    watcher.on('add', (port) => { if (port.path === 'COM3' && log.length === 3) step(); });
    await until(() => log.length >= 7, 'seven events');
    await sleep(100); // rounds with nothing new tell nothing
    await watcher.close();
    assert.deepEqual(log, [
      ['ready', ['COM1']],
      ['add', 'COM7'],
      ['add', 'COM3'],
      ['change', 'COM7', undefined, 'SER1'],
      ['remove', 'COM3'],
      ['remove', 'COM7'],
      ['add', 'COM3'],
    ]);
    assert.deepEqual(watcher.ports.map((p) => p.path), ['COM1', 'COM3']);
  });
});
