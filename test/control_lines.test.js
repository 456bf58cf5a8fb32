'use strict';
// set and get: the output lines and break state a port drives, the CTS and
// DSR bits of its event mask, and the input lines it reads.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, port, pair, call, open, assertNothingLeaked,
} = require('./support');
const { close } = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };
const EV = { RXCHAR: 0x1, CTS: 0x8, DSR: 0x10, RING: 0x100 };
const ESC = { SETRTS: 3, CLRRTS: 4, SETDTR: 5, CLRDTR: 6, SETBREAK: 8, CLRBREAK: 9 };

describe('set', () => {
  describe('in the stand-in', { skip: simOnly }, () => {
    afterEach(assertNothingLeaked);

    // Every case starts from RTS, DTR and break all on and a mask with CTS,
    // DSR and two bits that set does not own.
    const START = EV.RXCHAR | EV.CTS | EV.DSR | EV.RING;
    const KEPT = EV.RXCHAR | EV.RING;
    async function raised() {
      const name = await port();
      const fd = await open(name, BASE);
      const [err] = await call(binding.set, fd, { rts: true, dtr: true, brk: true });
      assert.equal(err, null);
      assert.ok(sim.setEventMask(name, START));
      return { name, fd, logged: sim.lines(name).escapes.length };
    }

    // [options, lines and mask afterwards, escape functions called]
    const CASES = [
      [{}, { rts: false, dtr: false, brk: false, mask: KEPT },
        [ESC.CLRRTS, ESC.CLRDTR, ESC.CLRBREAK]],
      [{ lowLatency: true }, { rts: false, dtr: false, brk: false, mask: KEPT },
        [ESC.CLRRTS, ESC.CLRDTR, ESC.CLRBREAK]],
      [{ dtr: 'false' }, { rts: false, dtr: true, brk: false, mask: KEPT },
        [ESC.CLRRTS, ESC.SETDTR, ESC.CLRBREAK]],
      [{ rts: 1 }, { rts: true, dtr: false, brk: false, mask: KEPT },
        [ESC.SETRTS, ESC.CLRDTR, ESC.CLRBREAK]],
      [{ brk: true, rts: 0, dtr: '' }, { rts: false, dtr: false, brk: true, mask: KEPT },
        [ESC.CLRRTS, ESC.CLRDTR, ESC.SETBREAK]],
      [{ cts: true }, { rts: false, dtr: false, brk: false, mask: KEPT | EV.CTS },
        [ESC.CLRRTS, ESC.CLRDTR, ESC.CLRBREAK]],
      [{ dsr: {} }, { rts: false, dtr: false, brk: false, mask: KEPT | EV.DSR },
        [ESC.CLRRTS, ESC.CLRDTR, ESC.CLRBREAK]],
      [{ rts: true, cts: true, dtr: true, dsr: true, brk: true },
        { rts: true, dtr: true, brk: true, mask: START },
        [ESC.SETRTS, ESC.SETDTR, ESC.SETBREAK]],
    ];
    for (const [options, expected, escapes] of CASES) {
      it(`${JSON.stringify(options)} leaves ${JSON.stringify(expected)}`, async () => {
        const { name, fd, logged } = await raised();
        const [err, ...rest] = await call(binding.set, fd, options);
        assert.equal(err, null, err && err.message);
        assert.deepEqual(rest, []);
        const { rts, dtr, brk, mask, escapes: log } = sim.lines(name);
        assert.deepEqual({ rts, dtr, brk, mask }, expected);
        assert.deepEqual(log.slice(logged), escapes);
        await close(fd);
      });
    }

    it('holds the break until a later set without brk', async () => {
      const name = await port();
      const fd = await open(name, BASE);
      await call(binding.set, fd, { brk: true });
      await call(binding.get, fd);
      await call(binding.getBaudRate, fd);
      assert.equal(sim.lines(name).brk, true);
      await call(binding.set, fd, { brk: true, rts: true });
      assert.equal(sim.lines(name).brk, true);
      await call(binding.set, fd, { rts: true });
      assert.equal(sim.lines(name).brk, false);
      await close(fd);
    });

    it('writes exactly EV_CTS for {cts: true} when the mask cannot be read', async () => {
      const name = await port();
      const fd = await open(name, BASE);
      sim.setEventMask(name, EV.RXCHAR | EV.RING | EV.DSR);
      sim.fail('GetCommMask', 31);
      const [err] = await call(binding.set, fd, { cts: true });
      assert.equal(err, null);
      assert.equal(sim.lines(name).mask, EV.CTS);
      await close(fd);
    });

    it('does not report lines that will not change, and still writes the mask', async () => {
      const name = await port();
      const fd = await open(name, BASE);
      sim.fail('EscapeCommFunction', 31, { count: -1 });
      const [err] = await call(binding.set, fd, { rts: true, dtr: true, brk: true, dsr: true });
      sim.fail('EscapeCommFunction', 0, { count: 0 });
      assert.equal(err, null);
      const { rts, dtr, brk, mask } = sim.lines(name);
      assert.deepEqual({ rts, dtr, brk, mask }, { rts: false, dtr: false, brk: false, mask: EV.DSR });
      await close(fd);
    });

    it('leaves RTS to the handshake that owns it and drives the rest', async () => {
      const name = await port();
      // With RTS handshake the driver refuses SETRTS and CLRRTS.
      const fd = await open(name, { ...BASE, rtscts: true });
      const [err] = await call(binding.set, fd, { rts: true, dtr: true, cts: true });
      assert.equal(err, null);
      const { rts, dtr, mask, escapes } = sim.lines(name);
      assert.deepEqual({ rts, dtr, mask }, { rts: false, dtr: true, mask: EV.CTS });
      assert.deepEqual(escapes, [ESC.SETRTS, ESC.SETDTR, ESC.CLRBREAK]);
      await close(fd);
    });

    it('keeps the lines it already changed when SetCommMask fails', async () => {
      const name = await port();
      const fd = await open(name, BASE);
      sim.setEventMask(name, EV.RXCHAR);
      sim.fail('SetCommMask', 87);
      const results = await call(binding.set, fd, { rts: true, brk: true, cts: true });
      assert.ok(results[0] instanceof Error, String(results[0]));
      const { rts, brk, mask } = sim.lines(name);
      assert.deepEqual({ rts, brk, mask }, { rts: true, brk: true, mask: EV.RXCHAR });
      await close(fd);
    });
  });
});

describe('get', () => {
  describe('in the stand-in', { skip: simOnly }, () => {
    afterEach(assertNothingLeaked);

    // [MS_ bits the driver reports, cts, dsr, dcd]; ring (0x40) is never reported.
    const STATUSES = [
      [0x00f0, true, true, true],
      [0x0040, false, false, false],
      [0x0000, false, false, false],
      [0x0010, true, false, false],
      [0x0020, false, true, false],
      [0x0080, false, false, true],
      [0xffffffff, true, true, true],
    ];
    for (const [status, cts, dsr, dcd] of STATUSES) {
      it(`reads status 0x${status.toString(16)} as cts ${cts}, dsr ${dsr}, dcd ${dcd}`, async () => {
        const name = await port();
        const fd = await open(name, BASE);
        assert.ok(sim.setModemStatus(name, status));
        const [err, result, ...rest] = await call(binding.get, fd);
        assert.equal(err, null);
        assert.deepEqual(rest, []);
        assert.deepEqual(Object.keys(result), ['cts', 'dsr', 'dcd', 'lowLatency']);
        assert.deepEqual(result, { cts, dsr, dcd, lowLatency: false });
        await close(fd);
      });
    }

    // A null-modem cable: RTS shows at the far end as CTS, DTR as DSR and DCD.
    const CROSSED = [
      [{}, { cts: false, dsr: false, dcd: false }],
      [{ rts: true }, { cts: true, dsr: false, dcd: false }],
      [{ dtr: true }, { cts: false, dsr: true, dcd: true }],
      [{ rts: true, dtr: true, brk: true }, { cts: true, dsr: true, dcd: true }],
    ];
    for (const [options, seen] of CROSSED) {
      it(`sees the peer's set(${JSON.stringify(options)}) as ${JSON.stringify(seen)}`, async () => {
        const [a, b] = await pair();
        const fdA = await open(a, BASE);
        const fdB = await open(b, BASE);
        await call(binding.set, fdA, options);
        const [err, atB] = await call(binding.get, fdB);
        assert.equal(err, null);
        assert.deepEqual(atB, { ...seen, lowLatency: false });
        // The port that drives the lines sees only what its peer drives.
        const [, atA] = await call(binding.get, fdA);
        assert.deepEqual(atA, { cts: false, dsr: false, dcd: false, lowLatency: false });
        await close(fdA);
        await close(fdB);
      });
    }
  });
});

describe('set and get under Windows', { skip: needsWine }, () => {
  // A pty has no modem lines: the driver refuses RTS and DTR with
  // ERROR_NOT_SUPPORTED (50), which set does not report, and takes the break
  // and the event mask. (What get answers there is among the faults.)
  it('set answers null on a port without modem lines', async () => {
    const fd = await open(await port(), { baudRate: 38400, dataBits: 8 });
    for (const options of [{ rts: true, dtr: true, brk: true, cts: true, dsr: true }, {}]) {
      const [err, ...rest] = await call(binding.set, fd, options);
      assert.equal(err, null, `${JSON.stringify(options)}: ${err && err.message}`);
      assert.deepEqual(rest, []);
    }
    await close(fd);
  });
});
