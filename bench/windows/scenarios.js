'use strict';
// The scenarios, each with one function per implementation: raw (bench_raw.exe,
// the addon's Windows calls made directly), inline (the same without a thread
// per call), addon (tarnwick.node), port (the Port of lib/port/port.js over the same
// addon), fs (Node's own fs on the COM port) and bare (bench_bare.node, round
// trips that do no port work). A function resolves with
// the measurement's raw result; `metrics` turns it into the row's numbers.
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');
const { runRaw } = require('./raw_runner');
const {
  writeLoop, streamWriteLoop, readLoop, streamReadLoop, echoLoop, callLoop,
} = require('./loops');

const MiB = 1024 * 1024;
const OPTIONS = { baudRate: 115200, dataBits: 8, parity: 'none', stopBits: 1 };
// The Port's own defaults raise DTR and open the port unshared; the addon's
// open, given OPTIONS alone, does neither. The same settings for both, so
// that a ratio of the two is the Port's own cost.
const PORT_OPTIONS = { ...OPTIONS, hupcl: false, lock: false };

function promise(fn, ...args) {
  return new Promise((resolve, reject) => {
    fn(...args, (err, value) => (err ? reject(err) : resolve(value)));
  });
}

// Opens the port the addon's way, runs work(fd), closes it again.
async function withAddonPort(ctx, work) {
  const fd = await promise(ctx.addon.open, ctx.port, OPTIONS);
  let closed = false;
  const close = () => {
    if (closed) return Promise.resolve();
    closed = true;
    return promise(ctx.addon.close, fd);
  };
  try {
    return await work(fd, close);
  } finally {
    await close();
  }
}

// Opens a Port on the addon, runs work(port, close), closes it again. Its
// failures reach the loops through their callbacks and listeners; this
// listener only keeps an 'error' with nobody else listening from ending the
// process.
async function withPortObject(ctx, options, work) {
  const port = await ctx.openPort(ctx.port, { ...PORT_OPTIONS, ...options });
  port.on('error', () => {});
  const close = () => port.close();
  try {
    return await work(port, close);
  } finally {
    await close();
  }
}

// The same, through `serve` on the port and a Port of rfc2217:// over
// loopback to it, both in this node: what serving adds to the trip.
async function withServedPort(ctx, options, work) {
  const server = await ctx.serve(ctx.port, { port: 0 });
  try {
    // The line settings travel to the server; hupcl and lock are its own.
    const port = await ctx.openPort(`rfc2217://127.0.0.1:${server.address().port}`, { ...OPTIONS, ...options });
    port.on('error', () => {});
    try {
      return await work(port, () => port.close());
    } finally {
      await port.close();
    }
  } finally {
    await server.close();
  }
}

async function withFsPort(ctx, work) {
  const fd = await promise(fs.open, `\\\\.\\${ctx.port}`, 'r+');
  let closed = false;
  const close = () => {
    if (closed) return Promise.resolve();
    closed = true;
    return promise(fs.close, fd);
  };
  try {
    return await work(fd, close);
  } finally {
    await close();
  }
}

// The byte of each echo, made before any clock starts.
const ECHO_BYTES = Array.from({ length: 256 }, (_, i) => Buffer.from([i]));

const mibPerSecond = (r) => r.bytes / MiB / r.seconds;
const perSecond = (r) => r.calls / r.seconds;

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// The scenarios that compare the Port and the references on the cable run in
// slices: each implementation opens the port, does a slice of the work and
// closes it, in turn with the others. The host's load moves from one second to
// the next, and a run taken in one go measures the moment it ran as much as
// the implementation. A slice is a whole number of chunks.
function sliceOf(whole, chunk, slices) {
  return Math.ceil(whole / chunk / slices) * chunk;
}

const inSlices = (title, slices) => (slices > 1 ? `${title}, in ${slices} slices` : title);

// Write scenarios: the peer sinks what A sends. Small writes have no Port
// row: its Writable would gather them into fewer, larger writes.
function writeScenario(id, title, whole, chunk, metric, withPort, slices) {
  const total = sliceOf(whole, chunk, slices);
  const sink = (ctx) => ctx.peer.start('sink', total, 'sunk');
  const check = async (job, result) => {
    const [got, bad] = await job.done();
    return { ...result, peerGot: got, peerBad: bad };
  };
  const raw = (inline) => async (ctx) => {
    let job;
    const result = await runRaw(ctx.rawExe, ['write', ctx.port, total, chunk, ...(inline ? ['--inline'] : [])],
      async () => { job = await sink(ctx); });
    return check(job, result);
  };
  return {
    id, name: id === 'write' ? 'write throughput' : 'small writes', title: inSlices(title, slices), ...metric,
    slices,
    impls: {
      raw: raw(false),
      inline: raw(true),
      addon: (ctx) => withAddonPort(ctx, async (fd) => {
        const job = await sink(ctx);
        const result = await writeLoop((b, cb) => ctx.addon.write(fd, b, cb), total, chunk);
        return check(job, result);
      }),
      // Through the Writable side, writing while write() says there is room.
      ...(withPort && {
        port: (ctx) => withPortObject(ctx, {}, async (port) => {
          const job = await sink(ctx);
          const result = await streamWriteLoop(port, total, chunk);
          return check(job, result);
        }),
      }),
      fs: (ctx) => withFsPort(ctx, async (fd) => {
        const job = await sink(ctx);
        const result = await writeLoop((b, cb) => fs.write(fd, b, 0, b.length, null, cb), total, chunk);
        return check(job, result);
      }),
    },
    // Bytes the peer did not get, or got wrong, are reported beside the speed.
    extra: (r) => ({ lost: r.bytes - r.peerGot, bad: r.peerBad }),
  };
}

function readScenario(whole, chunk, slices) {
  const total = sliceOf(whole, chunk, slices);
  const stream = (ctx) => ctx.peer.start('stream', total, 'streamed');
  const finish = async (job, result) => {
    const [sent] = await job.done();
    return { ...result, peerSent: sent };
  };
  const raw = (inline) => async (ctx) => {
    let job;
    const result = await runRaw(ctx.rawExe, ['read', ctx.port, total, chunk, ...(inline ? ['--inline'] : [])],
      async () => { job = await stream(ctx); });
    return finish(job, result);
  };
  return {
    id: 'read',
    name: 'read throughput',
    title: inSlices(`read throughput: ${whole / MiB} MiB streamed into A by the peer, reads of up to ${chunk / 1024} KiB`, slices),
    slices,
    unit: 'MiB/s', better: 'higher', metric: mibPerSecond,
    impls: {
      raw: raw(false),
      inline: raw(true),
      addon: (ctx) => withAddonPort(ctx, async (fd, close) => {
        const job = await stream(ctx);
        const result = await readLoop((b, n, cb) => ctx.addon.read(fd, b, 0, n, cb), close, total, chunk);
        return finish(job, result);
      }),
      // The Readable side, flowing, with reads of its highWaterMark.
      port: (ctx) => withPortObject(ctx, { highWaterMark: chunk }, async (port, close) => {
        const job = await stream(ctx);
        const result = await streamReadLoop(port, close, total, chunk);
        return finish(job, result);
      }),
      fs: (ctx) => withFsPort(ctx, async (fd, close) => {
        const job = await stream(ctx);
        const result = await readLoop((b, n, cb) => fs.read(fd, b, 0, n, null, cb), close, total, chunk);
        return finish(job, result);
      }),
    },
    extra: (r) => ({ lost: r.peerSent - r.bytes, bad: r.bad, bytesPerRead: r.bytes / r.calls }),
  };
}

// A callback to be called twice, a trip's read and write: cb gets the
// first failure once both have come.
function bothThen(cb) {
  let left = 2;
  let failure = null;
  return (err) => {
    failure = failure || err;
    if (--left === 0) cb(failure);
  };
}

function echoScenario(total, slices) {
  const count = Math.ceil(total / slices);
  const echo = (ctx) => ctx.peer.start('echo', count, 'echoed');
  const raw = (inline) => async (ctx) => {
    let job;
    const result = await runRaw(ctx.rawExe, ['echo', ctx.port, count, ...(inline ? ['--inline'] : [])],
      async () => { job = await echo(ctx); });
    await job.done();
    return result;
  };
  // request(): the write, then a read of one byte from the stream, whose
  // own read stays pending between trips.
  const portEcho = async (ctx, port) => {
    const job = await echo(ctx);
    const result = await echoLoop((byte, buffer, cb) => {
      port.request(ECHO_BYTES[byte], { bytes: 1 }).then((reply) => {
        buffer[0] = reply[0];
        cb(null);
      }, cb);
    }, count);
    await job.done();
    return result;
  };
  return {
    id: 'echo',
    name: 'echo latency',
    title: inSlices(`echo latency: ${count * slices} round trips of 1 byte through the peer`, slices),
    slices,
    rows: [
      { suffix: 'median', unit: 'µs', better: 'lower', metric: (r) => percentile(r.micros, 50) },
      { suffix: 'p99', unit: 'µs', better: 'lower', metric: (r) => percentile(r.micros, 99) },
    ],
    impls: {
      raw: raw(false),
      inline: raw(true),
      // The read is started first and the write beside it, as a caller that
      // keeps a read pending does; the trip ends when both have called back.
      addon: (ctx) => withAddonPort(ctx, async (fd) => {
        const job = await echo(ctx);
        const result = await echoLoop((byte, buffer, cb) => {
          const one = bothThen(cb);
          ctx.addon.read(fd, buffer, 0, 1, one);
          ctx.addon.write(fd, ECHO_BYTES[byte], one);
        }, count);
        await job.done();
        return result;
      }),
      // The Port's order of calls without the Port: one read kept pending,
      // issued again in its own callback, and the write of each trip alone.
      pending: (ctx) => withAddonPort(ctx, async (fd) => {
        const job = await echo(ctx);
        const readBuffer = Buffer.alloc(65536);
        let waiter = null;
        let arrived = null;
        const keepReading = () => ctx.addon.read(fd, readBuffer, 0, readBuffer.length, (err, n) => {
          arrived = err || readBuffer[0];
          if (!err) keepReading();
          if (waiter) waiter();
        });
        keepReading();
        const result = await echoLoop((byte, buffer, cb) => {
          const one = bothThen(cb);
          const took = () => {
            waiter = null;
            const got = arrived;
            arrived = null;
            if (got instanceof Error) one(got);
            else {
              buffer[0] = got;
              one(null);
            }
          };
          ctx.addon.write(fd, ECHO_BYTES[byte], one);
          if (arrived !== null) took();
          else waiter = took;
        }, count);
        await job.done();
        return result;
      }),
      port: (ctx) => withPortObject(ctx, {}, (port) => portEcho(ctx, port)),
      served: (ctx) => withServedPort(ctx, {}, (port) => portEcho(ctx, port)),
      // A handle opened without overlapped I/O takes one request at a time,
      // so fs writes and then reads.
      fs: (ctx) => withFsPort(ctx, async (fd) => {
        const job = await echo(ctx);
        const result = await echoLoop((byte, buffer, cb) => {
          fs.write(fd, ECHO_BYTES[byte], 0, 1, null, (err) => {
            if (err) return cb(err);
            fs.read(fd, buffer, 0, 1, null, (e, n) => cb(e || (n === 1 ? null : new Error(`read ${n}`))));
          });
        }, count);
        await job.done();
        return result;
      }),
    },
  };
}

const CONTROL_CALLS = {
  getBaudRate: (addon, fd, cb) => addon.getBaudRate(fd, cb),
  get: (addon, fd, cb) => addon.get(fd, cb),
  set: (addon, fd, cb) => addon.set(fd, { rts: false, dtr: false, brk: false }, cb),
  update: (() => {
    let flip = 0;
    // Alternating rates, since a pty may refuse a change that changes nothing.
    return (addon, fd, cb) => addon.update(fd, { baudRate: (flip ^= 1) ? 9600 : 19200 }, cb);
  })(),
};

function controlScenario(name, count, inFlight) {
  return {
    id: `control-${name}-${inFlight}`,
    name: `${name}, ${inFlight} in flight`,
    title: `${name}: ${count} calls, ${inFlight} in flight`,
    unit: 'calls/s', better: 'higher', metric: perSecond,
    impls: {
      raw: (ctx) => runRaw(ctx.rawExe, ['control', ctx.port, name, count, inFlight]),
      addon: (ctx) => withAddonPort(ctx, (fd) =>
        callLoop((cb) => CONTROL_CALLS[name](ctx.addon, fd, cb), count, inFlight)),
      bare: (ctx) => callLoop((cb) => ctx.bare.nothing(cb), count, inFlight),
    },
    extra: (r) => ({ failures: r.failures }),
  };
}

function listScenario(devices, count) {
  return {
    id: `list-${devices}`,
    name: `list, ${devices} device${devices === 1 ? '' : 's'}`,
    title: `list with ${devices} fixture device${devices === 1 ? '' : 's'}: ${count} calls`,
    unit: 'ms/call', better: 'lower', metric: (r) => (r.seconds * 1000) / r.calls,
    // The devices are made once per round, before this row's implementations.
    prepare: (ctx) => execFileSync(ctx.devicesExe, ['bench', String(devices)], { stdio: 'ignore' }),
    impls: {
      raw: (ctx) => runRaw(ctx.rawExe, ['list', count]),
      // The walk with the serial-number search made afresh for each port.
      perport: (ctx) => runRaw(ctx.rawExe, ['list', count, '--per-port']),
      addon: async (ctx) => {
        let ports = (await promise(ctx.addon.list)).length;
        const start = performance.now();
        for (let i = 0; i < count; i++) ports = (await promise(ctx.addon.list)).length;
        return { seconds: (performance.now() - start) / 1000, calls: count, ports };
      },
    },
    extra: (r) => ({ ports: r.ports }),
  };
}

function openCloseScenario(count) {
  const cycles = async (openOne, closeOne) => {
    const start = performance.now();
    for (let i = 0; i < count; i++) await closeOne(await openOne());
    return { seconds: (performance.now() - start) / 1000, calls: count };
  };
  return {
    id: 'openclose',
    name: 'open/close',
    title: `open/close: ${count} cycles`,
    unit: 'cycles/s', better: 'higher', metric: perSecond,
    impls: {
      raw: (ctx) => runRaw(ctx.rawExe, ['openclose', ctx.port, count]),
      addon: (ctx) => cycles(() => promise(ctx.addon.open, ctx.port, OPTIONS),
        (fd) => promise(ctx.addon.close, fd)),
      fs: (ctx) => cycles(() => promise(fs.open, `\\\\.\\${ctx.port}`, 'r+'), (fd) => promise(fs.close, fd)),
      // Two do-nothing round trips, as a cycle makes two requests.
      bare: (ctx) => cycles(() => promise(ctx.bare.nothing), () => promise(ctx.bare.nothing)),
    },
  };
}

// What a thread per call costs by itself: an empty thread started and joined,
// directly and as a round trip through Node's event loop.
function threadScenario(count) {
  return {
    id: 'thread',
    name: 'empty thread per call',
    title: `empty thread per call: ${count} threads started and joined (the floor of write and read)`,
    unit: 'calls/s', better: 'higher', metric: perSecond, subject: 'bare',
    impls: {
      raw: (ctx) => runRaw(ctx.rawExe, ['thread', count]),
      bare: (ctx) => callLoop((cb) => ctx.bare.thread(cb), count, 1),
      // The same without the JavaScript thread waiting for the thread's end.
      unjoined: (ctx) => callLoop((cb) => ctx.bare.thread(cb, false), count, 1),
    },
  };
}

function scenarios(sizes) {
  const s = sizes;
  const list = [
    writeScenario('write', `write throughput: ${s.writeTotal / MiB} MiB from A in ${s.writeChunk / 1024} KiB writes, the peer reading`,
      s.writeTotal, s.writeChunk, { unit: 'MiB/s', better: 'higher', metric: mibPerSecond }, true, s.slices),
    readScenario(s.readTotal, s.readChunk, s.slices),
    echoScenario(s.echoCount, s.slices),
    writeScenario('small', `small writes: ${s.smallCount} writes of ${s.smallSize} bytes, one pending at a time`,
      s.smallCount * s.smallSize, s.smallSize, { unit: 'calls/s', better: 'higher', metric: perSecond }, false, s.slices),
  ];
  for (const name of Object.keys(CONTROL_CALLS)) {
    for (const inFlight of [1, 16]) list.push(controlScenario(name, s.controlCount, inFlight));
  }
  for (const [devices, count] of s.list) list.push(listScenario(devices, count));
  list.push(openCloseScenario(s.openCloseCount));
  list.push(threadScenario(s.threadCount));
  return list;
}

module.exports = { scenarios, percentile };
