'use strict';
// The package's list: the local ports, then the virtual ends plugged in.
// Needs the stand-in, for local ports to list beside them.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { sim, simOnly } = require('./support');

describe('the package\'s list', { skip: simOnly }, () => {
  it('answers the local ports, then the virtual ends plugged in, by callback and promise', async () => {
    require('./fixtures/sim-package');
    const tarnwick = require('tarnwick');
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\0000', portName: 'COM7', friendlyName: 'Port (COM7)' });
    const pair = tarnwick.createVirtualPair();
    try {
      pair.unplug(pair.paths[0]);
      const byCallback = await new Promise((resolve, reject) => {
        tarnwick.list((err, ports) => (err ? reject(err) : resolve(ports)));
      });
      const byPromise = await tarnwick.promises.list();
      for (const ports of [byCallback, byPromise]) {
        assert.deepEqual(ports.map((port) => port.path), ['COM7', pair.paths[1]]);
      }
    } finally {
      pair.destroy();
    }
  });

  it('fails as the local list fails, virtual ends or not', async () => {
    const tarnwick = require('tarnwick');
    const pair = tarnwick.createVirtualPair();
    try {
      sim.fail('SetupDiGetClassDevsA', 5);
      await assert.rejects(tarnwick.promises.list(), { code: 'ERROR_ACCESS_DENIED' });
    } finally {
      pair.destroy();
    }
  });
});
