'use strict';
// Faults: every Windows call of the addon failing in turn, at each place it
// is called, with a representative code; a request queued with an error
// code left; the text of each code; the failures Windows gives of itself;
// the far end going away in the middle of a read. Each case gives its label
// and text, or succeeds where the failure does not matter, and leaves no
// handle, thread, event, key, device set or request behind.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, BOGUS_FD, port, pair, call, callbackPromise, within, timedOut,
  open, assertNothingLeaked, runnerHook,
} = require('./support');
const { close, turns, inFlight, ioCalls } = require('./io_support');
const LABELS = require('./failure_labels');

const SETTINGS = { baudRate: 9600, dataBits: 8 };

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
// fault is armed, `run(fd, name, callback)` makes the call. A port is opened for all
// but open and list.
const OPERATIONS = {
  open: { run: (fd, name, cb) => binding.open(name, SETTINGS, cb), opens: false },
  update: { run: (fd, name, cb) => binding.update(fd, { baudRate: 19200 }, cb) },
  set: { run: (fd, name, cb) => binding.set(fd, { rts: true, dtr: true, cts: true }, cb) },
  get: { run: (fd, name, cb) => binding.get(fd, cb) },
  getBaudRate: { run: (fd, name, cb) => binding.getBaudRate(fd, cb) },
  close: { run: (fd, name, cb) => binding.close(fd, cb) },
  flush: { run: (fd, name, cb) => binding.flush(fd, cb) },
  drain: { run: (fd, name, cb) => binding.drain(fd, cb) },
  write: { run: (fd, name, cb) => binding.write(fd, Buffer.from('abcdefgh'), cb) },
  // Four bytes wait, ten are asked for: the first stage takes one, the
  // second the other three.
  read: {
    arrange: (name) => sim.peerWrite(name, Buffer.from('wxyz')),
    run: (fd, name, cb) => binding.read(fd, Buffer.alloc(10), 0, 10, cb),
  },
  list: { run: (fd, name, cb) => binding.list(cb), opens: false },
};

// What a call answers: the callback's arguments (ok), the Error alone (for
// read, and undefined) whose text is the call site's label and `text`, an
// fd to close, or what it throws at once, with nothing started.
const ok = (...rest) => ({ results: [null, ...rest] });
const fails = (text) => ({ text });
const opens = { fd: true };
const throws = (text) => ({ threw: text });

// Driver behaviour that some call sites need: a write the driver takes in
// pieces (WriteFileEx called again), a second read stage that answers
// pending (GetOverlappedResult waited on).
const inPieces = (name) => sim.writePieces(name, [3]);
const deferred = (name) => {
  sim.peerWrite(name, Buffer.from('wxyz'));
  sim.deferReads(name, true);
};

// [function, Windows call, calls of it that still succeed first, code, what
// the call answers, and { ready: how to ready the port where the function's
// own way does not reach the call, calls: the overlapped calls made, where
// they show that a failing step stops what follows it }]. Calls that only
// release (CloseHandle of a thread or an event, RegCloseKey,
// SetupDiDestroyDeviceInfoList) are not in the table: when they fail, what
// they should have released stays, whatever the addon does.
const FAULTS = [
  ['open', 'CreateFileA', 0, 5, fails('Access denied')],
  ['open', 'GetCommState', 0, 31, fails('Unknown error code 31')],
  ['open', 'SetCommState', 0, 87, fails('The parameter is incorrect')],
  ['open', 'SetCommTimeouts', 0, 1167, fails('Unknown error code 1167')],
  ['open', 'PurgeComm', 0, 5, opens],
  ['open', 'PurgeComm', 1, 5, opens],
  ['update', 'GetCommState', 0, 6, fails('Invalid handle')],
  ['update', 'SetCommState', 0, 87, fails('The parameter is incorrect')],
  ['set', 'EscapeCommFunction', 0, 50, ok()],
  ['set', 'EscapeCommFunction', 1, 50, ok()],
  ['set', 'EscapeCommFunction', 2, 50, ok()],
  ['set', 'GetCommMask', 0, 1, ok()],
  ['set', 'SetCommMask', 0, 6, fails('Invalid handle')],
  ['get', 'GetCommModemStatus', 0, 50, fails('Unknown error code 50')],
  ['getBaudRate', 'GetCommState', 0, 995, fails('Operation aborted')],
  ['close', 'LoadLibraryA', 0, 126, ok()],
  ['close', 'GetProcAddress', 0, 127, ok()],
  ['close', 'CancelIoEx', 0, 1168, ok()],
  ['close', 'CloseHandle', 0, 6, fails('Invalid handle')],
  ['flush', 'PurgeComm', 0, 5, fails('Access denied')],
  ['drain', 'FlushFileBuffers', 0, 995, fails('Operation aborted')],
  ['write', 'CreateThread', 0, 8, fails('Unknown error code 8'), { calls: [] }],
  ['write', 'WriteFileEx', 0, 6, fails('Invalid handle'), { calls: ['WriteFileEx 8'] }],
  ['write', 'WriteFileEx', 1, 31, fails('Unknown error code 31'),
    { ready: inPieces, calls: ['WriteFileEx 8', 'WriteFileEx 5'] }],
  ['write', 'GetOverlappedResult', 0, 31, fails('Unknown error code 31')],
  ['write', 'WaitForSingleObject', 0, 6, ok()],
  ['write', 'uv_async_init', 0, 12, throws('Unknown error code -12')],
  ['read', 'CreateThread', 0, 8, fails('Unknown error code 8'), { calls: [] }],
  ['read', 'SetCommTimeouts', 0, 5, fails('Access denied'), { calls: [] }],
  ['read', 'SetCommTimeouts', 1, 5, fails('Access denied'), { calls: ['ReadFileEx 1'] }],
  ['read', 'ReadFileEx', 0, 6, fails('Invalid handle'), { calls: ['ReadFileEx 1'] }],
  ['read', 'GetOverlappedResult', 0, 31, fails('Unknown error code 31'),
    { calls: ['ReadFileEx 1'] }],
  ['read', 'GetOverlappedResult', 1, 31, fails('Unknown error code 31'),
    { ready: deferred, calls: ['ReadFileEx 1', 'ReadFile 9'] }],
  // Without an event the second stage cannot be waited for: the first byte
  // is answered alone, and the rest stays queued.
  ['read', 'CreateEventA', 0, 8, ok(1), { calls: ['ReadFileEx 1'] }],
  ['read', 'ReadFile', 0, 31, fails('Unknown error code 31'),
    { calls: ['ReadFileEx 1', 'ReadFile 9'] }],
  ['read', 'WaitForSingleObject', 0, 6, ok(4)],
  ['read', 'uv_async_init', 0, 12, throws('Unknown error code -12')],
  ['list', 'SetupDiGetClassDevsA', 0, 8, fails('Unknown error code 8')],
  ['list', 'SetupDiEnumDeviceInfo', 0, 5, fails('Access denied')],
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

// The failure text of `fn` when `windowsFn` fails with `text`.
function failureText(fn, windowsFn, text, path) {
  const label = LABELS[fn][windowsFn];
  return `${typeof label === 'function' ? label(path) : label}: ${text}`;
}

describe('every Windows call failing where it is made', { skip: simOnly }, () => {
  afterEach(async () => {
    sim.clearDevices();
    await assertNothingLeaked();
  });

  for (const [fn, windowsFn, skip, code, expected, { ready, calls } = {}] of FAULTS) {
    it(`${fn}: ${windowsFn}${skip ? ` (call ${skip + 1})` : ''} failing with ${code}`, async () => {
      const operation = OPERATIONS[fn];
      const name = await port();
      if (fn === 'list') addUsbDevice();
      const fd = operation.opens === false ? null : await open(name, SETTINGS);
      (ready || operation.arrange || (() => {}))(name, fd);
      sim.fail(windowsFn, code, { skip });
      sim.ioCalls();
      const request = callbackPromise();
      let threw;
      try {
        operation.run(fd, name, request.callback);
      } catch (e) {
        threw = e;
      }
      const answered = threw ? [] : await within(5000, request);
      const results = answered === timedOut ? ['no callback'] : answered;
      sim.fail(windowsFn, 0);
      const made = ioCalls();
      // An open that answered an fd, a close that failed, or none at all,
      // leaves a port open: closed now, so that a failing case leaks nothing
      // into the next.
      if (expected.fd && Number.isInteger(results[1])) await closeQuietly(results[1]);
      if (fd !== null && !(fn === 'close' && results[0] === null)) await closeQuietly(fd);

      if (expected.threw) {
        assert.equal(threw && threw.message, failureText(fn, windowsFn, expected.threw));
        await turns();
        assert.equal(request.calls, 0, 'a call that threw called back');
        assert.deepEqual(made, [], 'a call that threw started I/O');
      } else if (expected.fd) {
        assert.equal(results[0], null, results[0] && results[0].message);
        assert.ok(Number.isInteger(results[1]));
      } else if (expected.text) {
        assert.ok(results[0] instanceof Error, `answers ${JSON.stringify(results)}`);
        assert.equal(results[0].message, failureText(fn, windowsFn, expected.text, name));
        assert.deepEqual(results.slice(1), fn === 'read' ? [undefined] : []);
      } else {
        assert.deepEqual(results, expected.results, results[0] && results[0].message);
      }
      if (calls) assert.deepEqual(made, calls);
    });
  }
});

// WriteFileEx or ReadFileEx answering TRUE yet leaving an error code: the
// request may be in flight. It is reported as the failure it is, but only
// once it has been cancelled and its routine has run, so that nothing is
// freed under the driver; the leak check sees any request left in flight.
// A request of the other kind pending on the port is not cancelled with it.
// [function, how the driver stands, readies the port, the overlapped calls
// made first, for a write the bytes the far side got]
const QUEUED_WITH_AN_ERROR = [
  ['write', 'still pending', (name) => sim.holdPeer(name), ['WriteFileEx 3', 'CancelIoEx'], 0],
  ['write', 'already done', () => {}, ['WriteFileEx 3', 'CancelIoEx'], 3],
  ['read', 'nothing waiting', () => {}, ['ReadFileEx 1', 'CancelIoEx']],
  ['read', 'bytes waiting', (name) => sim.peerWrite(name, Buffer.from('abc')),
    ['ReadFileEx 1', 'CancelIoEx']],
];

// Each function's queueing call, the request, and the other kind pending
// beside it.
const QUEUED = {
  write: {
    windowsFn: 'WriteFileEx',
    run: (fd) => call(binding.write, fd, Buffer.from('abc')),
    beside: (fd) => call(binding.read, fd, Buffer.alloc(1), 0, 1),
  },
  read: {
    windowsFn: 'ReadFileEx',
    run: (fd) => call(binding.read, fd, Buffer.alloc(8), 0, 8),
    beside: (fd, name) => {
      sim.holdPeer(name);
      return call(binding.write, fd, Buffer.from('xyz'));
    },
  },
};

describe('a request queued with an error code left', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  for (const [fn, state, ready, calls, sent] of QUEUED_WITH_AN_ERROR) {
    it(`${fn}: cancels it before it reports the error (${state})`, async () => {
      const { windowsFn, run, beside } = QUEUED[fn];
      const name = await port();
      const fd = await open(name, SETTINGS);
      ready(name);
      const other = beside(fd, name);
      await inFlight(1);
      sim.succeedWithError(windowsFn, 31);
      sim.ioCalls();
      const [err, ...rest] = await run(fd);
      assert.equal(err && err.message, failureText(fn, windowsFn, 'Unknown error code 31'));
      assert.deepEqual(rest, fn === 'read' ? [undefined] : []);
      assert.deepEqual(ioCalls().slice(0, calls.length), calls);
      if (fn === 'write') assert.equal(sim.peerRead(name).length, sent);
      await turns();
      assert.equal(other.calls, 0, 'the request beside it was cancelled too');
      await close(fd);
      assert.match(String((await other)[0]), /Operation aborted/);
    });
  }
});

// The text of a Windows error code after open's own label: one the addon
// names, and the number of any other, read as a signed 32-bit integer. (The
// text of every code is the unit test's of FormatCommError.)
describe('the text of each code', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  const CODES = [
    [5, 'Access denied'],
    [0x80070005, 'Unknown error code -2147024891'],
  ];
  for (const [code, text] of CODES) {
    it(`code ${code} reads "${text}"`, async () => {
      const name = await port();
      sim.fail('CreateFileA', code);
      const [err] = await call(binding.open, name, SETTINGS);
      assert.equal(err.message, `Opening ${name}: ${text}`);
    });
  }
});

// Failures that Windows gives of itself, in either lane: an fd that names no
// handle or one closed before, a port that does not exist, settings the
// driver refuses, lines a port does not have. [what, call, text in the
// stand-in, text under Wine, where a pty answers otherwise than the
// stand-in's UART]
const WINDOWS_FAULTS = [
  ['update on an fd that names no handle', () => call(binding.update, BOGUS_FD, { baudRate: 9600 }),
    failureText('update', 'GetCommState', 'Invalid handle')],
  ['update on an fd closed before', async (name) => {
    const fd = await open(name, SETTINGS);
    await close(fd);
    return call(binding.update, fd, { baudRate: 1200 });
  }, failureText('update', 'GetCommState', 'Invalid handle')],
  ['set on an fd that names no handle', () => call(binding.set, BOGUS_FD, {}),
    failureText('set', 'SetCommMask', 'Invalid handle')],
  ['get on an fd that names no handle', () => call(binding.get, BOGUS_FD),
    failureText('get', 'GetCommModemStatus', 'Invalid handle')],
  ['getBaudRate on an fd that names no handle', () => call(binding.getBaudRate, BOGUS_FD),
    failureText('getBaudRate', 'GetCommState', 'Invalid handle')],
  ['close on an fd that names no handle', () => call(binding.close, BOGUS_FD),
    failureText('close', 'CloseHandle', 'Invalid handle')],
  ['close on an fd closed before', async (name) => {
    const fd = await open(name, SETTINGS);
    await close(fd);
    return call(binding.close, fd);
  }, failureText('close', 'CloseHandle', 'Invalid handle')],
  ['flush on an fd that names no handle', () => call(binding.flush, BOGUS_FD),
    failureText('flush', 'PurgeComm', 'Invalid handle')],
  ['drain on an fd that names no handle', () => call(binding.drain, BOGUS_FD),
    failureText('drain', 'FlushFileBuffers', 'Invalid handle')],
  ['write on an fd that names no handle', () => call(binding.write, BOGUS_FD, Buffer.from('x')),
    failureText('write', 'WriteFileEx', 'Invalid handle')],
  ['read on an fd that names no handle', () => call(binding.read, BOGUS_FD, Buffer.alloc(1), 0, 1),
    failureText('read', 'SetCommTimeouts', 'Invalid handle')],
  // Wine refuses 9 data bits with ERROR_NOT_SUPPORTED.
  ['open with 9 data bits', (name) => call(binding.open, name, { baudRate: 9600, dataBits: 9 }),
    failureText('open', 'SetCommState', 'The parameter is incorrect'),
    failureText('open', 'SetCommState', 'Unknown error code 50')],
  // A pty has no modem lines: Wine answers ERROR_NOT_SUPPORTED.
  ['get on a port without modem lines', async (name) => {
    const fd = await open(name, SETTINGS);
    const results = await call(binding.get, fd);
    await closeQuietly(fd);
    return results;
  }, null, failureText('get', 'GetCommModemStatus', 'Unknown error code 50')],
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
      await inFlight(2);
      assert.ok(sim.unplug(name, GONE));
      const text = `Unknown error code ${GONE}`;
      assert.deepEqual((await read).map(String),
        [`Error: ${failureText('read', 'ReadIOCompletion', text)}`, 'undefined']);
      assert.deepEqual((await write).map(String),
        [`Error: ${failureText('write', 'GetOverlappedResult', text)}`]);
      assert.equal((await call(binding.read, fd, Buffer.alloc(1), 0, 1))[0].message,
        failureText('read', 'ReadFileEx', text));
      assert.equal((await call(binding.write, fd, Buffer.from('x')))[0].message,
        failureText('write', 'WriteFileEx', text));
      assert.deepEqual(await call(binding.close, fd), [null]);
      assert.equal((await call(binding.open, name, SETTINGS))[0].message,
        failureText('open', 'CreateFileA', 'File not found', name));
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
      await inFlight(1);
      await runnerHook('POST', '/hang-up', a);
      assert.deepEqual((await read).map(String),
        [`Error: ${failureText('read', 'ReadIOCompletion', 'Unknown error code 109')}`, 'undefined']);
      assert.deepEqual((await call(binding.write, fd, Buffer.from('x'))).map(String),
        [`Error: ${failureText('write', 'WriteFileEx', 'Unknown error code 21')}`]);
      assert.deepEqual((await call(binding.getBaudRate, fd)).map(String),
        [`Error: ${failureText('getBaudRate', 'GetCommState', 'Unknown error code 21')}`]);
      assert.deepEqual(await call(binding.close, fd), [null]);
      // The new cable behind the same name serves a fresh open.
      const again = await open(a, SETTINGS);
      assert.deepEqual(await call(binding.close, again), [null]);
    });
});
