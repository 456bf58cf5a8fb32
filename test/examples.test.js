'use strict';
// The files of examples/, which the README and docs/ show, run as a user runs them:
// each in a node of its own on one end of a null-modem pair, with the test
// playing the device on the other end and checking what the example prints.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');
const {
  needsWine, pair, runnerHook, fixtureDevices: devices,
} = require('./support');
const { openPort, sleep, closed } = require('./port_support');

const root = path.join(__dirname, '..');
const LIMIT_MS = 30000;

// Starts `node examples/<file> ...args`. `printed(text)` resolves once the
// output holds `text`; `output()` is the output so far; `stop()` ends an
// example that runs until it is stopped; `exited` resolves with the exit
// code and the output.
function runExample(file, args) {
  const child = spawn(process.execPath, [path.join('examples', file), ...args], { cwd: root });
  let stdout = '';
  let stderr = '';
  const waiters = [];
  let ended = null;
  const endedBefore = (text) => new Error(`${file} ended (${ended}) before printing ${text}:\n${stdout}${stderr}`);
  child.stdout.setEncoding('utf8').on('data', (text) => {
    stdout += text;
    for (const w of waiters) if (stdout.includes(w.text)) w.resolve();
  });
  child.stderr.setEncoding('utf8').on('data', (text) => { stderr += text; });
  const timer = setTimeout(() => child.kill(), LIMIT_MS);
  const exited = new Promise((resolve) => {
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      ended = code ?? signal;
      for (const w of waiters) w.reject(endedBefore(w.text));
      resolve({ code, stdout, stderr });
    });
  });
  const printed = (text) => new Promise((resolve, reject) => {
    if (stdout.includes(text)) resolve();
    else if (ended !== null) reject(endedBefore(text));
    else waiters.push({ text, resolve, reject });
  });
  return { printed, output: () => stdout, stop: () => child.kill(), exited };
}

// Runs an example on one end of a fresh pair while `device(port, example)`
// drives the other end, opened at `baudRate`; resolves with the example's
// exit code and output.
async function withDevice(file, baudRate, device) {
  const [a, b] = await pair();
  const port = await openPort(b, { baudRate });
  port.on('error', () => {}); // the unplug example pulls this end's cable too
  try {
    const example = runExample(file, [a]);
    await device(port, example, a);
    return await example.exited;
  } finally {
    port.destroy();
    await closed(port);
  }
}

const deviceLimit = { timeout: LIMIT_MS };

describe('the examples, across a null-modem pair', { skip: needsWine }, () => {
  for (const [file, baudRate] of [['lines.mjs', 9600], ['readline.mjs', 115200]]) {
    it(`${file} writes its greeting and prints each line up to "bye"`, async () => {
      const result = await withDevice(file, baudRate, async (port) => {
        assert.equal(String(await port.readUntil('\n', deviceLimit)), 'hello\n');
        port.write('one\r\ntwo\nbye\nafter\n');
      });
      assert.deepEqual(result, { code: 0, stdout: 'line: one\nline: two\nline: bye\n', stderr: '' });
    });
  }

  it('request.mjs gets a reply, times out on a slow one, then reads it late', async () => {
    const result = await withDevice('request.mjs', 9600, async (port) => {
      assert.equal(String(await port.readUntil('\r\n', deviceLimit)), 'AT\r\n');
      port.write('OK\r\n');
      assert.equal(String(await port.readUntil('\r\n', deviceLimit)), 'ATI\r\n');
      await sleep(1000);
      port.write('tarnwick 1\r\n');
    });
    assert.deepEqual(result, {
      code: 0,
      stdout: 'reply: "OK\\r\\n"\nETIMEDOUT: request timed out after 300 ms\nlate reply: "tarnwick 1\\r\\n"\n',
      stderr: '',
    });
  });

  it('at.mjs ends each reply at OK or ERROR, and throws away an answer that came too late', async () => {
    const result = await withDevice('at.mjs', 115200, async (port) => {
      assert.equal(String(await port.readUntil('\r', deviceLimit)), 'ATI\r');
      port.write('ATI\r\r\ntarnwick 1\r\n\r\nOK\r\n');
      assert.equal(String(await port.readUntil('\r', deviceLimit)), 'AT+CSQ\r');
      await sleep(800); // past the example's time-out, within its wait after it
      port.write('AT+CSQ\r\r\n+CSQ: 20,0\r\n\r\nOK\r\n');
      assert.equal(String(await port.readUntil('\r', deviceLimit)), 'AT+NOPE\r');
      port.write('AT+NOPE\r\r\nERROR\r\n');
    });
    assert.deepEqual(result, {
      code: 0,
      stdout: [
        'ATI: "ATI\\r\\r\\ntarnwick 1\\r\\n\\r\\nOK\\r\\n"',
        'AT+CSQ: no answer',
        'AT+NOPE: "AT+NOPE\\r\\r\\nERROR\\r\\n"',
        '',
      ].join('\n'),
      stderr: '',
    });
  });

  it('gps.mjs reads a first line, then lines until the receiver falls silent', async () => {
    const result = await withDevice('gps.mjs', 4800, async (port, example, name) => {
      await example.printed(`listening on ${name}\n`);
      for (const sentence of ['$GPRMC,1', '$GPGGA,1', '$GPGSV,1', '$GPGGA,2']) {
        port.write(`${sentence}\r\n`);
        await sleep(300);
      }
      port.write('$GPG'); // and then nothing
      await example.printed('silent');
    });
    assert.deepEqual(result.stdout.split('\n').slice(1), [
      'first: $GPRMC,1', 'fix: $GPGGA,1', 'fix: $GPGGA,2', 'silent: lines timed out after 2000 ms', '',
    ]);
    assert.deepEqual([result.code, result.stderr], [0, '']);
  });

  it('unplug.mjs prints the data, then the error with its code, then close', async () => {
    let name;
    const result = await withDevice('unplug.mjs', 9600, async (port, example, exampleEnd) => {
      name = exampleEnd;
      await example.printed(`listening on ${name}\n`);
      port.write('ping');
      await example.printed('data: ping\n');
      await sleep(200); // the next read is pending by now
      await runnerHook('POST', '/hang-up', name);
    });
    // A pty whose far side is gone ends the read with ERROR_BROKEN_PIPE; an
    // unplugged USB adapter gives its own code the same way.
    assert.deepEqual(result.stdout.split('\n'), [
      `listening on ${name}`,
      'data: ping',
      'error: ERROR_BROKEN_PIPE (109) Reading from COM port (ReadIOCompletion): Unknown error code 109',
      'closed',
      '',
    ]);
    assert.deepEqual([result.code, result.stderr], [0, '']);
  });

  it('raw.js sends ping with the promise forms and prints the answer', async () => {
    const result = await withDevice('raw.js', 9600, async (port) => {
      assert.equal(String(await port.readBytes(4, deviceLimit)), 'ping');
      port.write('pong');
    });
    assert.deepEqual(result, { code: 0, stdout: 'pong\n', stderr: '' });
  });

  it('raw.js prints the code and text of a port that does not open', async () => {
    const result = await runExample('raw.js', ['COM99']).exited;
    assert.deepEqual(result, {
      code: 1, stdout: '', stderr: 'ERROR_FILE_NOT_FOUND: Opening COM99: File not found\n',
    });
  });

  it('lines.mjs reaches its port through `tarnwick serve` by the URL the command prints', async () => {
    const [a, b] = await pair();
    const device = await openPort(b, { baudRate: 9600 });
    // The command line, run as the examples are (its path is relative to examples/).
    const server = runExample(path.join('..', 'bin', 'tarnwick.js'), ['serve', a, '--listen', '127.0.0.1:0']);
    try {
      await server.printed('Ctrl-C stops\n');
      const url = /rfc2217:\/\/127\.0\.0\.1:\d+/.exec(server.output())[0];
      const example = runExample('lines.mjs', [url]);
      assert.equal(String(await device.readUntil('\n', deviceLimit)), 'hello\n');
      device.write('one\r\ntwo\nbye\n');
      assert.deepEqual(await example.exited, { code: 0, stdout: 'line: one\nline: two\nline: bye\n', stderr: '' });
    } finally {
      server.stop();
      await server.exited;
      device.destroy();
      await closed(device);
    }
  });

  it('loopback.js talks both ways across the pair', async () => {
    const [a, b] = await pair();
    const result = await runExample('loopback.js', [a, b]).exited;
    assert.equal(result.code, 0, result.stderr);
    assert.match(result.stdout, new RegExp(`${a} now runs at 57600 baud\n`));
    assert.match(result.stdout, new RegExp(`${a} -> ${b}: "hello over the cable"\n${b} -> ${a}: "and hello back"\nclosed both ports\n$`));
  });
});

describe('list.mjs, with devices of the ports class', { skip: needsWine }, () => {
  before(() => devices('add'));
  after(() => devices('remove'));

  it('prints each port with its name and USB IDs', async () => {
    const result = await runExample('list.mjs', []).exited;
    assert.equal(result.code, 0, result.stderr);
    const lines = result.stdout.split('\n');
    for (const line of ['COM42  Bus Serial Port (COM42)  USB 3C4D:5E6F', 'COM43  Communications Port (COM43)', 'COM44']) {
      assert.ok(lines.includes(line), `${line} in:\n${result.stdout}`);
    }
  });
});

// The device is a fixture device of Windows' device database on one end of
// a pair, and the test plays it on the other end.
describe('replug.mjs, with its device plugged in, pulled out and put back', { skip: needsWine }, () => {
  const serialNumber = 'TW0REPLUG1';
  const waiting = `waiting for ${serialNumber}`;
  const limit = { timeout: 2 * LIMIT_MS };

  // The device's end of a fresh pair, and the example on the other end with
  // `args` after the serial number.
  async function start(...args) {
    const [a, b] = await pair();
    const run = { a, b, device: await openPort(b) };
    run.device.on('error', () => {}); // pulling the cable ends this side too
    run.example = runExample('replug.mjs', [serialNumber, ...args]);
    await run.example.printed(`${waiting}\n`);
    return run;
  }

  // Greeted by the example, the device answers `ping`.
  async function greeted({ device, example }, ping) {
    assert.equal(String(await device.readUntil('\n', deviceLimit)), 'hello\n');
    device.write(ping);
    await example.printed(`data: ${ping}\n`);
  }

  // The cable goes first; the device leaves the list only later, if at all.
  // The device's end is opened again on the new cable.
  async function pullCable(run) {
    await sleep(200); // the next read is pending by now
    await runnerHook('POST', '/hang-up', run.a);
    await run.example.printed('pulled out: ERROR_BROKEN_PIPE\n');
    run.device.destroy(); // it was not reading, so it has not seen the pull
    await closed(run.device);
    run.device = await openPort(run.b);
  }

  // Stops the example and unplugs `ports`; resolves what the example printed.
  async function stop(run, ...ports) {
    run.example.stop();
    for (const port of ports) devices('unplug', port);
    run.device.destroy();
    await closed(run.device);
    const { stdout, stderr } = await run.example.exited;
    return [stdout, stderr];
  }

  it('opens the port once the device is listed, and again once it has gone and come back', limit, async () => {
    const run = await start();
    const { a, example } = run;
    const lines = (...more) => [waiting, `opened ${a}`, 'data: ping', 'pulled out: ERROR_BROKEN_PIPE', ...more].join('\n');
    let printed;
    try {
      devices('plug', a, serialNumber);
      await greeted(run, 'ping');
      await pullCable(run);
      // Until the device leaves the list the example must not open the port again.
      await sleep(1500); // three rounds of its list
      assert.equal(example.output(), lines(''));
      devices('unplug', a);
      await example.printed(lines(`${waiting}\n`));
      devices('plug', a, serialNumber);
      await greeted(run, 'ping again');
    } finally {
      printed = await stop(run, a);
    }
    assert.deepEqual(printed, [lines(waiting, `opened ${a}`, 'data: ping again', ''), '']);
  });

  it('opens the port again once the settle time has passed with the device never seen gone', limit, async () => {
    const SETTLE_MS = 2000;
    const run = await start(String(SETTLE_MS));
    const { a, example } = run;
    const lines = [waiting, `opened ${a}`, 'data: ping', 'pulled out: ERROR_BROKEN_PIPE', waiting, `opened ${a}`];
    let printed;
    try {
      devices('plug', a, serialNumber);
      await greeted(run, 'ping');
      await pullCable(run); // and the device stays listed
      const pulled = Date.now();
      await example.printed(`${lines.join('\n')}\n`);
      // Not at once: it waited for the device to leave the list first.
      const waited = Date.now() - pulled;
      assert.ok(waited >= SETTLE_MS / 2, `opened again ${waited} ms after the pull`);
      await greeted(run, 'ping again');
    } finally {
      printed = await stop(run, a);
    }
    assert.deepEqual(printed, [[...lines, 'data: ping again', ''].join('\n'), '']);
  });

  it('says so when the listed port does not open, and waits for the device again', limit, async () => {
    const run = await start();
    const { a, example } = run;
    const nowhere = 'COM99'; // listed, but no port of that name opens
    const lines = [waiting, `cannot open ${nowhere}: ERROR_FILE_NOT_FOUND`, waiting, `opened ${a}`, 'data: ping'];
    let printed;
    try {
      devices('plug', nowhere, serialNumber);
      await example.printed(`${lines.slice(0, 2).join('\n')}\n`);
      devices('unplug', nowhere);
      await example.printed(`${lines.slice(0, 3).join('\n')}\n`);
      devices('plug', a, serialNumber);
      await greeted(run, 'ping');
    } finally {
      printed = await stop(run, nowhere, a);
    }
    assert.deepEqual(printed, [[...lines, ''].join('\n'), '']);
  });
});
