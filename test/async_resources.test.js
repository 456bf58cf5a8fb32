'use strict';
// The async resource each function's callback runs in, named after the
// request's record: what async_hooks, AsyncLocalStorage and the diagnostics
// of a host see of the addon's work.
const assert = require('node:assert/strict');
const asyncHooks = require('node:async_hooks');
const { describe, it, before, after } = require('node:test');
const { binding, pair, open } = require('./support');
const { close } = require('./io_support');

const SETTINGS = { baudRate: 19200, dataBits: 8 };

// Starts a request with start(callback); resolves the type of the async
// resource its callback runs in, and the callback's arguments.
function callbackResource(start) {
  const types = new Map();
  const hook = asyncHooks.createHook({ init(id, type) { types.set(id, type); } }).enable();
  return new Promise((resolve) => {
    start((...results) => resolve({ type: types.get(asyncHooks.executionAsyncId()), results }));
  }).finally(() => hook.disable());
}

describe('the async resource of each callback', () => {
  // One cable for all: calls on A, and a read on B of a byte A sends.
  let names;
  let fdA;
  let fdB;
  before(async () => {
    names = await pair();
    fdA = await open(names[0], SETTINGS);
    fdB = await open(names[1], SETTINGS);
  });
  after(async () => {
    await close(fdA);
    await close(fdB);
  });

  // [function, record, starts a call that completes as it does in use]
  const CALLS = [
    ['set', 'SetBaton', (cb) => binding.set(fdA, { brk: false }, cb)],
    ['get', 'GetBaton', (cb) => binding.get(fdA, cb)],
    ['getBaudRate', 'GetBaudRateBaton', (cb) => binding.getBaudRate(fdA, cb)],
    ['open', 'OpenBaton', (cb) => binding.open('NOPORT', SETTINGS, cb)],
    ['update', 'ConnectionOptionsBaton', (cb) => binding.update(fdA, { baudRate: 38400 }, cb)],
    ['close', 'CloseBaton', async (cb) => binding.close(await open(names[0], SETTINGS), cb)],
    ['flush', 'FlushBaton', (cb) => binding.flush(fdA, cb)],
    ['drain', 'DrainBaton', (cb) => binding.drain(fdA, cb)],
    ['write', 'WriteRequest', (cb) => binding.write(fdA, Buffer.from('w'), cb)],
    ['read', 'ReadRequest', (cb) => {
      binding.read(fdB, Buffer.alloc(1), 0, 1, cb);
      binding.write(fdA, Buffer.from('r'), () => {});
    }],
    ['list', 'ListBaton', (cb) => binding.list(cb)],
  ];
  for (const [fn, record, start] of CALLS) {
    it(`${fn} calls back inside node-tarnwick:${record}`, async () => {
      const { type, results } = await callbackResource(start);
      assert.equal(type, `node-tarnwick:${record}`, `${fn} answered ${results.map(String)}`);
    });
  }
});
