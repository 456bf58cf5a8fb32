'use strict';
// The reads under request(), readUntil() and lines() over a plain stream fed
// piece by piece: what a read takes and what it leaves, however the bytes of
// a reply are cut.
const assert = require('node:assert/strict');
const { Readable } = require('node:stream');
const { describe, it } = require('node:test');
const { take, untilRule, bytesRule } = require('../lib/port/reads');

// A readable that hands out `pieces` one to each turn of the event loop.
function fed(pieces) {
  const stream = new Readable({ read() {} });
  (async () => {
    for (const piece of pieces) {
      await new Promise(setImmediate);
      stream.push(Buffer.from(piece, 'latin1'));
    }
  })();
  return stream;
}

const rest = (stream) => String(stream.read() ?? '');
const bytes = (n, from = 0) => Array.from({ length: n }, (_, i) => String.fromCharCode(0x41 + ((from + i) % 26))).join('');

describe('take', () => {
  const CASES = [
    ['a delimiter cut between two pieces', ['ab\r', '\ncd'], () => untilRule('\r\n'), 'ab\r\n', 'cd'],
    ['a delimiter cut across three pieces', ['x-', '-', '->y'], () => untilRule('--->'), 'x--->', 'y'],
    ['a delimiter at the very start of a later piece', ['abc', '\n'], () => untilRule('\n'), 'abc\n', ''],
    ['a false start of the delimiter before the true one', ['a\r', 'b\r', '\nz'], () => untilRule('\r\n'),
      'a\rb\r\n', 'z'],
    ['a long reply a byte at a time', [...bytes(300), '\n', 'next'], () => untilRule('\n'), `${bytes(300)}\n`,
      'next'],
    ['a count across pieces of every size', [bytes(1), bytes(7, 1), bytes(64, 8), bytes(200, 72)],
      () => bytesRule(100), bytes(100), bytes(172, 100)],
    ['a RegExp that matches only once all has come', ['OK', '\r', '\n!'], () => untilRule(/OK\r\n/), 'OK\r\n', '!'],
  ];
  for (const [name, pieces, rule, taken, left] of CASES) {
    it(`takes exactly its bytes: ${name}`, async () => {
      const stream = fed(pieces);
      assert.equal(String(await take(stream, rule(), { what: 'readUntil' })), taken);
      await new Promise((resolve) => { setTimeout(resolve, 20); });
      assert.equal(rest(stream), left);
    });
  }

  it('asks a function with all the bytes so far, once for each piece that came', async () => {
    const stream = fed(['ab', 'cd', 'ef']);
    const asked = [];
    const got = await take(stream, untilRule((b) => {
      asked.push(String(b));
      return b.length >= 5 ? 5 : -1;
    }), { what: 'readUntil' });
    assert.equal(String(got), 'abcde');
    assert.deepEqual(asked, ['', 'ab', 'abcd', 'abcdef']);
    assert.equal(rest(stream), 'f');
  });

  it('takes what the stream holds already without waiting, and leaves the rest in order', async () => {
    const stream = new Readable({ read() {} });
    stream.push(Buffer.from('one\ntwo\nthree'));
    const lines = [];
    for (let i = 0; i < 2; i += 1) lines.push(String(await take(stream, untilRule('\n'), { what: 'readUntil' })));
    assert.deepEqual(lines, ['one\n', 'two\n']);
    assert.equal(rest(stream), 'three');
    assert.equal(stream.listenerCount('readable'), 0);
  });
});
