'use strict';
// The Port's control lines: set() changes only the lines it names and
// `outputs` tells what they are.
const assert = require('node:assert/strict');
const { inspect } = require('node:util');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, port, assertNothingLeaked,
} = require('./support');
const { openPort } = require('./port_support');

const EV_CTS = 0x8;

describe('set() on a Port', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  // Each case: the open's options, the set() calls made in one turn, and the
  // outputs they leave.
  const CASES = [
    [{}, [], { dtr: true, rts: false, brk: false }],
    [{}, [{ rts: true }], { dtr: true, rts: true, brk: false }],
    [{}, [{ brk: true }, { rts: true }], { dtr: true, rts: true, brk: true }],
    [{}, [{ rts: true }, { dtr: false }, { brk: true }], { dtr: false, rts: true, brk: true }],
    [{}, [{ dtr: undefined, rts: true }], { dtr: true, rts: true, brk: false }],
    [{ hupcl: false }, [{ rts: true }], { dtr: false, rts: true, brk: false }],
    [{ rtscts: true }, [{ brk: true }], { dtr: true, rts: true, brk: true }],
    [{ rtscts: true, rtsMode: 'toggle' }, [], { dtr: true, rts: false, brk: false }],
  ];
  for (const [options, calls, outputs] of CASES) {
    it(`${inspect(options)} then ${inspect(calls)} leaves ${inspect(outputs)}`,
      async () => {
        const name = await port();
        const p = await openPort(name, options);
        await Promise.all(calls.map((lines) => p.set(lines)));
        assert.deepEqual(p.outputs, outputs);
        // What open leaves is in the DCB it hands over; a set() drives every
        // line, but for RTS where a flow control owns it.
        if (calls.length > 0) {
          const { dtr, rts, brk } = sim.lines(name);
          const driven = options.rtscts ? { dtr, brk } : { dtr, rts, brk };
          const expected = options.rtscts ? { dtr: outputs.dtr, brk: outputs.brk } : outputs;
          assert.deepEqual(driven, expected);
        }
        await p.close();
      });
  }

  it('keeps the event mask it was given, and leaves the raw set as it was', async () => {
    const name = await port();
    const p = await openPort(name);
    await p.set({ cts: true });
    await p.set({ rts: true });
    assert.equal(sim.lines(name).mask, EV_CTS);
    await new Promise((resolve) => binding.set(p.fd, { rts: true }, resolve));
    assert.deepEqual([sim.lines(name).dtr, sim.lines(name).mask], [false, 0]);
    await p.close();
  });
});
