#!/usr/bin/env node
'use strict';
// node bench/requests.js [--calls=N] [--rounds=N] [--only=id,id] [--before=DIR] [--json]
//
// What the Port's request reads cost in JavaScript, with no device: a Port
// over a fake binding whose far end answers at once, each callback in a turn
// of the event loop of its own as an addon's or a socket's would be. Per
// call: microseconds (median over the rounds) and bytes allocated on the
// JavaScript heap, beside the stream's own 'data' path over the same binding.
const path = require('node:path');
const v8 = require('node:v8');
const { createOpenPort } = require('../lib/port/port');
const { median } = require('./stats');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const found = args.find((a) => a.startsWith(`--${name}=`));
  return found ? found.slice(name.length + 3) : fallback;
};
const CALLS = Number(option('calls', 20000));
const ROUNDS = Number(option('rounds', 5));
const ONLY = option('only', '').split(',').filter(Boolean);
// Another checkout of the package, whose Port runs beside this one's.
const BEFORE = option('before', null);

// A binding of one fd whose device answers each write with `answer(bytes)`
// (a Buffer, or an array of Buffers for a reply that arrives in pieces, one
// read each), or, given `stream`, hands out its chunks to read after read.
function fakeBinding({ answer, stream } = {}) {
  const queue = [];
  let pending = null;
  let streamed = 0;
  const deliver = () => {
    if (!pending) return;
    let chunk = queue.shift();
    if (!chunk && stream) chunk = stream(streamed++);
    if (!chunk) return;
    const { buffer, offset, length, cb } = pending;
    pending = null;
    const count = Math.min(length, chunk.length);
    chunk.copy(buffer, offset, 0, count);
    if (count < chunk.length) queue.unshift(chunk.subarray(count));
    setImmediate(() => {
      binding.readAt = process.hrtime.bigint();
      cb(null, count);
    });
  };
  const done = (cb, value) => setImmediate(cb, null, value);
  const binding = {
    // When the last read called back.
    readAt: 0n,
    open: (path, options, cb) => done(cb, 1),
    read(fd, buffer, offset, length, cb) {
      pending = { buffer, offset, length, cb };
      deliver();
    },
    write(fd, bytes, cb) {
      setImmediate(() => {
        cb(null);
        if (answer) queue.push(...[answer(bytes)].flat());
        deliver();
      });
    },
    update: (fd, options, cb) => done(cb),
    set: (fd, lines, cb) => done(cb),
    get: (fd, cb) => done(cb, { cts: false, dsr: false, dcd: false, lowLatency: false }),
    getBaudRate: (fd, cb) => done(cb, { baudRate: 115200 }),
    flush: (fd, cb) => done(cb),
    drain: (fd, cb) => done(cb),
    close(fd, cb) {
      if (pending) {
        const read = pending;
        pending = null;
        setImmediate(read.cb, null, 0);
      }
      done(cb);
    },
    list: (cb) => done(cb, []),
  };
  return binding;
}

const echo = (bytes) => Buffer.from(bytes);
const OK = Buffer.from('OK\r\n');
// A 256-byte reply ending in a newline, in 8-byte reads.
const LONG = Buffer.concat([Buffer.alloc(255, 0x41), Buffer.from('\n')]);
const inPieces = () => Array.from({ length: LONG.length / 8 }, (_, i) => LONG.subarray(i * 8, i * 8 + 8));
// Lines of 20 bytes, 16 to a read.
const LINES = Buffer.from('$GPGGA,1234567890*\r\n'.repeat(16));

// Each scenario: the binding, and `call(port, i)` that makes one call and
// checks what it got.
const SCENARIOS = [
  {
    id: 'data', what: "write a byte, the next 'data'", binding: { answer: echo },
    setup(port) {
      let waiting = null;
      port.on('data', (chunk) => waiting(chunk));
      return (i) => new Promise((resolve) => {
        waiting = resolve;
        port.write(Buffer.of(i & 0xff));
      });
    },
  },
  {
    id: 'request-bytes', what: 'request(byte, { bytes: 1 })', binding: { answer: echo },
    setup: (port) => (i) => port.request(Buffer.of(i & 0xff), { bytes: 1 }),
  },
  {
    id: 'request-until', what: "request('AT\\r', { until: '\\n' })", binding: { answer: () => OK },
    setup: (port) => () => port.request('AT\r', { until: '\n' }),
  },
  {
    id: 'request-timeout', what: "request('AT\\r', { until: '\\n', timeout: 1000 })", binding: { answer: () => OK },
    setup: (port) => () => port.request('AT\r', { until: '\n', timeout: 1000 }),
  },
  {
    id: 'request-signal', what: "request('AT\\r', { until: '\\n', signal })", binding: { answer: () => OK },
    setup(port) {
      const { signal } = new AbortController();
      return () => port.request('AT\r', { until: '\n', signal });
    },
  },
  {
    id: 'request-regexp', what: "request('AT\\r', { until: /OK\\r\\n/ })", binding: { answer: () => OK },
    setup: (port) => () => port.request('AT\r', { until: /OK\r\n/ }),
  },
  {
    id: 'request-pieces', what: "request(byte, { until: '\\n' }), 256 bytes in 8-byte reads",
    binding: { answer: inPieces }, calls: 0.25,
    setup: (port) => (i) => port.request(Buffer.of(i & 0xff), { until: '\n' }),
  },
  {
    id: 'readUntil', what: "write 'AT\\r', readUntil('\\n')", binding: { answer: () => OK },
    setup: (port) => () => { port.write('AT\r'); return port.readUntil('\n'); },
  },
  {
    id: 'readBytes', what: "write 'AT\\r', readBytes(4)", binding: { answer: () => OK },
    setup: (port) => () => { port.write('AT\r'); return port.readBytes(4); },
  },
  {
    id: 'readLine', what: 'readLine(), 16 lines to a read', binding: { stream: () => LINES },
    setup: (port) => () => port.readLine(),
  },
  {
    id: 'lines', what: 'lines(), 16 lines to a read', binding: { stream: () => LINES },
    setup(port) {
      const it = port.lines();
      return () => it.next();
    },
  },
  {
    id: 'data-lines', what: "'data', 16 lines to a read (per line)", binding: { stream: () => LINES }, perRead: 16,
    setup(port) {
      let waiting = null;
      port.on('data', (chunk) => { if (waiting) waiting(chunk); });
      port.pause();
      return () => new Promise((resolve) => { waiting = resolve; port.resume(); }).then((c) => { port.pause(); return c; });
    },
  },
];

// Bytes allocated on the heap while `fn` runs: what is in use at the end,
// less at the start, plus what each collection meanwhile freed.
async function allocated(fn) {
  const profiler = new v8.GCProfiler();
  const before = v8.getHeapStatistics().used_heap_size;
  profiler.start();
  await fn();
  const after = v8.getHeapStatistics().used_heap_size;
  const { statistics } = profiler.stop();
  let freed = 0;
  for (const gc of statistics) {
    freed += gc.beforeGC.heapStatistics.usedHeapSize - gc.afterGC.heapStatistics.usedHeapSize;
  }
  return after - before + freed;
}

// One implementation's Port in one scenario: `measure(settled)` makes a
// round of calls and answers its figures.
async function subject(make, scenario) {
  const binding = fakeBinding(scenario.binding);
  const port = await make(binding)('COM1', { baudRate: 115200 });
  const call = scenario.setup(port);
  const calls = Math.round(CALLS * (scenario.calls || 1));
  const perCall = scenario.perRead ? 1 / scenario.perRead : 1;
  let i = 0;
  // From the read's callback that brought the last byte of a reply to the
  // call settling, when `settled` is given. CPU time counts the collector's
  // own threads too.
  const loop = async (n, settled) => {
    for (let k = 0; k < n; k += 1, i += 1) {
      const got = await call(i);
      if (settled) settled.push(Number(process.hrtime.bigint() - binding.readAt) / 1e3);
      if (got === undefined || got === null) throw new Error(`${scenario.id}: call ${i} got ${got}`);
    }
  };
  await loop(Math.min(2000, calls)); // warm-up
  return {
    port,
    async measure() {
      const settled = scenario.binding.answer ? [] : null;
      const start = process.hrtime.bigint();
      const cpu = process.cpuUsage();
      await loop(calls, settled);
      const { user, system } = process.cpuUsage(cpu);
      const us = (Number(process.hrtime.bigint() - start) / 1e3 / calls) * perCall;
      const bytes = ((await allocated(() => loop(calls))) / calls) * perCall;
      return {
        us, cpu: ((user + system) / calls) * perCall, bytes, settle: settled ? median(settled) : null,
      };
    },
  };
}

const KEYS = ['us', 'cpu', 'bytes', 'settle'];

// Each implementation's median figures over the rounds, and with one before
// it, the ratio of this one's time per call over that one's in each round,
// median (min–max). Within a round the two run one after the other, in an
// order that turns each round.
async function run(scenario, makers) {
  const subjects = [];
  for (const make of makers) subjects.push(await subject(make, scenario));
  const rounds = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const figures = [];
    for (let k = 0; k < subjects.length; k += 1) {
      const at = (k + round) % subjects.length;
      figures[at] = await subjects[at].measure();
    }
    rounds.push(figures);
  }
  for (const s of subjects) s.port.destroy();
  const summary = subjects.map((_, at) => Object.fromEntries(KEYS.map((key) => {
    const values = rounds.map((figures) => figures[at][key]);
    return [key, values[0] === null ? null : median(values)];
  })));
  const ratios = subjects.length > 1 ? rounds.map(([now, then]) => now.us / then.us) : null;
  return {
    id: scenario.id, what: scenario.what, now: summary[0], before: summary[1] || null,
    ratio: ratios && { median: median(ratios), min: Math.min(...ratios), max: Math.max(...ratios) },
  };
}

async function main() {
  const makers = [createOpenPort];
  if (BEFORE) makers.push(require(path.resolve(BEFORE, 'lib', 'port', 'port.js')).createOpenPort);
  const results = [];
  for (const scenario of SCENARIOS) {
    if (ONLY.length && !ONLY.includes(scenario.id)) continue;
    results.push(await run(scenario, makers));
  }
  if (args.includes('--json')) {
    process.stdout.write(`${JSON.stringify(results, null, 2)}\n`);
    return;
  }
  process.stdout.write(`${report(results).join('\n')}\n`);
}

function report(results) {
  const f = (x, d = 2) => (x === null ? '–' : x.toFixed(d));
  const data = results.find((r) => r.id === 'data');
  const row = (r, figures) => `${f(figures.us)} | ${f(figures.cpu)} | `
    + `${data && r.id !== 'data' ? f(figures.cpu / (figures === r.now ? data.now : data.before).cpu) : '–'} | `
    + `${f(figures.settle)} | ${Math.round(figures.bytes)}`;
  const head = "µs per call | CPU µs per call | CPU ÷ 'data' | read callback to settled, µs | heap bytes per call";
  const lines = [
    `node ${process.version}, ${CALLS} calls a round, median of ${ROUNDS} rounds`
      + `${BEFORE ? `, beside ${BEFORE} in each round` : ''}`,
    '',
  ];
  if (!BEFORE) {
    lines.push(`| id | call | ${head} |`, '|---|---|---|---|---|---|---|');
    for (const r of results) lines.push(`| ${r.id} | ${r.what} | ${row(r, r.now)} |`);
    return lines;
  }
  lines.push(`| id | call | | ${head} |`, '|---|---|---|---|---|---|---|---|');
  for (const r of results) {
    lines.push(`| ${r.id} | ${r.what} | before | ${row(r, r.before)} |`, `| | | now | ${row(r, r.now)} |`);
  }
  lines.push('', 'Time per call, now over before, within each round: median (min–max)', '',
    '| id | ratio |', '|---|---|',
    ...results.map((r) => `| ${r.id} | ${f(r.ratio.median)} (${f(r.ratio.min)}–${f(r.ratio.max)}) |`));
  return lines;
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
