'use strict';
// The module's surface: its eleven functions and the argument checks that
// every one of them makes before it starts any work.
const assert = require('node:assert/strict');
const { describe, it, after } = require('node:test');
const { inspect } = require('node:util');
const { binding, BOGUS_FD } = require('./support');
const M = require('./check_messages');

const ELEVEN = ['close', 'drain', 'flush', 'get', 'getBaudRate', 'list', 'open', 'read', 'set',
  'update', 'write'];

describe('exports', () => {
  it('holds the eleven functions, enumerable', () => {
    assert.deepEqual(Object.keys(binding).sort(), ELEVEN);
    for (const name of ELEVEN) assert.equal(typeof binding[name], 'function', name);
  });

  // The Port's own, each checking its fd first: a port closed with the
  // thread that asked (port.test.js), line settings changed live
  // (update.test.js).
  it('holds closeWithThread and updateLineSettings besides, not enumerable', () => {
    for (const name of ['closeWithThread', 'updateLineSettings']) {
      const { enumerable, writable } = Object.getOwnPropertyDescriptor(binding, name);
      assert.deepEqual({ enumerable, writable }, { enumerable: false, writable: false }, name);
    }
    assert.equal(binding.closeWithThread(BOGUS_FD), undefined, 'an fd the addon never opened');
    for (const wrong of [undefined, '3', {}]) {
      assert.throws(() => binding.closeWithThread(wrong), { name: 'TypeError', message: M.firstInt });
    }
    // [arguments, message]
    for (const [args, message] of [
      [['3', {}, () => {}], M.firstInt],
      [[BOGUS_FD, null, () => {}], M.secondObject],
      [[BOGUS_FD, {}], M.thirdFunction],
    ]) {
      assert.throws(() => binding.updateLineSettings(...args), { name: 'TypeError', message }, inspect(args));
    }
  });
});

const CB = Symbol('callback');
const fd = BOGUS_FD;
const buf = () => Buffer.alloc(8);
const inherited = Object.create({ baudRate: 9600 });
const fnWithRate = Object.assign(() => {}, { baudRate: 9600 });


// [function, arguments (CB marks the callback), message thrown or null to pass]
const CASES = [
  ['open', [], M.firstString],
  ['open', [new String('COM1'), {}, CB], M.firstString],
  ['open', [5, null, 5], M.firstString],
  ['open', ['NOPORT', null, CB], M.secondObject],
  ['open', ['NOPORT', 'baudRate', CB], M.secondObject],
  ['open', ['NOPORT', {}], M.thirdFunction],
  ['open', ['NOPORT', {}, {}], M.thirdFunction],
  ['open', ['NOPORT', () => {}, CB], null],
  ['open', ['NOPORT', [], CB, 'extra'], null],
  ['update', ['1', 5, CB], M.firstInt],
  ['update', [fd, null, CB], M.secondObject],
  ['update', [fd, {}, CB], M.baudRate],
  ['update', [fd, {}, undefined], M.baudRate],
  ['update', [fd, inherited, undefined], M.thirdFunction],
  ['update', [fd, { baudRate: undefined }, 5], M.thirdFunction],
  ['update', [fd, inherited, CB], null],
  ['update', [fd, fnWithRate, CB], null],
  ['close', [], M.firstInt],
  ['close', [fd], M.secondFunction],
  ['close', ['3', CB], M.firstInt],
  ['close', [fd, CB], null],
  ['flush', ['3', CB], M.firstInt],
  ['flush', [fd, null], M.secondFunction],
  ['flush', [NaN, CB], null],
  ['flush', [2.5, CB], null],
  ['drain', [fd, 5], M.secondFunction],
  ['drain', [3.7, CB], null],
  ['set', ['1', {}, CB], M.firstInt],
  ['set', [fd, null, CB], M.secondObject],
  ['set', [fd, {}, 5], M.thirdFunction],
  ['set', [fd, () => {}, CB], null],
  ['get', [undefined, CB], M.firstInt],
  ['get', [fd], M.secondFunction],
  ['get', [fd, CB], null],
  ['getBaudRate', ['1', CB], M.firstInt],
  ['getBaudRate', [fd], M.secondFunction],
  ['getBaudRate', [fd, CB], null],
  ['write', ['3', buf(), CB], M.firstInt],
  ['write', [fd, 'abc', CB], M.secondBuffer],
  ['write', [fd, { length: 3 }, CB], M.secondBuffer],
  ['write', [fd, null, CB], M.secondBuffer],
  ['write', [fd, new ArrayBuffer(4), CB], M.secondBuffer],
  ['write', [fd, buf()], M.thirdFunction],
  ['write', [fd, new Uint16Array(3), CB], null],
  ['read', ['3', buf(), 0, 1, CB], M.firstFd],
  ['read', [fd, 'abc', 0, 1, CB], M.secondBuffer],
  ['read', [fd, buf(), '0', 1, CB], M.thirdInt],
  ['read', [fd, buf(), 0, '1', CB], M.fourthInt],
  ['read', [fd, buf(), 1, 8, CB], M.range],
  ['read', [fd, buf(), 0, 9, undefined], M.range],
  ['read', [fd, buf(), 0, 1], M.fifthFunction],
  ['read', [fd, buf(), 0, 8, CB], null],
  ['read', [fd, buf(), -1, 1, CB], M.offsetNegative],
  ['read', [fd, buf(), -(2 ** 32) + 1, 1, CB], M.offsetNegative],
  ['read', [fd, buf(), 2, -1, CB], M.bytesToReadNegative],
  ['read', [fd, buf(), -1, 'x', CB], M.offsetNegative],
  ['read', [fd, buf(), 0, -1, undefined], M.bytesToReadNegative],
  ['read', [fd, buf(), 8, 0, CB], null],
  ['read', [fd, buf(), NaN, 8, CB], null],
  ['read', [fd, new Uint16Array(4), 7, 1, CB], null],
  ['read', [fd, new Uint16Array(4), 5, 4, CB], M.range],
  ['list', [], M.firstFunction],
  ['list', [1], M.firstFunction],
  ['list', [CB, 5], null],
];

function label(args) {
  return args.map((a) => (a === CB ? 'cb' : a === fd ? 'fd' : inspect(a, { depth: 0 }))).join(', ');
}

describe('argument checks', () => {
  let strayCallbacks = 0;
  after(() => assert.equal(strayCallbacks, 0, 'a call that failed a check called back'));

  // The fuzzer lets a call throw any message of the list: one that the
  // addon never throws would let a wrong message through there, and one it
  // throws that is not listed would fail it for no fault.
  it('throws exactly the messages of the list, as the calls of the table show', () => {
    const thrown = new Set();
    for (const [name, args, message] of CASES) {
      if (!message) continue;
      try {
        binding[name](...args.map((a) => (a === CB ? () => {} : a)));
      } catch (err) {
        thrown.add(err.message);
      }
    }
    assert.deepEqual([...thrown].sort(), Object.values(M).sort());
  });

  for (const [name, args, message] of CASES) {
    it(`${name}(${label(args)}) ${message ? `throws ${message}` : 'passes'}`, async () => {
      let calls = 0;
      let returned = 'not returned';
      let first;
      const called = new Promise((resolve) => {
        const withCallback = args.map((a) => (a === CB ? (...results) => {
          calls += 1;
          if (returned === 'not returned') first = 'called before returning';
          else first = results[0];
          resolve();
        } : a));
        if (message) {
          assert.throws(() => binding[name](...withCallback), { name: 'TypeError', message });
          setTimeout(resolve, 20);
        } else {
          returned = binding[name](...withCallback);
        }
      });
      await called;
      if (message) {
        strayCallbacks += calls;
        return;
      }
      assert.equal(returned, name === 'write' || name === 'read' ? null : undefined);
      await new Promise((resolve) => setTimeout(resolve, 20));
      assert.equal(calls, 1);
      assert.ok(first === null || first instanceof Error, String(first));
    });
  }
});
