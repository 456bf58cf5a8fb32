'use strict';
// The addon and the Port on the benchmarks' port, in Linux node:
//
//   node node_bench.js addon|port PATH write|read|echo N
//
// The same work as bench_loop (loop.c) and its JSON line. addon: the raw
// functions of tarnwick.node called directly, one call pending at a time
// (an echo starts its read and then its write, as the Port's own read is
// pending between trips). port: the Port of openPort; write is its Writable
// side, the next write() as soon as the last said there is room, else on
// 'drain'; read its Readable side flowing, each 'data' chunk checked; echo
// port.request(byte, { bytes: 1 }). As bench_loop, it says "open" once the
// port is, and starts at the next line on stdin.
const { once } = require('node:events');
const { load } = require('../../lib/bindings/windows/load');
const { openPort } = require('../..');

const CHUNK = 65536;
const PATTERN = Buffer.from(Uint8Array.from({ length: CHUNK }, (_, i) => i & 0xff));
const OPTIONS = {
  baudRate: 115200, dataBits: 8, parity: 'none', stopBits: 1, lock: true,
};

const now = () => Number(process.hrtime.bigint()) / 1e9;

// Bytes of the pattern in `chunk`, which starts at offset `at` of the stream,
// that are wrong.
function wrong(chunk, at) {
  let bad = 0;
  for (let i = 0; i < chunk.length; i += 1) if (chunk[i] !== ((at + i) & 0xff)) bad += 1;
  return bad;
}

function rawCalls() {
  const addon = load();
  const call = (name, ...args) => new Promise((resolve, reject) => {
    addon[name](...args, (err, value) => (err ? reject(err) : resolve(value)));
  });
  return {
    open: (p) => call('open', p, OPTIONS),
    close: (fd) => call('close', fd),
    write: (fd, buffer) => call('write', fd, buffer),
    read: (fd, buffer, offset, count) => call('read', fd, buffer, offset, count),
  };
}

const addonRuns = {
  async write(raw, fd, n) {
    const start = now();
    for (let sent = 0; sent < n; sent += CHUNK) await raw.write(fd, PATTERN.subarray(0, Math.min(CHUNK, n - sent)));
    return { bytes: n, seconds: now() - start, bad: 0 };
  },
  async read(raw, fd, n) {
    const buffer = Buffer.alloc(CHUNK);
    let got = 0;
    let bad = 0;
    const start = now();
    while (got < n) {
      const count = await raw.read(fd, buffer, 0, Math.min(CHUNK, n - got));
      bad += wrong(buffer.subarray(0, count), got);
      got += count;
    }
    return { bytes: got, seconds: now() - start, bad };
  },
  async echo(raw, fd, n) {
    const trips = [];
    const back = Buffer.alloc(1);
    for (let i = 0; i < n; i += 1) {
      const start = now();
      const reading = raw.read(fd, back, 0, 1);
      await Promise.all([reading, raw.write(fd, Buffer.from([i & 0xff]))]);
      trips.push((now() - start) * 1e6);
      if (back[0] !== (i & 0xff)) throw new Error(`trip ${i}: got ${back[0]}`);
    }
    return { trips };
  },
};

const portRuns = {
  async write(port, n) {
    const start = now();
    for (let sent = 0; sent < n; sent += CHUNK) {
      if (!port.write(PATTERN.subarray(0, Math.min(CHUNK, n - sent)))) {
        await new Promise((resolve) => { port.once('drain', resolve); });
      }
    }
    await new Promise((resolve, reject) => { port.write(Buffer.alloc(0), (err) => (err ? reject(err) : resolve())); });
    return { bytes: n, seconds: now() - start, bad: 0 };
  },
  async read(port, n) {
    let got = 0;
    let bad = 0;
    const start = now();
    await new Promise((resolve) => {
      port.on('data', (chunk) => {
        bad += wrong(chunk, got);
        got += chunk.length;
        if (got >= n) resolve();
      });
    });
    return { bytes: got, seconds: now() - start, bad };
  },
  async echo(port, n) {
    const trips = [];
    for (let i = 0; i < n; i += 1) {
      const start = now();
      const back = await port.request(Buffer.from([i & 0xff]), { bytes: 1 });
      trips.push((now() - start) * 1e6);
      if (back[0] !== (i & 0xff)) throw new Error(`trip ${i}: got ${back[0]}`);
    }
    return { trips };
  },
};

// Says "open", then waits for the line that says go.
async function ready() {
  console.log('open');
  await once(process.stdin, 'data');
  process.stdin.pause();
}

async function main() {
  const [kind, path, scenario, count] = process.argv.slice(2);
  const n = Number(count);
  let result;
  if (kind === 'addon') {
    const raw = rawCalls();
    const fd = await raw.open(path);
    await ready();
    result = await addonRuns[scenario](raw, fd, n);
    await raw.close(fd);
  } else if (kind === 'port') {
    const port = await openPort(path, OPTIONS);
    await ready();
    result = await portRuns[scenario](port, n);
    await port.close();
  } else {
    throw new Error(`unknown implementation ${kind}`);
  }
  console.log(JSON.stringify(result));
}

main().catch((err) => {
  console.error(`node_bench: ${err.stack}`);
  process.exit(1);
});
