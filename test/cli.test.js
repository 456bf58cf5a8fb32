'use strict';
// The command line: its arguments everywhere, and under Windows the list and
// monitor commands against fixture devices and a null-modem pair.
const assert = require('node:assert/strict');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');
const { binding, needsWine, pair, call, open } = require('./support');
const { parseCommand, formatTable, UsageError } = require('../bin/tarnwick');

const cli = path.join(__dirname, '..', 'bin', 'tarnwick.js');
const run = (args, input) => spawnSync(process.execPath, [cli, ...args], { encoding: 'utf8', input });

describe('tarnwick arguments', () => {
  it('reads list and monitor with their options', () => {
    assert.deepEqual(parseCommand(['list']), { command: 'list', json: false });
    assert.deepEqual(parseCommand(['list', '--json']), { command: 'list', json: true });
    assert.deepEqual(parseCommand(['monitor', 'COM3', '--baud', '115200', '--parity', 'Even',
      '--data-bits', '7', '--stop-bits', '1.5', '--rtscts']), {
      command: 'monitor',
      path: 'COM3',
      options: { baudRate: 115200, dataBits: 7, parity: 'even', stopBits: 1.5, rtscts: true },
    });
    assert.deepEqual(parseCommand(['monitor', 'COM3']).options,
      { baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false });
  });

  it('refuses what it cannot use', () => {
    for (const args of [[], ['frobnicate'], ['monitor'], ['monitor', 'COM1', 'COM2'],
      ['monitor', 'COM1', '--baud', 'fast'], ['monitor', 'COM1', '--baud', '0'],
      ['monitor', 'COM1', '--parity', 'sometimes'], ['monitor', 'COM1', '--data-bits', '9'],
      ['monitor', 'COM1', '--stop-bits', '3']]) {
      assert.throws(() => parseCommand(args), UsageError, args.join(' '));
    }
    assert.throws(() => parseCommand(['list', '--colour']), { code: 'ERR_PARSE_ARGS_UNKNOWN_OPTION' });
  });

  it('prints the usage and exits 2 on a wrong argument', () => {
    for (const args of [['monitor'], ['list', '--colour']]) {
      const result = run(args);
      assert.equal(result.status, 2, args.join(' '));
      assert.match(result.stderr, /usage:\n {2}tarnwick list/);
      assert.equal(result.stdout, '');
    }
  });

  it('lines up the list table under its headings', () => {
    const table = formatTable([
      { path: 'COM3', manufacturer: 'FTDI', serialNumber: 'A1', vendorId: '0403', productId: '6001',
        friendlyName: 'USB Serial Port (COM3)' },
      { path: 'COM10', manufacturer: undefined, serialNumber: undefined, vendorId: undefined,
        productId: undefined, friendlyName: undefined },
    ]).split('\n');
    assert.deepEqual(table, [
      'path   manufacturer  serialNumber  vendorId  productId  friendlyName',
      'COM3   FTDI          A1            0403      6001       USB Serial Port (COM3)',
      'COM10',
    ]);
  });
});

describe('tarnwick under Windows', { skip: needsWine }, () => {
  const fixtures = path.join(__dirname, '..', 'build', 'win32-x64', 'wine_devices.exe');
  before(() => execFileSync(fixtures, ['add']));
  after(() => execFileSync(fixtures, ['remove']));

  it('lists the ports as JSON and as a table', () => {
    const json = run(['list', '--json']);
    assert.equal(json.status, 0, json.stderr);
    const ports = JSON.parse(json.stdout);
    const usb = ports.find((p) => p.path === 'COM41');
    assert.equal(usb.serialNumber, 'TW&SERIAL&01');
    const table = run(['list']);
    assert.equal(table.status, 0, table.stderr);
    const lines = table.stdout.trimEnd().split(/\r?\n/);
    assert.match(lines[0], /^path +manufacturer +serialNumber +vendorId +productId +friendlyName$/);
    const row = lines.find((l) => l.startsWith('COM41 '));
    assert.ok(row, table.stdout);
    assert.equal(row.indexOf('Tarnwick Test Devices'), lines[0].indexOf('manufacturer'));
  });

  it('prints the error and exits 1 when the port does not open', () => {
    const result = run(['monitor', 'COM99']);
    assert.equal(result.status, 1);
    assert.equal(result.stderr, 'tarnwick: Opening COM99: File not found\n');
  });

  it('monitors a port both ways until the end of input, then closes it', async () => {
    const [a, b] = pair();
    const far = await open(b, { baudRate: 115200, dataBits: 8 });
    const child = spawn(process.execPath, [cli, 'monitor', a, '--baud', '115200'],
      { stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const exited = new Promise((resolve) => child.on('exit', resolve));

    // Keyboard to port: what the monitor reads on stdin reaches the far end.
    child.stdin.write('from the keyboard');
    const buffer = Buffer.alloc(64);
    let got = 0;
    while (got < 17) {
      const [err, n] = await call(binding.read, far, buffer, got, 64 - got);
      assert.equal(err, null);
      got += n;
    }
    assert.equal(buffer.toString('utf8', 0, got), 'from the keyboard');

    // Port to screen: what arrives on the port is printed.
    const [err] = await call(binding.write, far, Buffer.from('from the device'));
    assert.equal(err, null);
    for (let i = 0; i < 200 && !stdout.includes('from the device'); i++) {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    assert.equal(stdout, 'from the device');

    // The end of input closes the port; a close that failed would exit 1.
    child.stdin.end();
    assert.equal(await exited, 0, stderr);
    assert.equal(stderr, '');
    await call(binding.close, far);
  });
});
