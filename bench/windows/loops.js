'use strict';
// The measuring loops, shared by the addon and its JavaScript references. Each
// takes the operation as a function with a Node-style callback and keeps the
// loop itself as cheap as it can be, so that what is timed is the operation.
const { performance } = require('node:perf_hooks');

const IDLE_MS = 5000;

// Byte i of every stream is i mod 256; `chunk` is a multiple of 256, so any
// count at any phase is a view of this.
function makePattern(chunk) {
  const pattern = Buffer.alloc(chunk + 256);
  for (let i = 0; i < pattern.length; i++) pattern[i] = i & 0xff;
  return pattern;
}

function failAfter(what, done) {
  return (err) => done(new Error(`${what}: ${err.message}`));
}

// `total` bytes in writes of `chunk` bytes, one pending at a time.
// write(buffer, cb(err, written)) sends one buffer; a short write is followed
// by the rest.
// view(phase, count) of the pattern, with one view per phase of a stream of
// `total` bytes in `chunk`-byte writes made before the clock starts.
function patternViews(total, chunk) {
  const pattern = makePattern(chunk);
  const views = new Map();
  const view = (phase, count) => {
    const key = phase * 65537 + count;
    let v = views.get(key);
    if (!v) views.set(key, (v = pattern.subarray(phase, phase + count)));
    return v;
  };
  for (let sent = 0; sent < Math.min(total, 256 * chunk); sent += chunk) {
    view(sent & 0xff, Math.min(chunk, total - sent));
  }
  return view;
}

function writeLoop(write, total, chunk) {
  const view = patternViews(total, chunk);
  return new Promise((resolve, reject) => {
    let sent = 0;
    let calls = 0;
    const start = performance.now();
    const next = () => {
      if (sent >= total) {
        resolve({ seconds: (performance.now() - start) / 1000, bytes: sent, calls });
        return;
      }
      const buffer = view(sent & 0xff, Math.min(chunk, total - sent));
      calls++;
      write(buffer, (err, written) => {
        if (err) return failAfter(`write ${calls}`, reject)(err);
        sent += written === undefined ? buffer.length : written;
        next();
      });
    };
    next();
  });
}

// The same bytes through a Writable: each write as soon as write() last said
// there is room ('drain' when it said there is not), timed to the callback of
// the last write, which comes after those of every write before it.
function streamWriteLoop(stream, total, chunk) {
  const view = patternViews(total, chunk);
  return new Promise((resolve, reject) => {
    let sent = 0;
    let calls = 0;
    const onError = failAfter('stream', reject);
    stream.once('error', onError);
    const start = performance.now();
    const done = (err) => {
      stream.off('error', onError);
      if (err) return failAfter(`write ${calls}`, reject)(err);
      resolve({ seconds: (performance.now() - start) / 1000, bytes: sent, calls });
    };
    const pump = () => {
      while (sent < total) {
        const buffer = view(sent & 0xff, Math.min(chunk, total - sent));
        sent += buffer.length;
        calls++;
        const last = sent >= total;
        if (!stream.write(buffer, last ? done : undefined) && !last) {
          stream.once('drain', pump);
          return;
        }
      }
    };
    pump();
  });
}

// Bytes of `data` (its first n) that are not the pattern at stream offset
// `received`.
function wrongBytes(pattern, data, n, received) {
  const phase = received & 0xff;
  if (data.compare(pattern, phase, phase + n, 0, n) === 0) return 0;
  let bad = 0;
  for (let i = 0; i < n; i++) if (data[i] !== ((received + i) & 0xff)) bad++;
  return bad;
}

// Calls abort() once `lastActive()` is more than IDLE_MS ago; returns the
// timer to clear.
function idleWatchdog(lastActive, abort) {
  const watchdog = setInterval(() => {
    if (performance.now() - lastActive() > IDLE_MS) {
      clearInterval(watchdog);
      abort();
    }
  }, 200);
  return watchdog;
}

// What a read loop counts from its clock's start: bytes, reads, bytes that
// differ from the pattern, the first error, and when the last bytes came,
// with the idle watchdog that calls abort(). took(buffer, n) counts n bytes
// of buffer; result() stops the watchdog and answers the loop's result.
function readTally(chunk, abort) {
  const pattern = makePattern(chunk);
  const tally = { received: 0, bad: 0, calls: 0, error: null, last: performance.now() };
  const watchdog = idleWatchdog(() => tally.last, abort);
  const start = performance.now();
  tally.took = (buffer, n) => {
    tally.last = performance.now();
    tally.bad += wrongBytes(pattern, buffer, n, tally.received);
    tally.received += n;
  };
  tally.result = () => {
    clearInterval(watchdog);
    const { received, calls, bad, error, last } = tally;
    return { seconds: (last - start) / 1000, bytes: received, calls, bad, error };
  };
  return tally;
}

// Reads of up to `chunk` bytes into one buffer until `total` bytes came,
// checking each against the pattern. read(buffer, cb(err, n)); abort() ends a
// pending read (by closing the port) once the stream has been idle.
function readLoop(read, abort, total, chunk) {
  const buffer = Buffer.alloc(chunk);
  return new Promise((resolve) => {
    const tally = readTally(chunk, abort);
    const next = () => {
      if (tally.received >= total || tally.error) {
        resolve(tally.result());
        return;
      }
      tally.calls++;
      read(buffer, Math.min(chunk, total - tally.received), (err, n) => {
        if (err) tally.error = err.message;
        else tally.took(buffer, n);
        next();
      });
    };
    next();
  });
}

// The same through a Readable, flowing from the clock's start until `total`
// bytes came; each 'data' chunk (at most `chunk` bytes) counts as a read.
function streamReadLoop(stream, abort, total, chunk) {
  return new Promise((resolve) => {
    const tally = readTally(chunk, abort);
    const finish = () => {
      stream.off('data', onData);
      stream.off('error', onError);
      stream.off('close', finish);
      resolve(tally.result());
    };
    const onData = (data) => {
      tally.calls++;
      tally.took(data, data.length);
      if (tally.received >= total) finish();
    };
    const onError = (err) => {
      tally.error = err.message;
      finish();
    };
    stream.once('error', onError);
    stream.once('close', finish);
    stream.on('data', onData);
  });
}

// `count` round trips of one byte. trip(byte, buffer, cb(err)) sends the
// byte and reads the echo into buffer[0].
function echoLoop(trip, count) {
  const buffer = Buffer.alloc(1);
  const micros = new Array(count);
  return new Promise((resolve, reject) => {
    let done = 0;
    let start = 0;
    const next = () => {
      if (done >= count) return resolve({ count, micros });
      start = performance.now();
      trip(done & 0xff, buffer, (err) => {
        micros[done] = (performance.now() - start) * 1000;
        if (err) return failAfter(`round trip ${done}`, reject)(err);
        if (buffer[0] !== (done & 0xff)) {
          return reject(new Error(`round trip ${done} echoed ${buffer[0]}`));
        }
        done++;
        next();
      });
    };
    next();
  });
}

// `count` calls of call(cb(err)), `inFlight` of them pending at a time. A
// call that fails counts (the port's answer is the same for every reference).
function callLoop(call, count, inFlight) {
  return new Promise((resolve) => {
    let started = 0;
    let finished = 0;
    let failures = 0;
    const start = performance.now();
    const launch = () => {
      started++;
      call((err) => {
        if (err) failures++;
        finished++;
        if (started < count) launch();
        else if (finished === count) {
          resolve({ seconds: (performance.now() - start) / 1000, calls: count, failures });
        }
      });
    };
    for (let i = 0; i < Math.min(inFlight, count); i++) launch();
  });
}

module.exports = {
  writeLoop, streamWriteLoop, readLoop, streamReadLoop, echoLoop, callLoop, makePattern,
};
