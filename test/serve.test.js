'use strict';
// serve: an RFC 2217 server over a port. In the sim lane, pyserial's client
// and a client of our own against the stand-in, which shows what reached the
// port (line settings, DTR, RTS, break, purges) and drives its modem lines;
// in the Wine lane, across a null-modem pair of COM ports.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, pair, port: onePort, runnerHook, assertNothingLeaked,
} = require('./support');
const { createOpenPort } = require('../lib/port/port');
const { createServe } = require('../lib/serve/server');
const { serveCommand } = require('../lib/cli/serve');
const cpo = require('../lib/bindings/rfc2217/com_port');
const {
  TelnetClient, pyserial, events, until,
} = require('./serve_support');

const { COMMANDS, CONTROL, MODEMSTATE } = cpo;
const openPort = createOpenPort(binding);
const serve = createServe(openPort);
const urlOf = (server) => `rfc2217://127.0.0.1:${server.address().port}`;
// The stand-in's far end of a port: what the port sent, gathered.
const fromPort = (name) => {
  const chunks = [];
  let have = 0;
  return async (count) => {
    await until(() => {
      const chunk = sim.peerRead(name);
      chunks.push(chunk);
      have += chunk.length;
      return have >= count;
    }, `${count} bytes from the port (have ${have})`, 20000);
    const got = Buffer.concat(chunks.splice(0));
    chunks.push(got.subarray(count));
    have -= count;
    return got.subarray(0, count);
  };
};
// Random bytes with every 0xFF doubled in chance, to cross IAC at every
// chunk boundary.
const payload = (size) => {
  const bytes = crypto.randomBytes(size);
  for (let i = 0; i < size; i += 7) bytes[i] = 0xff;
  return bytes;
};

describe('serve with pyserial\'s client', { skip: simOnly }, () => {
  afterEach(assertNothingLeaked);

  it('applies its settings, carries data both ways byte-exact, drives the lines and purges', async () => {
    const name = await onePort();
    const server = await serve(name, { port: 0, pollInterval: 20 });
    const py = pyserial();
    try {
      const opened = await py.call({
        open: urlOf(server),
        settings: { baudrate: 57600, bytesize: 7, parity: 'E', stopbits: 2, rtscts: true, timeout: 5 },
      });
      assert.deepEqual(opened, { baudrate: 57600, bytesize: 7, parity: 'E', stopbits: 2, rtscts: true, xonxoff: false });
      const dcb = () => sim.port(name).dcb;
      assert.deepEqual([dcb().BaudRate, dcb().ByteSize, dcb().Parity, dcb().StopBits, dcb().fOutxCtsFlow],
        [57600, 7, 2, 2, 1]);

      const toDevice = payload(64 * 1024);
      await py.call({ write: toDevice.toString('hex') });
      assert.ok((await fromPort(name)(toDevice.length)).equals(toDevice), 'client → device changed');
      const toClient = payload(64 * 1024);
      assert.ok(sim.peerWrite(name, toClient));
      const { data } = await py.call({ read: toClient.length });
      assert.ok(Buffer.from(data, 'hex').equals(toClient), 'device → client changed');

      await py.call({ set: { baudrate: 19200, rtscts: false } });
      assert.deepEqual([dcb().BaudRate, dcb().fOutxCtsFlow, dcb().ByteSize], [19200, 0, 7]);

      await py.call({ set: { dtr: false, rts: true } });
      assert.deepEqual([sim.lines(name).dtr, sim.lines(name).rts], [false, true]);
      await py.call({ set: { dtr: true, rts: false } });
      assert.deepEqual([sim.lines(name).dtr, sim.lines(name).rts], [true, false]);

      // MS_CTS_ON | MS_RLSD_ON: pyserial reads the lines from NOTIFY-MODEMSTATE,
      // once the server's poll has seen them and its notice has come, which
      // on a loaded machine takes longer than a few polls.
      sim.setModemStatus(name, 0x10 | 0x80);
      let lines;
      for (const end = Date.now() + 5000; Date.now() < end;) {
        lines = await py.call({ lines: true });
        if (lines.cts && lines.cd) break;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      assert.deepEqual(lines, { cts: true, dsr: false, cd: true });

      const purges = sim.port(name).purges.length;
      await py.call({ reset_input: true });
      assert.ok(sim.port(name).purges.length > purges, 'PURGE-DATA reached the port');
      await py.call({ close: true });
    } finally {
      await py.end();
      await server.close();
    }
  });
});

describe('serve under Windows with pyserial\'s client on the Linux side', { skip: needsWine }, () => {
  it('puts its settings on the COM port, carries data both ways byte-exact, and serves it again', async () => {
    const [a, b] = await pair();
    const server = await serve(a, { port: 0 });
    const device = await openPort(b, { baudRate: 115200 });
    const size = 16 * 1024;
    const toDevice = payload(size);
    const toClient = payload(size);
    let atDevice = Buffer.alloc(0);
    device.on('data', (chunk) => { atDevice = Buffer.concat([atDevice, chunk]); });
    // The device answers once it has all the client sent.
    const answered = until(() => atDevice.length >= size, 'the client\'s bytes at the device', 30000)
      .then(() => device.write(toClient));
    const url = urlOf(server);
    try {
      // No ?ign_set_control: the server answers DTR and RTS although the
      // pty-backed port has neither. Data bits and parity stay 8N: a pty
      // keeps no other (shared with the Wine lane's other tests).
      const { answers } = await runnerHook('POST', '/pyserial', a, { requests: [
        { open: url, settings: { baudrate: 115200, stopbits: 2, rtscts: true, timeout: 20 } },
        { termios: true },
        { write: toDevice.toString('hex') },
        { read: size },
        { set: { baudrate: 38400, stopbits: 1, rtscts: false } },
        { termios: true },
        { close: true },
        { open: url, settings: { baudrate: 19200, timeout: 5 } },
        { termios: true },
        { close: true },
      ] });
      const [opened, first, , read, , changed, , again, third] = answers;
      for (const answer of answers) assert.equal(answer.error, undefined, answer.error);
      assert.deepEqual(opened, { baudrate: 115200, bytesize: 8, parity: 'N', stopbits: 2, rtscts: true, xonxoff: false });
      assert.deepEqual(first, { speed: 115200, cstopb: true, crtscts: true, ixon: false });
      await answered;
      assert.ok(atDevice.equals(toDevice), 'client → device changed');
      assert.ok(Buffer.from(read.data, 'hex').equals(toClient), 'device → client changed');
      assert.deepEqual(changed, { speed: 38400, cstopb: false, crtscts: false, ixon: false });
      assert.equal(again.baudrate, 19200);
      assert.deepEqual(third, { speed: 19200, cstopb: false, crtscts: false, ixon: false });
    } finally {
      await device.close();
      await server.close();
    }
  });
});

describe('serve', () => {
  afterEach(assertNothingLeaked);

  it('opens the port for each client, refuses a second at once, and frees the port between', async () => {
    const name = await onePort();
    const server = await serve(name, { port: 0 });
    const refused = events(server, 'refuse');
    const left = events(server, 'leave');
    try {
      for (let round = 0; round < 2; round += 1) {
        const first = await TelnetClient.connect(server.address().port);
        assert.equal((await first.request(COMMANDS.SET_BAUDRATE, 0)).value, 9600);
        const second = await TelnetClient.connect(server.address().port);
        await second.closed;
        assert.match(second.data.toString(), new RegExp(`^tarnwick: ${name} is in use by another client\r\n$`));
        assert.equal(refused.length, round + 1);
        assert.equal(refused[round][1], 'in use by another client');
        // The first client is still served.
        assert.equal((await first.request(COMMANDS.SET_BAUDRATE, 4800)).value, 4800);
        await first.close();
        await until(() => left.length === round + 1, 'the first client\'s leaving');
        assert.equal(left[round][1], null);
        // Closed between clients: another program opens it, locked.
        await (await openPort(name, { lock: true })).close();
      }
    } finally {
      await server.close();
    }
  });

  it('closes at once a client that is not allowed, and says why', async () => {
    const name = await onePort();
    const server = await serve(name, { port: 0, allow: ['10.0.0.0/8', 'fd00::/8'] });
    const refused = events(server, 'refuse');
    try {
      const client = await TelnetClient.connect(server.address().port);
      await client.closed;
      assert.equal(client.data.length, 0);
      assert.deepEqual(refused.map(([c, why]) => [c.address, why]), [['127.0.0.1', 'not allowed']]);
    } finally {
      await server.close();
    }
    const allowed = await serve(name, { port: 0, allow: ['127.0.0.0/8'] });
    try {
      const client = await TelnetClient.connect(allowed.address().port);
      assert.equal((await client.request(COMMANDS.SET_DATASIZE, 0)).value, 8);
      await client.close();
    } finally {
      await allowed.close();
    }
  });

  it('ends a session whose port fails: missing at connect, or pulled out while served', {
    skip: simOnly,
  }, async () => {
    const name = await onePort();
    for (const [path, fault, code] of [['COM99', null, 'ERROR_FILE_NOT_FOUND'],
      [name, () => sim.unplug(name, 1167), 'ERROR_DEVICE_NOT_CONNECTED']]) {
      const server = await serve(path, { port: 0 });
      const left = events(server, 'leave');
      try {
        const client = await TelnetClient.connect(server.address().port);
        if (fault) {
          await client.until(() => client.answers.length > 0, 'the first notice');
          fault();
        }
        await client.closed;
        await until(() => left.length === 1, 'the session\'s end');
        assert.equal(left[0][1].code, code);
      } finally {
        await server.close();
      }
    }
  });

  it('takes junk from a client without failing, and serves the next one', async () => {
    const [name, other] = await pair();
    const server = await serve(name, { port: 0 });
    const left = events(server, 'leave');
    // Seeded, so that a failure repeats: Telnet's own bytes drawn often.
    let seed = 2217;
    const draw = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; };
    const TELNET = [255, 250, 240, 251, 252, 253, 254, 44, 0, 1, 3, 5, 12, 100, 112];
    // The device takes what it is sent, as a device would.
    const device = await openPort(other);
    device.resume();
    try {
      const junk = await TelnetClient.connect(server.address().port);
      for (let round = 0; round < 200; round += 1) {
        const bytes = Buffer.from(Array.from({ length: 1 + (draw() % 64) },
          () => (draw() % 2 ? TELNET[draw() % TELNET.length] : draw() % 256)));
        junk.socket.write(bytes);
      }
      // A subnegotiation far past any sane length, never ended.
      junk.socket.write(Buffer.concat([Buffer.from([255, 250, 44, 0]), Buffer.alloc(1 << 20, 0x41)]));
      await new Promise((resolve) => setTimeout(resolve, 200));
      await junk.close();
      await until(() => left.length === 1, 'the junk client\'s leaving');
      const next = await TelnetClient.connect(server.address().port);
      assert.equal((await next.request(COMMANDS.SET_BAUDRATE, 0)).value, 9600);
      await next.close();
    } finally {
      await device.close();
      await server.close();
    }
  });

  it('is not held by a device that takes nothing: a change of settings and a leaving go on after the limit', {
    skip: simOnly,
  }, async () => {
    const name = await onePort();
    const server = await serve(name, { port: 0 });
    const left = events(server, 'leave');
    const client = await TelnetClient.connect(server.address().port);
    try {
      sim.holdPeer(name);
      client.send('never taken');
      const started = Date.now();
      assert.equal((await client.request(COMMANDS.SET_DATASIZE, 7)).value, 7);
      client.send('nor this');
      await client.close();
      await until(() => left.length === 1, 'the leaving');
      assert.ok(Date.now() - started < 8000, `${Date.now() - started} ms`);
    } finally {
      await server.close();
      // The close aborts the write the held device never took; its thread
      // ends through its own callback, a moment after the port is closed.
      await until(() => sim.counters().threads === 0, 'the aborted write to end');
    }
  });

  it('refuses options it cannot use, naming them', async () => {
    const CASES = [
      [['COM1', { port: 70000 }], /"port" must be a TCP port number/],
      [['COM1', { allow: ['10.0.0.0/33'] }], /"10\.0\.0\.0\/33" is not an IPv4 or IPv6 address or subnet/],
      [['COM1', { pollInterval: 0 }], /"pollInterval"/],
      [['COM1', { hots: 'x' }], /^Unknown serve option "hots"; did you mean "host"\?$/],
      [['COM1', { colour: 'x' }], /^Unknown serve option "colour"; known ones are host, port, allow, pollInterval, idleTimeout, kickOld$/],
      [['', {}], /path of a port/],
    ];
    for (const [args, message] of CASES) await assert.rejects(serve(...args), { name: 'TypeError', message });
  });

  it('answers each setting with what the port has, and a refused one with the value it kept', {
    skip: simOnly,
  }, async () => {
    const name = await onePort();
    const server = await serve(name, { port: 0 });
    const client = await TelnetClient.connect(server.address().port);
    try {
      const CASES = [
        [COMMANDS.SET_DATASIZE, 6, 6, () => sim.port(name).dcb.ByteSize, 6],
        [COMMANDS.SET_DATASIZE, 9, 6, () => sim.port(name).dcb.ByteSize, 6],
        [COMMANDS.SET_PARITY, cpo.PARITY.MARK, cpo.PARITY.MARK, () => sim.port(name).dcb.Parity, 3],
        // The driver takes 1.5 stop bits with 5 data bits alone, as Windows does.
        [COMMANDS.SET_STOPSIZE, cpo.STOPSIZE.ONE5, cpo.STOPSIZE.ONE, () => sim.port(name).dcb.StopBits, 0],
        [COMMANDS.SET_STOPSIZE, cpo.STOPSIZE.TWO, cpo.STOPSIZE.TWO, () => sim.port(name).dcb.StopBits, 2],
        [COMMANDS.SET_CONTROL, CONTROL.FLOW_XONXOFF, CONTROL.FLOW_XONXOFF, () => sim.port(name).dcb.fOutX, 1],
        [COMMANDS.SET_CONTROL, CONTROL.REQ_INFLOW, CONTROL.INFLOW_XONXOFF, () => sim.port(name).dcb.fInX, 1],
        [COMMANDS.SET_CONTROL, CONTROL.BREAK_ON, CONTROL.BREAK_ON, () => sim.lines(name).brk, true],
        [COMMANDS.SET_CONTROL, CONTROL.REQ_BREAK, CONTROL.BREAK_ON, () => sim.lines(name).brk, true],
        [COMMANDS.SET_CONTROL, CONTROL.BREAK_OFF, CONTROL.BREAK_OFF, () => sim.lines(name).brk, false],
        [COMMANDS.SET_CONTROL, CONTROL.DTR_OFF, CONTROL.DTR_OFF, () => sim.lines(name).dtr, false],
        [COMMANDS.SET_CONTROL, CONTROL.REQ_DTR, CONTROL.DTR_OFF, () => sim.lines(name).dtr, false],
        [COMMANDS.SET_CONTROL, CONTROL.RTS_ON, CONTROL.RTS_ON, () => sim.lines(name).rts, true],
        [COMMANDS.SET_BAUDRATE, 250000, 250000, () => sim.port(name).dcb.BaudRate, 250000],
      ];
      for (const [command, value, answer, seen, expected] of CASES) {
        const what = `${cpo.COMMAND_NAMES[command]} ${value}`;
        assert.equal((await client.request(command, value)).value, answer, what);
        assert.equal(seen(), expected, what);
      }
      const { version } = require('../package.json');
      assert.equal((await client.request(COMMANDS.SIGNATURE, '')).value, `tarnwick ${version} ${name}`);

      // Changed while the port stays open: its lines stay as they were set,
      // with no escape function to put them back.
      const escapes = sim.lines(name).escapes.length;
      assert.equal((await client.request(COMMANDS.SET_PARITY, cpo.PARITY.NONE)).value, cpo.PARITY.NONE);
      assert.equal(sim.port(name).dcb.Parity, 0);
      assert.deepEqual(sim.lines(name).escapes.slice(escapes), []);
      assert.deepEqual({ rts: sim.lines(name).rts, dtr: sim.lines(name).dtr }, { rts: true, dtr: false });

      // The driver refuses the new data size: the port keeps the old one,
      // and the answer says so.
      sim.fail('SetCommState', 87);
      assert.equal((await client.request(COMMANDS.SET_DATASIZE, 5)).value, 6);
      assert.equal(sim.port(name).dcb.ByteSize, 6);
      sim.fail('SetCommState', 87, { count: 1 });
      assert.equal((await client.request(COMMANDS.SET_BAUDRATE, 1200)).value, 250000);
    } finally {
      await client.close();
      await server.close();
    }
  });

  it('opens again a port whose kind changes only its rate while open, and puts its lines back', {
    skip: simOnly,
  }, async () => {
    const name = await onePort();
    // A binding made by hand has the eleven alone.
    const server = await createServe(createOpenPort({ ...binding }))(name, { port: 0 });
    const client = await TelnetClient.connect(server.address().port);
    try {
      assert.equal((await client.request(COMMANDS.SET_CONTROL, CONTROL.RTS_ON)).value, CONTROL.RTS_ON);
      const escapes = sim.lines(name).escapes.length;
      assert.equal((await client.request(COMMANDS.SET_PARITY, cpo.PARITY.ODD)).value, cpo.PARITY.ODD);
      assert.equal(sim.port(name).dcb.Parity, 1);
      // Open raises DTR and lowers RTS: SETRTS, SETDTR, CLRBREAK put back
      // what the client had.
      assert.deepEqual(sim.lines(name).escapes.slice(escapes), [3, 5, 9]);
    } finally {
      await client.close();
      await server.close();
    }
  });

  it('notifies the modem lines as they change, with their deltas, through the mask', { skip: simOnly }, async () => {
    const name = await onePort();
    const server = await serve(name, { port: 0, pollInterval: 10 });
    const client = await TelnetClient.connect(server.address().port);
    const notices = () => client.answers.filter((a) => a.command === COMMANDS.NOTIFY_MODEMSTATE).map((a) => a.value);
    try {
      await client.until(() => notices().length === 1, 'the first NOTIFY-MODEMSTATE');
      assert.deepEqual(notices(), [0]);
      sim.setModemStatus(name, 0x10 | 0x20); // CTS and DSR
      await client.until(() => notices().length === 2, 'a notice of CTS and DSR');
      assert.equal(notices()[1], MODEMSTATE.CTS | MODEMSTATE.DSR | MODEMSTATE.DELTA_CTS | MODEMSTATE.DELTA_DSR);
      // Masked to DCD alone: a change of CTS says nothing, one of DCD does.
      assert.equal((await client.request(COMMANDS.SET_MODEMSTATE_MASK, MODEMSTATE.DCD | MODEMSTATE.DELTA_DCD)).value,
        MODEMSTATE.DCD | MODEMSTATE.DELTA_DCD);
      sim.setModemStatus(name, 0x20);
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.equal(notices().length, 2);
      sim.setModemStatus(name, 0x20 | 0x80);
      await client.until(() => notices().length === 3, 'a notice of DCD');
      assert.equal(notices()[2], MODEMSTATE.DCD | MODEMSTATE.DELTA_DCD);
    } finally {
      await client.close();
      await server.close();
    }
  });

  it('carries data both ways byte-exact, IAC included, across a null-modem pair', async () => {
    const [a, b] = await pair();
    const server = await serve(a, { port: 0 });
    const device = await openPort(b, { baudRate: 115200 });
    const client = await TelnetClient.connect(server.address().port);
    try {
      assert.equal((await client.request(COMMANDS.SET_BAUDRATE, 115200)).value, 115200);
      const size = 256 * 1024;
      const toDevice = payload(size);
      const toClient = payload(size);
      let atDevice = Buffer.alloc(0);
      device.on('data', (chunk) => { atDevice = Buffer.concat([atDevice, chunk]); });
      client.send(toDevice);
      device.write(toClient);
      assert.ok((await client.take(size)).equals(toClient), 'device → client changed');
      await until(() => atDevice.length >= size, 'the client\'s bytes at the device', 20000);
      assert.ok(atDevice.equals(toDevice), 'client → device changed');
    } finally {
      await client.close();
      await device.close();
      await server.close();
    }
  });

  it('holds back both ways what the other side does not take, and loses none of it', { skip: simOnly }, async () => {
    const name = await onePort();
    const server = await serve(name, { port: 0 });
    const client = await TelnetClient.connect(server.address().port);
    try {
      await client.until(() => client.answers.length > 0, 'the first notice');
      // The device takes nothing: the server stops reading the client, whose
      // bytes wait on its side of the connection.
      sim.holdPeer(name);
      const size = 32 * 1024 * 1024;
      const sent = crypto.randomBytes(size);
      for (let at = 0; at < size; at += 64 * 1024) client.send(sent.subarray(at, at + 64 * 1024));
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.ok(client.socket.writableLength > size / 2,
        `the server took ${size - client.socket.writableLength} bytes in`);
      sim.holdPeer(name, false);
      assert.ok((await fromPort(name)(size)).equals(sent), 'client → device changed');

      // The client reads nothing: the server stops reading the port, whose
      // bytes wait in the driver.
      client.socket.pause();
      const toClient = payload(8 * 1024 * 1024);
      for (let at = 0; at < toClient.length; at += 1024 * 1024) {
        assert.ok(sim.peerWrite(name, toClient.subarray(at, at + 1024 * 1024)));
      }
      await new Promise((resolve) => setTimeout(resolve, 500));
      const waiting = sim.port(name).received;
      assert.ok(waiting > 2 * 1024 * 1024, `the server read all but ${waiting} bytes from the port`);
      client.socket.resume();
      assert.ok((await client.take(toClient.length)).equals(toClient), 'device → client changed');
    } finally {
      await client.close();
      await server.close();
    }
  });

  it('sends what a leaving client wrote to the device before closing the port, and stops on Ctrl-C', {
    skip: simOnly,
  }, async () => {
    const name = await onePort();
    const quit = new AbortController();
    const out = { text: '', write(t) { this.text += t; } };
    const err = { text: '', write(t) { this.text += t; } };
    const serving = serveCommand(serve, { path: name, host: '127.0.0.1', port: 0, allow: [] },
      { stdout: out, stderr: err, signal: quit.signal });
    await until(() => out.text.includes('serving'), 'the address printed');
    const url = /rfc2217:\/\/127\.0\.0\.1:(\d+)/.exec(out.text);
    assert.ok(url, out.text);
    const client = await TelnetClient.connect(Number(url[1]));
    const last = payload(100 * 1024);
    client.send(last);
    await client.close();
    assert.ok((await fromPort(name)(last.length)).equals(last));
    await until(() => /left\n/.test(err.text), 'the leaving logged');
    const again = await TelnetClient.connect(Number(url[1]));
    await again.until(() => again.answers.length > 0, 'the first notice');
    quit.abort();
    await serving;
    await again.closed;
    assert.match(err.text, /^127\.0\.0\.1:\d+ connected\n127\.0\.0\.1:\d+ left\n127\.0\.0\.1:\d+ connected\n/);
    assert.doesNotMatch(err.text, /warning/);
  });
});
