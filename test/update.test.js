'use strict';
// update and getBaudRate: the rate that reaches the driver and the rate read
// back, with every other line setting left as the driver holds it.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const { inspect } = require('node:util');
const {
  binding, sim, simOnly, needsWine, wineMajor, port, call, open, assertNothingLeaked,
} = require('./support');
const { close } = require('./io_support');

const BASE = { baudRate: 9600, dataBits: 8 };

describe('update', () => {
  describe('in the stand-in', { skip: simOnly }, () => {
    afterEach(assertNothingLeaked);

    it('changes BaudRate alone: every other DCB field goes back to the driver as read', async () => {
      const name = await port();
      const fd = await open(name, {
        ...BASE, parity: 'even', stopBits: 2, rtscts: true, rtsMode: 'enable', xon: true,
        hupcl: true,
      });
      // Odd values in the fields open leaves alone, reserved ones included.
      sim.setDcb(name, {
        fParity: 0, fDsrSensitivity: 0, fNull: 1, fDummy2: 0x15555, wReserved: 0x1234,
        XonLim: 77, XoffLim: 33, XonChar: 0x21, XoffChar: 0x22, ErrorChar: 0x23, EofChar: 0x24,
        EvtChar: 0x25, wReserved1: 0xbeef,
      });
      const before = sim.port(name).dcb;
      const [err, ...rest] = await call(binding.update, fd, { baudRate: 57600 });
      assert.equal(err, null, err && err.message);
      assert.deepEqual(rest, []);
      assert.deepEqual(sim.port(name).offeredDcb, { ...before, BaudRate: 57600 });
      assert.deepEqual(sim.port(name).dcb, { ...before, BaudRate: 57600 });
      await close(fd);
    });

    // [options, rate handed to SetCommState, failure text or undefined]. open
    // reads its rate, and its data bits, the same way: ToNumber, then the low
    // 32 bits of the integer part.
    const REFUSED = 'Update (SetCommState): The parameter is incorrect';
    const RATES = [
      [{ baudRate: 600 }, 600],
      [{ baudRate: '300' }, 300],
      [{ baudRate: true }, 1],
      [{ baudRate: 12.9 }, 12],
      [{ baudRate: -1 }, 0xffffffff],
      [{ baudRate: 2 ** 32 + 1200 }, 1200],
      [Object.create({ baudRate: 4800 }), 4800],
      [Object.assign(() => {}, { baudRate: 2400 }), 2400],
      [{ baudRate: undefined }, 0, REFUSED],
      [{ baudRate: 'fast' }, 0, REFUSED],
      [{ baudRate: Number.POSITIVE_INFINITY }, 0, REFUSED],
    ];
    for (const [options, rate, failure] of RATES) {
      const shown = typeof options === 'function' ? 'a function with baudRate ' + options.baudRate
        : Object.getPrototypeOf(options) !== Object.prototype
          ? `an object inheriting baudRate ${options.baudRate}` : inspect(options);
      it(`${shown} asks the driver for ${rate}${failure ? ', which refuses it' : ''}`, async () => {
        const name = await port();
        const fd = await open(name, BASE);
        const [err, ...rest] = await call(binding.update, fd, options);
        assert.equal(err ? err.message : undefined, failure);
        assert.deepEqual(rest, []);
        const state = sim.port(name);
        assert.equal(state.offeredDcb.BaudRate, rate);
        // A refused rate leaves the port at the rate it had.
        assert.equal(state.dcb.BaudRate, failure ? 9600 : rate);
        await close(fd);
      });
    }

    // A failing read of the state leaves the driver unasked, a failing write
    // leaves the rate the port had; updateLineSettings fails as update does.
    const CALLS = [
      ['update', (fd) => call(binding.update, fd, { baudRate: 1200 })],
      ['updateLineSettings', (fd) => call(binding.updateLineSettings, fd, { ...BASE, baudRate: 1200, parity: 'odd' })],
    ];
    for (const [what, change] of CALLS) {
      for (const fn of ['GetCommState', 'SetCommState']) {
        it(`${what} leaves the port as it was when ${fn} fails`, async () => {
          const name = await port();
          const fd = await open(name, BASE);
          const { dcb, offeredDcb: offeredByOpen } = sim.port(name);
          sim.fail(fn, 5);
          const [err] = await change(fd);
          assert.equal(err && err.message, `Update (${fn}): Access denied`);
          const state = sim.port(name);
          assert.deepEqual(state.dcb, dcb);
          if (fn === 'GetCommState') assert.deepEqual(state.offeredDcb, offeredByOpen);
          await close(fd);
        });
      }
    }
  });
});

// The fields a port's line settings decide; the DTR control is hupcl's.
const LINE_FIELDS = ['BaudRate', 'ByteSize', 'Parity', 'StopBits', 'fOutxCtsFlow', 'fOutX', 'fInX', 'fRtsControl'];
const lineFields = (dcb) => Object.fromEntries(LINE_FIELDS.map((key) => [key, dcb[key]]));

describe('updateLineSettings', () => {
  describe('in the stand-in', { skip: simOnly }, () => {
    afterEach(assertNothingLeaked);

    // Each as open sets it: raw values as the raw open reads them, flow
    // control on and off. (A driver takes 1.5 stop bits with 5 data bits
    // only, and 2 with any but 5.)
    const CHANGES = [
      { baudRate: 115200, dataBits: 5, parity: 'odd', stopBits: 1.5, rtscts: true, rtsMode: 'toggle', xon: true },
      { baudRate: '300', dataBits: 6, parity: 'S', stopBits: '2', rtscts: false, rtsMode: 'enable', xoff: true },
      { baudRate: 9600, dataBits: 8, parity: 'mark', stopBits: 1, rtscts: true, xany: true },
    ];
    for (const change of CHANGES) {
      it(`sets the line fields of ${inspect(change)} as open would, and leaves the rest as read`, async () => {
        const name = await port();
        const fd = await open(name, {
          ...BASE, parity: 'even', stopBits: 2, rtscts: true, rtsMode: 'enable', xon: false, xoff: true, hupcl: true,
        });
        sim.setDcb(name, { fNull: 1, XonLim: 77, EvtChar: 0x25, wReserved1: 0xbeef });
        const before = sim.port(name).dcb;
        const [err, ...rest] = await call(binding.updateLineSettings, fd, change);
        assert.equal(err, null, err && err.message);
        assert.deepEqual(rest, []);

        // What open makes of the same settings, on a port of its own; with
        // hupcl off, to show that the DTR control is not among them.
        const other = await port();
        const otherFd = await open(other, { ...change, hupcl: false });
        const expected = { ...before, ...lineFields(sim.port(other).dcb) };
        assert.notDeepEqual(lineFields(before), lineFields(expected), 'the case changes something');
        assert.deepEqual(sim.port(name).dcb, expected);
        await close(otherFd);
        await close(fd);
      });
    }
  });
});

describe('getBaudRate', () => {
  describe('in the stand-in', { skip: simOnly }, () => {
    afterEach(assertNothingLeaked);

    it('reads back the rate update set, as {baudRate} and nothing else', async () => {
      const fd = await open(await port(), BASE);
      const [updated] = await call(binding.update, fd, { baudRate: 600 });
      assert.equal(updated, null);
      const [err, result, ...rest] = await call(binding.getBaudRate, fd);
      assert.equal(err, null);
      assert.deepEqual(rest, []);
      assert.deepEqual(Object.keys(result), ['baudRate']);
      assert.equal(result.baudRate, 600);
      await close(fd);
    });

    // What a driver reports, and the signed 32-bit number JavaScript gets.
    const DRIVER_RATES = [
      [110, 110],
      [921600, 921600],
      [2 ** 31 - 1, 2 ** 31 - 1],
      [2 ** 31, -(2 ** 31)],
      [0xffffffff, -1],
      [0, 0],
    ];
    for (const [driver, reported] of DRIVER_RATES) {
      it(`reports a driver rate of ${driver} as ${reported}`, async () => {
        const name = await port();
        const fd = await open(name, BASE);
        sim.setDcb(name, { BaudRate: driver });
        const [err, result] = await call(binding.getBaudRate, fd);
        assert.equal(err, null);
        assert.ok(Number.isInteger(result.baudRate));
        assert.equal(result.baudRate, reported);
        await close(fd);
      });
    }
  });
});

describe('update and getBaudRate under Windows', { skip: needsWine }, () => {
  // A pty takes the standard rates as they are, takes 0 too, and applies any
  // other rate as 38400 under Wine 8, as it is under Wine 10 (which sets
  // such rates with termios2); asking again for the rate it has is no failure.
  const other = (rate) => (wineMajor >= 10 ? rate : 38400);
  const STEPS = [
    [1200, 1200],
    [4800, 4800],
    [4800, 4800],
    [57600, 57600],
    [115200, 115200],
    [300, 300],
    [12345, other(12345)],
    [2400, 2400],
    [250000, other(250000)],
    [0, 0],
    [230400, 230400],
    [-1, other(-1)],
  ];

  it(`round-trips ${STEPS.map(([asked, read]) => `${asked}->${read}`).join(', ')}`, async () => {
    const fd = await open(await port(), { baudRate: 19200, dataBits: 8 });
    const seen = [];
    for (const [asked] of STEPS) {
      const [err] = await call(binding.update, fd, { baudRate: asked });
      assert.equal(err, null, `update to ${asked}: ${err && err.message}`);
      const [readErr, result] = await call(binding.getBaudRate, fd);
      assert.equal(readErr, null, readErr && readErr.message);
      seen.push([asked, result.baudRate]);
    }
    assert.deepEqual(seen, STEPS);
    await close(fd);
  });
});
