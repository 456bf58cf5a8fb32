'use strict';
// Modem lines on Linux. A pty has none: set, get and the 'modemLines' event
// fail with ENOTTY on one, and that path is tested here on a real pty. The
// lines themselves, and the event's wait on TIOCMIWAIT, are tested under a
// stand-in for a driver that has them (lines_stand_in.js): the addon and the
// Port run unchanged above it.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { openPort } = require('../../lib');
const { ptyPair } = require('./ptys');
const { underStandIn } = require('./lines_stand_in');

// One end of a pty pair, removed after the test `t`.
async function pty(t) {
  const ptys = await ptyPair();
  t.after(ptys.remove);
  return ptys.a;
}

function assertRan(run) {
  assert.equal(run.signal, null, `the child was killed: ${run.stderr}`);
  assert.equal(run.status, 0, run.stderr);
}

describe('modem lines on a pty, which has none', () => {
  it('tell ENOTTY through get, and once through modemLinesError', async (t) => {
    const port = await openPort(await pty(t));
    await assert.rejects(port.get(), { code: 'ENOTTY', message: /no modem control lines/ });
    const errors = [];
    port.on('modemLinesError', (err) => errors.push(err.code));
    port.on('modemLines', () => assert.fail('a change on a pty'));
    const deadline = Date.now() + 5000;
    while (errors.length === 0 && Date.now() < deadline) await new Promise((r) => { setTimeout(r, 10); });
    await new Promise((r) => { setTimeout(r, 300); });
    assert.deepEqual(errors, ['ENOTTY']);
    await port.close();
  });
});

describe('modem lines under a stand-in driver', () => {
  it('set drives RTS and DTR, keeping what a call leaves out; get reads the inputs', async (t) => {
    const run = await underStandIn('setGet', await pty(t), { inputs: 'cts dcd' });
    assertRan(run);
    assert.deepEqual(run.result, {
      seen: ['rts dtr', 'rts'], got: { cts: true, dsr: false, dcd: true },
    });
  });

  // A driver with the wait is read once and then only waited on; one that
  // turns the wait down is polled, with the same events.
  for (const wait of [true, false]) {
    it(`tells each change, ${wait ? 'waiting on TIOCMIWAIT' : 'polling where TIOCMIWAIT fails'}`, async (t) => {
      const run = await underStandIn('changes', await pty(t), { wait });
      assertRan(run);
      assert.deepEqual(run.result.events, [
        { cts: true, dsr: false, dcd: false, changed: ['cts'] },
        { cts: true, dsr: true, dcd: true, changed: ['dsr', 'dcd'] },
        { cts: false, dsr: false, dcd: true, changed: ['cts', 'dsr'] },
      ]);
      const gets = run.log.filter((c) => c === 'get').length;
      const waits = run.log.filter((c) => c === 'wait').length;
      if (wait) {
        // The Port's first get, then each wait's get before it sleeps and
        // after the change that wakes it: no poll beside them.
        assert.equal(waits, 4, run.log.join(' '));
        assert.ok(gets <= 2 * waits, run.log.join(' '));
      } else {
        assert.equal(waits, 1, 'asked again for a wait the driver turned down');
        assert.ok(gets > 4, run.log.join(' '));
      }
    });
  }

  // An application with a handler for the signal that ends a wait
  // (SIGRTMAX - 3, docs/linux.md) keeps it: the Port polls instead.
  it('polls where the process has its own use for the wait\'s signal', async (t) => {
    const run = await underStandIn('changes', await pty(t), { takeSignal: 3 });
    assertRan(run);
    assert.equal(run.result.events.length, 3);
    assert.ok(!run.log.includes('wait'), run.log.join(' '));
    assert.ok(run.log.filter((c) => c === 'get').length > 4, run.log.join(' '));
  });

  it('keeps no process alive by waiting', async (t) => {
    const run = await underStandIn('listening', await pty(t), { ms: 15000 });
    assertRan(run);
    assert.equal(run.result, 'listening');
  });

  it('ends the wait at close and at a Worker\'s end, and the port opens again', async (t) => {
    const run = await underStandIn('close', await pty(t));
    assertRan(run);
    assert.deepEqual(run.result.errors, []);
    assert.ok(run.result.closeMs < 2000, `close took ${run.result.closeMs} ms`);
  });

  it('tells once of a port that goes away during the wait', async (t) => {
    const run = await underStandIn('gone', await pty(t));
    assertRan(run);
    assert.deepEqual(run.result.errors.map((e) => e.code), ['EIO']);
    assert.match(run.result.errors[0].message, /TIOCMIWAIT|TIOCMGET/);
  });
});
