'use strict';
// The values the argument fuzzer draws from: every kind of JavaScript value,
// the edge numbers, hostile objects (throwing or Symbol-returning getters,
// Proxies, throwing conversions, getters that call back into the addon), and
// every kind of buffer, detached ones included. Each value comes with a label,
// so that a failing call can be written down and read.

// A small, fast generator with a 32-bit state (mulberry32): the same seed
// draws the same calls.
function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return {
    next,
    int,
    pick: (list) => list[int(list.length)],
    chance: (p) => next() < p,
  };
}

// Exceptions that a hostile value throws; a call may let exactly these through.
const thrown = new WeakSet();
// The tracked function behind each function value (a Proxy of it, a bound one).
const targets = new WeakMap();
function sentinel(what) {
  const error = new Error(`fuzz: ${what} threw`);
  thrown.add(error);
  return error;
}

const OPTION_KEYS = ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode', 'xon',
  'xoff', 'xany', 'hupcl', 'lock', 'brk', 'rts', 'cts', 'dtr', 'dsr', 'lowLatency'];

const TYPED_ARRAYS = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array,
  Int32Array, Uint32Array, Float32Array, Float64Array, BigInt64Array, BigUint64Array];

const EDGE_NUMBERS = [0, -0, NaN, Infinity, -Infinity, 2 ** 31, -(2 ** 31), 2 ** 31 - 1,
  2 ** 32, 2 ** 32 + 1, 2 ** 53, -(2 ** 53), Number.MAX_VALUE, Number.MIN_VALUE, 0.5, 2.5,
  -1, -7.25, 1, 8, 9600];

const RATES = [0, 1, 300, 9600, 115200, 2 ** 31, -1, 12345];

function detachedView(Type, length) {
  const array = new Type(length);
  structuredClone(array.buffer, { transfer: [array.buffer] });
  return array;
}

// `ctx` supplies what belongs to the running batch: tracked callbacks, port
// names and live fds, and the nested calls a hostile getter may start.
function makeValues(rng, ctx) {
  const primitive = () => rng.pick([
    () => ({ value: undefined, label: 'undefined' }),
    () => ({ value: null, label: 'null' }),
    () => ({ value: true, label: 'true' }),
    () => ({ value: false, label: 'false' }),
    () => {
      const n = rng.pick(EDGE_NUMBERS);
      return { value: n, label: Object.is(n, -0) ? '-0' : String(n) };
    },
    () => {
      const n = rng.int(2001) - 1000;
      return { value: n, label: String(n) };
    },
    () => {
      const n = (rng.next() - 0.5) * 1e6;
      return { value: n, label: String(n) };
    },
    () => string(),
    () => ({ value: Symbol('fuzz'), label: 'Symbol(fuzz)' }),
    () => rng.pick([
      { value: 0n, label: '0n' }, { value: 1n, label: '1n' }, { value: -1n, label: '-1n' },
      { value: 2n ** 64n, label: '2n**64n' }]),
  ])();

  function string() {
    return rng.pick([
      () => ({ value: '', label: "''" }),
      () => {
        const name = rng.pick(ctx.portNames());
        return { value: name, label: `'${name}'` };
      },
      () => ({ value: 'NOPORT', label: "'NOPORT'" }),
      () => {
        const name = `\\\\.\\${rng.pick(ctx.portNames())}`;
        return { value: name, label: JSON.stringify(name) };
      },
      () => ({ value: '3', label: "'3'" }),
      () => ({ value: 'false', label: "'false'" }),
      () => ({ value: 'odd', label: "'odd'" }),
      () => ({ value: 'toggle', label: "'toggle'" }),
      () => ({ value: 'COM\u0000X', label: "'COM\\0X'" }),
      () => ({ value: 'C\u00f6M\u{1f50c}', label: "'C\\u00f6M\\u{1f50c}'" }),
      () => {
        const n = rng.pick([20, 91, 92, 200, 1023, 1024, 1500]);
        const c = rng.pick(['a', '\u00e9', '\u{1f50c}']);
        return { value: c.repeat(n), label: `'${c}'.repeat(${n})` };
      },
    ])();
  }

  // One option value, mostly plain, sometimes hostile.
  const optionValue = () => rng.pick([
    primitive,
    primitive,
    () => {
      const n = rng.pick(RATES);
      return { value: n, label: String(n) };
    },
    () => ({ value: { valueOf() { throw sentinel('valueOf'); } }, label: '{valueOf throws}' }),
    () => ({ value: { toString() { throw sentinel('toString'); } }, label: '{toString throws}' }),
    () => ({ value: { [Symbol.toPrimitive]: () => Symbol('p') }, label: '{toPrimitive: Symbol}' }),
    () => ({ value: [], label: '[]' }),
    () => ({ value: {}, label: '{}' }),
  ])();

  function optionsObject() {
    const object = {};
    const labels = [];
    const keys = rng.int(5);
    for (let i = 0; i < keys; i++) {
      const key = rng.pick(OPTION_KEYS);
      const v = optionValue();
      object[key] = v.value;
      labels.push(`${key}: ${v.label}`);
    }
    return { value: object, label: `{${labels.join(', ')}}` };
  }

  // Line settings a driver takes, with a few drawn keys on top.
  function settings() {
    const base = { baudRate: rng.pick([300, 9600, 115200]), dataBits: rng.pick([7, 8]) };
    const extra = optionsObject();
    return {
      value: { ...base, ...extra.value },
      label: `{baudRate: ${base.baudRate}, dataBits: ${base.dataBits}, ...${extra.label}}`,
    };
  }

  const hostile = () => rng.pick([
    () => {
      const key = rng.pick(OPTION_KEYS);
      const o = {};
      Object.defineProperty(o, key, { get() { throw sentinel(`getter ${key}`); } });
      return { value: o, label: `{get ${key}() throws}` };
    },
    () => {
      const key = rng.pick(OPTION_KEYS);
      const o = { baudRate: 9600 };
      Object.defineProperty(o, key, { get: () => Symbol(key), enumerable: true });
      return { value: o, label: `{get ${key}() => Symbol}` };
    },
    () => ({
      value: new Proxy({}, { get() { throw sentinel('Proxy get'); } }),
      label: 'Proxy{get throws}',
    }),
    () => ({
      value: new Proxy({ baudRate: 9600 }, { has() { throw sentinel('Proxy has'); } }),
      label: 'Proxy{has throws}',
    }),
    () => ({
      value: new Proxy({}, { get: (t, key) => (typeof key === 'string' ? 1 : undefined) }),
      label: 'Proxy{every key 1}',
    }),
    () => ({ value: new Proxy(Buffer.alloc(4), {}), label: 'Proxy(Buffer)' }),
    () => ({ value: Object.create({ baudRate: 300 }), label: 'inherits {baudRate: 300}' }),
    () => {
      // A getter that calls the addon while the addon reads its options.
      const o = {};
      Object.defineProperty(o, rng.pick(OPTION_KEYS), {
        get() {
          ctx.nested();
          return 1;
        },
      });
      return { value: o, label: '{getter calls open}' };
    },
  ])();

  function buffer() {
    return rng.pick([
      () => {
        const n = rng.pick([0, 1, 8, 64]);
        return { value: Buffer.alloc(n, 0xa5), label: `Buffer(${n})` };
      },
      () => {
        const whole = Buffer.alloc(32, 0x5a);
        return { value: whole.subarray(8, 24), label: 'Buffer(32).subarray(8, 24)' };
      },
      () => {
        const Type = rng.pick(TYPED_ARRAYS);
        const n = rng.int(9);
        return { value: new Type(n), label: `${Type.name}(${n})` };
      },
      () => {
        const Type = rng.pick(TYPED_ARRAYS);
        const whole = new Type(16);
        return { value: whole.subarray(4, 12), label: `${Type.name}(16).subarray(4, 12)` };
      },
      () => {
        const Type = rng.pick(TYPED_ARRAYS);
        return { value: detachedView(Type, 8), label: `detached ${Type.name}(8)` };
      },
      () => ({ value: new DataView(new ArrayBuffer(8)), label: 'DataView(8)' }),
      () => ({ value: new DataView(new ArrayBuffer(16), 4, 8), label: 'DataView(16, 4, 8)' }),
      () => ({ value: new ArrayBuffer(8), label: 'ArrayBuffer(8)' }),
      () => ({ value: new SharedArrayBuffer(8), label: 'SharedArrayBuffer(8)' }),
      () => ({ value: new Uint8Array(new SharedArrayBuffer(8)), label: 'Uint8Array(SAB(8))' }),
    ])();
  }

  function fn() {
    const f = ctx.tracked();
    const v = rng.pick([
      () => ({ value: f, label: 'cb' }),
      () => ({ value: Object.assign(f, { baudRate: 600 }), label: 'cb+{baudRate: 600}' }),
      () => ({ value: new Proxy(f, {}), label: 'Proxy(cb)' }),
      () => ({ value: f.bind(null), label: 'cb.bind()' }),
    ])();
    targets.set(v.value, f);
    return v;
  }

  // Any value at all.
  const any = () => rng.pick([
    primitive, primitive, primitive, optionsObject, hostile, buffer, buffer, fn,
    () => ({ value: [1, 2, 3], label: '[1, 2, 3]' }),
    () => ({ value: new String('COM1'), label: "new String('COM1')" }),
    () => ({ value: new Number(5), label: 'new Number(5)' }),
  ])();

  // A value that fits the argument's place, to get past the earlier checks.
  const fitting = {
    fd: () => {
      if (rng.chance(0.8) && ctx.liveFds().length) {
        const fd = rng.pick(ctx.liveFds());
        return { value: fd, label: `fd ${fd}` };
      }
      return { value: ctx.bogusFd, label: 'bogus fd' };
    },
    path: () => {
      if (!rng.chance(0.5)) return string();
      const name = rng.pick(ctx.portNames());
      return { value: name, label: `'${name}'` };
    },
    options: () => rng.pick([optionsObject, optionsObject, hostile, settings])(),
    buffer,
    offset: () => {
      const n = rng.pick([0, 0, 0, 0, 1, 4, 8, -1, 0.5]);
      return { value: n, label: String(n) };
    },
    count: () => {
      const n = rng.pick([0, 1, 1, 1, 1, 4, 7, 8, 64, -1, 2 ** 32]);
      return { value: n, label: String(n) };
    },
    callback: fn,
  };

  return { any, fitting };
}

module.exports = { random, makeValues, thrown, targets };
