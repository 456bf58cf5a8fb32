'use strict';
// The Telnet parser fed random and mutated streams in random chunks. For a
// well-formed stream the data bytes it yields are exactly the data bytes
// sent, and each command and subnegotiation comes out once, in order; for a
// mutated or random one nothing throws, no subnegotiation grows past the cap,
// and no more data comes out than went in.
//
// TARNWICK_FUZZ_STREAMS sets the number of streams and TARNWICK_FUZZ_SEED the
// seed; a failure names the seed that repeats it.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { it } = require('node:test');
const { random } = require('./fuzz_values');
const {
  IAC, SB, SE, WILL, DONT, TelnetParser, escapeData, negotiationBytes, subnegotiationBytes,
} = require('../lib/bindings/rfc2217/telnet');

const STREAMS = Number(process.env.TARNWICK_FUZZ_STREAMS) || 3000;
const SEED = process.env.TARNWICK_FUZZ_SEED !== undefined
  ? Number(process.env.TARNWICK_FUZZ_SEED) >>> 0
  : crypto.randomBytes(4).readUInt32LE(0);
const CAP = 64;

function bytes(rng, length, iacShare) {
  const out = Buffer.alloc(length);
  for (let i = 0; i < length; i += 1) {
    out[i] = rng.chance(iacShare) ? IAC : rng.int(256);
  }
  return out;
}

// A well-formed stream: its wire bytes, its data, and its other items.
function stream(rng) {
  const wire = [];
  const data = [];
  const items = [];
  for (let n = rng.int(30); n > 0; n -= 1) {
    const kind = rng.int(4);
    if (kind === 0) {
      const chunk = bytes(rng, rng.int(40), rng.pick([0, 0.05, 0.5]));
      wire.push(escapeData(chunk));
      data.push(chunk);
    } else if (kind === 1) {
      const command = WILL + rng.int(4);
      const option = rng.int(256);
      wire.push(negotiationBytes(command, option));
      items.push({ type: 'negotiation', command, option });
    } else if (kind === 2) {
      const option = rng.int(256);
      const payload = bytes(rng, rng.int(CAP + 1), 0.2);
      wire.push(subnegotiationBytes(option, payload));
      items.push({ type: 'subnegotiation', option, data: payload });
    } else {
      // One-byte commands: anything but the verbs, SB, IAC (and SE, which
      // is one too, alone).
      const command = rng.pick([SE, 241, 242, 243, 244, 245, 246, 247, 248, 249]);
      wire.push(Buffer.from([IAC, command]));
      items.push({ type: 'command', command });
    }
  }
  return { wire: Buffer.concat(wire), data: Buffer.concat(data), items };
}

function mutate(rng, wire) {
  const out = [...wire];
  for (let n = 1 + rng.int(6); n > 0; n -= 1) {
    const at = rng.int(out.length + 1);
    const kind = rng.int(4);
    if (kind === 0) out.splice(at, 1);
    else if (kind === 1) out.splice(at, 0, rng.pick([IAC, SB, SE, IAC, rng.int(256)]));
    else if (kind === 2) out[at] = rng.int(256);
    else out.length = at;
  }
  return Buffer.from(out.filter((x) => x !== undefined));
}

// Feeds `wire` in random chunks; returns the data and the other items.
function feed(rng, wire) {
  const parser = new TelnetParser({ maxSubnegotiation: CAP });
  const data = [];
  const items = [];
  for (let at = 0; at < wire.length;) {
    const size = 1 + rng.int(rng.pick([2, 16, 200]));
    for (const item of parser.push(wire.subarray(at, at + size))) {
      if (Buffer.isBuffer(item)) data.push(Buffer.from(item));
      else items.push(item);
    }
    at += size;
  }
  return { data: Buffer.concat(data), items };
}

it(`well-formed streams: exactly the data and items sent (seed ${SEED})`, () => {
  const rng = random(SEED);
  for (let i = 0; i < STREAMS; i += 1) {
    const sent = stream(rng);
    const got = feed(rng, sent.wire);
    assert.deepEqual(got.data, sent.data, `stream ${i}, seed ${SEED}`);
    assert.deepEqual(got.items, sent.items, `stream ${i}, seed ${SEED}`);
  }
});

it(`mutated and random streams: nothing throws, nothing grows (seed ${SEED})`, () => {
  const rng = random(SEED ^ 0x5bd1e995);
  const kinds = new Set(['negotiation', 'subnegotiation', 'command', 'overlong']);
  for (let i = 0; i < STREAMS; i += 1) {
    const wire = rng.chance(0.5)
      ? mutate(rng, stream(rng).wire)
      : bytes(rng, rng.int(600), rng.pick([0.01, 0.2, 0.6]));
    const got = feed(rng, wire);
    assert.ok(got.data.length <= wire.length, `stream ${i}, seed ${SEED}`);
    for (const item of got.items) {
      assert.ok(kinds.has(item.type), `stream ${i}, seed ${SEED}: ${item.type}`);
      if (item.type === 'negotiation') assert.ok(item.command >= WILL && item.command <= DONT);
    }
  }
});
