'use strict';
// How open, update and set read their options object: each option once, in
// a fixed order, through the prototype chain and getters, before anything
// is queued; what a getter or a conversion throws, the call throws, with no
// option read after it and no callback ever.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { binding, BOGUS_FD, callbackPromise } = require('./support');
const { turns } = require('./io_support');

// [function, calls it with the options, the options it reads in order]
const READERS = [
  ['open', (options, cb) => binding.open('NOPORT', options, cb),
    ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode', 'xon', 'xoff', 'xany',
      'hupcl', 'lock']],
  ['update', (options, cb) => binding.update(BOGUS_FD, options, cb), ['baudRate']],
  ['set', (options, cb) => binding.set(BOGUS_FD, options, cb),
    ['brk', 'rts', 'cts', 'dtr', 'dsr', 'lowLatency']],
];

// Options whose getters, inherited, note each read in `seen`; the getter of
// `throwing` throws `thrown`. A key no function reads is among them.
function watchedOptions(keys, seen, throwing, thrown) {
  const proto = {};
  for (const key of [...keys, 'other']) {
    Object.defineProperty(proto, key, {
      get() {
        seen.push(key);
        if (key === throwing) throw thrown;
        return undefined;
      },
    });
  }
  return Object.create(proto);
}

describe('options objects', () => {
  for (const [fn, start, keys] of READERS) {
    it(`${fn} reads ${keys.join(', ')} once each, in that order`, async () => {
      const seen = [];
      const request = callbackPromise();
      start(watchedOptions(keys, seen), request.callback);
      await request;
      assert.deepEqual(seen, keys);
    });

    it(`${fn} throws what each getter throws, reads no option after it and never calls back`,
      async () => {
        const outcomes = [];
        const requests = [];
        for (const key of keys) {
          const seen = [];
          const thrown = new Error(`no ${key}`);
          const request = callbackPromise();
          requests.push(request);
          let caught;
          try {
            start(watchedOptions(keys, seen, key, thrown), request.callback);
          } catch (e) {
            caught = e;
          }
          outcomes.push({ key, threw: caught === thrown, seen });
        }
        await turns();
        const seen = (i) => keys.slice(0, i + 1);
        assert.deepEqual(outcomes, keys.map((key, i) => ({ key, threw: true, seen: seen(i) })));
        assert.deepEqual(requests.map((r) => r.calls), keys.map(() => 0), 'a call that threw called back');
      });
  }

  it('open throws the TypeError of a conversion that fails, and never calls back', async () => {
    const request = callbackPromise();
    assert.throws(() => binding.open('NOPORT', { dataBits: Symbol('x') }, request.callback), TypeError);
    await turns();
    assert.equal(request.calls, 0);
  });
});
