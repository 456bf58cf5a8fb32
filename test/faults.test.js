'use strict';
// Faults: every Windows call of the addon failing in turn, at each place it
// is called, with a representative code; close racing reads and writes; the
// far end going away in the middle of a read; callbacks that throw. Each case
// gives its label and text, or succeeds where the failure does not matter,
// and leaves no handle, thread, event, key, device set or request behind.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, BOGUS_FD, port, pair, call, open, assertNothingLeaked,
  runnerHook,
} = require('./support');

const SETTINGS = { baudRate: 9600, dataBits: 8 };
const ABORTED = 'Operation aborted';

async function closeQuietly(fd) {
  await call(binding.close, fd);
}

// The USB device that list walks in the cases of list: every call site of
// the walk and of the serial-number search is reached for it.
const CONTAINER = '{8C7ED206-3F8A-4827-B3AB-AE9E1FAEFC6C}';
const FTDI = 'USB\\VID_0403&PID_6001\\A700E1X5';
const LISTED = {
  path: 'COM7', manufacturer: 'M', serialNumber: 'A700E1X5', pnpId: FTDI, locationId: 'L',
  friendlyName: 'F', vendorId: '0403', productId: '6001',
};
function addUsbDevice() {
  sim.clearDevices();
  sim.addDevice({
    instanceId: FTDI, portName: 'COM7', location: 'L', friendlyName: 'F', manufacturer: 'M',
    containerId: CONTAINER,
  });
  const key = 'SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\A700E1X5';
  sim.addRegistryKey(key);
  sim.setRegistryValue(key, 'ContainerID', CONTAINER);
}

// How each function is driven: `arrange(name, fd)` readies the port before the
// fault is armed, `run(fd, name)` makes the call. A port is opened for all
// but open and list.
const OPERATIONS = {
  open: { run: (fd, name) => call(binding.open, name, SETTINGS), opens: false },
  update: { run: (fd) => call(binding.update, fd, { baudRate: 19200 }) },
  set: { run: (fd) => call(binding.set, fd, { rts: true, dtr: true, cts: true }) },
  get: { run: (fd) => call(binding.get, fd) },
  getBaudRate: { run: (fd) => call(binding.getBaudRate, fd) },
  close: { run: (fd) => call(binding.close, fd) },
  flush: { run: (fd) => call(binding.flush, fd) },
  drain: { run: (fd) => call(binding.drain, fd) },
  write: { run: (fd) => call(binding.write, fd, Buffer.from('abcdefgh')) },
  // Four bytes wait, ten are asked for: the first stage takes one, the
  // second the other three.
  read: {
    arrange: (name) => sim.peerWrite(name, Buffer.from('wxyz')),
    run: (fd) => call(binding.read, fd, Buffer.alloc(10), 0, 10),
  },
  list: { run: () => call(binding.list), opens: false },
};

const ok = (...rest) => [null, ...rest];
const err = (text) => ({ text });
const ioErr = (text) => ({ text, second: true });

// Driver behaviour that some call sites need: a write the driver takes in
// pieces (WriteFileEx called again), a second read stage that answers
// pending (GetOverlappedResult waited on).
const inPieces = (name) => sim.writePieces(name, [3]);
const deferred = (name) => {
  sim.peerWrite(name, Buffer.from('wxyz'));
  sim.deferReads(name, true);
};

// [function, Windows call, calls of it that still succeed first, code, what
// the call answers: the callback's arguments, or err(text) for the Error,
// and how to ready the port where the function's own way does not reach the
// call]. Calls that only release (CloseHandle of a thread or an event,
// RegCloseKey, SetupDiDestroyDeviceInfoList) are not in the table: when they
// fail, what they should have released stays, whatever the addon does.
const FAULTS = [
  ['open', 'CreateFileA', 0, 5, err('Opening %s: Access denied')],
  ['open', 'GetCommState', 0, 31, err('Open (GetCommState): Unknown error code 31')],
  ['open', 'SetCommState', 0, 87, err('Open (SetCommState): The parameter is incorrect')],
  ['open', 'SetCommTimeouts', 0, 1167, err('Open (SetCommTimeouts): Unknown error code 1167')],
  ['open', 'PurgeComm', 0, 5, 'fd'],
  ['open', 'PurgeComm', 1, 5, 'fd'],
  ['update', 'GetCommState', 0, 6, err('Update (GetCommState): Invalid handle')],
  ['update', 'SetCommState', 0, 87, err('Update (SetCommState): The parameter is incorrect')],
  ['set', 'EscapeCommFunction', 0, 50, ok()],
  ['set', 'EscapeCommFunction', 1, 50, ok()],
  ['set', 'EscapeCommFunction', 2, 50, ok()],
  ['set', 'GetCommMask', 0, 1, ok()],
  ['set', 'SetCommMask', 0, 6, err('Setting options on COM port (SetCommMask): Invalid handle')],
  ['get', 'GetCommModemStatus', 0, 50,
    err('Getting control settings on COM port (GetCommModemStatus): Unknown error code 50')],
  ['getBaudRate', 'GetCommState', 0, 995, err(`Getting baud rate (GetCommState): ${ABORTED}`)],
  ['close', 'LoadLibraryA', 0, 126, ok()],
  ['close', 'GetProcAddress', 0, 127, ok()],
  ['close', 'CancelIoEx', 0, 1168, ok()],
  ['close', 'CloseHandle', 0, 6, err('Closing connection (CloseHandle): Invalid handle')],
  ['flush', 'PurgeComm', 0, 5, err('Flushing connection (PurgeComm): Access denied')],
  ['drain', 'FlushFileBuffers', 0, 995, err(`Draining connection (FlushFileBuffers): ${ABORTED}`)],
  ['write', 'CreateThread', 0, 8, err('Writing to COM port (CreateThread): Unknown error code 8')],
  ['write', 'WriteFileEx', 0, 6, err('Writing to COM port (WriteFileEx): Invalid handle')],
  ['write', 'WriteFileEx', 1, 31, err('Writing to COM port (WriteFileEx): Unknown error code 31'),
    inPieces],
  ['write', 'GetOverlappedResult', 0, 31,
    err('Writing to COM port (GetOverlappedResult): Unknown error code 31')],
  ['write', 'WaitForSingleObject', 0, 6, ok()],
  ['write', 'uv_async_init', 0, 12,
    { threw: 'Writing to COM port (uv_async_init): Unknown error code -12' }],
  ['read', 'CreateThread', 0, 8, ioErr('Reading from COM port (CreateThread): Unknown error code 8')],
  ['read', 'SetCommTimeouts', 0, 5, ioErr('Setting COM timeout (SetCommTimeouts): Access denied')],
  ['read', 'SetCommTimeouts', 1, 5, ioErr('Setting COM timeout (SetCommTimeouts): Access denied')],
  ['read', 'ReadFileEx', 0, 6, ioErr('Reading from COM port (ReadFileEx): Invalid handle')],
  ['read', 'GetOverlappedResult', 0, 31,
    ioErr('Reading from COM port (GetOverlappedResult): Unknown error code 31')],
  ['read', 'GetOverlappedResult', 1, 31,
    ioErr('Reading from COM port (GetOverlappedResult): Unknown error code 31'), deferred],
  ['read', 'CreateEventA', 0, 8, ok(1)],
  ['read', 'ReadFile', 0, 31, ioErr('Reading from COM port (ReadFile): Unknown error code 31')],
  ['read', 'WaitForSingleObject', 0, 6, ok(4)],
  ['read', 'uv_async_init', 0, 12,
    { threw: 'Reading from COM port (uv_async_init): Unknown error code -12' }],
  ['list', 'SetupDiGetClassDevsA', 0, 8, err('Listing ports (SetupDiGetClassDevsA): Unknown error code 8')],
  ['list', 'SetupDiEnumDeviceInfo', 0, 5, err('Listing ports (SetupDiEnumDeviceInfo): Access denied')],
  ['list', 'SetupDiOpenDevRegKey', 0, 13, ok([])],
  ['list', 'RegQueryValueExW', 0, 2, ok([])],
  ['list', 'SetupDiGetDeviceInstanceIdW', 0, 122,
    ok([{ ...LISTED, pnpId: undefined, vendorId: undefined, productId: undefined, serialNumber: undefined }])],
  ['list', 'GetModuleHandleA', 0, 126, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'GetProcAddress', 0, 127, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'SetupDiGetDevicePropertyW', 0, 1168, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'StringFromGUID2', 0, 1, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'RegOpenKeyExW', 0, 2, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'RegQueryInfoKeyA', 0, 6, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'RegEnumKeyExW', 0, 234, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'RegOpenKeyExW', 1, 5, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'RegQueryValueExW', 1, 2, ok([{ ...LISTED, serialNumber: undefined }])],
  ['list', 'SetupDiGetDeviceRegistryPropertyW', 0, 13, ok([{ ...LISTED, locationId: undefined }])],
  ['list', 'SetupDiGetDeviceRegistryPropertyW', 1, 13, ok([{ ...LISTED, friendlyName: undefined }])],
  ['list', 'SetupDiGetDeviceRegistryPropertyW', 2, 13, ok([{ ...LISTED, manufacturer: undefined }])],
];

describe('every Windows call failing where it is made', { skip: simOnly }, () => {
  afterEach(() => {
    sim.clearDevices();
    assertNothingLeaked();
  });

  for (const [fn, windowsFn, skip, code, expected, ready] of FAULTS) {
    it(`${fn}: ${windowsFn}${skip ? ` (call ${skip + 1})` : ''} failing with ${code}`, async () => {
      const operation = OPERATIONS[fn];
      const name = await port();
      if (fn === 'list') addUsbDevice();
      const fd = operation.opens === false ? null : await open(name, SETTINGS);
      (ready || operation.arrange || (() => {}))(name, fd);
      sim.fail(windowsFn, code, { skip });
      let results;
      try {
        results = await operation.run(fd, name);
      } catch (e) {
        results = ['threw', e];
      }
      sim.fail(windowsFn, 0);

      if (expected === 'fd') {
        assert.equal(results[0], null, results[0] && results[0].message);
        assert.ok(Number.isInteger(results[1]));
        await closeQuietly(results[1]);
      } else if (expected.threw) {
        assert.equal(results[0], 'threw');
        assert.equal(results[1].message, expected.threw);
      } else if (expected.text) {
        const text = expected.text.replace('%s', name);
        assert.ok(results[0] instanceof Error, `answers ${JSON.stringify(results)}`);
        assert.equal(results[0].message, text);
        assert.deepEqual(results.slice(1), expected.second ? [undefined] : []);
      } else {
        assert.deepEqual(results, expected, results[0] && results[0].message);
      }
      // A close that failed, or none at all, left the port open: close it now.
      if (fd !== null && !(fn === 'close' && results[0] === null)) await closeQuietly(fd);
    });
  }
});

// Failures that Windows gives of itself, in either lane: an fd that names no
// handle, a port that does not exist, settings the driver refuses, lines a
// port does not have. [what, call, text in the stand-in, text under Wine,
// where a pty answers otherwise than the stand-in's UART]
const WINDOWS_FAULTS = [
  ['update on an fd that names no handle', () => call(binding.update, BOGUS_FD, { baudRate: 9600 }),
    'Update (GetCommState): Invalid handle'],
  ['set on an fd that names no handle', () => call(binding.set, BOGUS_FD, {}),
    'Setting options on COM port (SetCommMask): Invalid handle'],
  ['get on an fd that names no handle', () => call(binding.get, BOGUS_FD),
    'Getting control settings on COM port (GetCommModemStatus): Invalid handle'],
  ['getBaudRate on an fd that names no handle', () => call(binding.getBaudRate, BOGUS_FD),
    'Getting baud rate (GetCommState): Invalid handle'],
  ['close on an fd that names no handle', () => call(binding.close, BOGUS_FD),
    'Closing connection (CloseHandle): Invalid handle'],
  ['flush on an fd that names no handle', () => call(binding.flush, BOGUS_FD),
    'Flushing connection (PurgeComm): Invalid handle'],
  ['drain on an fd that names no handle', () => call(binding.drain, BOGUS_FD),
    'Draining connection (FlushFileBuffers): Invalid handle'],
  ['write on an fd that names no handle', () => call(binding.write, BOGUS_FD, Buffer.from('x')),
    'Writing to COM port (WriteFileEx): Invalid handle'],
  ['read on an fd that names no handle', () => call(binding.read, BOGUS_FD, Buffer.alloc(1), 0, 1),
    'Setting COM timeout (SetCommTimeouts): Invalid handle'],
  ['open of a port that does not exist', () => call(binding.open, 'COM99', SETTINGS),
    'Opening COM99: File not found'],
  // Wine refuses 9 data bits with ERROR_NOT_SUPPORTED.
  ['open with 9 data bits', (name) => call(binding.open, name, { baudRate: 9600, dataBits: 9 }),
    'Open (SetCommState): The parameter is incorrect', 'Open (SetCommState): Unknown error code 50'],
  // A pty has no modem lines: Wine answers ERROR_NOT_SUPPORTED.
  ['get on a port without modem lines', async (name) => {
    const fd = await open(name, SETTINGS);
    const results = await call(binding.get, fd);
    await closeQuietly(fd);
    return results;
  }, null, 'Getting control settings on COM port (GetCommModemStatus): Unknown error code 50'],
];

describe('failures that Windows gives of itself', () => {
  afterEach(assertNothingLeaked);

  for (const [what, run, simText, wineText = simText] of WINDOWS_FAULTS) {
    const text = sim ? simText : wineText;
    const skip = text === null && 'a port of the stand-in has modem lines';
    it(`${what} calls back with its label and text`, { skip }, async () => {
      const results = await run(await port());
      assert.ok(results[0] instanceof Error, `answers ${results.map(String).join(', ')}`);
      assert.equal(results[0].message, text);
    });
  }
});

// Waits until the stand-in holds `count` requests in flight; under Windows,
// where nothing can be counted, long enough for each thread to issue its own.
async function pendingAtLeast(count) {
  if (!sim) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    return;
  }
  for (let i = 0; i < 1000 && sim.counters().pending < count; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  assert.ok(sim.counters().pending >= count, `only ${sim.counters().pending} requests in flight`);
}

// A write that stays pending, in the stand-in, where the far side is held
// back. Under Wine a port whose transmit queue has been purged, as open
// does, now and then (about one write in a thousand, measured with a C
// program that makes the same calls) loses the cancel of a write pending on
// it: that write never ends, not even once the handle is closed. So there
// the rounds hold reads only.
function stallingWrite(name) {
  sim.holdPeer(name);
  return Buffer.alloc(64, 0x55);
}

const ROUNDS = 500;
const PORTS_AT_ONCE = 10;

describe('close while reads and writes are pending', () => {
  afterEach(assertNothingLeaked);

  it(`ends every pending read and write once, with the abort, in ${ROUNDS} rounds`, async (t) => {
    let ended = 0;
    const READ_ENDS = [`Reading from COM port (ReadIOCompletion): ${ABORTED}`];
    const WRITE_ENDS = [`Writing to COM port (GetOverlappedResult): ${ABORTED}`];
    // Clean cables: a byte that an earlier test left in one would end a read.
    const names = await Promise.all(
      Array.from({ length: PORTS_AT_ONCE }, async () => (await pair())[0]));
    const wrong = [];
    for (let round = 0; round < ROUNDS; round += PORTS_AT_ONCE) {
      const fds = await Promise.all(
        names.map((name) => open(name, { ...SETTINGS, baudRate: 9600 + round })));
      const calls = [];
      fds.forEach((fd, i) => {
        calls.push(['read', call(binding.read, fd, Buffer.alloc(8), 0, 8)]);
        calls.push(['read', call(binding.read, fd, Buffer.alloc(1), 0, 1)]);
        if (sim) calls.push(['write', call(binding.write, fd, stallingWrite(names[i]))]);
      });
      await pendingAtLeast(calls.length);
      const closes = await Promise.all(fds.map((fd) => call(binding.close, fd)));
      for (const results of closes) if (results.length !== 1 || results[0] !== null) wrong.push(results);
      for (const [kind, done] of calls) {
        const results = await done;
        ended += 1;
        const [error, ...rest] = results;
        const texts = kind === 'read' ? READ_ENDS : WRITE_ENDS;
        const shape = kind === 'read' ? [undefined] : [];
        if (!(error instanceof Error) || !texts.includes(error.message) || rest.length !== shape.length) {
          wrong.push(`round ${round} ${kind}: ${results.map(String).join(', ')}`);
        }
      }
      if (sim) for (const name of names) sim.holdPeer(name, false);
    }
    t.diagnostic(`${ended} pending requests ended by close`);
    assert.deepEqual(wrong.slice(0, 10), []);
  });
});

describe('the far end going away in the middle of a read', () => {
  afterEach(assertNothingLeaked);

  // A USB adapter pulled out: the stand-in ends what is pending with the code
  // its driver would give, and fails what comes later with it too.
  it('ends the pending read and write with an error, fails later I/O, and closes', { skip: simOnly },
    async () => {
      const GONE = 1167; // ERROR_DEVICE_NOT_CONNECTED
      const name = await port();
      const fd = await open(name, SETTINGS);
      sim.holdPeer(name);
      const read = call(binding.read, fd, Buffer.alloc(4), 0, 4);
      const write = call(binding.write, fd, Buffer.from('abc'));
      await pendingAtLeast(2);
      assert.ok(sim.unplug(name, GONE));
      const text = `Unknown error code ${GONE}`;
      assert.deepEqual((await read).map(String),
        [`Error: Reading from COM port (ReadIOCompletion): ${text}`, 'undefined']);
      assert.deepEqual((await write).map(String),
        [`Error: Writing to COM port (GetOverlappedResult): ${text}`]);
      assert.equal((await call(binding.read, fd, Buffer.alloc(1), 0, 1))[0].message,
        `Reading from COM port (ReadFileEx): ${text}`);
      assert.equal((await call(binding.write, fd, Buffer.from('x')))[0].message,
        `Writing to COM port (WriteFileEx): ${text}`);
      assert.deepEqual(await call(binding.close, fd), [null]);
      assert.equal((await call(binding.open, name, SETTINGS))[0].message, `Opening ${name}: File not found`);
    });

  // Under Wine the pty's Linux side closes, as when a cable with its own
  // adapter is pulled: the pending read ends with ERROR_BROKEN_PIPE (109)
  // and later writes fail with ERROR_NOT_READY (21), which a pty answers
  // once its far side is gone.
  it('ends the pending read with an error when the pty\'s far side closes, and closes', { skip: needsWine },
    async () => {
      const [a] = await pair();
      const fd = await open(a, SETTINGS);
      const read = call(binding.read, fd, Buffer.alloc(4), 0, 4);
      await pendingAtLeast(1);
      await runnerHook('POST', '/hang-up', a);
      assert.deepEqual((await read).map(String),
        ['Error: Reading from COM port (ReadIOCompletion): Unknown error code 109', 'undefined']);
      assert.deepEqual((await call(binding.write, fd, Buffer.from('x'))).map(String),
        ['Error: Writing to COM port (WriteFileEx): Unknown error code 21']);
      assert.deepEqual((await call(binding.getBaudRate, fd)).map(String),
        ['Error: Getting baud rate (GetCommState): Unknown error code 21']);
      assert.deepEqual(await call(binding.close, fd), [null]);
      // The new cable behind the same name serves a fresh open.
      const again = await open(a, SETTINGS);
      assert.deepEqual(await call(binding.close, again), [null]);
    });
});

describe('callbacks that throw', () => {
  it('reach uncaughtException 1,000 times, each call back once, and the addon serves on', () => {
    // In a process of its own, so that the test runner's handler stays out of it.
    const script = `
      const support = require(${JSON.stringify(path.join(__dirname, 'support.js'))});
      const { binding, sim, open, call, BOGUS_FD, pair } = support;
      const { readFrom } = require(${JSON.stringify(path.join(__dirname, 'io_support.js'))});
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
});
