'use strict';
// serve against clients that misbehave, on purpose or not: resets at every
// moment, a client that never reads, one that leaves while the device holds
// its data, one that stays idle, a second client that must hear why it is
// turned away, data of IAC alone. No peer may end the server or keep the port,
// and none may cost the next honest client anything. Then what the server
// answers, whom it lets in, and the command's words. It serves an end of a
// virtual pair, so it needs no addon and runs in the Linux node lanes.
const assert = require('node:assert/strict');
const net = require('node:net');
const { once } = require('node:events');
const { describe, it } = require('node:test');
const { createOpenPort } = require('../lib/port/port');
const { createVirtualPair } = require('../lib/bindings/virtual');
const { createServe } = require('../lib/serve/server');
const { allowList } = require('../lib/serve/allow');
const { serveCommand } = require('../lib/cli/serve');
const { parseCommand, UsageError } = require('../lib/cli/args');
const cpo = require('../lib/bindings/rfc2217/com_port');
const telnet = require('../lib/bindings/rfc2217/telnet');
const {
  TelnetClient, events, until, settled,
} = require('./serve_support');
const { version } = require('../package.json');

const { COMMANDS, CONTROL } = cpo;
const openPort = createOpenPort(null);

// A server of one end of a fresh virtual pair, closed with the test.
// `wrap(port, settings)` may stand between serve and each Port it opens.
async function served(t, options = {}, wrap = (port) => port) {
  const pair = createVirtualPair();
  const [end, far] = pair.paths;
  const serve = createServe(async (path, settings) => wrap(await openPort(path, settings), settings));
  const server = await serve(end, { port: 0, ...options });
  t.after(async () => {
    await server.close();
    pair.destroy();
  });
  return {
    pair, end, far, server, port: server.address().port,
    left: events(server, 'leave'), clients: events(server, 'client'), refused: events(server, 'refuse'),
  };
}

// A kind of port that changes only its rate while open: serve opens it
// again for any other setting.
function rateOnly(port) {
  const update = port.update.bind(port);
  port.update = async (change) => {
    if (Object.keys(change).some((key) => key !== 'baudRate')) {
      throw Object.assign(new Error('only the rate changes while open'), { code: 'ERR_NOT_SUPPORTED' });
    }
    return update(change);
  };
  return port;
}

// The port is free: another program opens it and closes it again.
async function assertFree(end) {
  await (await openPort(end)).close();
}

async function assertServed(port) {
  const client = await TelnetClient.connect(port);
  assert.equal((await client.request(COMMANDS.SET_BAUDRATE, 0)).value, 9600, 'the next client is served');
  await client.close();
}

function connectRaw(port, host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, host, () => resolve(socket));
    socket.once('error', reject);
  });
}

describe('serve against hostile and broken clients', () => {
  it('is not ended by a storm of connections reset at once, allowed or not, and serves the next client', async (t) => {
    for (const allow of [[], ['10.0.0.0/8']]) {
      const { server, port, clients, refused, left } = await served(t, { allow });
      // Through the command, whose log of each client is what broke.
      const quit = new AbortController();
      const log = { text: '', write(text) { this.text += text; } };
      const serving = serveCommand(async () => server, { path: 'x', host: '127.0.0.1', port, allow },
        { stdout: log, stderr: log, signal: quit.signal });
      for (let round = 0; round < 20; round += 1) {
        await Promise.all(Array.from({ length: 50 }, () => new Promise((resolve) => {
          const socket = net.connect(port, '127.0.0.1', () => socket.resetAndDestroy());
          socket.on('error', () => {});
          socket.on('close', resolve);
        })));
      }
      for (const [client] of [...clients, ...refused]) assert.equal(typeof client.address, 'string');
      if (allow.length) {
        assert.equal(clients.length, 0, 'a refused address was served');
      } else {
        await until(() => left.length === clients.length, 'the reset clients\' sessions to end');
        await assertServed(port);
      }
      quit.abort();
      await serving;
    }
  });

  // A client that asks for another data size, and resets while the server
  // is held applying it.
  async function resetWhileHeld({ port }, state) {
    const client = await TelnetClient.connect(port);
    await client.request(COMMANDS.SET_BAUDRATE, 0);
    let gone;
    state.gone = new Promise((resolve) => { gone = resolve; });
    client.socket.write(cpo.subnegotiation(COMMANDS.SET_DATASIZE, 7));
    await until(() => state.held, 'the change');
    client.socket.resetAndDestroy();
    await client.closed;
    setTimeout(gone, 50);
  }

  // What ends a session, and what its end leaves: the port free and the next
  // client served.
  const ENDINGS = [
    {
      what: 'resets while its setting is changed in place',
      // The change is held until the client is gone, as a slow driver's
      // might be.
      wrap: (state) => async (port) => {
        const update = port.update.bind(port);
        port.update = async (change) => {
          state.held = true;
          await state.gone;
          return update(change);
        };
        return port;
      },
      act: resetWhileHeld,
      left: ['ECONNRESET'],
    },
    {
      what: 'resets while its setting reopens the port',
      // A kind of port that changes only its rate while open, whose reopen
      // is held until the client is gone.
      wrap: (state) => async (port) => {
        state.opens = (state.opens || 0) + 1;
        if (state.opens > 1) {
          state.held = true;
          await state.gone;
        }
        return rateOnly(port);
      },
      act: resetWhileHeld,
      left: ['ECONNRESET'],
    },
    {
      what: 'leaves while the device holds what it wrote (RTS/CTS, CTS low)',
      async act({ port }) {
        const client = await TelnetClient.connect(port);
        assert.equal((await client.request(COMMANDS.SET_CONTROL, CONTROL.FLOW_HARDWARE)).value, CONTROL.FLOW_HARDWARE);
        // More than the Port holds before its writes wait; the far end is
        // closed, so its RTS, this end's CTS, is low.
        client.send(Buffer.alloc(256 * 1024, 0x41));
        client.socket.end();
        await settled(client.closed, 'the server\'s close');
      },
      left: [null],
    },
    {
      what: 'is idle past idleTimeout',
      options: { idleTimeout: 500 },
      async act({ port, far, left }) {
        const client = await TelnetClient.connect(port);
        const device = await openPort(far);
        // Bytes from it, then bytes for it from the port, keep it served
        // well past the time-out.
        for (const send of [() => client.send('.'), () => device.write('.')]) {
          const started = Date.now();
          while (Date.now() - started < 1000) {
            send();
            await new Promise((resolve) => setTimeout(resolve, 30));
          }
        }
        assert.equal(left.length, 0, 'closed while bytes went to or from it');
        await settled(client.closed, 'the idle client\'s close');
        await device.close();
      },
      left: ['ERR_CLIENT_IDLE'],
    },
    {
      what: 'is taken over by a new client, with kickOld',
      options: { kickOld: true },
      async act({ port, refused }) {
        const old = await TelnetClient.connect(port);
        await old.request(COMMANDS.SET_DATASIZE, 7);
        const next = await TelnetClient.connect(port);
        // The new client gets the port as it opens for anyone.
        assert.equal((await next.request(COMMANDS.SET_DATASIZE, 0)).value, 8);
        await settled(old.closed, 'the old client\'s close');
        await next.close();
        assert.equal(refused.length, 0);
      },
      left: ['ERR_CLIENT_TAKEN_OVER', null],
    },
  ];

  for (const {
    what, options, wrap, act, left: codes,
  } of ENDINGS) {
    it(`ends the session of a client that ${what}, and frees the port`, async (t) => {
      const state = {};
      const setup = await served(t, options, wrap && wrap(state));
      await act(setup, state);
      const { left, end, server, port } = setup;
      await until(() => left.length >= codes.length, 'the sessions\' end');
      assert.deepEqual(left.map(([, err]) => (err ? err.code : null)), codes);
      await assertFree(end);
      await assertServed(port);
      await server.close();
      await assertFree(end);
    });
  }

  it('stops reading a client that never reads its answers, holds a bounded amount, and cuts it off', async (t) => {
    const { server, port, left } = await served(t);
    const socket = await connectRaw(port);
    socket.pause();
    socket.on('error', () => {});
    // SIGNATURE requests, each answered with some forty bytes: 48 MiB of
    // them is some 300 MiB of answers. Sent a piece at a time, each once
    // TCP has taken the last, until the server cuts the client off.
    const request = cpo.subnegotiation(COMMANDS.SIGNATURE, '');
    const piece = Buffer.alloc(request.length * 10000, request);
    const flood = 48 * 1024 * 1024;
    let taken = 0;
    while (taken < flood) {
      if (!await new Promise((resolve) => { socket.write(piece, (err) => resolve(!err)); })) break;
      taken += piece.length;
    }
    // What the server took in and the kernels hold is a few MiB; without a
    // bound the server takes it all.
    assert.ok(taken < 16 * 1024 * 1024, `the server took ${taken} bytes`);
    await until(() => left.length === 1, 'the session\'s end');
    assert.equal(left[0][1].code, 'ERR_CLIENT_NOT_READING');
    socket.destroy();
    await assertServed(port);
    await server.close();
  });

  it('tells each client turned away while one is served what the server said, and closes it cleanly', async (t) => {
    const { server, port, end } = await served(t);
    const first = await TelnetClient.connect(port);
    await first.request(COMMANDS.SET_BAUDRATE, 0);
    const words = `tarnwick: ${end} is in use by another client\r\n`;
    // Our client, at open.
    const tries = await Promise.allSettled(Array.from({ length: 10 },
      () => openPort(`rfc2217://127.0.0.1:${port}`)));
    for (const { status, reason } of tries) {
      assert.equal(status, 'rejected');
      assert.equal(reason.code, 'ECONNRESET', reason.message);
      assert.ok(reason.message.includes(`it said ${JSON.stringify(words.trim())}`), reason.message);
    }
    // A client that negotiates as it connects and goes on writing a moment
    // after the words came: the connection is not reset under it.
    const negotiation = Buffer.from([255, 251, 0, 255, 253, 0, 255, 251, 44, 255, 253, 44]);
    const heard = await settled(Promise.all(Array.from({ length: 10 }, () => new Promise((resolve) => {
      const socket = net.connect({ port, host: '127.0.0.1', allowHalfOpen: true }, () => socket.write(negotiation));
      let text = '';
      let failure = null;
      socket.on('data', (chunk) => { text += chunk; });
      socket.on('end', () => setTimeout(() => socket.end(negotiation), 20));
      socket.on('error', (err) => { failure = err.code; });
      socket.on('close', () => resolve({ text, failure }));
    }))), 'the refused clients\' close');
    for (const answer of heard) assert.deepEqual(answer, { text: words, failure: null });
    // One that never closes its side does not keep the server: it closes.
    const stays = net.connect({ port, host: '127.0.0.1', allowHalfOpen: true });
    stays.resume();
    try {
      await settled(once(stays, 'end'), 'the refusal');
      await first.close();
      await settled(server.close(), 'the server\'s close, with a refused client that stays');
    } finally {
      stays.destroy();
    }
  });

  it('writes data of IAC alone to the port in pieces, not a byte at a time', async (t) => {
    let writes = 0;
    const { far, port } = await served(t, {}, (p) => {
      const write = p.write.bind(p);
      p.write = (...args) => { writes += 1; return write(...args); };
      return p;
    });
    // RTS/CTS both ways, so that an unpaced cable loses nothing.
    const device = await openPort(far, { rtscts: true });
    t.after(() => device.close());
    const got = [];
    let have = 0;
    device.on('data', (chunk) => { got.push(chunk); have += chunk.length; });
    const client = await TelnetClient.connect(port);
    assert.equal((await client.request(COMMANDS.SET_CONTROL, CONTROL.FLOW_HARDWARE)).value, CONTROL.FLOW_HARDWARE);
    writes = 0;
    const size = 1024 * 1024;
    client.send(Buffer.alloc(size, 0xff));
    await until(() => have >= size, `${size} bytes at the device (have ${have})`, 30000);
    assert.ok(Buffer.concat(got).equals(Buffer.alloc(size, 0xff)), 'the bytes changed');
    assert.ok(writes < 1000, `${writes} writes for ${size} bytes`);
    await client.close();
  });
});

describe('serve\'s answers over a virtual end', () => {
  // A driver that refuses 5 data bits, at open and while open.
  async function refusingFive(port, settings) {
    const refused = () => new Error('the driver refuses 5 data bits');
    if (settings.dataBits === 5) {
      await port.close();
      throw refused();
    }
    const update = port.update.bind(port);
    port.update = async (change) => {
      if (change.dataBits === 5) throw refused();
      return update(change);
    };
    return port;
  }

  for (const [kind, wrap] of [['changed in place', refusingFive],
    ['reopened', async (port, settings) => rateOnly(await refusingFive(port, settings))]]) {
    it(`answers each setting with what the port then has, and a value it cannot take with the one it kept (${kind})`,
      async (t) => { await answersEachSetting(t, wrap); });
  }

  async function answersEachSetting(t, wrap) {
    const { far, port } = await served(t, {}, wrap);
    const device = await openPort(far);
    t.after(() => device.close());
    const client = await TelnetClient.connect(port);
    t.after(() => client.close());
    // What the device sees of the served end's lines: its DTR as DSR, its
    // RTS as CTS.
    const seen = async () => {
      const { cts, dsr } = await device.get();
      return { dtr: dsr, rts: cts };
    };
    const CASES = [
      [COMMANDS.SET_BAUDRATE, 0, 9600], [COMMANDS.SET_BAUDRATE, 115200, 115200], [COMMANDS.SET_BAUDRATE, 0, 115200],
      [COMMANDS.SET_DATASIZE, 7, 7], [COMMANDS.SET_DATASIZE, 9, 7], [COMMANDS.SET_DATASIZE, 0, 7],
      [COMMANDS.SET_DATASIZE, 5, 7],
      // The change of data size kept the rate set before.
      [COMMANDS.SET_BAUDRATE, 0, 115200],
      [COMMANDS.SET_PARITY, cpo.PARITY.EVEN, cpo.PARITY.EVEN], [COMMANDS.SET_PARITY, 9, cpo.PARITY.EVEN],
      [COMMANDS.SET_PARITY, 0, cpo.PARITY.EVEN],
      [COMMANDS.SET_STOPSIZE, cpo.STOPSIZE.TWO, cpo.STOPSIZE.TWO], [COMMANDS.SET_STOPSIZE, 9, cpo.STOPSIZE.TWO],
      [COMMANDS.SET_CONTROL, CONTROL.REQ_FLOW, CONTROL.FLOW_NONE],
      [COMMANDS.SET_CONTROL, CONTROL.FLOW_XONXOFF, CONTROL.FLOW_XONXOFF],
      [COMMANDS.SET_CONTROL, CONTROL.REQ_INFLOW, CONTROL.INFLOW_XONXOFF],
      [COMMANDS.SET_CONTROL, CONTROL.FLOW_NONE, CONTROL.FLOW_NONE],
      // Inbound flow follows the outbound setting, whatever is asked.
      [COMMANDS.SET_CONTROL, CONTROL.INFLOW_HARDWARE, CONTROL.INFLOW_NONE],
      [COMMANDS.SET_CONTROL, CONTROL.REQ_DTR, CONTROL.DTR_ON, { dtr: true, rts: false }],
      [COMMANDS.SET_CONTROL, CONTROL.DTR_OFF, CONTROL.DTR_OFF, { dtr: false, rts: false }],
      [COMMANDS.SET_CONTROL, CONTROL.RTS_ON, CONTROL.RTS_ON, { dtr: false, rts: true }],
      [COMMANDS.SET_CONTROL, CONTROL.REQ_RTS, CONTROL.RTS_ON],
      // A change of setting leaves the lines as the client set them.
      [COMMANDS.SET_DATASIZE, 8, 8, { dtr: false, rts: true }],
      [COMMANDS.SET_CONTROL, CONTROL.REQ_DTR, CONTROL.DTR_OFF],
      [COMMANDS.SET_CONTROL, CONTROL.BREAK_ON, CONTROL.BREAK_ON], [COMMANDS.SET_CONTROL, CONTROL.REQ_BREAK, CONTROL.BREAK_ON],
      [COMMANDS.SET_CONTROL, CONTROL.BREAK_OFF, CONTROL.BREAK_OFF],
      [COMMANDS.PURGE_DATA, cpo.PURGE.BOTH, cpo.PURGE.BOTH],
      [COMMANDS.SET_MODEMSTATE_MASK, 0x30, 0x30], [COMMANDS.SET_LINESTATE_MASK, 0, 0],
    ];
    for (const [command, value, answer, lines] of CASES) {
      const what = `${cpo.COMMAND_NAMES[command]} ${value}`;
      assert.equal((await client.request(command, value)).value, answer, what);
      if (lines) assert.deepEqual(await seen(), lines, what);
    }
  }

  it('takes data, doubled IACs and requests mixed, in one piece or cut at every byte', async (t) => {
    const { far, end, port } = await served(t);
    const device = await openPort(far);
    t.after(() => device.close());
    const client = await TelnetClient.connect(port);
    t.after(() => client.close());
    await client.request(COMMANDS.SET_BAUDRATE, 0);
    let got = Buffer.alloc(0);
    device.on('data', (chunk) => { got = Buffer.concat([got, chunk]); });
    const { IAC } = telnet;
    const stream = Buffer.concat([Buffer.from([0x61, IAC, IAC, 0x62, IAC, IAC]),
      cpo.subnegotiation(COMMANDS.SET_DATASIZE, 8), Buffer.from([IAC, IAC, 0x63]),
      cpo.subnegotiation(COMMANDS.SIGNATURE, ''), Buffer.from([0x64]),
      // The client's own signature, which is taken without an answer.
      cpo.subnegotiation(COMMANDS.SIGNATURE, 'a client'), cpo.subnegotiation(COMMANDS.SET_BAUDRATE, 0)]);
    const data = Buffer.from([0x61, IAC, 0x62, IAC, IAC, 0x63, 0x64]);
    for (const cut of [false, true]) {
      got = Buffer.alloc(0);
      const seen = client.answers.length;
      if (!cut) client.socket.write(stream);
      for (let i = 0; cut && i < stream.length; i += 1) {
        client.socket.write(stream.subarray(i, i + 1));
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
      // Less the modem state, which comes as the lines are polled.
      const answers = () => client.answers.slice(seen).filter((a) => a.command !== COMMANDS.NOTIFY_MODEMSTATE);
      await client.until(() => answers().length >= 3, 'the answers');
      assert.deepEqual(answers().map((a) => [a.command, a.value]), [[COMMANDS.SET_DATASIZE, 8],
        [COMMANDS.SIGNATURE, `tarnwick ${version} ${end}`], [COMMANDS.SET_BAUDRATE, 9600]], cut ? 'cut' : 'whole');
      await until(() => got.length >= data.length, 'the data at the device');
      assert.deepEqual(got, data, cut ? 'cut' : 'whole');
    }
  });

  it('notifies the modem lines as they change, through reopens that overlap its polls', async (t) => {
    // Each reopen takes a while, as a slow driver's might: polls fall in it.
    const { far, port } = await served(t, { pollInterval: 10 }, async (p) => {
      await new Promise((resolve) => setTimeout(resolve, 30));
      return rateOnly(p);
    });
    const device = await openPort(far);
    t.after(() => device.close());
    const client = await TelnetClient.connect(port);
    t.after(() => client.close());
    const notices = () => client.answers.filter((a) => a.command === COMMANDS.NOTIFY_MODEMSTATE).map((a) => a.value);
    await client.until(() => notices().length === 1, 'the first NOTIFY-MODEMSTATE');
    for (const size of [7, 8, 7, 8]) await client.request(COMMANDS.SET_DATASIZE, size);
    // The device's RTS is the served end's CTS.
    await device.set({ rts: true });
    const { CTS, DELTA_CTS } = cpo.MODEMSTATE;
    await client.until(() => notices().some((v) => (v & (CTS | DELTA_CTS)) === (CTS | DELTA_CTS)), 'a notice of CTS');
  });
});

describe('who serve lets in', () => {
  it('takes addresses and subnets of every length, IPv4 and IPv6, as written', () => {
    const CASES = [
      [['127.0.0.1/32'], '127.0.0.1', true], [['127.0.0.1/32'], '::ffff:127.0.0.1', true],
      [['127.0.0.1/32'], '127.0.0.2', false], [['::1/128'], '::1', true], [['::1/128'], '::2', false],
      [['127.0.0.0/8'], '127.255.0.1', true], [['10.0.0.0/8'], '11.0.0.1', false],
      [['10.0.0.7'], '10.0.0.7', true], [['10.0.0.7'], '10.0.0.8', false],
      [['fd00::/8'], 'fd12::1', true], [['fd00::/8'], 'fe00::1', false], [['0.0.0.0/0'], '8.8.8.8', true],
      [['10.0.0.0/8', '::1'], '::1', true], [['10.0.0.0/8'], undefined, false], [[], '203.0.113.9', true],
    ];
    for (const [entries, address, allowed] of CASES) {
      assert.equal(allowList(entries)(address), allowed, `${entries} lets in ${address}`);
    }
    // Each of these, read leniently, would let in more than was written.
    for (const entry of ['10.0.0.0/', '10.0.0.0/ ', '10.0.0.0/0x8', '10.0.0.0/1e1', '10.0.0.0/8/8', '10.0.0.0/33',
      '::1/129', 'fd00::/-8', 'example.com', '', 167772160]) {
      assert.throws(() => allowList([entry]), { name: 'TypeError', message: /is not an IPv4 or IPv6 address or subnet/ },
        String(entry));
    }
  });

  it('serves the loopback clients that a one-address subnet names, over IPv4 and IPv6', async (t) => {
    for (const [allow, host, servedThere] of [[['127.0.0.1/32'], '127.0.0.1', true], [['::1/128'], '::1', true],
      [['::1/128'], '127.0.0.1', false], [['127.0.0.1/32'], '::1', false]]) {
      const { port, clients, refused } = await served(t, { host: '::', allow });
      const client = await TelnetClient.connect(port, host);
      if (servedThere) {
        assert.equal((await client.request(COMMANDS.SET_BAUDRATE, 0)).value, 9600);
        await client.close();
      } else {
        await settled(client.closed, 'the refused client\'s close');
      }
      await until(() => clients.length + refused.length === 1, 'the client\'s report');
      assert.deepEqual([clients.length, refused.length], servedThere ? [1, 0] : [0, 1], `${allow} from ${host}`);
    }
  });

  it('reads where to listen and whom to allow from the command line', () => {
    const CASES = [
      [[], { host: '127.0.0.1', port: 2217, allow: [] }],
      [['--listen', '0.0.0.0:7000'], { host: '0.0.0.0', port: 7000, allow: [] }],
      [['--listen', '[::]:7000', '--allow', '10.0.0.0/8, fd00::/8', '--allow', '::1'],
        { host: '::', port: 7000, allow: ['10.0.0.0/8', 'fd00::/8', '::1'] }],
      [['--listen', '7000'], { host: '127.0.0.1', port: 7000, allow: [] }],
      [['--listen', 'box.lan:0'], { host: 'box.lan', port: 0, allow: [] }],
    ];
    for (const [words, expected] of CASES) {
      const { host, port, allow } = parseCommand(['serve', 'COM3', ...words]);
      assert.deepEqual({ host, port, allow }, expected, words.join(' '));
    }
    for (const words of [['--listen', '[::1]'], ['--listen', 'box:70000'], ['--listen', '[10.0.0.1]:80'],
      ['--listen', 'a:b:80'], ['--allow', '10.0.0.0/'], ['--allow', '10.0.0.0/8,box.lan']]) {
      assert.throws(() => parseCommand(['serve', 'COM3', ...words]), UsageError, words.join(' '));
    }
  });

  it('warns where it listens beyond this machine to everyone, and prints the URL to give clients', async () => {
    const CASES = [
      ['127.0.0.1', [], 'rfc2217://127.0.0.1:7000', false], ['127.1.2.3', [], 'rfc2217://127.1.2.3:7000', false],
      ['::1', [], 'rfc2217://[::1]:7000', false], ['0.0.0.0', [], 'rfc2217://0.0.0.0:7000', true],
      ['::', [], 'rfc2217://[::]:7000', true], ['192.168.1.20', [], 'rfc2217://192.168.1.20:7000', true],
      ['::', ['10.0.0.0/8'], 'rfc2217://[::]:7000', false],
    ];
    for (const [address, allow, url, warned] of CASES) {
      const server = { address: () => ({ address, port: 7000 }), on() {}, close: async () => {} };
      const out = { text: '', write(text) { this.text += text; } };
      const err = { text: '', write(text) { this.text += text; } };
      await serveCommand(async () => server, { path: 'COM3', host: address, port: 7000, allow },
        { stdout: out, stderr: err, signal: AbortSignal.abort() });
      assert.equal(out.text, `serving COM3 at ${url}; Ctrl-C stops\n`);
      assert.equal(/^warning: listening beyond this machine/.test(err.text), warned, `${address} ${allow}`);
    }
  });

  it('refuses a time-out or take-over it cannot use, in serve and on the command line', async () => {
    const serve = createServe(openPort);
    for (const [options, message] of [
      [{ idleTimeout: -1 }, /"idleTimeout" must be a whole number of milliseconds from 0/],
      [{ idleTimeout: 1.5 }, /"idleTimeout"/], [{ idleTimeout: 2 ** 31 }, /"idleTimeout"/],
      [{ kickOld: 'yes' }, /"kickOld" must be true or false/]]) {
      await assert.rejects(serve('virtual://0/a', { port: 0, ...options }), { name: 'TypeError', message });
    }
    for (const [words, expected] of [[[], { idleTimeout: 0, kickOld: false }],
      [['--idle-timeout', '30', '--kick-old'], { idleTimeout: 30000, kickOld: true }]]) {
      const { idleTimeout, kickOld } = parseCommand(['serve', 'COM3', ...words]);
      assert.deepEqual({ idleTimeout, kickOld }, expected, words.join(' '));
    }
    for (const text of ['0', '1.5', 'x', '']) {
      assert.throws(() => parseCommand(['serve', 'COM3', '--idle-timeout', text]),
        { message: `--idle-timeout cannot be ${text}: give whole seconds, 1 or more` });
    }
  });
});
