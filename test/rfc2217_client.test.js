'use strict';
// The rfc2217:// client against a fake server: what it asks at open and
// how it takes refused, changed, unanswered and malformed answers, a server
// that never negotiates, data both ways with IAC in it, a connection lost
// mid-transfer, the server's flow control, the lines, purge and close, and
// junk Telnet from the server.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const net = require('node:net');
const cp = require('../lib/bindings/rfc2217/com_port');
const {
  OPTIONS, IAC, SB, SE, WILL, WONT, DO, DONT, NOP,
} = require('../lib/bindings/rfc2217/telnet');
const binding = require('../lib/bindings/rfc2217');
const { portSettings, rawOpenOptions } = require('../lib/settings');
const { fakeServer } = require('./fake_rfc2217');
const {
  openPort, pattern, collect, rejection, delay, until, freePort,
} = require('./net_support');

const { COMMANDS, CONTROL } = cp;
// What openPort gives the raw open when no option is given.
const DEFAULT_OPEN = rawOpenOptions(portSettings({}));

function call(fn, ...args) {
  return new Promise((resolve, reject) => {
    fn(...args, (err, value) => (err ? reject(err) : resolve(value)));
  });
}

// Answers one request of `command` (and, for SET-CONTROL, of `value`) with
// `reply` (a payload, or null for silence); the rest as the fake does.
function answering(command, reply, value) {
  return (request) => (request.command === command && (value === undefined || request.value === value)
    ? reply : undefined);
}

describe('open', () => {
  it('asks for each setting as the Port gives it', async (t) => {
    const server = await fakeServer(t);
    const port = await openPort(server.url(), {
      baudRate: 1234567, dataBits: 7, parity: 'mark', stopBits: 2, xon: true, xoff: true,
    });
    const asked = server.client().requests.map(({ command, value }) => [command, value]);
    assert.deepEqual(asked, [
      [COMMANDS.SET_MODEMSTATE_MASK, 0xff],
      [COMMANDS.SET_BAUDRATE, 1234567],
      [COMMANDS.SET_DATASIZE, 7],
      [COMMANDS.SET_PARITY, cp.PARITY.MARK],
      [COMMANDS.SET_STOPSIZE, cp.STOPSIZE.TWO],
      [COMMANDS.SET_CONTROL, CONTROL.FLOW_XONXOFF],
      // The Port reads back the rate the server holds.
      [COMMANDS.SET_BAUDRATE, cp.REQUEST_VALUE],
    ]);
    const flows = [[{ rtscts: true }, CONTROL.FLOW_HARDWARE], [{}, CONTROL.FLOW_NONE]];
    for (const [options, flow] of flows) {
      const other = await openPort(server.url(), options);
      const controls = server.client().requests.filter((r) => r.command === COMMANDS.SET_CONTROL);
      assert.equal(controls.at(-1).value, flow);
      await other.close();
    }
    await port.close();
  });

  const changed = [
    ['baudRate', { baudRate: 115200 }, answering(COMMANDS.SET_BAUDRATE, cp.encode(101, 9600)), '115200', '9600'],
    ['dataBits', { dataBits: 7 }, answering(COMMANDS.SET_DATASIZE, Buffer.from([102, 8])), '7', '8'],
    ['parity', { parity: 'even' }, answering(COMMANDS.SET_PARITY, Buffer.from([103, 1])), '"even"', '"none"'],
    ['stopBits', { stopBits: 2 }, answering(COMMANDS.SET_STOPSIZE, Buffer.from([104, 1])), '2', '1'],
    ['flow control', { rtscts: true }, answering(COMMANDS.SET_CONTROL, Buffer.from([105, 1])), 'rtscts', 'none'],
    // ser2net's answer to a value of the wrong size: one byte where four go.
    ['baudRate', { baudRate: 300 }, answering(COMMANDS.SET_BAUDRATE, Buffer.from([101, 0])), '300', 'a malformed answer'],
  ];
  for (const [setting, options, answer, asked, answered] of changed) {
    it(`a server that answers ${setting} ${asked} with ${answered}: ERR_SETTING_REFUSED naming both`, async (t) => {
      const server = await fakeServer(t, { answer });
      const err = await rejection(openPort(server.url(), options));
      assert.equal(err.code, 'ERR_SETTING_REFUSED');
      assert.equal(err.message, `${server.url()}: setting ${setting} to ${asked}: the server answered ${answered}`);
      assert.deepEqual([err.setting, err.asked, err.answered], [setting, asked, answered]);
      // The failed open leaves no connection behind.
      await until('the server to see the client go', () => server.client().socket.readableEnded);
    });
  }

  it('a setting the server never answers: ETIMEDOUT naming it and the time-out', async (t) => {
    // As ser2net does with 1.5 stop bits.
    const server = await fakeServer(t, { answer: answering(COMMANDS.SET_STOPSIZE, null) });
    const started = Date.now();
    const err = await rejection(openPort(server.url('?timeout=150'), { stopBits: 1.5 }));
    assert.equal(err.code, 'ETIMEDOUT');
    assert.equal(err.message, `${server.url()}: setting stopBits to 1.5: no answer within 150 ms`);
    assert.ok(Date.now() - started >= 140, 'it waited the time-out');
  });

  const negotiations = [
    ['never negotiates', { negotiate: false }, 'ETIMEDOUT',
      /did not negotiate BINARY, SUPPRESS-GO-AHEAD, COM-PORT-OPTION within 150 ms$/],
    ['refuses COM-PORT-OPTION', { remoteOptions: [OPTIONS.BINARY, OPTIONS.SGA] }, 'ERR_OPTION_REFUSED',
      /refused COM-PORT-OPTION \(from us\)/],
    ['refuses BINARY from the server', { localOptions: [OPTIONS.SGA] }, 'ERR_OPTION_REFUSED',
      /refused BINARY \(from the server\)/],
  ];
  for (const [name, options, code, message] of negotiations) {
    it(`a server that ${name}: ${code}`, async (t) => {
      const server = await fakeServer(t, options);
      const err = await rejection(openPort(server.url('?timeout=150')));
      assert.equal(err.code, code);
      assert.match(err.message, message);
    });
  }

  it('a server that takes the connection and says nothing at all: ETIMEDOUT', async (t) => {
    const server = net.createServer((socket) => socket.on('error', () => {}).resume());
    await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
    t.after(() => new Promise((resolve) => { server.close(resolve); }));
    const err = await rejection(openPort(`rfc2217://127.0.0.1:${server.address().port}?timeout=100`));
    assert.equal(err.code, 'ETIMEDOUT');
  });

  it('a server that turns us away with a text: the open says the text, with the closing code', async (t) => {
    // As serve does (an end in order), and as ser2net does (a reset, once
    // the text has gone).
    for (const [leave, code, cause] of [['end', 'ECONNRESET', false], ['resetAndDestroy', 'ECONNRESET', true]]) {
      const server = net.createServer((socket) => {
        socket.on('error', () => {}).resume();
        socket.write('Port\'s device already in use\r\n', () => setTimeout(() => socket[leave](), 50));
      });
      await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
      t.after(() => new Promise((resolve) => { server.close(resolve); }));
      const err = await rejection(openPort(`rfc2217://127.0.0.1:${server.address().port}?timeout=2000`));
      assert.equal(err.code, code, leave);
      assert.match(err.message, /; it said "Port's device already in use"$/, leave);
      assert.equal(err.cause !== undefined, cause, leave);
    }
  });

  it('nobody listening: the socket’s ECONNREFUSED', async () => {
    const port = await freePort();
    const err = await rejection(openPort(`rfc2217://127.0.0.1:${port}`));
    assert.equal(err.code, 'ECONNREFUSED');
    assert.match(err.message, new RegExp(`^Opening rfc2217://127.0.0.1:${port}: `));
  });

  const refusedOptions = [
    [{ xany: true }, /"xany" cannot be applied over rfc2217:\/\//],
    [{ rtsMode: 'toggle' }, /"rtsMode" cannot be applied/],
    [{ hupcl: false }, /"hupcl" cannot be applied/],
    [{ xon: true }, /"xon" and "xoff" cannot differ/],
    [{ rtscts: true, xon: true, xoff: true }, /"rtscts" and "xon"\/"xoff" cannot be on together/],
  ];
  it('options RFC 2217 cannot carry: a TypeError naming them, before connecting', async (t) => {
    let connections = 0;
    const server = await fakeServer(t, { onClient: () => { connections += 1; } });
    for (const [options, message] of refusedOptions) {
      const err = await rejection(openPort(server.url(), options));
      assert.ok(err instanceof TypeError, JSON.stringify(options));
      assert.match(err.message, message);
    }
    await delay(50);
    assert.equal(connections, 0);
  });
});

describe('data', () => {
  it('carries every byte both ways, IAC doubled and undoubled across any chunking', async (t) => {
    const server = await fakeServer(t);
    const port = await openPort(server.url());
    const client = server.client();
    const out = pattern(200000, 3);
    const incoming = pattern(200000, 4);
    const arriving = collect(port, incoming.length);
    // Written in pieces of every size, some a lone IAC.
    for (let at = 0, size = 1; at < out.length; at += size, size = (size * 7 + 1) % 4099 + 1) {
      port.write(out.subarray(at, at + size));
    }
    for (let at = 0, size = 1; at < incoming.length; at += size, size = (size * 5 + 3) % 3001 + 1) {
      client.sendData(incoming.subarray(at, at + size));
    }
    await until('the server to get every byte', () => client.dataLength >= out.length, 20000);
    assert.deepEqual(client.bytes(), out);
    assert.deepEqual(await arriving, incoming);
    await port.close();
  });

  for (const how of ['reset', 'closed in order']) {
    it(`a connection ${how} mid-transfer: every byte that came, then 'error' with its code, then 'close'`, async (t) => {
      const server = await fakeServer(t);
      const port = await openPort(server.url());
      const client = server.client();
      const sent = pattern(50000, 5);
      const events = [];
      const chunks = [];
      port.on('error', (err) => events.push(['error', err.code, err.message]));
      const closed = new Promise((resolve) => { port.on('close', resolve); });
      port.on('close', () => events.push(['close']));
      // Nobody reads while the bytes arrive and the connection goes.
      client.sendData(sent);
      await delay(100);
      if (how === 'reset') client.socket.resetAndDestroy();
      else client.socket.end();
      await delay(100);
      port.on('data', (chunk) => chunks.push(chunk));
      await closed;
      assert.deepEqual(Buffer.concat(chunks), sent);
      const message = how === 'reset' ? /: connection lost: read ECONNRESET$/ : /: the server closed the connection$/;
      assert.equal(events.length, 2);
      assert.deepEqual(events[0].slice(0, 2), ['error', 'ECONNRESET']);
      assert.match(events[0][2], message);
      assert.deepEqual(events[1], ['close']);
      // Every later call says the port is closed.
      assert.equal((await rejection(port.get())).code, 'ERR_PORT_CLOSED');
    });
  }

  it('FLOWCONTROL-SUSPEND holds our data back until RESUME; control still goes', async (t) => {
    const server = await fakeServer(t);
    const port = await openPort(server.url());
    const client = server.client();
    client.sendComPort(Buffer.from([cp.SERVER_OFFSET + COMMANDS.FLOWCONTROL_SUSPEND]));
    await delay(50);
    let written = false;
    port.write('held', () => { written = true; });
    const draining = port.drain();
    await port.update({ baudRate: 19200 });
    await delay(100);
    assert.equal(client.dataLength, 0, 'no data while suspended');
    assert.equal(written, false);
    client.sendComPort(Buffer.from([cp.SERVER_OFFSET + COMMANDS.FLOWCONTROL_RESUME]));
    await draining;
    assert.equal(written, true);
    await until('the data', () => client.dataLength === 4);
    assert.equal(client.bytes().toString(), 'held');
    await port.close();
  });

  it('a server that sends faster than anyone reads: the socket stops reading, and nothing is lost', async (t) => {
    const server = await fakeServer(t);
    const port = await openPort(server.url());
    const client = server.client();
    port.pause();
    // Floods until the socket pushes back, for a while.
    const chunk = pattern(65536, 6);
    let sent = 0;
    let pushedBack = false;
    const end = Date.now() + 3000;
    while (Date.now() < end && sent < 64 * 1024 * 1024) {
      sent += chunk.length;
      if (!client.sendData(chunk)) {
        await Promise.race([new Promise((resolve) => { client.socket.once('drain', resolve); }), delay(300)]);
        if (client.socket.writableNeedDrain) {
          pushedBack = true;
          break;
        }
      }
    }
    assert.ok(pushedBack, `the client took all of ${sent} bytes without reading`);
    const arriving = collect(port, sent, 30000);
    port.resume();
    const got = await arriving;
    assert.equal(got.length, sent);
    for (let at = 0; at < sent; at += chunk.length) {
      assert.ok(got.subarray(at, at + chunk.length).equals(chunk), `bytes at ${at}`);
    }
    await port.close();
  });

  it('a server that does not read: writes wait, and every byte arrives once it reads', async (t) => {
    const server = await fakeServer(t);
    const port = await openPort(server.url());
    const client = server.client();
    client.socket.pause();
    const chunk = pattern(65536, 9);
    let written = 0;
    let heldBack = false;
    for (const end = Date.now() + 3000; Date.now() < end && written < 64 * 1024 * 1024;) {
      written += chunk.length;
      if (!port.write(chunk)) {
        const drained = await Promise.race([
          new Promise((resolve) => { port.once('drain', () => resolve(true)); }), delay(300),
        ]);
        if (!drained) {
          heldBack = true;
          break;
        }
      }
    }
    assert.ok(heldBack, `the port took all of ${written} bytes from a server that reads nothing`);
    client.socket.resume();
    await port.drain();
    await until('every byte', () => client.dataLength >= written, 30000);
    const got = client.bytes();
    assert.equal(got.length, written);
    for (let at = 0; at < written; at += chunk.length) {
      assert.ok(got.subarray(at, at + chunk.length).equals(chunk), `bytes at ${at}`);
    }
    await port.close();
  });
});

describe('control', () => {
  it('set() drives DTR, RTS and break (the raw set a missing one off); a break answer of either kind is taken', async (t) => {
    // ser2net answers BREAK-OFF with BREAK-ON.
    const server = await fakeServer(t, {
      answer: answering(COMMANDS.SET_CONTROL, Buffer.from([105, CONTROL.BREAK_ON]), CONTROL.BREAK_OFF),
    });
    const port = await openPort(server.url());
    const client = server.client();
    // The Port keeps the lines a call does not name (DTR as open left it);
    // the raw set takes a missing one as off.
    const { fd } = port;
    const table = [
      [{ rts: true }, [CONTROL.DTR_ON, CONTROL.RTS_ON, CONTROL.BREAK_OFF]],
      [{ dtr: false, brk: true }, [CONTROL.DTR_OFF, CONTROL.RTS_ON, CONTROL.BREAK_ON]],
      [{ brk: false }, [CONTROL.DTR_OFF, CONTROL.RTS_ON, CONTROL.BREAK_OFF]],
      [{}, [CONTROL.DTR_OFF, CONTROL.RTS_OFF, CONTROL.BREAK_OFF], (lines) => call(binding.set, fd, lines)],
    ];
    for (const [lines, values, set = (l) => port.set(l)] of table) {
      const before = client.requests.length;
      await set(lines);
      assert.deepEqual(client.requests.slice(before).map((r) => [r.command, r.value]),
        values.map((value) => [COMMANDS.SET_CONTROL, value]), JSON.stringify(lines));
    }
    await port.close();
  });

  it('set(): a line answered otherwise is ERR_SETTING_REFUSED, an unanswered one ETIMEDOUT', async (t) => {
    const server = await fakeServer(t, {
      answer: (request) => {
        if (request.command !== COMMANDS.SET_CONTROL) return undefined;
        if (request.value === CONTROL.DTR_ON) return Buffer.from([105, CONTROL.DTR_OFF]);
        if (request.value === CONTROL.RTS_ON) return null;
        return undefined;
      },
    });
    const port = await openPort(server.url('?timeout=150'));
    const refused = await rejection(port.set({ dtr: true }));
    assert.equal(refused.code, 'ERR_SETTING_REFUSED');
    assert.match(refused.message, /setting DTR to on: the server answered off$/);
    const silent = await rejection(port.set({ dtr: false, rts: true }));
    assert.equal(silent.code, 'ETIMEDOUT');
    assert.match(silent.message, /setting RTS to on: no answer within 150 ms$/);
    await port.close();
  });

  it('get() answers the last NOTIFY-MODEMSTATE', async (t) => {
    const { MODEMSTATE } = cp;
    const server = await fakeServer(t, { modemState: MODEMSTATE.CTS | MODEMSTATE.DCD | MODEMSTATE.DELTA_CTS });
    const port = await openPort(server.url());
    assert.deepEqual(await port.get(), { cts: true, dsr: false, dcd: true });
    server.client().sendComPort(cp.encode(107, MODEMSTATE.DSR | MODEMSTATE.RI));
    await until('the notification', async () => (await port.get()).dsr);
    assert.deepEqual(await port.get(), { cts: false, dsr: true, dcd: false });
    await port.close();
  });

  it('get() from a server that never sends the modem state: ETIMEDOUT, not made-up lines', async (t) => {
    const server = await fakeServer(t, { answer: answering(COMMANDS.SET_MODEMSTATE_MASK, null) });
    const port = await openPort(server.url('?timeout=150'));
    const err = await rejection(port.get());
    assert.equal(err.code, 'ETIMEDOUT');
    assert.match(err.message, /sent no modem state \(NOTIFY-MODEMSTATE\) within 150 ms$/);
    await port.close();
  });

  it('update() and getBaudRate() go to the server and take its answers', async (t) => {
    const server = await fakeServer(t, {
      answer: answering(COMMANDS.SET_BAUDRATE, cp.encode(101, 38400), 2400),
    });
    const port = await openPort(server.url());
    await port.update({ baudRate: 57600 });
    // The update, then the Port's read-back of the rate with the 0 query.
    assert.deepEqual(server.client().requests.at(-2), cp.decode(cp.encode(1, 57600)));
    assert.equal(port.baudRate, 57600);
    assert.equal(await port.getBaudRate(), 57600);
    assert.equal(server.client().requests.at(-1).value, 0, 'asked with the 0 query');
    const err = await rejection(port.update({ baudRate: 2400 }));
    assert.equal(err.code, 'ERR_SETTING_REFUSED');
    assert.equal(port.baudRate, 57600);
    await port.close();
  });

  it('update() of line settings sends those that change, each checked as at open', async (t) => {
    // Stop bits are answered with one: refused.
    const server = await fakeServer(t, { answer: answering(COMMANDS.SET_STOPSIZE, cp.encode(104, cp.STOPSIZE.ONE)) });
    const port = await openPort(server.url());
    const asked = (from) => server.client().requests.slice(from).map(({ command, value }) => [command, value]);
    let from = server.client().requests.length;
    await port.update({ dataBits: 7, parity: 'odd', baudRate: 9600 });
    assert.deepEqual(asked(from), [
      [COMMANDS.SET_DATASIZE, 7], [COMMANDS.SET_PARITY, cp.PARITY.ODD], [COMMANDS.SET_BAUDRATE, cp.REQUEST_VALUE],
    ]);

    from = server.client().requests.length;
    const err = await rejection(port.update({ stopBits: 2, rtscts: true }));
    assert.equal(err.code, 'ERR_SETTING_REFUSED');
    assert.match(err.message, /setting stopBits to 2: the server answered 1$/);
    assert.deepEqual(asked(from), [[COMMANDS.SET_STOPSIZE, cp.STOPSIZE.TWO], [COMMANDS.SET_CONTROL, CONTROL.FLOW_HARDWARE]]);
    // The server took the flow control: going back to none sends it again,
    // though the Port had not seen it change.
    from = server.client().requests.length;
    await port.update({ rtscts: false });
    assert.deepEqual(asked(from), [[COMMANDS.SET_CONTROL, CONTROL.FLOW_NONE]]);

    // What the protocol cannot carry is refused before anything is sent.
    from = server.client().requests.length;
    for (const [change, message] of [
      [{ xany: true }, /"xany" cannot be applied over rfc2217:\/\//],
      [{ xon: true }, /"xon" and "xoff" cannot differ/],
    ]) {
      const refused = await rejection(port.update(change));
      assert.ok(refused instanceof TypeError, refused.message);
      assert.match(refused.message, message);
    }
    assert.deepEqual(asked(from), []);
    await port.close();
  });

  it('an answer that comes after its time-out is not taken for the next request’s', async (t) => {
    // The answer to 1200 is held until the next request, then sent before
    // that one's: the next request must not read it as a refusal.
    let held = null;
    const server = await fakeServer(t, {
      answer: (request, client) => {
        if (request.command !== COMMANDS.SET_BAUDRATE || request.value === 0) return undefined;
        if (request.value === 1200) {
          held = cp.encode(101, 1200);
          return null;
        }
        if (held) client.sendComPort(held);
        return undefined;
      },
    });
    const port = await openPort(server.url('?timeout=100'));
    assert.equal((await rejection(port.update({ baudRate: 1200 }))).code, 'ETIMEDOUT');
    await port.update({ baudRate: 2400 });
    assert.equal(port.baudRate, 2400);
    assert.equal(await port.getBaudRate(), 2400);
    await port.close();
  });

  it('flush() purges the server both ways and drops what arrived before its answer, not after', async (t) => {
    const server = await fakeServer(t, {
      // The answer, and data read after the purge, in one piece.
      answer: (request, client) => {
        if (request.command !== COMMANDS.PURGE_DATA) return undefined;
        client.sendComPort(Buffer.from([112, request.value]));
        client.sendData(Buffer.from('after'));
        return null;
      },
    });
    const fd = await call(binding.open, server.url(), DEFAULT_OPEN);
    const client = server.client();
    client.sendData(Buffer.from('before'));
    await delay(100);
    await call(binding.flush, fd);
    assert.deepEqual(client.requests.at(-1), cp.decode(Buffer.from([12, cp.PURGE.BOTH])));
    const buffer = Buffer.alloc(64);
    const count = await call(binding.read, fd, buffer, 0, 64);
    assert.equal(buffer.subarray(0, count).toString(), 'after');
    await call(binding.close, fd);
  });
});

describe('the binding', () => {
  it('keeps the read contract: at least one byte, up to the length, from the offset', async (t) => {
    const server = await fakeServer(t);
    const fd = await call(binding.open, server.url(), DEFAULT_OPEN);
    const buffer = Buffer.alloc(16, 0xee);
    assert.equal(await call(binding.read, fd, buffer, 0, 0), 0);
    const reading = call(binding.read, fd, buffer, 4, 3);
    server.client().sendData(Buffer.from('abcdef'));
    assert.equal(await reading, 3);
    assert.equal(await call(binding.read, fd, buffer, 7, 9), 3);
    assert.deepEqual(buffer, Buffer.from('eeeeeeee616263646566eeeeeeeeeeee', 'hex'));
    await call(binding.close, fd);
  });

  it('close ends a pending read and a pending request with Operation aborted; then the fd is gone', async (t) => {
    const server = await fakeServer(t, { answer: answering(COMMANDS.SET_CONTROL, null, CONTROL.DTR_ON) });
    const fd = await call(binding.open, server.url(), DEFAULT_OPEN);
    const reading = rejection(call(binding.read, fd, Buffer.alloc(8), 0, 8));
    const setting = rejection(call(binding.set, fd, { dtr: true }));
    await delay(20);
    await call(binding.close, fd);
    for (const err of [await reading, await setting]) {
      assert.equal(err.code, 'ERROR_OPERATION_ABORTED');
      assert.equal(err.errno, 995);
    }
    assert.equal((await rejection(call(binding.get, fd))).code, 'EBADF');
    assert.deepEqual(await call(binding.list), []);
  });
});

it('junk Telnet from the server is skipped; unknown options are refused; the data stays whole', async (t) => {
  const server = await fakeServer(t);
  const port = await openPort(server.url());
  const client = server.client();
  const negotiationsBefore = client.requests.length;
  const junk = Buffer.concat([
    Buffer.from('a'),
    Buffer.from([IAC, NOP, IAC, 242]), // NOP, Data Mark
    Buffer.from([IAC, SB, 99, 1, 2, 3, IAC, SE]), // another option's subnegotiation
    Buffer.from([IAC, SB, 44, ...new Array(3000).fill(7), IAC, SE]), // over-long: dropped
    Buffer.from([IAC, WILL, 24, IAC, DO, 31]), // TERMINAL-TYPE, NAWS: refused
    Buffer.from([IAC, SB, 44, 107]), // cut off by the next command
    Buffer.from([IAC, NOP]),
    Buffer.from('b'),
    Buffer.from([IAC, SB, 44, 250, IAC, SE]), // an unknown COM-PORT-OPTION code
    Buffer.from([IAC, IAC, 'c'.charCodeAt(0)]),
  ]);
  client.socket.write(junk);
  assert.deepEqual(await port.readBytes(4, { timeout: 2000 }), Buffer.from([0x61, 0x62, 255, 0x63]));
  const refused = (command, option) => client.negotiations.some((n) => n.command === command && n.option === option);
  await until('the refusals', () => refused(DONT, 24) && refused(WONT, 31));
  assert.equal(client.requests.length, negotiationsBefore, 'no request was made up from the junk');
  // Still a working port.
  await port.update({ baudRate: 4800 });
  await port.close();
});
