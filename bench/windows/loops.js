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
function writeLoop(write, total, chunk) {
  const pattern = makePattern(chunk);
  // One view per phase, made before the clock starts.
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

// Reads of up to `chunk` bytes into one buffer until `total` bytes came,
// checking each against the pattern. read(buffer, cb(err, n)); abort() ends a
// pending read (by closing the port) once the stream has been idle.
function readLoop(read, abort, total, chunk) {
  const pattern = makePattern(chunk);
  const buffer = Buffer.alloc(chunk);
  return new Promise((resolve) => {
    let received = 0;
    let bad = 0;
    let calls = 0;
    let error = null;
    let last = performance.now();
    const watchdog = setInterval(() => {
      if (performance.now() - last > IDLE_MS) {
        clearInterval(watchdog);
        abort();
      }
    }, 200);
    const start = performance.now();
    const next = () => {
      if (received >= total || error) {
        clearInterval(watchdog);
        resolve({ seconds: (last - start) / 1000, bytes: received, calls, bad, error });
        return;
      }
      calls++;
      read(buffer, Math.min(chunk, total - received), (err, n) => {
        if (err) {
          error = err.message;
        } else {
          last = performance.now();
          const phase = received & 0xff;
          if (buffer.compare(pattern, phase, phase + n, 0, n) !== 0) {
            for (let i = 0; i < n; i++) if (buffer[i] !== ((received + i) & 0xff)) bad++;
          }
          received += n;
        }
        next();
      });
    };
    next();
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

module.exports = { writeLoop, readLoop, echoLoop, callLoop, makePattern };
