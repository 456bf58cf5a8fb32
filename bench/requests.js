#!/usr/bin/env node
'use strict';
// node bench/requests.js [--calls=N] [--rounds=N] [--only=id,id] [--json]
//
// What the Port's request reads cost in JavaScript, with no device: a Port
// over a fake binding whose far end answers at once, each callback in a turn
// of the event loop of its own as an addon's or a socket's would be. Per
// call: microseconds (median over the rounds) and bytes allocated on the
// JavaScript heap, beside the stream's own 'data' path over the same binding.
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
    setImmediate(cb, null, count);
  };
  const done = (cb, value) => setImmediate(cb, null, value);
  return {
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

async function run(scenario) {
  const openPort = createOpenPort(fakeBinding(scenario.binding));
  const port = await openPort('COM1', { baudRate: 115200 });
  const call = scenario.setup(port);
  const calls = Math.round(CALLS * (scenario.calls || 1));
  const perCall = scenario.perRead ? 1 / scenario.perRead : 1;
  let i = 0;
  const loop = async (n) => {
    for (let k = 0; k < n; k += 1, i += 1) {
      const got = await call(i);
      if (got === undefined || got === null) throw new Error(`${scenario.id}: call ${i} got ${got}`);
    }
  };
  await loop(Math.min(2000, calls)); // warm-up
  const times = [];
  const cpus = [];
  const bytes = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = process.hrtime.bigint();
    const cpu = process.cpuUsage();
    await loop(calls);
    const { user, system } = process.cpuUsage(cpu);
    times.push((Number(process.hrtime.bigint() - start) / 1e3 / calls) * perCall);
    cpus.push(((user + system) / calls) * perCall);
    bytes.push((await allocated(() => loop(calls))) / calls * perCall);
  }
  port.destroy();
  return {
    id: scenario.id, what: scenario.what, us: median(times), cpu: median(cpus), bytes: median(bytes),
  };
}

async function main() {
  const results = [];
  for (const scenario of SCENARIOS) {
    if (ONLY.length && !ONLY.includes(scenario.id)) continue;
    results.push(await run(scenario));
  }
  if (args.includes('--json')) {
    process.stdout.write(`${JSON.stringify(results, null, 2)}\n`);
    return;
  }
  const data = results.find((r) => r.id === 'data');
  const lines = [
    `node ${process.version}, ${CALLS} calls, median of ${ROUNDS} rounds`,
    '',
    "| id | call | µs per call | CPU µs per call | CPU ÷ 'data' | heap bytes per call |",
    '|---|---|---|---|---|---|',
    ...results.map((r) => `| ${r.id} | ${r.what} | ${r.us.toFixed(2)} | ${r.cpu.toFixed(2)} | `
      + `${data && r.id !== 'data' ? (r.cpu / data.cpu).toFixed(2) : '–'} | ${Math.round(r.bytes)} |`),
  ];
  process.stdout.write(`${lines.join('\n')}\n`);
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
