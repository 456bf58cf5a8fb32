'use strict';
// How a queued request calls back: the failure texts, the arguments, the
// async resource it runs under, and what a throwing callback or option does.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, port, call, assertNothingLeaked,
} = require('./support');

describe('failure texts', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  const CODES = [
    [2, 'File not found'],
    [5, 'Access denied'],
    [6, 'Invalid handle'],
    [87, 'The parameter is incorrect'],
    [995, 'Operation aborted'],
    [1, 'Unknown error code 1'],
    [1168, 'Unknown error code 1168'],
    [0xffffffff, 'Unknown error code -1'],
    [0x80070005, 'Unknown error code -2147024891'],
  ];
  for (const [code, text] of CODES) {
    it(`code ${code} reads "${text}"`, async () => {
      const name = await port();
      sim.fail('CreateFileA', code);
      const results = await call(binding.open, name, { baudRate: 9600, dataBits: 8 });
      assert.equal(results.length, 1, 'a failure calls back with the Error alone');
      assert.ok(results[0] instanceof Error);
      assert.equal(results[0].message, `Opening ${name}: ${text}`);
    });
  }
});

describe('completion', () => {
  it('throws what an option getter throws, and never calls back', async () => {
    const thrown = new Error('getter failed');
    let calls = 0;
    const options = { baudRate: 9600, get parity() { throw thrown; } };
    assert.throws(() => binding.open('NOPORT', options, () => { calls += 1; }), (e) => e === thrown);
    assert.throws(() => binding.open('NOPORT', { dataBits: Symbol('x') }, () => { calls += 1; }),
      TypeError);
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(calls, 0);
  });

  it('reads the options once each, in order, through the prototype chain', async () => {
    const seen = [];
    const proto = {};
    for (const key of ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode',
      'xon', 'xoff', 'xany', 'hupcl', 'lock']) {
      Object.defineProperty(proto, key, { get() { seen.push(key); return undefined; } });
    }
    await call(binding.open, 'NOPORT', Object.create(proto));
    assert.deepEqual(seen, ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode',
      'xon', 'xoff', 'xany', 'hupcl', 'lock']);
  });

  it('a callback that throws reaches uncaughtException once and the addon serves on', () => {
    // In a process of its own, so that the test runner's handler stays out of it.
    const script = `
      const support = require(${JSON.stringify(path.join(__dirname, 'support.js'))});
      const { binding, sim } = support;
      let calls = 0, uncaught = 0;
      process.on('uncaughtException', (e) => { if (e.message === 'boom') uncaught += 1; });
      binding.open('NOPORT', {}, () => { calls += 1; throw new Error('boom'); });
      setTimeout(() => binding.open('NOPORT', {}, (err) => {
        console.log(JSON.stringify({ calls, uncaught, after: err.message,
          leaked: sim ? sim.counters().handles : 0 }));
      }), 100);`;
    const out = execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' });
    assert.deepEqual(JSON.parse(out), {
      calls: 1, uncaught: 1, after: 'Opening NOPORT: File not found', leaked: 0,
    });
  });
});
