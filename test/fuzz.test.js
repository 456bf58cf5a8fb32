'use strict';
// Argument fuzzing: every function called over and over with arguments drawn
// from every kind of JavaScript value, hostile ones included. A call either
// throws at once (a TypeError of the argument checks, the very exception a
// hostile value threw, or JavaScript's own conversion TypeError) and never
// calls back, or returns what its kind returns and calls back exactly once,
// later, with the documented shape. Nothing leaks, no read stores outside its
// range, no write changes its buffer, and the process survives.
//
// TARNWICK_FUZZ_CALLS sets the number of calls (npm run fuzz: a million) and
// TARNWICK_FUZZ_SEED the seed; a failure prints the seed that repeats it.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { describe, it } = require('node:test');
const { binding, sim, simOnly, BOGUS_FD } = require('./support');
const { random, makeValues, thrown, targets } = require('./fuzz_values');

const CALLS = Number(process.env.TARNWICK_FUZZ_CALLS) || 20000;
const SEED = process.env.TARNWICK_FUZZ_SEED !== undefined
  ? Number(process.env.TARNWICK_FUZZ_SEED) >>> 0
  : crypto.randomBytes(4).readUInt32LE(0);
const BATCH = 250;

const SIGNATURES = {
  set: ['fd', 'options', 'callback'],
  get: ['fd', 'callback'],
  getBaudRate: ['fd', 'callback'],
  open: ['path', 'options', 'callback'],
  update: ['fd', 'options', 'callback'],
  close: ['fd', 'callback'],
  flush: ['fd', 'callback'],
  drain: ['fd', 'callback'],
  write: ['fd', 'buffer', 'callback'],
  read: ['fd', 'buffer', 'offset', 'count', 'callback'],
  list: ['callback'],
};

const CHECK_MESSAGES = new Set(Object.values(require('./check_messages')));

// What JavaScript's own ToNumber and ToString throw for a Symbol, a BigInt or
// an object whose conversion gives no primitive.
const CONVERSION = new RegExp('^Cannot convert (a Symbol value to a (number|string)|' +
  'a BigInt value to a number|object to primitive value)$');

const LABELS = require('./failure_labels');

// The calls whose failure a drawn call may meet, by function: those an fd
// that names no port, a port closed meanwhile or a refused setting make
// fail. (open's CreateFileA, whose label names the path, is added apart.)
const FAILING = {
  open: ['GetCommState', 'SetCommState', 'SetCommTimeouts'],
  update: ['GetCommState', 'SetCommState'],
  set: ['SetCommMask'],
  get: ['GetCommModemStatus'],
  getBaudRate: ['GetCommState'],
  close: ['CloseHandle'],
  flush: ['PurgeComm'],
  drain: ['FlushFileBuffers'],
  write: ['WriteFileEx', 'GetOverlappedResult'],
  read: ['SetCommTimeouts', 'ReadFileEx', 'ReadIOCompletion', 'GetOverlappedResult', 'ReadFile'],
  list: ['SetupDiGetClassDevsA', 'SetupDiEnumDeviceInfo'],
};
const TEXT = '(File not found|Access denied|Invalid handle|The parameter is incorrect|' +
  'Operation aborted|Unknown error code -?\\d+)';

const RESULT_KEYS = {
  get: ['cts', 'dsr', 'dcd', 'lowLatency'],
  getBaudRate: ['baudRate'],
  list: ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName',
    'vendorId', 'productId'],
};

const isInt32 = (n) => Number.isInteger(n) && n >= -(2 ** 31) && n < 2 ** 31;

// ToNumber and then the integer part, as the addon reads offset and bytesToRead.
function asInt64(value) {
  const n = Number(value);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
}

// The path as a failed open's label shows it: cut at a NUL, to 1023 bytes,
// and then to the 91 bytes the label has room for.
function openedPath(path) {
  let bytes = Buffer.from(path, 'utf8');
  const nul = bytes.indexOf(0);
  if (nul >= 0) bytes = bytes.subarray(0, nul);
  return bytes.subarray(0, Math.min(1023, 91)).toString('utf8');
}

function errorProblem(record, error) {
  if (!(error instanceof Error)) return `calls back ${String(error)} where an Error belongs`;
  const labels = FAILING[record.fn].map((call) => LABELS[record.fn][call]);
  if (record.fn === 'open' && typeof record.args[0] === 'string') {
    labels.push(LABELS.open.CreateFileA(openedPath(record.args[0])));
  }
  const ok = labels.some((label) => error.message.startsWith(`${label}: `) &&
    new RegExp(`^${TEXT}$`).test(error.message.slice(label.length + 2)));
  return ok ? null : `calls back the unexpected text ${JSON.stringify(error.message)}`;
}

function keysProblem(object, keys, valueOk) {
  if (object === null || typeof object !== 'object') return `result ${String(object)} is no object`;
  if (JSON.stringify(Object.keys(object)) !== JSON.stringify(keys)) {
    return `result keys ${Object.keys(object).join()}`;
  }
  const bad = keys.find((k) => !valueOk(object[k], k));
  return bad ? `result ${bad} is ${String(object[bad])}` : null;
}

// The documented shape of each function's callback, or what is wrong with it.
function shapeProblem(record, results) {
  const { fn } = record;
  const [first, second] = results;
  const twoOnFailure = fn === 'read';
  if (first !== null) {
    if (results.length !== (twoOnFailure ? 2 : 1) || (twoOnFailure && second !== undefined)) {
      return `a failure calls back with ${results.length} arguments`;
    }
    return errorProblem(record, first);
  }
  switch (fn) {
    case 'open':
      return results.length === 2 && isInt32(second) ? null : `open answers fd ${String(second)}`;
    case 'get':
      if (results.length !== 2) return `${results.length} arguments`;
      return keysProblem(second, RESULT_KEYS.get, (v, k) => typeof v === 'boolean' &&
        (k !== 'lowLatency' || v === false));
    case 'getBaudRate':
      if (results.length !== 2) return `${results.length} arguments`;
      return keysProblem(second, RESULT_KEYS.getBaudRate, isInt32);
    case 'read': {
      const wanted = asInt64(record.args[3]);
      if (results.length !== 2 || !Number.isInteger(second) || second < 0 || second > wanted) {
        return `read answers ${String(second)} for ${wanted} bytes wanted`;
      }
      return null;
    }
    case 'list':
      if (results.length !== 2 || !Array.isArray(second)) return 'list answers no array';
      for (const entry of second) {
        const problem = keysProblem(entry, RESULT_KEYS.list,
          (v) => v === undefined || typeof v === 'string');
        if (problem) return problem;
      }
      return null;
    default:
      return results.length === 1 ? null : `success calls back with ${results.length} arguments`;
  }
}

function throwProblem(error) {
  if (thrown.has(error)) return null;
  const known = CHECK_MESSAGES.has(error && error.message) || CONVERSION.test(error && error.message);
  if (error instanceof TypeError && known) return null;
  return `throws ${error && error.constructor && error.constructor.name}: ${error && error.message}`;
}

// The bytes of a buffer argument, to show later that a write left them alone
// and that a read stored only inside its range.
function bytesOf(value) {
  if (!ArrayBuffer.isView(value) || value.buffer.byteLength === 0) return null;
  return Buffer.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
}

function integrityProblem(record) {
  const before = record.bytesBefore;
  if (!before) return null;
  const after = bytesOf(record.args[1]);
  if (record.fn === 'write') return before.equals(after) ? null : 'write changed its buffer';
  const offset = asInt64(record.args[2]);
  const end = offset + asInt64(record.args[3]);
  for (let i = 0; i < before.length; i++) {
    if ((i < offset || i >= end) && before[i] !== after[i]) {
      return `read stored at byte ${i}, outside ${offset}..${end}`;
    }
  }
  return null;
}

class Batch {
  constructor(rng, index) {
    this.rng = rng;
    this.index = index;
    this.records = [];
    this.problems = [];
    this.opened = new Set();
    const base = 1000 + 4 * index;
    this.single = [`COM${base}`, `COM${base + 1}`];
    this.paired = [`COM${base + 2}`, `COM${base + 3}`];
    this.fds = [];
  }

  async start() {
    for (const name of this.single) assert.ok(sim.addPort(name));
    assert.ok(sim.addPair(...this.paired));
    for (const name of [...this.single, ...this.paired]) {
      const [err, fd] = await new Promise((resolve) => {
        binding.open(name, { baudRate: 9600, dataBits: 8 }, (...r) => resolve(r));
      });
      assert.equal(err, null, err && err.message);
      this.fds.push(fd);
    }
  }

  record(fn, labels) {
    const record = { fn, labels, args: [], calls: [], returned: false };
    this.records.push(record);
    return record;
  }

  // A function that notes each call it gets, and whether the addon had
  // returned by then.
  tracked(record) {
    const f = (...results) => {
      record.calls.push({ f, results, early: !record.returned });
      // A port that a drawn open opened is closed with the batch's own.
      if (record.fn === 'open' && results[0] === null && isInt32(results[1])) {
        this.opened.add(results[1]);
      }
    };
    return f;
  }

  // open('NOPORT', {}, cb), started from inside another call's option getter.
  nested() {
    const record = this.record('open', ["'NOPORT'", '{}', 'cb']);
    record.args = ['NOPORT', {}, this.tracked(record)];
    record.callback = record.args[2];
    try {
      record.result = binding.open(...record.args);
    } catch (e) {
      record.threw = e;
    }
    record.returned = true;
  }

  fire() {
    const { rng } = this;
    const fn = rng.pick(Object.keys(SIGNATURES));
    const signature = SIGNATURES[fn];
    const record = this.record(fn, []);
    const values = makeValues(rng, {
      tracked: () => this.tracked(record),
      portNames: () => [...this.single, ...this.paired],
      liveFds: () => this.fds,
      bogusFd: BOGUS_FD,
      nested: () => this.nested(),
    });
    const count = Math.max(0, signature.length + rng.int(3) - 1);
    for (let i = 0; i < count; i++) {
      const place = signature[i];
      const v = place && rng.chance(0.75) ? values.fitting[place]() : values.any();
      record.args.push(v.value);
      record.labels.push(v.label);
    }
    const callback = record.args[signature.length - 1];
    record.callback = typeof callback === 'function' ? targets.get(callback) : null;
    if (fn === 'read' || fn === 'write') record.bytesBefore = bytesOf(record.args[1]);
    try {
      record.result = binding[fn](...record.args);
    } catch (e) {
      record.threw = e;
    }
    record.returned = true;
    // A closed port's value goes to the next handle made, which may be the
    // thread or event of a request still under way: it is drawn no more.
    if (fn === 'close' && !record.threw) {
      const closed = this.fds.indexOf(record.args[0]);
      if (closed >= 0) this.fds.splice(closed, 1);
    }
  }

  // Calls whose callback has not come yet.
  pending() {
    return this.records.filter((r) => !r.threw && r.calls.length === 0);
  }

  async settle(ms) {
    const deadline = Date.now() + ms;
    while (this.pending().length && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  }

  // Bytes for the reads, the far ends of the single ports emptied, then every
  // port this batch still has open closed, which ends whatever is pending.
  async finish() {
    for (const name of this.single) {
      assert.ok(sim.peerWrite(name, crypto.randomBytes(16)));
      sim.peerRead(name);
    }
    await this.settle(300);
    const closing = [...this.fds, ...this.opened];
    const closed = new Set();
    while (closing.length) {
      const fd = closing.shift();
      closed.add(fd);
      const [err] = await new Promise((resolve) => binding.close(fd, (...r) => resolve(r)));
      if (err && err.message !== `${LABELS.close.CloseHandle}: Invalid handle`) {
        this.problems.push(`closing fd ${fd} at the end: ${err.message}`);
      }
      if (!closing.length) {
        await this.settle(10000);
        for (const fd2 of this.opened) if (!closed.has(fd2)) closing.push(fd2);
      }
    }
    for (const name of [...this.single, ...this.paired]) sim.removePort(name);
  }

  // Outcomes by function, for the run's diagnostics: what threw, what failed
  // through its callback and what succeeded.
  tally(outcomes) {
    for (const r of this.records) {
      const o = outcomes[r.fn] || (outcomes[r.fn] = { threw: 0, failed: 0, succeeded: 0 });
      if (r.threw) o.threw += 1;
      else if (r.calls.length && r.calls[0].results[0] !== null) o.failed += 1;
      else if (r.calls.length) o.succeeded += 1;
    }
  }

  check() {
    for (const record of this.records) {
      const problem = this.problemOf(record);
      if (problem) this.problems.push(`${record.fn}(${record.labels.join(', ')}): ${problem}`);
    }
    return this.problems;
  }

  problemOf(record) {
    const strays = record.calls.filter((c) => c.f !== record.callback || record.threw);
    if (strays.length) return `calls back a function that is no callback of it (${strays.length} times)`;
    if (record.threw) return throwProblem(record.threw);
    const expected = record.fn === 'write' || record.fn === 'read' ? null : undefined;
    if (record.result !== expected) return `returns ${String(record.result)}`;
    if (!record.callback) return 'passes its checks without a callback';
    if (record.calls.length !== 1) return `calls back ${record.calls.length} times`;
    if (record.calls[0].early) return 'calls back before it has returned';
    return shapeProblem(record, record.calls[0].results) || integrityProblem(record);
  }
}

describe('argument fuzzing', { skip: simOnly }, () => {
  it(`${CALLS} calls with drawn arguments throw or call back once, as documented`, async (t) => {
    t.diagnostic(`seed ${SEED}`);
    const again = `TARNWICK_FUZZ_SEED=${SEED} TARNWICK_FUZZ_CALLS=${CALLS} node --test test/fuzz.test.js`;
    const rng = random(SEED);
    // Handles from the top of the range, far from any number the fuzzer
    // draws, so that a drawn fd never names a live thread or event.
    sim.highHandles(true);
    const problems = [];
    const outcomes = {};
    for (let done = 0, index = 0; done < CALLS && problems.length < 20; index++) {
      const batch = new Batch(rng, index);
      await batch.start();
      const n = Math.min(BATCH, CALLS - done);
      for (let i = 0; i < n; i++) batch.fire();
      done += n;
      await batch.finish();
      problems.push(...batch.check());
      batch.tally(outcomes);
      const counters = sim.counters();
      if (Object.values(counters).some((c) => c !== 0)) {
        problems.push(`after batch ${index}, live: ${JSON.stringify(counters)}`);
      }
    }
    for (const [fn, o] of Object.entries(outcomes)) {
      t.diagnostic(`${fn}: ${o.threw} threw, ${o.failed} failed, ${o.succeeded} succeeded`);
    }
    assert.deepEqual(problems.slice(0, 20), [], `seed ${SEED}; to repeat: ${again}`);
  });
});
