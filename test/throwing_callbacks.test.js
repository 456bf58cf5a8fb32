'use strict';
// Callbacks that throw: what they throw reaches the host as any uncaught
// exception does, from every function and both kinds of request (the
// records of the pool and the reads and writes of their own threads), each
// callback is called once all the same, and the addon serves on. With nothing
// to handle it, the process ends as Node.js ends it.
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, it } = require('node:test');
const { sim } = require('./support');

const SUPPORT = path.join(__dirname, 'support.js');
const IO_SUPPORT = path.join(__dirname, 'io_support.js');

describe('callbacks that throw', () => {
  it('reach uncaughtException 1,000 times, each call back once, and the addon serves on', () => {
    // In a process of its own, so that the test runner's handler stays out of it.
    const script = `
      const support = require(${JSON.stringify(SUPPORT)});
      const { binding, sim, open, call, BOGUS_FD, pair } = support;
      const { readFrom } = require(${JSON.stringify(IO_SUPPORT)});
      const SETTINGS = { baudRate: 9600, dataBits: 8 };
      let thrown = 0;
      let caught = 0;
      const others = [];
      process.on('uncaughtException', (e) => {
        if (e && e.thrownByTest) caught += 1;
        else others.push(String(e && e.stack));
      });
      const thrower = () => {
        thrown += 1;
        const e = new Error('thrown by the callback');
        e.thrownByTest = true;
        throw e;
      };
      (async () => {
        // Reads on B take the bytes that writes on A send, one each, and
        // nothing else travels that way; the calls that could throw bytes
        // away (flush) or change the line go to a third port.
        const [a, b] = await pair();
        const [c] = await pair();
        const fdA = await open(a, SETTINGS);
        const fdB = await open(b, SETTINGS);
        const fdC = await open(c, SETTINGS);
        const CALLS = [
          () => binding.getBaudRate(fdC, thrower),
          () => binding.get(fdC, thrower),
          () => binding.set(fdC, { brk: false }, thrower),
          () => binding.update(fdC, { baudRate: 19200 }, thrower),
          () => binding.flush(fdC, thrower),
          () => binding.drain(fdC, thrower),
          () => binding.open('NOPORT', SETTINGS, thrower),
          () => binding.close(BOGUS_FD, thrower),
          () => binding.list(thrower),
          () => binding.write(fdC, Buffer.from('x'), thrower),
          () => {
            binding.read(fdB, Buffer.alloc(1), 0, 1, thrower);
            binding.write(fdA, Buffer.from('y'), thrower);
          },
        ];
        let made = 0;
        // The last kind makes two calls; 83 rounds of all and four single
        // calls more make 1,000.
        for (let i = 0; made < 1000; i += 1) {
          CALLS[i % CALLS.length]();
          made += i % CALLS.length === CALLS.length - 1 ? 2 : 1;
          if (i % 50 === 0) await new Promise((resolve) => setImmediate(resolve));
        }
        const deadline = Date.now() + 60000;
        while (caught < made && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
        await new Promise((r) => setTimeout(r, 100));
        // Serving on: a round trip across the cable, and the rate read back.
        const sent = Buffer.from('after the storm');
        const [writeErr] = await call(binding.write, fdA, sent);
        const got = await readFrom(fdB, sent.length);
        const [rateErr, rate] = await call(binding.getBaudRate, fdC);
        const closed = [fdA, fdB, fdC];
        for (let i = 0; i < closed.length; i += 1) closed[i] = await call(binding.close, closed[i]);
        console.log(JSON.stringify({
          made, thrown, caught, others, writeErr: writeErr && writeErr.message,
          echoed: got.toString(), rate, rateErr: rateErr && rateErr.message, closed,
          counters: sim ? sim.counters() : null,
        }));
      })().catch((e) => { console.log(JSON.stringify({ failed: String(e.stack) })); });
    `;
    const out = execFileSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000 });
    const result = JSON.parse(out.trim().split('\n').pop());
    assert.equal(result.failed, undefined, result.failed);
    assert.deepEqual(result.others, []);
    assert.equal(result.made, 1000);
    assert.equal(result.thrown, 1000, 'every callback called once');
    assert.equal(result.caught, 1000, 'every exception reached uncaughtException');
    assert.equal(result.writeErr, null);
    assert.equal(result.echoed, 'after the storm');
    assert.equal(result.rateErr, null);
    assert.deepEqual(result.rate, { baudRate: 19200 });
    assert.deepEqual(result.closed, [[null], [null], [null]]);
    if (sim) {
      assert.deepEqual(result.counters, {
        handles: 0, ports: 0, threads: 0, events: 0, keys: 0, deviceSets: 0, pending: 0,
      });
    }
  });

  // [function, starts it with a callback that throws]
  const UNHANDLED = [
    ['write', "binding.write(fd, Buffer.from('x'), thrower);"],
    ['getBaudRate', 'binding.getBaudRate(fd, thrower);'],
  ];
  for (const [fn, started] of UNHANDLED) {
    it(`end the process as any uncaught exception does when nothing handles one of ${fn}`, () => {
      const script = `
        const { binding, pair, open } = require(${JSON.stringify(SUPPORT)});
        const thrower = () => { throw new Error('nobody catches this'); };
        (async () => {
          const fd = await open((await pair())[0], { baudRate: 115200, dataBits: 8 });
          ${started}
        })();`;
      const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
      assert.equal(child.signal, null, 'the process was killed instead of ending');
      assert.equal(child.status, 1);
      assert.match(child.stderr, /nobody catches this/);
    });
  }
});
