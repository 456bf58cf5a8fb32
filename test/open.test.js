'use strict';
// open: the DCB, share mode and path that reach the driver, and the
// time-outs and purges that follow.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, port, call, open, assertNothingLeaked,
} = require('./support');
const { close } = require('./io_support');

// Fields of the DCB that open sets; the driver keeps every other one.
const OWNED = ['BaudRate', 'ByteSize', 'Parity', 'StopBits', 'fBinary', 'fOutxCtsFlow',
  'fOutxDsrFlow', 'fDtrControl', 'fOutX', 'fInX', 'fRtsControl', 'fNull', 'fDsrSensitivity',
  'fAbortOnError'];

// What the options give in the DCB handed to SetCommState. Every case starts
// from 9600 8N1 so that the driver accepts what it can.
const BASE = { baudRate: 9600, dataBits: 8 };

// How a text becomes a parity or an RTS mode, and a number a stop-bit
// setting, is for the unit test of line_settings, and how a number option
// is read for update's rates: here one case of each kind shows what it
// gives in the DCB, and the conversions JavaScript makes on the way.
const DCB_CASES = [
  [{}, { BaudRate: 9600, ByteSize: 8, Parity: 0, StopBits: 0, fBinary: 1, fOutxCtsFlow: 0,
    fOutxDsrFlow: 0, fDtrControl: 0, fOutX: 0, fInX: 0, fRtsControl: 0, fNull: 0,
    fDsrSensitivity: 0, fAbortOnError: 0 }],
  [{ parity: 'odd' }, { Parity: 1 }],
  [{ parity: 'even' }, { Parity: 2 }],
  [{ parity: 'mark' }, { Parity: 3 }],
  [{ parity: 'space' }, { Parity: 4 }],
  [{ parity: 'none' }, { Parity: 0 }],
  [{ parity: { toString: () => 'even' } }, { Parity: 2 }],
  [{ rtscts: true, rtsMode: 'toggle' }, { fRtsControl: 3, fOutxCtsFlow: 1 }],
  [{ rtscts: true }, { fRtsControl: 2, fOutxCtsFlow: 1 }],
  [{ rtscts: true, rtsMode: 'enable' }, { fRtsControl: 1, fOutxCtsFlow: 1 }],
  [{ rtscts: false, rtsMode: 'toggle' }, { fRtsControl: 0, fOutxCtsFlow: 0 }],
  [{ rtscts: 'false', rtsMode: 'enable' }, { fRtsControl: 1, fOutxCtsFlow: 1 }],
  [{ dataBits: 5, stopBits: 1.5 }, { ByteSize: 5, StopBits: 1 }],
  [{ stopBits: 2 }, { StopBits: 2 }],
  [{ stopBits: '2' }, { StopBits: 2 }],
  [{ stopBits: 1 }, { StopBits: 0 }],
  [{ dataBits: 264 }, { ByteSize: 8 }],
  [{ dataBits: '7' }, { ByteSize: 7 }],
  [{ hupcl: true }, { fDtrControl: 1 }],
  [{ hupcl: 'false' }, { fDtrControl: 1 }],
  [{ hupcl: 0 }, { fDtrControl: 0 }],
  [{ xon: true }, { fOutX: 1, fInX: 0 }],
  [{ xoff: true }, { fOutX: 0, fInX: 1 }],
  [{ xany: true }, { fOutX: 0, fInX: 0 }],
  [{ baudRate: 19200, dataBits: 'eight' }, { BaudRate: 19200, ByteSize: 0 },
    'Open (SetCommState): The parameter is incorrect'],
];

describe('open in the stand-in', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  async function openAndInspect(options) {
    const name = await port();
    const before = sim.port(name).dcb;
    const [err, fd] = await call(binding.open, name, options);
    const state = sim.port(name);
    if (!err) await close(fd);
    return { name, err, fd, before, state };
  }

  for (const [options, expected, failure] of DCB_CASES) {
    const all = { ...BASE, ...options };
    it(`${JSON.stringify(all)} offers ${JSON.stringify(expected)}`, async () => {
      const { err, before, state } = await openAndInspect(all);
      assert.equal(err ? err.message : undefined, failure);
      const offered = state.offeredDcb;
      for (const [field, value] of Object.entries(expected)) {
        assert.equal(offered[field], value, field);
      }
      for (const [field, value] of Object.entries(before)) {
        if (!OWNED.includes(field)) assert.equal(offered[field], value, `${field} kept`);
      }
    });
  }

  it('hands missing options to the driver as they read: rate 0 and 0 data bits', async () => {
    const { err, state } = await openAndInspect({});
    assert.equal(err.message, 'Open (SetCommState): The parameter is incorrect');
    assert.equal(state.offeredDcb.BaudRate, 0);
    assert.equal(state.offeredDcb.ByteSize, 0);
  });

  it('opens for overlapped read and write, sharing unless locked', async () => {
    for (const [lock, shareMode] of [[undefined, 3], [false, 3], [true, 0], ['yes', 0]]) {
      const name = await port();
      const fd = await open(name, { ...BASE, lock });
      const made = sim.lastCreateFile();
      assert.deepEqual(made, {
        path: `\\\\.\\${name}`, access: 0xc0000000, shareMode, creation: 3, flags: 0x40000000,
      });
      assert.deepEqual(sim.port(name).shareModes, [shareMode]);
      await close(fd);
    }
  });

  it('a locked port refuses a second open, which leaves nothing behind', async () => {
    const name = await port();
    const fd = await open(name, { ...BASE, lock: true });
    const [err] = await call(binding.open, name, BASE);
    assert.equal(err.message, `Opening ${name}: Access denied`);
    await close(fd);
  });

  it('prefixes every path with the device namespace, also one that has it', async () => {
    const name = await port();
    const fd = await open(`\\\\.\\${name}`, BASE);
    assert.equal(sim.lastCreateFile().path, `\\\\.\\\\\\.\\${name}`);
    await close(fd);
  });

  it('passes paths of 20 and 200 bytes whole and keeps the first 1023 of a longer one', async () => {
    for (const length of [20, 200]) {
      const name = `COM${'x'.repeat(length - 3)}`;
      sim.addPort(name);
      const fd = await open(name, BASE);
      assert.equal(sim.lastCreateFile().path, `\\\\.\\${name}`);
      await close(fd);
    }
    const long = `COM${'y'.repeat(1097)}`;
    const [err] = await call(binding.open, long, BASE);
    assert.equal(sim.lastCreateFile().path, `\\\\.\\${long.slice(0, 1023)}`);
    // The label keeps "Opening " and the first 91 bytes of the path.
    assert.equal(err.message, `Opening ${long.slice(0, 91)}: File not found`);
  });

  it('ends the path at an embedded NUL', async () => {
    const name = await port();
    const fd = await open(`${name}\0junk`, BASE);
    assert.equal(sim.lastCreateFile().path, `\\\\.\\${name}`);
    await close(fd);
  });

  // The driver keeps its settings from one open to the next, so another
  // program may have left it dropping NUL bytes, dropping every byte while
  // DSR is off (a three-wire adapter), or aborting all I/O at a line error.
  it('turns off the receive filters and abort-on-error a driver was left with', async () => {
    const name = await port();
    sim.setDcb(name, { fNull: 1, fDsrSensitivity: 1, fAbortOnError: 1 });
    sim.setModemStatus(name, 0);
    const fd = await open(name, BASE);
    const sent = Buffer.from([0x00, 0x41, 0x00, 0x00, 0x42]);
    sim.peerWrite(name, sent);
    const queued = sim.port(name).received;
    const buffer = Buffer.alloc(sent.length);
    const read = queued === sent.length && await call(binding.read, fd, buffer, 0, sent.length);
    const { dcb } = sim.port(name);
    await close(fd);
    assert.equal(queued, sent.length, 'the driver dropped received bytes');
    assert.deepEqual(read, [null, sent.length]);
    assert.deepEqual(buffer, sent);
    assert.equal(dcb.fAbortOnError, 0);
  });

  it('zeroes all five time-outs and empties both buffers', async () => {
    const name = await port();
    // What an earlier open sent that the far side never took, and what
    // arrived while the port was closed.
    const earlier = await open(name, BASE);
    assert.deepEqual(await call(binding.write, earlier, Buffer.from('unsent')), [null]);
    await close(earlier);
    sim.peerWrite(name, Buffer.from('stale bytes'));
    assert.deepEqual([sim.port(name).transmitted, sim.port(name).received], [6, 11]);

    const fd = await open(name, BASE);
    const state = sim.port(name);
    assert.deepEqual(state.timeouts, {
      ReadIntervalTimeout: 0, ReadTotalTimeoutMultiplier: 0, ReadTotalTimeoutConstant: 0,
      WriteTotalTimeoutMultiplier: 0, WriteTotalTimeoutConstant: 0,
    });
    assert.deepEqual([state.transmitted, state.received], [0, 0]);
    await close(fd);
  });
});

describe('open under Windows', { skip: needsWine }, () => {
  it('opens a COM port and answers null and an integer fd', async () => {
    // Each open asks for a new rate: Wine refuses a SetCommState on a pty
    // that changes nothing.
    const [err, fd, ...rest] = await call(binding.open, await port(), { baudRate: 19200, dataBits: 8 });
    assert.equal(err, null, err && err.message);
    assert.ok(Number.isInteger(fd), String(fd));
    assert.deepEqual(rest, []);
    await close(fd);
  });
});
