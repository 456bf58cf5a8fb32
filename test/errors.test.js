'use strict';
// `errno` and `code` on the Errors that the package's functions report: the
// reading of the addon's failure texts, and every exported function, in its
// callback and its promise form, passing the Error on with them added and
// nothing else changed.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, BOGUS_FD, port, call, open, assertNothingLeaked,
} = require('./support');
const { withCode, codeOf, nameOf } = require('../lib/errors');
const { createApi } = require('../lib/raw/api');
const M = require('./check_messages');

const api = createApi(binding);
const SETTINGS = { baudRate: 9600, dataBits: 8 };

describe('failure texts to errno and code', () => {
  // [message, errno, code], or [message] for a text that carries no code.
  const TEXTS = [
    ['Opening COM3: File not found', 2, 'ERROR_FILE_NOT_FOUND'],
    ['Opening COM3: Access denied', 5, 'ERROR_ACCESS_DENIED'],
    ['Closing connection (CloseHandle): Invalid handle', 6, 'ERROR_INVALID_HANDLE'],
    ['Open (SetCommState): The parameter is incorrect', 87, 'ERROR_INVALID_PARAMETER'],
    ['Reading from COM port (ReadIOCompletion): Operation aborted', 995, 'ERROR_OPERATION_ABORTED'],
    ['Reading from COM port (ReadIOCompletion): Unknown error code 109', 109, 'ERROR_BROKEN_PIPE'],
    ['Writing to COM port (WriteFileEx): Unknown error code 21', 21, 'ERROR_NOT_READY'],
    ['Update (SetCommState): Unknown error code 22', 22, 'ERROR_BAD_COMMAND'],
    ['Open (GetCommState): Unknown error code 31', 31, 'ERROR_GEN_FAILURE'],
    ['Draining connection (FlushFileBuffers): Unknown error code 121', 121, 'ERROR_SEM_TIMEOUT'],
    ['Reading from COM port (ReadFile): Unknown error code 1117', 1117, 'ERROR_IO_DEVICE'],
    ['Open (SetCommTimeouts): Unknown error code 1167', 1167, 'ERROR_DEVICE_NOT_CONNECTED'],
    ['Listing ports (SetupDiGetClassDevsA): Unknown error code 8', 8, 'ERROR_NOT_ENOUGH_MEMORY'],
    ['Open (GetCommState): Unknown error code 4242', 4242, 'WINDOWS_ERROR_4242'],
    // The addon prints a DWORD as signed; errno is the DWORD.
    ['Opening COM3: Unknown error code -2147024891', 0x80070005, 'WINDOWS_ERROR_2147942405'],
    ['Reading from COM port: the buffer was detached while the read was pending'],
    ['Opening COM3: File not found, twice'],
    ['File not found'],
    ['Opening COM3: Unknown error code 12x'],
  ];
  for (const [message, errno, code] of TEXTS) {
    it(`"${message}" ${errno === undefined ? 'has no code' : `is ${code}`}`, () => {
      assert.equal(codeOf(message), errno);
      const err = new Error(message);
      assert.equal(withCode(err), err);
      assert.equal(err.message, message);
      assert.equal(err.errno, errno);
      assert.equal(err.code, code);
      if (errno === undefined) assert.deepEqual(Object.keys(err), []);
      else assert.equal(nameOf(errno), code);
    });
  }

  it('leaves alone what is not an Error, and an Error that has its errno already', () => {
    const text = 'Opening COM3: File not found';
    assert.equal(withCode(text), text);
    assert.equal(withCode(null), null);
    const own = Object.assign(new Error(text), { errno: -4058, code: 'ENOENT' });
    withCode(own);
    assert.deepEqual([own.errno, own.code], [-4058, 'ENOENT']);
  });
});

describe('the exported functions', () => {
  afterEach(assertNothingLeaked);

  it('report a missing port as ERROR_FILE_NOT_FOUND, in both forms, with the text unchanged', async () => {
    const results = await call(api.open, 'COM99', { baudRate: 9600 });
    assert.equal(results.length, 1);
    assert.equal(results[0].message, 'Opening COM99: File not found');
    assert.deepEqual([results[0].errno, results[0].code], [2, 'ERROR_FILE_NOT_FOUND']);
    await assert.rejects(api.promises.open('COM99', { baudRate: 9600 }),
      { message: 'Opening COM99: File not found', errno: 2, code: 'ERROR_FILE_NOT_FOUND' });
  });

  it('report an fd that names no port as ERROR_INVALID_HANDLE', async () => {
    const [err] = await call(api.close, BOGUS_FD);
    assert.deepEqual([err.errno, err.code], [6, 'ERROR_INVALID_HANDLE']);
    await assert.rejects(api.promises.getBaudRate(BOGUS_FD), { errno: 6, code: 'ERROR_INVALID_HANDLE' });
  });

  it('still throw argument errors at once, as the addon does', () => {
    assert.throws(() => api.open(5, {}, () => {}), { name: 'TypeError', message: M.firstString });
    assert.throws(() => api.open('COM1', {}), { message: M.thirdFunction });
    assert.throws(() => api.read(1, Buffer.alloc(1), 0, 1, 'cb'), { message: M.fifthFunction });
    assert.throws(() => api.list(), { message: M.firstFunction });
  });

  it('answer with what the addon answers on success', async () => {
    const name = await port();
    const [err, fd] = await call(api.open, name, SETTINGS);
    assert.equal(err, null);
    sim?.peerWrite(name, Buffer.from('ab'));
    if (sim) assert.deepEqual(await call(api.read, fd, Buffer.alloc(4), 0, 4), [null, 2]);
    assert.deepEqual(await call(api.getBaudRate, fd), [null, { baudRate: 9600 }]);
    assert.deepEqual(await call(api.close, fd), [null]);
  });

  // [function, Windows function, code, its name, the call's arguments once
  // a port is open]
  const FORCED = [
    ['open', 'CreateFileA', 21, 'ERROR_NOT_READY', (name) => [name, {}]],
    ['update', 'SetCommState', 22, 'ERROR_BAD_COMMAND', (name, fd) => [fd, { baudRate: 9600 }]],
    ['set', 'SetCommMask', 1117, 'ERROR_IO_DEVICE', (name, fd) => [fd, { cts: true }]],
    ['get', 'GetCommModemStatus', 1167, 'ERROR_DEVICE_NOT_CONNECTED', (name, fd) => [fd]],
    ['getBaudRate', 'GetCommState', 31, 'ERROR_GEN_FAILURE', (name, fd) => [fd]],
    ['flush', 'PurgeComm', 5, 'ERROR_ACCESS_DENIED', (name, fd) => [fd]],
    ['drain', 'FlushFileBuffers', 121, 'ERROR_SEM_TIMEOUT', (name, fd) => [fd]],
    ['write', 'WriteFileEx', 21, 'ERROR_NOT_READY', (name, fd) => [fd, Buffer.from('x')]],
    ['read', 'ReadFileEx', 109, 'ERROR_BROKEN_PIPE', (name, fd) => [fd, Buffer.alloc(1), 0, 1]],
    ['close', 'CloseHandle', 31, 'ERROR_GEN_FAILURE', (name, fd) => [fd]],
    ['list', 'SetupDiGetClassDevsA', 8, 'ERROR_NOT_ENOUGH_MEMORY', () => []],
  ];
  for (const [fn, windowsFn, code, codeName, args] of FORCED) {
    it(`${fn}: a ${windowsFn} failing with ${code} comes with errno ${code} and its name`, {
      skip: simOnly,
    }, async () => {
      const name = await port();
      const fd = fn === 'open' ? null : await open(name, SETTINGS);
      const answers = [];
      // The addon's own answer, then the callback form's, then the promise form's.
      for (const run of [(...a) => call(binding[fn], ...a), (...a) => call(api[fn], ...a)]) {
        sim.fail(windowsFn, code);
        answers.push(await run(...args(name, fd)));
        sim.fail(windowsFn, 0);
      }
      sim.fail(windowsFn, code);
      const rejected = await api.promises[fn](...args(name, fd)).then(() => null, (e) => e);
      sim.fail(windowsFn, 0);

      const [raw, coded] = answers;
      assert.ok(raw[0] instanceof Error, `answers ${JSON.stringify(raw)}`);
      assert.equal(coded.length, raw.length);
      assert.deepEqual(coded.slice(1), raw.slice(1));
      for (const err of [coded[0], rejected]) {
        assert.equal(err.message, raw[0].message);
        assert.deepEqual([err.errno, err.code], [code, codeName]);
      }
      assert.equal(raw[0].errno, undefined, 'the addon itself adds no code');
      // A close that failed left the port open, as every other failure did.
      if (fd !== null) await call(binding.close, fd);
    });
  }
});
