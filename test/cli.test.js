'use strict';
// The command line: its arguments, line ends and list output everywhere;
// list and monitor in-process on the stand-in; and under Windows the
// command itself against fixture devices and a null-modem pair.
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');
const { PassThrough } = require('node:stream');
const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, pair, call, open, within, timedOut, runnerHook,
  assertNothingLeaked, fixtureDevices,
} = require('./support');
const { readFrom } = require('./io_support');
const { parseCommand, UsageError } = require('../lib/cli/args');
const { listCommand, formatTable, NONE_FOUND } = require('../lib/cli/list');
const { lineEnds } = require('../lib/cli/line_ends');
const { monitor, QUIT } = require('../lib/cli/monitor');
const { BREAK_MS } = require('../lib/cli/menu');
const { createOpenPort } = require('../lib/port/port');
const { createApi } = require('../lib/raw/api');
const { createWatchPorts } = require('../lib/watch/watch_ports');
const { watchCommand } = require('../lib/cli/watch');
const { monitorWhenThere } = require('../lib/cli/wait');
const { createWaitForPort } = require('../lib/watch/wait_for_port');

const cli = path.join(__dirname, '..', 'bin', 'tarnwick.js');
const run = (args, input) => spawnSync(process.execPath, [cli, ...args], { encoding: 'utf8', input });

// The command as a child process; its stdout and stderr collected.
function spawnCli(args) {
  const child = spawn(process.execPath, [cli, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  const io = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { io.stdout += d; });
  child.stderr.on('data', (d) => { io.stderr += d; });
  io.exited = new Promise((resolve) => child.on('exit', resolve));
  io.child = child;
  return io;
}
const KEYS = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName',
  'vendorId', 'productId'];

describe('tarnwick arguments', () => {
  const DEFAULTS = { baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false };

  it('reads each command with its options', () => {
    const cases = [
      [['list'], { command: 'list', json: false, watch: false }],
      [['list', '--json'], { command: 'list', json: true, watch: false }],
      [['list', '--watch'], { command: 'list', json: false, watch: true }],
      [['help'], { command: 'help' }],
      [['--help'], { command: 'help' }],
      [['-h'], { command: 'help' }],
      [['monitor', '--help'], { command: 'help' }],
      [['list', '--colour', '-h'], { command: 'help' }],
      [['monitor', 'COM3'], {
        command: 'monitor', path: 'COM3', port: DEFAULTS,
        dtr: undefined, rts: undefined, echo: false, hex: false, eol: undefined, linger: 500, wait: false,
      }],
      [['monitor', 'COM3', '--baud', '115200', '--parity', 'Even', '--data-bits', '7',
        '--stop-bits', '1.5', '--rtscts', '--dtr', '--no-rts', '--echo', '--hex', '--eol', 'crlf', '--linger', '0',
        '--wait'], {
        command: 'monitor', path: 'COM3',
        port: { baudRate: 115200, dataBits: 7, parity: 'even', stopBits: 1.5, rtscts: true },
        dtr: true, rts: false, echo: true, hex: true, eol: 'crlf', linger: 0, wait: true,
      }],
      [['monitor', 'COM3', '-b', '115200'], {
        command: 'monitor', path: 'COM3', port: { ...DEFAULTS, baudRate: 115200 },
        dtr: undefined, rts: undefined, echo: false, hex: false, eol: undefined, linger: 500, wait: false,
      }],
    ];
    for (const [args, expected] of cases) assert.deepEqual(parseCommand(args), expected, args.join(' '));
  });

  // The prefixes themselves are the Port's options' (port.test.js).
  it('takes a parity by any prefix, in any case', () => {
    const cases = [['e', 'even'], ['MA', 'mark']];
    for (const [given, parity] of cases) {
      assert.equal(parseCommand(['monitor', 'COM1', '--parity', given]).port.parity, parity, given);
    }
  });

  it('refuses what it cannot use', () => {
    for (const args of [[], ['frobnicate'], ['list', '--colour'], ['list', 'COM3'], ['monitor'],
      ['monitor', 'COM1', 'COM2'], ['monitor', 'COM1', '--baud', 'fast'],
      ['monitor', 'COM1', '--baud', '0'], ['monitor', 'COM1', '--baud', ''],
      ['monitor', 'COM1', '--baud'], ['monitor', 'COM1', '--parity', 'sometimes'],
      ['monitor', 'COM1', '--parity', ''], ['monitor', 'COM1', '--parity', 'ev3n'],
      ['monitor', 'COM1', '--data-bits', '9'], ['monitor', 'COM1', '--stop-bits', '3'],
      ['monitor', 'COM1', '--eol', 'nl'], ['monitor', 'COM1', '--dtr', '--no-dtr'],
      ['monitor', 'COM1', '--rts', '--no-rts'], ['monitor', 'COM1', '--echo=yes'],
      ['monitor', 'COM1', '--linger', '-1'], ['monitor', 'COM1', '--linger', 'long'],
      ['list', '--json', '--watch']]) {
      assert.throws(() => parseCommand(args), UsageError, args.join(' '));
    }
  });

  it('suggests the nearest command or option for a misspelt one, or lists the known ones', () => {
    const monitorOptions = '--baud, --data-bits, --parity, --stop-bits, --rtscts, --dtr, --no-dtr, '
      + '--rts, --no-rts, --echo, --hex, --eol, --linger, --wait';
    const cases = [
      [['monitr', 'COM3'], 'unknown command monitr; did you mean monitor?'],
      [['lsit'], 'unknown command lsit; did you mean list?'],
      [['hepl'], 'unknown command hepl; did you mean help?'],
      [['frobnicate'], 'unknown command frobnicate; known ones are help, list, monitor, serve'],
      [['list', '--jsno'], 'unknown option --jsno; did you mean --json?'],
      [['list', '--watch', '--Json'], 'unknown option --Json; did you mean --json?'],
      [['monitor', 'COM3', '--bard', '9600'], 'unknown option --bard; did you mean --baud?'],
      [['monitor', 'COM3', '--baud=9600', '--partiy=e'], 'unknown option --partiy; did you mean --parity?'],
      [['monitor', 'COM3', '--stop', '2'], 'unknown option --stop; did you mean --stop-bits?'],
      [['monitor', 'COM3', '--no-rst'], 'unknown option --no-rst; did you mean --no-rts?'],
      [['monitor', '--exho', 'COM3'], 'unknown option --exho; did you mean --echo?'],
      [['monitor', 'COM3', '--colour'], `unknown option --colour; known ones are ${monitorOptions}`],
      [['monitor', 'COM3', '--baudrate', '9600'], 'unknown option --baudrate; did you mean --baud?'],
      [['monitor', 'COM3', '--databits=7'], 'unknown option --databits; did you mean --data-bits?'],
      [['monitor', 'COM3', '--echoes'], 'unknown option --echoes; did you mean --echo?'],
      [['monitor', 'COM3', '-x'], 'unknown option -x; the short ones are -b (--baud)'],
      [['list', '-x'], 'unknown option -x; known ones are --json, --watch'],
    ];
    for (const [args, message] of cases) {
      assert.throws(() => parseCommand(args), { constructor: UsageError, message }, args.join(' '));
    }
    // What follows -- is a positional, not an option to check.
    assert.equal(parseCommand(['monitor', '--', '--bard']).path, '--bard');
  });

  it('refuses a virtual end, which only the program that made its pair can open', () => {
    for (const command of ['monitor', 'serve']) {
      for (const path of ['virtual://1/a', 'VIRTUAL://2.1/b']) {
        assert.throws(() => parseCommand([command, path]),
          { constructor: UsageError, message: `${command} cannot open ${path}: a virtual pair's ends exist only in `
            + 'the program that made it (createVirtualPair); call serve() there to share one' });
      }
    }
    // Other schemes are the bindings' to check when they open.
    assert.equal(parseCommand(['serve', 'socket://box:4001']).path, 'socket://box:4001');
  });

  it('refuses --wait for a network port, which is never listed', () => {
    for (const path of ['rfc2217://box:2217', 'socket://box:4001']) {
      assert.throws(() => parseCommand(['monitor', path, '--wait']),
        { constructor: UsageError, message: `--wait waits for a port to be listed, and ${path} never is` });
      assert.equal(parseCommand(['monitor', path]).path, path);
    }
  });

  it('prints the usage to stdout for help, and to stderr with exit 2 for a wrong argument', () => {
    for (const args of [['help'], ['--help'], ['-h']]) {
      const result = run(args);
      assert.equal(result.status, 0, args.join(' '));
      assert.match(result.stdout, /^usage:\n {2}tarnwick list/);
      assert.match(result.stdout, /Ctrl-\] quits/);
      assert.equal(result.stderr, '');
    }
    for (const args of [['monitor'], ['list', '--colour'], ['monitor', 'COM1', '--parity', 'x']]) {
      const result = run(args);
      assert.equal(result.status, 2, args.join(' '));
      assert.match(result.stderr, /^tarnwick: .+\nusage:\n {2}tarnwick list/);
      assert.equal(result.stdout, '');
    }
  });

  it('ends quietly with 0 when its reader goes away, as `tarnwick help | more` quit early', async () => {
    const m = spawnCli(['help']);
    m.child.stdout.destroy(); // before node in the child has started
    assert.deepEqual([await m.exited, m.stderr], [0, '']);
  });
});

describe('tarnwick line ends', () => {
  // Each case: eol, at a terminal, the chunks typed or piped, what is sent.
  const cases = [
    [undefined, true, ['ab\r', 'c\n'], 'ab\rc\n'],
    [undefined, false, ['a\r\nb\n', 'c\r'], 'a\r\nb\nc\r'],
    ['lf', true, ['ab\r', '\r'], 'ab\n\n'],
    ['crlf', true, ['a\rb\n'], 'a\r\nb\n'],
    ['cr', false, ['one\ntwo\r\n', 'three'], 'one\rtwo\rthree'],
    ['lf', false, ['x\r', '\ny\r', 'z\r'], 'x\ny\rz\r'],
    ['crlf', false, ['\n\n', 'a\r\n'], '\r\n\r\na\r\n'],
    ['lf', false, ['a\r', '', '\r', '\n'], 'a\r\n'],
  ];
  it('sends what Enter and the piped line ends become', () => {
    for (const [eol, terminal, chunks, sent] of cases) {
      const ends = lineEnds(eol, terminal);
      const bytes = Buffer.concat([...chunks.map((c) => ends.push(Buffer.from(c))), ends.end()]);
      assert.equal(bytes.toString('latin1'), sent, JSON.stringify([eol, terminal, chunks]));
    }
  });
});

// Collects what a stream passes through as one string.
function collect(stream) {
  const text = { value: '' };
  stream.on('data', (d) => { text.value += d.toString('latin1'); });
  return text;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function until(check, what, ms = 4000) {
  for (const end = Date.now() + ms; Date.now() < end && !check();) await sleep(10);
  assert.ok(check(), what);
}

describe('tarnwick list output', () => {
  it('lines up the table under its headings', () => {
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

  describe('on the stand-in', { skip: simOnly }, () => {
    const listPorts = () => call(binding.list).then(([err, ports]) => {
      assert.equal(err, null);
      return ports;
    });
    const print = async (json) => {
      const out = new PassThrough();
      const text = collect(out);
      await listCommand(listPorts, json, out);
      return text.value;
    };
    beforeEach(() => sim.clearDevices());
    after(() => sim.clearDevices());

    it('sorts by port number and gives every key in JSON, null where it has no value', async () => {
      for (const portName of ['COM10', 'COM2', 'COM1', 'COM100', 'COM3']) {
        sim.addDevice({ instanceId: `ROOT\\PORTS\\${portName}`, portName });
      }
      const ports = JSON.parse(await print(true));
      assert.deepEqual(ports.map((p) => p.path), ['COM1', 'COM2', 'COM3', 'COM10', 'COM100']);
      for (const port of ports) {
        assert.deepEqual(Object.keys(port), KEYS);
        assert.equal(port.manufacturer, null);
      }
      assert.equal(ports[1].pnpId, 'ROOT\\PORTS\\COM2');
      const rows = (await print(false)).trimEnd().split('\n').slice(1);
      assert.deepEqual(rows.map((r) => r.trimEnd()), ['COM1', 'COM2', 'COM3', 'COM10', 'COM100']);
    });

    it('with --watch prints the table, then each change with its time, until the signal', async () => {
      sim.addDevice({ instanceId: 'ROOT\\PORTS\\COM2', portName: 'COM2' });
      const watch = createWatchPorts(async () => createApi(binding).promises.list())
        .bind(null, { interval: 10 });
      const out = new PassThrough();
      const err = new PassThrough();
      const text = collect(out);
      const errors = collect(err);
      const stop = new AbortController();
      const at = new Date('2026-03-04T05:06:07.890Z');
      const done = watchCommand(watch, { stdout: out, stderr: err, signal: stop.signal, now: () => at });
      await until(() => text.value.includes('COM2'), 'the table');
      sim.fail('SetupDiGetClassDevsA', 8);
      sim.addDevice({ instanceId: 'USB\\VID_0403&PID_6001\\X', portName: 'COM7', manufacturer: 'FTDI' });
      await until(() => text.value.includes('COM7'), 'the add');
      sim.removeDevice('ROOT\\PORTS\\COM2');
      await until(() => text.value.includes('removed'), 'the remove');
      stop.abort();
      await done;
      assert.equal(text.value, ['path  manufacturer  serialNumber  vendorId  productId  friendlyName', 'COM2',
        '2026-03-04T05:06:07.890Z  added    COM7  FTDI  0403  6001',
        '2026-03-04T05:06:07.890Z  removed  COM2', ''].join('\n'));
      assert.equal(errors.value,
        '2026-03-04T05:06:07.890Z  tarnwick: Listing ports (SetupDiGetClassDevsA): Unknown error code 8\n');
    });

    it('says so when there are no ports, and prints an empty JSON array', async () => {
      assert.equal(await print(false), `${NONE_FOUND}\n`);
      assert.deepEqual(JSON.parse(await print(true)), []);
    });
  });
});

// A monitor run in-process: its streams, and the promise of its end.
function startMonitor(openPort, name, args = [], { terminal = false } = {}) {
  const stdin = new PassThrough();
  const rawModes = [];
  if (terminal) {
    stdin.isTTY = true;
    stdin.setRawMode = (on) => { rawModes.push(on); return stdin; };
  }
  const stdout = new PassThrough();
  const stderr = new PassThrough();
  const out = collect(stdout);
  const err = collect(stderr);
  const quit = new AbortController();
  const parsed = parseCommand(['monitor', name, '--baud', '115200', ...args]);
  const done = monitor(openPort, parsed.path, parsed, { stdin, stdout, stderr, signal: quit.signal });
  return { stdin, out, err, rawModes, quit, done };
}

// monitor --wait in-process, listing every `interval` ms; settleMs as
// monitorWhenThere takes it.
function startWaiting(name, { interval, settleMs }) {
  const watchPorts = createWatchPorts(() => createApi(binding).promises.list()).bind(null, { interval });
  const tarnwick = { openPort: createOpenPort(binding), watchPorts, waitForPort: createWaitForPort(watchPorts) };
  const stdin = new PassThrough();
  const stdout = new PassThrough();
  const stderr = new PassThrough();
  const quit = new AbortController();
  const parsed = parseCommand(['monitor', name, '--wait']);
  const io = { stdin, stdout, stderr, signal: quit.signal };
  const done = monitorWhenThere(tarnwick, name, parsed, io, { settleMs });
  return { stdin, out: collect(stdout), err: collect(stderr), quit, done };
}
const wentAway = (m) => m.err.value.match(/went away/g)?.length ?? 0;

describe('tarnwick monitor on the stand-in', { skip: simOnly }, () => {
  const openPort = createOpenPort(binding);
  // A drain's thread ends just after its callback: give it that moment.
  afterEach(async () => {
    await until(() => sim.counters().threads === 0, 'threads ended');
    await assertNothingLeaked();
  });

  it('sends piped input with its line ends, prints what arrives, and closes when input ends', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 115200, dataBits: 8 });
    const m = startMonitor(openPort, a, ['--eol', 'crlf']);
    m.stdin.write('one\ntwo\r');
    assert.equal((await readFrom(far, 5)).toString('latin1'), 'one\r\n');
    const [err] = await call(binding.write, far, Buffer.from('from the device\n'));
    assert.equal(err, null);
    await until(() => m.out.value === 'from the device\n', m.out.value);
    m.stdin.end('\nlast');
    await m.done;
    assert.equal((await readFrom(far, 9)).toString('latin1'), 'two\r\nlast');
    assert.equal(sim.counters().ports, 1, 'the monitor closed its port');
    assert.equal(m.err.value, '');
    await call(binding.close, far);
  });

  // As `printf 'AT\r' | tarnwick monitor COM3` in a script: the reply comes
  // after the input has ended.
  it('after piped input ends, shows what arrives until the port has been quiet for --linger ms', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 115200, dataBits: 8 });
    // Quiet time far above the 200 ms between pieces, however late a loaded
    // machine runs the test's timers.
    const m = startMonitor(openPort, a, ['--linger', '3000']);
    m.stdin.end('AT\r');
    assert.equal((await readFrom(far, 3)).toString('latin1'), 'AT\r');
    const closedAt = () => (sim.counters().ports === 1 ? 'closed' : 'open');
    for (const piece of ['O', 'K\r\n']) {
      await sleep(200);
      assert.equal(closedAt(), 'open', `closed before ${JSON.stringify(piece)}`);
      assert.equal((await call(binding.write, far, Buffer.from(piece)))[0], null);
    }
    await m.done;
    assert.equal(m.out.value, 'OK\r\n');
    await call(binding.close, far);

    // With --linger 0 it closes once drained, and a quit does not wait:
    // neither waits for a device that never goes quiet.
    for (const [args, end] of [[['--linger', '0'], (mon) => mon.stdin.end('AT\r')], [[], (mon) => mon.quit.abort()]]) {
      const [c, d] = await pair();
      const device = await open(d, { baudRate: 115200, dataBits: 8 });
      const mon = startMonitor(openPort, c, args);
      await until(() => sim.counters().pending > 0, 'the read is pending');
      const chatter = setInterval(() => binding.write(device, Buffer.from('.'), () => {}), 20);
      try {
        end(mon);
        assert.notEqual(await within(10_000, mon.done), timedOut, args.join(' ') || 'the quit waited');
      } finally {
        clearInterval(chatter);
      }
      await call(binding.close, device);
    }
  });

  it('at a terminal: raw mode, keys as typed, echo, Ctrl-C sent, Ctrl-] quits', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 115200, dataBits: 8 });
    const m = startMonitor(openPort, a, ['--echo', '--eol', 'lf'], { terminal: true });
    await until(() => m.rawModes.length === 1, 'raw mode on');
    assert.deepEqual(m.rawModes, [true]);
    assert.match(m.err.value, /Ctrl-\] quits/);
    m.stdin.write('a');
    assert.equal((await readFrom(far, 1)).toString('latin1'), 'a');
    m.stdin.write(Buffer.from([0x62, 0x0d, 0x03]));
    assert.equal((await readFrom(far, 3)).toString('latin1'), 'b\n\x03');
    m.stdin.write(Buffer.from([0x63, QUIT, 0x64]));
    await m.done;
    assert.equal((await readFrom(far, 1)).toString('latin1'), 'c');
    assert.equal(sim.port(b).received, 0, 'what follows Ctrl-] is not sent');
    assert.deepEqual(m.rawModes, [true, false]);
    assert.equal(m.out.value, 'ab\r\n\x03c', 'echo shows what was typed, Enter as a new line');
    await call(binding.close, far);
  });

  it('with --hex shows what arrives and what is sent sixteen bytes to a line, and ends the line', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 115200, dataBits: 8 });
    const m = startMonitor(openPort, a, ['--hex', '--echo', '--eol', 'crlf']);
    await until(() => sim.counters().pending > 0, 'the read is pending');
    const received = Buffer.from(Array.from({ length: 20 }, (_, i) => i * 13));
    const [err] = await call(binding.write, far, received);
    assert.equal(err, null);
    const first = '00 0D 1A 27 34 41 4E 5B 68 75 82 8F 9C A9 B6 C3\nD0 DD EA F7';
    await until(() => m.out.value === first, m.out.value);
    m.stdin.end('A\n'); // echoed as sent: A CR LF
    await m.done;
    assert.equal((await readFrom(far, 3)).toString('latin1'), 'A\r\n');
    assert.equal(m.out.value, `${first} 41 0D 0A\n`);
    await call(binding.close, far);
  });

  it('holds the reads back while stdout is behind, and lets the port go once stdout is gone', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 115200, dataBits: 8 });
    const stdout = new PassThrough({ highWaterMark: 4 }); // never read
    const quit = new AbortController();
    const parsed = parseCommand(['monitor', a, '--baud', '115200']);
    const done = monitor(openPort, a, parsed, { stdin: new PassThrough(), stdout, stderr: new PassThrough(), signal: quit.signal });
    await until(() => sim.counters().pending > 0, 'the read is pending');
    await call(binding.write, far, Buffer.alloc(64, 0x41));
    await until(() => stdout.writableLength >= 4, 'stdout is behind');
    await call(binding.write, far, Buffer.alloc(64, 0x42));
    await sleep(100);
    assert.equal(stdout.writableLength, 64, 'what came later is not written while stdout is behind');
    stdout.destroy();
    quit.abort();
    assert.notEqual(await within(4000, done), timedOut, 'the monitor ends');
    assert.equal(sim.counters().ports, 1, 'its port is closed');
    await call(binding.close, far);
  });

  describe('at a terminal, the menu keys after Ctrl-T', () => {
    const MENU = 0x14;
    const type = (m, ...keys) => m.stdin.write(Buffer.from(keys.map((k) => (typeof k === 'string' ? k.charCodeAt(0) : k))));
    const told = (m, text) => until(() => m.err.value.includes(text), `${JSON.stringify(text)} in ${JSON.stringify(m.err.value)}`);
    let far;
    let a;
    let b;
    let m;
    beforeEach(async () => {
      [a, b] = await pair();
      far = await open(b, { baudRate: 115200, dataBits: 8 });
      m = startMonitor(openPort, a, [], { terminal: true });
      await until(() => m.rawModes.length === 1, 'raw mode on');
    });
    afterEach(async () => {
      if (!m.rawModes.includes(false)) type(m, QUIT);
      await m.done;
      await call(binding.close, far);
    });
    const linesOf = () => {
      const { dtr, rts, brk } = sim.lines(a);
      return { dtr, rts, brk };
    };

    it('toggle DTR and RTS, each keeping the other, by the letter or by Ctrl with it', async () => {
      type(m, MENU, 'd');
      await told(m, 'DTR down');
      assert.deepEqual(linesOf(), { dtr: false, rts: false, brk: false });
      type(m, MENU, 'R');
      await told(m, 'RTS up');
      assert.deepEqual(linesOf(), { dtr: false, rts: true, brk: false });
      type(m, MENU, 0x04); // Ctrl-D
      await told(m, 'DTR up');
      assert.deepEqual(linesOf(), { dtr: true, rts: true, brk: false });
    });

    it('send a break for the time stated, the lines kept', async () => {
      type(m, MENU, 'r');
      await told(m, 'RTS up');
      type(m, MENU, 'k');
      await until(() => linesOf().brk, 'break raised');
      const raised = Date.now();
      assert.deepEqual(linesOf(), { dtr: true, rts: true, brk: true });
      await until(() => !linesOf().brk, 'break lowered');
      const held = Date.now() - raised;
      assert.ok(held >= BREAK_MS - 30, `held ${held} ms`);
      await told(m, `break sent (${BREAK_MS} ms)`);
      assert.deepEqual(linesOf(), { dtr: true, rts: true, brk: false });
    });

    it('change the baud rate to the digits typed up to Enter, and show the settings', async () => {
      type(m, MENU, 'b', '5', '7', '6', '9', 0x1b, '[', 'D', 0x7f, '0'); // an arrow key is dropped
      await told(m, 'baud rate (now 115200): 5769\b \b0');
      assert.equal(sim.port(a).dcb.BaudRate, 115200, 'nothing changed before Enter');
      type(m, '0', 0x0d, 'x');
      await told(m, '57600 baud');
      assert.equal(sim.port(a).dcb.BaudRate, 57600);
      assert.equal((await readFrom(far, 1)).toString('latin1'), 'x', 'keys after Enter go to the port');
      await call(binding.set, far, { dtr: false, rts: true });
      type(m, MENU, 'i');
      await told(m, `${a} at 57600 baud, 8N1, flow control none; DTR up, RTS down; CTS up, DSR down, DCD down`);
      type(m, MENU, 'b', '1', '2', 0x1b, MENU, 'b', 0x0d, MENU, 'b', '0', 0x0d);
      await told(m, 'the baud rate cannot be 0');
      assert.match(m.err.value, /12 \(cancelled\)\r\n.*baud rate unchanged\r\n/s);
      assert.equal(sim.port(a).dcb.BaudRate, 57600);
    });

    it('send Ctrl-T itself when doubled, list the keys, and refuse an unknown one; Ctrl-] quits among them', async () => {
      type(m, 'a', MENU, MENU, 'b', MENU, 'h', MENU, 'z', 'c');
      await told(m, 'no such menu key; Ctrl-T h lists them');
      assert.match(m.err.value, /Ctrl-T then:\r\n {2}d {2}toggle DTR\r\n/);
      assert.equal((await readFrom(far, 4)).toString('latin1'), 'a\x14bc');
      type(m, MENU, QUIT, 'd');
      await m.done;
      assert.deepEqual(m.rawModes, [true, false]);
      assert.equal(sim.port(b).received, 0, 'nothing sent after Ctrl-]');
      assert.doesNotMatch(m.err.value, /DTR (up|down)/, 'the key after Ctrl-] is not taken');
    });
  });

  it('drives DTR and RTS once open as asked, and leaves them alone when not asked', async () => {
    const cases = [
      [[], null],
      [['--dtr'], { dtr: true, rts: false }],
      [['--no-dtr'], { dtr: false, rts: false }],
      [['--rts'], { dtr: true, rts: true }],
      [['--no-dtr', '--rts'], { dtr: false, rts: true }],
    ];
    for (const [args, lines] of cases) {
      const [a] = await pair();
      const m = startMonitor(openPort, a, args);
      await until(() => sim.counters().pending > 0, 'the read is pending');
      const { dtr, rts, escapes } = sim.lines(a);
      if (lines) assert.deepEqual({ dtr, rts }, lines, args.join(' '));
      else assert.deepEqual(escapes, []);
      m.quit.abort();
      await m.done;
    }
  });

  it('rejects with the port error when the device goes away, and lets go of the port', async () => {
    const [a] = await pair();
    const m = startMonitor(openPort, a);
    await until(() => sim.counters().pending > 0, 'the read is pending');
    assert.ok(sim.unplug(a, 1167));
    await assert.rejects(m.done, { code: 'ERROR_DEVICE_NOT_CONNECTED', message: /Reading from COM port/ });
    m.stdin.write('after the error');
    assert.equal(sim.counters().ports, 0);
  });

  const deviceOf = (name) => ({ instanceId: `ROOT\\PORTS\\${name.slice(3)}`, portName: name });
  const reading = () => sim.counters().ports === 1 && sim.counters().pending > 0;

  it('with --wait opens the port once it is listed, and again once it is back after a pull', async () => {
    sim.clearDevices();
    const name = 'COM190';
    const device = deviceOf(name);
    const m = startWaiting(name, { interval: 10 });
    await sleep(50);
    assert.equal(sim.counters().ports, 0, 'not opened before it is listed');
    sim.addPort(name);
    sim.addDevice(device);
    await until(() => sim.counters().pending > 0, 'the first session reads');
    assert.ok(sim.unplug(name, 1167));
    sim.removeDevice(device.instanceId);
    await until(() => m.err.value.includes('went away'), 'the pull told');
    assert.equal(sim.counters().ports, 0);
    sim.removePort(name);
    assert.ok(sim.addPort(name));
    await sleep(50);
    assert.equal(sim.counters().ports, 0, 'not opened again before it is listed again');
    sim.addDevice(device);
    await until(reading, 'the second session reads');
    m.quit.abort();
    await m.done;
    assert.equal(wentAway(m), 1, m.err.value);
    sim.removePort(name);
    sim.clearDevices();
  });

  it('with --wait ends quietly when told to quit while it waits, before and after a session', async () => {
    sim.clearDevices();
    const name = 'COM192';
    const device = deviceOf(name);
    const before = startWaiting(name, { interval: 10 });
    await sleep(50);
    before.quit.abort();
    await before.done;
    assert.equal(before.err.value, '');
    sim.addPort(name);
    sim.addDevice(device);
    const after = startWaiting(name, { interval: 10 });
    await until(reading, 'the session reads');
    assert.ok(sim.unplug(name, 1167));
    await until(() => after.err.value.includes('went away'), 'the pull told');
    after.quit.abort();
    await after.done;
    assert.equal(wentAway(after), 1, after.err.value);
    sim.removeDevice(device.instanceId);
    sim.removePort(name);
    sim.clearDevices();
  });

  // A device pulled and back between two rounds of the list is never seen
  // missing: the port is tried again once it has stayed listed this long.
  describe('with --wait, after a pull its list never sees', () => {
    const SETTLE = 300;
    const name = 'COM191';
    let m;
    beforeEach(async () => {
      sim.clearDevices();
      sim.addPort(name);
      sim.addDevice(deviceOf(name));
      m = startWaiting(name, { interval: 10, settleMs: SETTLE });
      await until(reading, 'the first session reads');
    });
    afterEach(async () => {
      m.quit.abort();
      await m.done.catch(() => {});
      sim.removePort(name);
      sim.clearDevices();
    });

    // Waits for the pull to be told, then for the port to be open and read
    // again; resolves how long that took after the pull.
    async function reopened(pulled) {
      await until(() => wentAway(m) > 0, 'the pull told');
      await until(reading, `opened again after the settle time: ${m.err.value}`, SETTLE + 4000);
      return Date.now() - pulled;
    }

    it('opens it again once the settle time has passed, and passes data', async () => {
      assert.ok(sim.unplug(name, 1167));
      assert.ok(sim.addPort(name));
      const waited = await reopened(Date.now());
      assert.ok(waited >= SETTLE - 15, `opened again ${waited} ms after the pull`);
      assert.equal(wentAway(m), 1, m.err.value);
      assert.ok(sim.peerWrite(name, Buffer.from('back again')));
      await until(() => m.out.value === 'back again', m.out.value);
      m.stdin.write('to the device');
      let sent = '';
      await until(() => { sent += sim.peerRead(name).toString('latin1'); return sent === 'to the device'; }, sent);
    });

    it('tells an open that finds the port gone, and waits again', async () => {
      assert.ok(sim.unplug(name, 1167)); // listed still, but no port to open
      await until(() => wentAway(m) >= 2, 'the failed open told', SETTLE + 4000);
      assert.match(m.err.value, new RegExp(`went away \\(Opening ${name}: File not found\\)`));
      assert.equal(sim.counters().ports, 0);
      assert.ok(sim.addPort(name));
      await reopened(Date.now());
      assert.ok(sim.peerWrite(name, Buffer.from('at last')));
      await until(() => m.out.value === 'at last', m.out.value);
    });

    it('ends with the error of an open that fails for another reason', async () => {
      assert.ok(sim.unplug(name, 1167));
      assert.ok(sim.addPort(name));
      sim.fail('CreateFileA', 5);
      const ended = await within(SETTLE + 4000, m.done.then(() => 'resolved', (err) => err.code));
      assert.equal(ended, 'ERROR_ACCESS_DENIED');
      assert.equal(wentAway(m), 1, m.err.value);
    });
  });

  it('rejects with the open error and with a refused line, the port closed again', async () => {
    await assert.rejects(startMonitor(openPort, 'COM9999').done, { message: 'Opening COM9999: File not found' });
    const [a] = await pair();
    sim.fail('SetCommMask', 31);
    await assert.rejects(startMonitor(openPort, a, ['--dtr']).done, { code: 'ERROR_GEN_FAILURE' });
    assert.equal(sim.counters().ports, 0);
  });
});

// The command itself in a child node of the sim lane, on a port of the
// child's own stand-in (test/fixtures/sim-port.js).
describe('tarnwick monitor as a command on the stand-in', { skip: simOnly }, () => {
  const fixtures = path.join(__dirname, 'fixtures');

  it('without a terminal ends at SIGINT as at the end of input: drained, closed, exit 0', async () => {
    const child = spawn(process.execPath, [
      '--require', path.join(fixtures, 'sim-package.js'), '--require', path.join(fixtures, 'sim-port.js'),
      cli, 'monitor', 'COM1',
    ], { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, TARNWICK_SIM_PORT: 'COM1' } });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve([code, signal])));
    try {
      child.stdin.write('typed\n');
      await until(() => stderr.includes('took "typed\\n"'), stderr);
      child.kill('SIGINT');
      assert.deepEqual(await within(10000, exited), [0, null], stderr);
      const end = stderr.split('\n').find((l) => l.startsWith('exit '));
      assert.ok(end, stderr);
      assert.deepEqual(JSON.parse(end.slice(5)), { took: 'typed\n', ports: 0 }, 'the port left open');
      assert.equal(stderr.split('\n').filter((l) => l && !/^(took|exit) /.test(l)).length, 0, stderr);
    } finally {
      child.kill();
    }
  });
});

describe('tarnwick under Windows', { skip: needsWine }, () => {
  before(() => fixtureDevices('add'));
  after(() => fixtureDevices('remove'));
  const FIXTURES = ['COM41', 'COM42', 'COM43', 'COM44'];

  it('lists the ports sorted, as JSON with every key and as a table', () => {
    const json = run(['list', '--json']);
    assert.equal(json.status, 0, json.stderr);
    const ports = JSON.parse(json.stdout).filter((p) => FIXTURES.includes(p.path));
    // They enumerate as COM43, COM42, COM44, COM41 (by instance ID).
    assert.deepEqual(ports.map((p) => p.path), FIXTURES);
    for (const port of ports) assert.deepEqual(Object.keys(port), KEYS);
    const bare = ports.find((p) => p.path === 'COM44');
    assert.deepEqual([bare.manufacturer, bare.friendlyName, bare.vendorId], [null, null, null]);
    assert.equal(ports[0].serialNumber, 'TW&SERIAL&01');

    const table = run(['list']);
    assert.equal(table.status, 0, table.stderr);
    const lines = table.stdout.trimEnd().split(/\r?\n/);
    assert.match(lines[0], /^path +manufacturer +serialNumber +vendorId +productId +friendlyName$/);
    const rows = lines.filter((l) => FIXTURES.some((name) => l.startsWith(`${name} `) || l === name));
    assert.deepEqual(rows.map((r) => r.split(' ')[0]), FIXTURES);
    assert.equal(rows[0].indexOf('Tarnwick Test Devices'), lines[0].indexOf('manufacturer'));
  });

  it('prints the error and exits 1 when the port does not open', () => {
    const result = run(['monitor', 'COM99']);
    assert.equal(result.status, 1);
    assert.equal(result.stderr, 'tarnwick: Opening COM99: File not found\n');
  });

  const spawnMonitor = (args) => spawnCli(['monitor', ...args]);

  it('monitors a port both ways until the end of input, then drains and closes it', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 115200, dataBits: 8 });
    const m = spawnMonitor([a, '--baud', '115200', '--eol', 'crlf']);

    m.child.stdin.write('from the keyboard\n');
    assert.equal((await readFrom(far, 19)).toString('latin1'), 'from the keyboard\r\n');
    const [err] = await call(binding.write, far, Buffer.from('from the device'));
    assert.equal(err, null);
    await until(() => m.stdout.includes('from the device'), m.stdout);
    assert.equal(m.stdout, 'from the device');

    // The last bytes go out before the port closes; a failed close would exit 1.
    m.child.stdin.end('the end');
    assert.equal(await m.exited, 0, m.stderr);
    assert.equal((await readFrom(far, 7)).toString('latin1'), 'the end');
    assert.equal(m.stderr, '');
    await call(binding.close, far);
  });

  it('with --hex prints the bytes in hex, and ends the line before it exits', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 115200, dataBits: 8 });
    const m = spawnMonitor([a, '--baud', '115200', '--hex']);
    m.child.stdin.write('x'); // across the cable once the port is open
    assert.equal((await readFrom(far, 1)).toString('latin1'), 'x');
    const [err] = await call(binding.write, far, Buffer.from('Hi\r\n'));
    assert.equal(err, null);
    await until(() => m.stdout === '48 69 0D 0A', m.stdout);
    m.child.stdin.end();
    assert.equal(await m.exited, 0, m.stderr);
    assert.deepEqual([m.stdout, m.stderr], ['48 69 0D 0A\n', '']);
    await call(binding.close, far);
  });

  it('closes the port and exits 0 when its reader goes away', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 9600, dataBits: 8 });
    const m = spawnMonitor([a]);
    m.child.stdin.write('x'); // across the cable once the port is open
    assert.equal((await readFrom(far, 1)).toString('latin1'), 'x');
    m.child.stdout.destroy();
    await call(binding.write, far, Buffer.from('to nobody'));
    // A failed drain or close would exit 1 with its error.
    assert.deepEqual([await m.exited, m.stderr], [0, '']);
    await call(binding.close, far);
  });

  it('prints the error and exits 1 when the cable is pulled', async () => {
    const [a, b] = await pair();
    const far = await open(b, { baudRate: 57600, dataBits: 8 });
    const m = spawnMonitor([a, '--baud', '57600']);
    m.child.stdin.write('x');
    // The byte across the cable shows the port open: a cable pulled before
    // the open would leave the monitor reading a new one for good. Its read
    // is pending soon after.
    assert.equal((await readFrom(far, 1)).toString('latin1'), 'x');
    await sleep(500);
    await runnerHook('POST', '/hang-up', a);
    assert.equal(await m.exited, 1, m.stderr);
    assert.match(m.stderr, /^tarnwick: Reading from COM port.*: Unknown error code 109\n$/);
    await call(binding.close, far);
  });

  // Under Wine the port's pty is opened only while the port is: its
  // descriptors show whether the monitor has the port open.
  const ptyFds = async (name) => (await runnerHook('GET', '/pty-fds', name)).count;
  const WAIT_MS = 20000;
  async function readWithin(fd, count) {
    const got = await within(WAIT_MS, readFrom(fd, count).then((b) => b.toString('latin1')));
    assert.notEqual(got, timedOut, `${count} bytes within ${WAIT_MS} ms`);
    return got;
  }

  it('with --wait waits for its device, and after a pull for it to go and come back',
    { timeout: 6 * WAIT_MS }, async () => {
      const [a, b] = await pair();
      let far = await open(b, { baudRate: 115200, dataBits: 8 });
      const m = spawnMonitor([a, '--wait', '--baud', '115200']);
      const session = async (toDevice, fromDevice) => {
        m.child.stdin.write(toDevice);
        assert.equal(await readWithin(far, toDevice.length), toDevice);
        const [err] = await call(binding.write, far, Buffer.from(fromDevice));
        assert.equal(err, null);
        await until(() => m.stdout.endsWith(fromDevice), m.stdout, WAIT_MS);
      };
      try {
        // node.exe starts and lists within about two seconds.
        await sleep(3000);
        assert.equal(await ptyFds(a), 0, 'not opened before its device is listed');
        fixtureDevices('plug', a, 'TW0WAIT01');
        await session('to the device\n', 'from the device');

        // The cable goes first; the device leaves the list only later, and
        // until then the port must not be opened again.
        await runnerHook('POST', '/hang-up', a);
        await until(() => m.stderr.includes('went away'), 'the pull told', WAIT_MS);
        await call(binding.close, far);
        far = await open(b, { baudRate: 115200, dataBits: 8 });
        await sleep(1500); // three rounds of its list
        assert.equal(await ptyFds(a), 0, 'not opened again while its device is still listed');
        fixtureDevices('unplug', a);
        await sleep(1500); // seen gone by its list
        assert.equal(await ptyFds(a), 0, 'not opened while its device is gone');
        fixtureDevices('plug', a, 'TW0WAIT01');
        await session('again to the device\n', 'again from the device');

        m.child.stdin.end();
        assert.equal(await within(WAIT_MS, m.exited), 0, m.stderr);
        assert.equal(m.stdout, 'from the deviceagain from the device');
        assert.equal(m.stderr, `tarnwick: ${a} went away (Reading from COM port (ReadIOCompletion): `
          + 'Unknown error code 109); waiting for it to come back\n');
      } finally {
        m.child.kill();
        fixtureDevices('unplug', a);
        await call(binding.close, far);
      }
    });

  // The cable goes and the device stays listed, as after a replug quicker
  // than a round of the list: in-process, to shorten the settle time.
  it('with --wait opens the port again after the settle time when its device never leaves the list',
    { timeout: 6 * WAIT_MS }, async () => {
      const SETTLE = 2000;
      const [a, b] = await pair();
      let far = await open(b, { baudRate: 115200, dataBits: 8 });
      fixtureDevices('plug', a, 'TW0WAIT02');
      const m = startWaiting(a, { settleMs: SETTLE });
      try {
        m.stdin.write('first');
        assert.equal(await readWithin(far, 5), 'first');
        await runnerHook('POST', '/hang-up', a);
        await until(() => wentAway(m) === 1, 'the pull told', WAIT_MS);
        const pulled = Date.now();
        await call(binding.close, far);
        far = await open(b, { baudRate: 115200, dataBits: 8 });
        m.stdin.write('again'); // sent once the port is open again
        assert.equal(await readWithin(far, 5), 'again');
        const waited = Date.now() - pulled;
        assert.ok(waited >= SETTLE / 2, `opened again ${waited} ms after the pull`);
        const [err] = await call(binding.write, far, Buffer.from('from the device'));
        assert.equal(err, null);
        await until(() => m.out.value === 'from the device', m.out.value, WAIT_MS);
        assert.equal(wentAway(m), 1, m.err.value);
      } finally {
        m.quit.abort();
        await m.done.catch(() => {});
        fixtureDevices('unplug', a);
        await call(binding.close, far);
      }
    });
});

// Fixture devices come and go while the command watches: made here, as the
// suite above left none behind.
describe('tarnwick list --watch under Windows', { skip: needsWine }, () => {
  const FIXTURES = ['COM41', 'COM42', 'COM43', 'COM44'];

  it('prints a line for each fixture port added and removed', async () => {
    const child = spawn(process.execPath, [cli, 'list', '--watch'], { stdio: ['ignore', 'pipe', 'pipe'] });
    const out = collect(child.stdout);
    const exited = new Promise((resolve) => child.once('exit', resolve));
    const lines = (word) => out.value.split(/\r?\n/)
      .filter((l) => new RegExp(`^\\d{4}-\\d\\d-\\d\\dT[\\d:.]+Z  ${word} +COM4[1-4]\\b`).test(l))
      .map((l) => l.split(/ +/)[2]).sort();
    try {
      await until(() => /^(path|no serial ports found)/m.test(out.value), 'the table');
      fixtureDevices('add');
      await until(() => lines('added').length >= 4, 'four lines added');
      fixtureDevices('remove');
      await until(() => lines('removed').length >= 4, 'four lines removed');
      await sleep(1200); // two more rounds: nothing is told twice
      assert.deepEqual(lines('added'), FIXTURES);
      assert.deepEqual(lines('removed'), FIXTURES);
    } finally {
      child.kill();
      await exited;
    }
  });
});
