'use strict';
// The Telnet and COM-PORT-OPTION codec, byte by byte: what the parser yields
// for each kind of sequence, whole and cut at every byte, what the encoders
// send, and the option negotiation's answers.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const {
  IAC, DO, DONT, WILL, WONT, SB, SE, NOP, OPTIONS,
  TelnetParser, Negotiation, escapeData, negotiationBytes, subnegotiationBytes,
} = require('../lib/bindings/rfc2217/telnet');
const cp = require('../lib/bindings/rfc2217/com_port');

const { BINARY, SGA, ECHO, COM_PORT_OPTION: CPO } = OPTIONS;

// Merges adjacent data so that results compare whatever the chunking.
function normalise(items) {
  const out = [];
  for (const item of items) {
    if (Buffer.isBuffer(item)) {
      const last = out[out.length - 1];
      if (Buffer.isBuffer(last)) out[out.length - 1] = Buffer.concat([last, item]);
      else out.push(Buffer.from(item));
    } else {
      out.push(item);
    }
  }
  return out;
}

function parseIn(chunks, options) {
  const parser = new TelnetParser(options);
  return normalise(chunks.flatMap((chunk) => parser.push(Buffer.from(chunk))));
}

const b = (...bytes) => Buffer.from(bytes);

describe('TelnetParser', () => {
  const cases = [
    ['plain data', [1, 2, 3], [b(1, 2, 3)]],
    ['a doubled IAC is one data byte', [1, IAC, IAC, 2], [b(1, IAC, 2)]],
    ['only doubled IACs', [IAC, IAC, IAC, IAC], [b(IAC, IAC)]],
    ['a negotiation between data', [7, IAC, WILL, BINARY, 8],
      [b(7), { type: 'negotiation', command: WILL, option: BINARY }, b(8)]],
    ['each verb', [IAC, DO, SGA, IAC, DONT, ECHO, IAC, WONT, CPO], [
      { type: 'negotiation', command: DO, option: SGA },
      { type: 'negotiation', command: DONT, option: ECHO },
      { type: 'negotiation', command: WONT, option: CPO }]],
    ['a one-byte command', [IAC, NOP, 5], [{ type: 'command', command: NOP }, b(5)]],
    ['a subnegotiation', [IAC, SB, CPO, 101, 0, 0, 0x25, 0x80, IAC, SE, 9],
      [{ type: 'subnegotiation', option: CPO, data: b(101, 0, 0, 0x25, 0x80) }, b(9)]],
    ['IAC IAC inside a subnegotiation', [IAC, SB, CPO, 107, IAC, IAC, IAC, SE],
      [{ type: 'subnegotiation', option: CPO, data: b(107, IAC) }]],
    ['an empty subnegotiation', [IAC, SB, CPO, IAC, SE],
      [{ type: 'subnegotiation', option: CPO, data: b() }]],
    // A lost SE: the IAC that follows starts a new command, and data after
    // it is not swallowed.
    ['a subnegotiation broken off by a command', [IAC, SB, CPO, 1, 2, IAC, WILL, SGA, 6],
      [{ type: 'negotiation', command: WILL, option: SGA }, b(6)]],
    ['a subnegotiation broken off by IAC SB', [IAC, SB, CPO, 1, IAC, SB, CPO, 2, IAC, SE],
      [{ type: 'subnegotiation', option: CPO, data: b(2) }]],
    ['a lone SE in data is data', [SE, 1], [b(SE, 1)]],
  ];

  for (const [name, bytes, expected] of cases) {
    it(`${name}: whole, and cut at every byte`, () => {
      assert.deepEqual(parseIn([bytes]), expected);
      for (let cut = 1; cut < bytes.length; cut += 1) {
        assert.deepEqual(parseIn([bytes.slice(0, cut), bytes.slice(cut)]), expected, `cut at ${cut}`);
      }
      assert.deepEqual(parseIn(bytes.map((byte) => [byte])), expected, 'one byte a chunk');
    });
  }

  it('what it gave stays as it was while later chunks come', () => {
    const parser = new TelnetParser();
    const given = [...parser.push(b(1, 2, IAC, IAC, 3)), ...parser.push(b(4, 5))];
    parser.push(b(9, IAC, WILL, SGA, 9, 9));
    parser.push(Buffer.alloc(100, 7));
    assert.deepEqual(normalise(given), [b(1, 2, IAC, 3, 4, 5)]);
  });

  it('drops a subnegotiation past the cap whole and goes on; exactly the cap is kept', () => {
    const long = [IAC, SB, CPO, ...new Array(5000).fill(7), IAC, SE, 1];
    assert.deepEqual(parseIn([long.slice(0, 100), long.slice(100)], { maxSubnegotiation: 8 }),
      [{ type: 'overlong', option: CPO, length: 5000 }, b(1)]);
    assert.deepEqual(parseIn([[IAC, SB, CPO, 1, 2, 3, IAC, SE]], { maxSubnegotiation: 3 }),
      [{ type: 'subnegotiation', option: CPO, data: b(1, 2, 3) }], 'exactly the cap is kept');
  });

  it('holds no more than the cap of a subnegotiation that never ends', () => {
    const parser = new TelnetParser();
    parser.push(b(IAC, SB, CPO));
    const chunk = Buffer.alloc(1024 * 1024, 7);
    const before = process.memoryUsage().heapUsed;
    // 32 MiB kept as they came would take hundreds of MB of heap.
    for (let i = 0; i < 32; i += 1) assert.deepEqual(parser.push(chunk), []);
    const grown = process.memoryUsage().heapUsed - before;
    assert.ok(grown < 16 * 1024 * 1024, `the heap grew ${Math.round(grown / 1048576)} MB`);
    assert.deepEqual(parser.push(b(IAC, SE, 1)), [{ type: 'overlong', option: CPO, length: 32 * 1024 * 1024 }, b(1)]);
  });
});

describe('Telnet encoders', () => {
  it('escapeData doubles every IAC and passes other buffers as they are', () => {
    assert.deepEqual(escapeData(b(IAC)), b(IAC, IAC));
    assert.deepEqual(escapeData(b(1, IAC, IAC, 2, IAC)), b(1, IAC, IAC, IAC, IAC, 2, IAC, IAC));
    const plain = b(1, 2);
    assert.equal(escapeData(plain), plain);
  });

  it('what escapeData sends, the parser gives back', () => {
    const all = Buffer.from(Array.from({ length: 512 }, (_, i) => (i * 37) % 256));
    assert.deepEqual(parseIn([escapeData(all)]), [all]);
  });

  // Runs of every length around where copying whole takes over from byte by
  // byte, an IAC first, last and doubled, and buffers all IAC.
  it('escapeData doubles exactly the IACs, whatever the runs between them', () => {
    const doubled = (buffer) => Buffer.from([...buffer].flatMap((byte) => (byte === IAC ? [IAC, IAC] : [byte])));
    const buffers = [Buffer.alloc(1000, IAC), b(IAC, IAC, 1), b(1, IAC)];
    for (let run = 0; run < 40; run += 1) {
      const gap = Array.from({ length: run }, (_, i) => i % 255);
      buffers.push(Buffer.from([IAC, ...gap, IAC, ...gap, 9]), Buffer.from([...gap, IAC, ...gap]));
    }
    let x = 7;
    for (let i = 0; i < 50; i += 1) {
      const density = [2, 20, 256][i % 3];
      buffers.push(Buffer.from(Array.from({ length: 3000 }, () => {
        x = (Math.imul(x, 1103515245) + 12345) >>> 0;
        return (x >>> 8) % density === 0 ? IAC : (x >>> 16) & 0x7f;
      })));
    }
    for (const buffer of buffers) assert.deepEqual(escapeData(buffer), doubled(buffer), buffer.toString('hex', 0, 48));
  });

  it('negotiation and subnegotiation bytes', () => {
    assert.deepEqual(negotiationBytes(WILL, CPO), b(IAC, WILL, CPO));
    assert.deepEqual(subnegotiationBytes(CPO, [1, IAC, 2]), b(IAC, SB, CPO, 1, IAC, IAC, 2, IAC, SE));
  });
});

describe('COM-PORT-OPTION values', () => {
  const cases = [
    ['baud rate', cp.COMMANDS.SET_BAUDRATE, 115200, b(1, 0, 1, 0xc2, 0x00)],
    ['baud rate with an IAC byte', cp.COMMANDS.SET_BAUDRATE, 0xff00, b(1, 0, 0, 0xff, 0)],
    ['the largest baud rate', cp.COMMANDS.SET_BAUDRATE, 0xffffffff, b(1, 0xff, 0xff, 0xff, 0xff)],
    ['server baud rate', 101, 9600, b(101, 0, 0, 0x25, 0x80)],
    ['data size', cp.COMMANDS.SET_DATASIZE, 7, b(2, 7)],
    ['parity', cp.COMMANDS.SET_PARITY, cp.PARITY.EVEN, b(3, 3)],
    ['stop size', cp.COMMANDS.SET_STOPSIZE, cp.STOPSIZE.ONE5, b(4, 3)],
    ['control', cp.COMMANDS.SET_CONTROL, cp.CONTROL.DTR_ON, b(5, 8)],
    ['purge', cp.COMMANDS.PURGE_DATA, cp.PURGE.BOTH, b(12, 3)],
    ['modem state mask', cp.COMMANDS.SET_MODEMSTATE_MASK, 0xff, b(11, 0xff)],
    ['signature', cp.COMMANDS.SIGNATURE, 'box 1', b(0, 0x62, 0x6f, 0x78, 0x20, 0x31)],
    ['server signature', 100, '', b(100)],
  ];
  for (const [name, code, value, payload] of cases) {
    it(`${name}: encodes and decodes`, () => {
      assert.deepEqual(cp.encode(code, value), payload);
      const decoded = cp.decode(payload);
      assert.deepEqual(decoded, {
        code, command: code % 100, server: code >= 100, value, malformed: false,
      });
    });
  }

  it('an IAC in a value is doubled on the wire and comes back whole', () => {
    const wire = cp.subnegotiation(cp.COMMANDS.SET_BAUDRATE, 0xffff);
    assert.deepEqual(wire, b(IAC, SB, CPO, 1, 0, 0, IAC, IAC, IAC, IAC, IAC, SE));
    const [item] = parseIn([wire]);
    assert.equal(cp.decode(item.data).value, 0xffff);
  });

  it('marks a value of the wrong length or an unknown code as malformed', () => {
    for (const payload of [b(101, 0, 1), b(101), b(103), b(103, 1, 2), b(13, 1), b(113, 1), b(108, 1), b()]) {
      const decoded = cp.decode(payload);
      assert.equal(decoded.malformed, true, payload.toString('hex'));
      assert.equal(decoded.value, null);
    }
    assert.deepEqual(cp.decode(b(108)), {
      code: 108, command: 8, server: true, value: null, malformed: false,
    });
  });
});

describe('Negotiation', () => {
  const client = () => new Negotiation({ local: [BINARY, SGA, CPO], remote: [BINARY, SGA] });

  it('answers what the peer offers: yes for an allowed option, no for the rest', () => {
    const neg = client();
    const table = [
      [DO, BINARY, b(IAC, WILL, BINARY), ['local', true]],
      [WILL, BINARY, b(IAC, DO, BINARY), ['remote', true]],
      [WILL, ECHO, b(IAC, DONT, ECHO), ['remote', false]],
      [DO, ECHO, b(IAC, WONT, ECHO), ['local', false]],
      [DO, CPO, b(IAC, WILL, CPO), ['local', true]],
      // ser2net's WONT COM-PORT-OPTION is about its own side: nothing to say.
      [WONT, CPO, null, ['local', true]],
      // Repeats change nothing and get no answer, so two ends cannot loop.
      [DO, BINARY, null, ['local', true]],
      [WILL, ECHO, b(IAC, DONT, ECHO), ['remote', false]],
      [DONT, BINARY, b(IAC, WONT, BINARY), ['local', false]],
      [DONT, BINARY, null, ['local', false]],
    ];
    for (const [command, option, reply, [side, on]] of table) {
      const result = neg.receive(command, option);
      assert.deepEqual(result.reply, reply, `${command} ${option}`);
      assert.equal(neg.enabled(side, option), on, `${command} ${option}`);
    }
  });

  it('asks once, and takes the answer to its own request without a reply', () => {
    const neg = client();
    assert.deepEqual(neg.enable('local', CPO), b(IAC, WILL, CPO));
    assert.equal(neg.enable('local', CPO), null, 'already asked');
    assert.deepEqual(neg.receive(DO, CPO), { reply: null, changed: true });
    assert.equal(neg.enabled('local', CPO), true);

    assert.deepEqual(neg.enable('remote', SGA), b(IAC, DO, SGA));
    assert.deepEqual(neg.receive(WONT, SGA), { reply: null, changed: false });
    assert.equal(neg.enabled('remote', SGA), false, 'refused');
  });
});
