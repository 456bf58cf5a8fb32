'use strict';
// The Port's contract, one table of tests run over every kind of port: what
// an application sees of a Port (the stream byte-exact both ways, back-
// pressure, request reads with time-outs and signals, discardInput, lines,
// end, drain, close, flush, errors with their `code`, 'error' then 'close'
// when the far side goes away) it sees the same over every binding. Each
// provider (test/pair_providers.js, and the COM ports of
// test/port_support.js) makes two joined Ports: B of its kind, A the far
// end the test drives. What a transport cannot do, its provider says, with
// the reason, in `cannot`.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const readline = require('node:readline');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { describe, it, afterEach } = require('node:test');
const { destroyMade } = require('./pair_providers');
const { recordEvents, closed, closeAll } = require('./stream_support');
const { sleep, within } = require('./timing');

// Generous for a reply that comes; short for one that does not.
const COMES = 5000;
const LATE = 150;

// Bytes 0..250 repeated, in `size`-byte chunks.
function* chunksOf(data, size) {
  for (let i = 0; i < data.length; i += size) yield data.subarray(i, i + size);
}

// A Writable that keeps what it is given and holds each callback until
// release(), for a consumer that has stopped taking.
function heldSink() {
  const got = [];
  let held = true;
  const waiting = [];
  const sink = new Writable({
    highWaterMark: 1024,
    write(chunk, encoding, callback) {
      got.push(chunk);
      if (held) waiting.push(callback);
      else callback();
    },
  });
  sink.bytes = () => Buffer.concat(got);
  sink.release = () => {
    held = false;
    for (const callback of waiting.splice(0)) callback();
  };
  return sink;
}

const digest = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// Every byte value, the Telnet escape among them, in a row and at random.
function everyByte(length) {
  const bytes = crypto.randomBytes(length);
  for (let i = 0; i < 256; i += 1) bytes[i] = i;
  bytes.fill(255, 256, 300);
  return bytes;
}

// The cases, over one provider.
function contractCases(provider) {
  const portPair = (options) => provider.pair(options);
  // For a case's `skip`: why the provider's transport cannot show it.
  const unless = (what) => provider.cannot[what] || false;

  describe('the stream', () => {
    it('carries 256 KiB one way through pipelines, intact, and stops reading while the reader is full',
      async () => {
        const HWM = 4096;
        const { A, B } = await portPair({ highWaterMark: HWM });
        const data = crypto.randomBytes(256 * 1024);
        const sink = heldSink();
        const received = pipeline(B, sink);
        const sent = pipeline(Readable.from(chunksOf(data, 10000)), A);

        await sleep(300);
        // The sink holds one chunk and the stream its buffer: one read of
        // HWM bytes beyond its high-water mark at most, then reading stops.
        assert.ok(B.readableLength <= 2 * HWM, `${B.readableLength} bytes buffered`);
        const taken = sink.bytes().length + B.readableLength;
        assert.ok(taken < data.length, 'everything was read although nobody took it');
        if (provider.waiting) assert.ok(provider.waiting(B) > 0, 'the rest waits in the driver');

        sink.release();
        await sent;
        while (sink.bytes().length < data.length) await sleep(10);
        assert.equal(sink.bytes().length, data.length);
        assert.equal(digest(sink.bytes()), digest(data));

        await B.close();
        await received; // the reader's end closes the pipeline without an error
        await A.close();
      });

    it('carries every byte value both ways at once, exactly', async () => {
      const { A, B } = await portPair();
      const there = everyByte(64 * 1024);
      const back = everyByte(48 * 1024);
      const [got, gotBack] = await Promise.all([
        B.readBytes(there.length, { timeout: COMES }),
        A.readBytes(back.length, { timeout: COMES }),
        new Promise((resolve) => { A.write(there, resolve); }),
        new Promise((resolve) => { B.write(back, resolve); }),
      ]);
      assert.equal(digest(got), digest(there));
      assert.equal(digest(gotBack), digest(back));
      await closeAll(A, B);
    });

    it('gives a pipe held back by its destination what had arrived before a close', async () => {
      const { A, B } = await portPair({ highWaterMark: 256 });
      const sink = heldSink();
      B.pipe(sink);
      const data = crypto.randomBytes(4096);
      A.write(data);
      // The sink takes no more, and the stream's own buffer has filled.
      while (B.readableLength < 256) await sleep(10);
      await B.close();
      // The sink has called back for none of it yet.
      const arrived = sink.writableLength + B.readableLength;
      sink.release();
      await closed(B);
      assert.deepEqual(sink.bytes(), data.subarray(0, arrived));
      await A.close();
    });

    it('writes in call order, whatever the chunk sizes, and drains before finishing', async () => {
      const { A, B } = await portPair();
      const parts = ['one ', Buffer.from('two '), new Uint8Array([116, 104, 114, 101, 101, 32]),
        'x'.repeat(5000)];
      const expected = Buffer.concat(parts.map((p) => Buffer.from(p)));
      const written = [];
      parts.forEach((p, i) => B.write(p, (err) => written.push([i, err])));
      const finished = new Promise((resolve) => B.end(resolve));
      assert.deepEqual(await A.readBytes(expected.length, { timeout: COMES }), expected);
      await finished;
      assert.deepEqual(written, [[0, null], [1, null], [2, null], [3, null]]);
      await closeAll(A, B);
    });

    it('drain() and end() wait for what was written; after end() the port still reads', async () => {
      const { A, B } = await portPair();
      const big = crypto.randomBytes(300 * 1024);
      const order = [];
      B.write(big, () => order.push('big'));
      B.write('last', () => order.push('last'));
      const finished = new Promise((resolve) => { B.on('finish', resolve); });
      B.end();
      const draining = B.drain().then(() => order.push('drain'));
      const got = await A.readBytes(big.length + 4, { timeout: COMES });
      assert.equal(digest(got), digest(Buffer.concat([big, Buffer.from('last')])));
      await Promise.all([draining, finished]);
      assert.deepEqual(order, ['big', 'last', 'drain']);
      A.write('after the end');
      assert.equal(String(await B.readBytes(13, { timeout: COMES })), 'after the end');
      await closeAll(A, B);
    });

    it('flush() throws away what arrived and nobody read; what comes later is read', async () => {
      const { A, B } = await portPair();
      A.write('stale');
      await assert.rejects(B.readBytes(6, { timeout: LATE }), { code: 'ETIMEDOUT' });
      const events = recordEvents(B);
      await B.flush();
      A.write('fresh');
      assert.equal(String(await B.readBytes(5, { timeout: COMES })), 'fresh');
      await assert.rejects(B.readBytes(1, { timeout: LATE }), { code: 'ETIMEDOUT' });
      await closeAll(A, B);
      assert.deepEqual(events, ['close']);
    });
  });

  describe('control lines', () => {
    it('set() drives RTS and DTR, which the far end reads as CTS, DSR and DCD', { skip: unless('lines') },
      async () => {
        // RTS is the flow control's own under rtscts.
        const { A, B } = await portPair({ rtscts: false });
        for (const on of [true, false, true]) {
          await B.set({ rts: on, dtr: on });
          assert.deepEqual(await A.get(), { cts: on, dsr: on, dcd: on });
        }
        await closeAll(A, B);
      });

    if (provider.refuses) {
      it(`set(), get(), update() and getBaudRate() reject with ${provider.refuses.code}: ${provider.refuses.reason}`,
        async () => {
          const { A, B } = await portPair();
          for (const call of [() => B.set({ rts: true }), () => B.get(), () => B.update({ baudRate: 4800 }),
            () => B.getBaudRate()]) {
            await assert.rejects(call(), { code: provider.refuses.code }, String(call));
          }
          // The port goes on working.
          A.write('still');
          assert.equal(String(await B.readBytes(5, { timeout: COMES })), 'still');
          await closeAll(A, B);
        });
    }
  });

  describe('line settings', () => {
    // Every line setting but the rate, each to another value than open's.
    const CHANGE = { dataBits: 7, parity: 'even', stopBits: 2, rtscts: false, xon: true, xoff: true };

    it('update() changes them while the port stays open: the same Port carries bytes on, both ways',
      { skip: unless('settings') }, async () => {
        const { A, B } = await portPair();
        const { fd } = B;
        B.write('before\n');
        assert.equal(String(await A.readBytes(7, { timeout: COMES })), 'before\n');
        await B.update(CHANGE);
        // The far end follows where it is on B's own line; a network
        // port's line is the server's.
        if (provider.sameLine) await A.update(CHANGE);
        assert.equal(B.fd, fd, 'the port was not opened again');
        B.write('after\n');
        A.write('back\n');
        assert.equal(String(await A.readBytes(6, { timeout: COMES })), 'after\n');
        assert.equal(String(await B.readBytes(5, { timeout: COMES })), 'back\n');
        // What only open sets is refused by name, unless given as it is.
        await B.update({ lock: true, dataBits: 7 });
        await assert.rejects(B.update({ lock: false }), { name: 'TypeError', message: /"lock" is fixed at open/ });
        await closeAll(A, B);
      });

    if (provider.refuses) {
      it(`update() of a line setting rejects with ${provider.refuses.code}, naming it`, async () => {
        const { A, B } = await portPair();
        await assert.rejects(B.update({ stopBits: 2 }), { code: provider.refuses.code, message: /"stopBits"/ });
        A.write('still');
        assert.equal(String(await B.readBytes(5, { timeout: COMES })), 'still');
        await closeAll(A, B);
      });
    }
  });

  describe('close and the far side gone', () => {
    it('close() ends a pending read without an error, and is harmless twice',
      async () => {
        const { A, B } = await portPair();
        const events = recordEvents(B);
        B.on('data', () => {});
        await sleep(50);
        assert.equal(B.isOpen, true);
        assert.equal(typeof B.fd, 'number');
        await B.close();
        assert.equal(B.fd, null);
        assert.equal(B.isOpen, false);
        await closed(B);
        assert.deepEqual(events, ['end', 'close']);
        await B.close();
        await assert.rejects(B.get(), { code: 'ERR_PORT_CLOSED' });
        B.destroy();
        await A.close();
      });

    it('destroy() closes the port, with or without an error', async () => {
      const plain = await portPair();
      const events = recordEvents(plain.B);
      plain.B.destroy();
      await closed(plain.B);
      assert.deepEqual(events, ['close']);
      assert.equal(plain.B.fd, null);
      await plain.B.close();
      const failed = await portPair();
      const errors = recordEvents(failed.B);
      const boom = new Error('boom');
      failed.B.destroy(boom);
      await closed(failed.B);
      assert.deepEqual(errors, [['error', boom], 'close']);
      await closeAll(plain.A, failed.A);
    });

    it("emits 'error' with its code, then 'close', when the far side goes away; what came stays", async () => {
      const ends = await portPair();
      const { A, B } = ends;
      const events = recordEvents(B);
      const got = [];
      B.on('data', (chunk) => got.push(chunk));
      A.write('before the pull');
      while (Buffer.concat(got).length < 15) await sleep(10);
      const reading = B.readBytes(100);
      await sleep(50);
      const expected = await ends.cut();
      await within(COMES, closed(B));
      assert.equal(events.length, 2, JSON.stringify(events));
      const [[name, err], last] = events;
      assert.deepEqual([name, last], ['error', 'close']);
      for (const [key, value] of Object.entries(expected)) {
        if (value instanceof RegExp) assert.match(err[key], value);
        else assert.equal(err[key], value, key);
      }
      await assert.rejects(reading, err);
      assert.equal(String(Buffer.concat(got)), 'before the pull');
      assert.equal(B.fd, null);
      await assert.rejects(B.get(), { code: 'ERR_PORT_CLOSED' });
      await B.close();
      A.destroy();
      await closed(A);
    });
  });

  describe('readBytes and readUntil', () => {
    it('take exactly what they return and leave the rest for the next reader', async () => {
      const { A, B } = await portPair();
      A.write('abcdef\r\nghi;jk');
      assert.equal(String(await B.readBytes(2, { timeout: COMES })), 'ab');
      assert.equal(String(await B.readUntil('\r\n', { timeout: COMES })), 'cdef\r\n');
      assert.equal(String(await B.readUntil(0x3b, { timeout: COMES })), 'ghi;');
      assert.equal(String(await B.readUntil(Buffer.from('k'), { timeout: COMES })), 'jk');
      assert.deepEqual(await B.readBytes(0), Buffer.alloc(0));
      await closeAll(A, B);
    });

    it('keep the bytes of a read that timed out for the next reader', async () => {
      const { A, B } = await portPair();
      A.write('abc');
      const started = Date.now();
      await assert.rejects(B.readBytes(6, { timeout: LATE }),
        { code: 'ETIMEDOUT', message: `readBytes(6) timed out after ${LATE} ms` });
      assert.ok(Date.now() - started >= LATE - 5);
      A.write('def');
      assert.equal(String(await B.readBytes(6, { timeout: COMES })), 'abcdef');

      A.write('no end yet');
      await assert.rejects(B.readUntil('\n', { timeout: LATE }), { code: 'ETIMEDOUT' });
      A.write(', now\n');
      assert.equal(String(await B.readUntil('\n', { timeout: COMES })), 'no end yet, now\n');
      await closeAll(A, B);
    });

    it('reject with the abort reason, at once when already aborted, keeping the bytes', async () => {
      const { A, B } = await portPair();
      const before = new AbortController();
      before.abort();
      await assert.rejects(B.readBytes(1, { signal: before.signal }), { name: 'AbortError' });

      A.write('par');
      const controller = new AbortController();
      const reading = B.readUntil('\n', { signal: controller.signal });
      await sleep(LATE);
      controller.abort();
      await assert.rejects(reading, { name: 'AbortError' });
      const reason = new Error('mine');
      const custom = new AbortController();
      const other = B.readBytes(10, { signal: custom.signal });
      custom.abort(reason);
      await assert.rejects(other, reason);
      A.write('tial\n');
      assert.equal(String(await B.readUntil('\n', { timeout: COMES })), 'partial\n');
      await closeAll(A, B);
    });

    it('take turns in call order, and one that waits its turn may be aborted', async () => {
      const { A, B } = await portPair();
      const first = B.readBytes(3, { timeout: COMES });
      const controller = new AbortController();
      const second = B.readBytes(3, { signal: controller.signal });
      const third = B.readUntil('!', { timeout: COMES });
      controller.abort();
      await assert.rejects(second, { name: 'AbortError' });
      A.write('onetwo!');
      assert.deepEqual([String(await first), String(await third)], ['one', 'two!']);
      await closeAll(A, B);
    });

    // Each case: a read given a time-out while an earlier read, without one,
    // holds the turn, and the text of its time-out.
    const QUEUED = [
      ['readBytes', (B) => B.readBytes(1, { timeout: LATE }), `readBytes(1) timed out after ${LATE} ms`],
      ['readUntil', (B) => B.readUntil('\n', { timeout: LATE }), `readUntil timed out after ${LATE} ms`],
      ['request', (B) => B.request('x', { bytes: 1, timeout: LATE }), `request timed out after ${LATE} ms`],
    ];
    for (const [name, call, message] of QUEUED) {
      it(`${name} times out while it waits for its turn, and takes nothing`, async () => {
        const { A, B } = await portPair();
        const first = B.readBytes(4);
        const started = Date.now();
        const waiting = within(COMES, call(B));
        await assert.rejects(waiting, { code: 'ETIMEDOUT', message });
        assert.ok(Date.now() - started < COMES, 'the time-out waited for the earlier read');
        A.write('abcd');
        assert.equal(String(await first), 'abcd');
        // A request that timed out in the queue never wrote.
        await assert.rejects(A.readBytes(1, { timeout: LATE }), { code: 'ETIMEDOUT' });
        await closeAll(A, B);
      });
    }

    it('wait out a time-out longer than one timer can hold', async () => {
      const { A, B } = await portPair();
      const warnings = [];
      const onWarning = (w) => warnings.push(w.name);
      process.on('warning', onWarning);
      try {
        // Node fires a timer of 2^31 ms or more at once, with a warning.
        const reading = B.readBytes(2, { timeout: 2 ** 31 });
        const waiting = B.readUntil('\n', { timeout: 2 ** 40 });
        await sleep(LATE);
        A.write('ab\n');
        assert.equal(String(await reading), 'ab');
        assert.equal(String(await waiting), '\n');
        assert.deepEqual(warnings, []);
      } finally {
        process.off('warning', onWarning);
        await closeAll(A, B);
      }
    });

    it('readUntil stops at maxBytes and leaves the bytes', async () => {
      const { A, B } = await portPair();
      A.write('0123456789');
      await assert.rejects(B.readUntil('\n', { maxBytes: 8, timeout: COMES }),
        { code: 'ERR_MAX_BYTES', message: 'readUntil found no delimiter in 8 bytes' });
      assert.equal(String(await B.readBytes(10, { timeout: COMES })), '0123456789');
      await closeAll(A, B);
    });

    // [the reply, until, maxBytes, what readUntil gives: the bytes, or null
    // for ERR_MAX_BYTES]: a delimiter that ends at maxBytes is within it.
    const LIMITS = [
      ['abcd\n', '\n', 5, 'abcd\n'],
      ['abcd\r\n', '\r\n', 6, 'abcd\r\n'],
      ['abcde\n', '\n', 5, null],
      ['abcd\r\n', '\r\n', 5, null],
      ['\n', '\n', 1, '\n'],
    ];
    for (const [reply, until, maxBytes, expected] of LIMITS) {
      it(`readUntil and request with maxBytes ${maxBytes} take ${JSON.stringify(reply)} `
        + (expected === null ? 'as too long, and leave it' : 'whole'), async () => {
        const { A, B } = await portPair();
        const limits = { until, maxBytes, timeout: COMES };
        for (const read of [() => B.readUntil(until, limits), () => B.request('', limits)]) {
          A.write(reply);
          if (expected !== null) assert.equal(String(await read()), expected);
          else {
            await assert.rejects(read(),
              { code: 'ERR_MAX_BYTES', message: new RegExp(` found no delimiter in ${maxBytes} bytes$`) });
            assert.equal(String(await B.readBytes(reply.length, { timeout: COMES })), reply);
          }
        }
        await closeAll(A, B);
      });
    }

    it('reject with a TypeError after setEncoding(), taking nothing', async () => {
      const { A, B } = await portPair();
      A.write('abc\n');
      B.setEncoding('latin1');
      for (const read of [() => B.readBytes(2, { timeout: COMES }), () => B.readUntil('\n', { timeout: COMES }),
        () => B.request('', { bytes: 2, timeout: COMES }), () => B.lines().next()]) {
        await assert.rejects(read(), { name: 'TypeError', message: /reads bytes: do not call setEncoding/ },
          String(read));
      }
      // The stream itself still reads, as text.
      let text = '';
      for await (const chunk of B) {
        text += chunk;
        if (text.length >= 4) break;
      }
      assert.equal(text, 'abc\n');
      await closeAll(A, B);
    });

    it('refuse wrong arguments with a TypeError', async () => {
      const { A, B } = await portPair();
      for (const attempt of [() => B.readBytes(-1), () => B.readBytes(1.5), () => B.readUntil(''),
        () => B.readUntil(256), () => B.readUntil({}), () => B.readUntil('\n', { maxBytes: 0 }),
        () => B.readBytes(1, { timeout: -1 }), () => B.readBytes(1, { signal: {} }),
        () => B.request('x', {}), () => B.request('x', { bytes: 1, until: '\n' })]) {
        await assert.rejects(attempt(), { name: 'TypeError' }, String(attempt));
      }
      await closeAll(A, B);
    });

    it('refuse a port that gives strings, and a request then writes nothing', async () => {
      const { A, B } = await portPair();
      B.setEncoding('utf8');
      for (const read of [() => B.readBytes(1), () => B.readUntil('\n'), () => B.readLine(),
        () => B.request('x', { bytes: 1 }), () => B.request('x', { bytes: 1, discardInput: true })]) {
        await assert.rejects(read(), { name: 'TypeError', message: /reads bytes: do not call setEncoding\(\)/ });
      }
      await assert.rejects(A.readBytes(1, { timeout: LATE }), { code: 'ETIMEDOUT' });
      await closeAll(A, B);
    });

    it('reject ERR_PORT_CLOSED when the port closes under them, waiting their turn or not', async () => {
      const { A, B } = await portPair();
      A.write('not all');
      const reading = B.readBytes(100);
      const queued = [B.readUntil('\n'), B.request('x', { bytes: 1 })];
      await sleep(LATE);
      const events = recordEvents(B);
      await B.close();
      await assert.rejects(reading, { code: 'ERR_PORT_CLOSED' });
      for (const read of queued) await assert.rejects(read, { code: 'ERR_PORT_CLOSED' });
      await closed(B);
      assert.deepEqual(events, ['end', 'close']);
      await closeAll(A);
    });
  });

  // The far end of a request/response protocol: answers each line it reads.
  // "ping" gets "pong", "len" four bytes, "slow" a reply after a while,
  // "mute" nothing, anything else an echo.
  async function serve(port) {
    for await (const line of port.lines()) {
      if (line === 'ping') port.write('pong\r\n');
      else if (line === 'len') port.write('LEN4');
      else if (line === 'slow') setTimeout(() => port.write('late reply\r\n'), 3 * LATE);
      else if (line !== 'mute') port.write(`echo ${line}\r\n`);
    }
  }


  describe('request', () => {
    it('writes, then reads the reply, across a null-modem pair', async () => {
      const { A, B } = await portPair();
      const serving = serve(A);
      assert.equal(String(await B.request('ping\n', { until: '\r\n', timeout: COMES })), 'pong\r\n');
      assert.equal(String(await B.request(Buffer.from('len\n'), { bytes: 4, timeout: COMES })), 'LEN4');
      // Requests made at once each get their own reply.
      const replies = await Promise.all(['a', 'b', 'c'].map((x) => B.request(`${x}\n`,
        { until: '\r\n', timeout: COMES })));
      assert.deepEqual(replies.map(String), ['echo a\r\n', 'echo b\r\n', 'echo c\r\n']);

      await assert.rejects(B.request('mute\n', { until: '\r\n', timeout: LATE }),
        { code: 'ETIMEDOUT', message: `request timed out after ${LATE} ms` });
      // A reply later than the time-out waits for the next reader.
      await assert.rejects(B.request('slow\n', { until: '\r\n', timeout: LATE }), { code: 'ETIMEDOUT' });
      assert.equal(String(await B.readUntil('\r\n', { timeout: COMES })), 'late reply\r\n');
      assert.equal(String(await B.request('ping\n', { until: '\r\n', timeout: COMES })), 'pong\r\n');

      await B.close();
      await A.close();
      await serving; // the server's lines end when its port closes
      await Promise.all([closed(A), closed(B)]);
    });

    it('after end() rejects without writing, and leaves the port open for reading', async () => {
      const { A, B } = await portPair();
      const events = recordEvents(B);
      B.end();
      await assert.rejects(B.request('x', { bytes: 1, timeout: COMES }),
        { code: 'ERR_STREAM_WRITE_AFTER_END', message: 'request cannot write after end()' });
      A.write('still here');
      assert.equal(String(await B.readBytes(10, { timeout: COMES })), 'still here');
      await assert.rejects(A.readBytes(1, { timeout: LATE }), { code: 'ETIMEDOUT' });
      await closeAll(A, B);
      assert.deepEqual(events, ['close'], 'no error of the stream');
    });

    it('gets no byte of what flush() threw away while it waited for its reply', async () => {
      const { A, B } = await portPair();
      const reply = B.readUntil('\n', { timeout: COMES });
      A.write('stale');
      await sleep(LATE);
      await B.flush();
      A.write('fresh\n');
      assert.equal(String(await reply), 'fresh\n');
      await closeAll(A, B);
    });
  });

  describe('reads that end at a match or where a function says', () => {
    // [what, until, what arrives (in pieces), what the read takes]
    const ENDS = [
      ['an AT reply that ends in OK', /\r\n(?:OK|ERROR)\r\n/, ['ATI\r\r\ntarn', 'wick 1\r\n\r\nO', 'K\r\n'],
        'ATI\r\r\ntarnwick 1\r\n\r\nOK\r\n'],
      ['an AT reply that ends in ERROR', /\r\n(?:OK|ERROR)\r\n/, ['AT+X\r\r\nERROR\r\n'], 'AT+X\r\r\nERROR\r\n'],
      // Matched on the bytes read as latin1: each byte one character, so a
      // UTF-8 text counts in bytes, and \xNN matches the byte NN.
      ['a match after UTF-8 text, counted in bytes', /;/, ['thé;'], 'thé;'],
      ['bytes of no text', /\xff\x00/, [Buffer.of(1, 0xfe, 0xff, 0, 2)], Buffer.of(1, 0xfe, 0xff, 0)],
      ['a g or y flag, which carry nothing to the next search', /x/gy, ['axb'], 'ax'],
      ['a frame whose first byte is its length', (b) => (b.length > 0 && b.length > b[0] ? b[0] + 1 : -1),
        [Buffer.of(3, 7), Buffer.of(8, 9, 4)], Buffer.of(3, 7, 8, 9)],
      ['a function that takes nothing', () => 0, ['abc'], ''],
    ];
    for (const [what, until, pieces, taken] of ENDS) {
      it(`readUntil and request take ${what}, and leave the rest`, async () => {
        const { A, B } = await portPair();
        const sent = Buffer.concat(pieces.map((p) => Buffer.from(p)));
        const rest = sent.subarray(Buffer.from(taken).length);
        for (const read of [(x) => B.readUntil(until, x), (x) => B.request('AT\r', { until, ...x })]) {
          const reading = read({ timeout: COMES });
          for (const piece of pieces) {
            A.write(piece);
            await sleep(20);
          }
          assert.deepEqual(await reading, Buffer.from(taken));
          assert.deepEqual(await B.readBytes(rest.length, { timeout: COMES }), rest);
        }
        assert.equal(String(await A.readBytes(3, { timeout: COMES })), 'AT\r');
        await closeAll(A, B);
      });
    }

    it('reject a function\'s wrong answer, what it throws, no end in maxBytes or in time, keeping the bytes',
      async () => {
        const { A, B } = await portPair();
        A.write('0123456789');
        const thrown = new Error('bad frame');
        const FAULTS = [
          [() => true, { name: 'TypeError', message: /must answer a count from 0 to \d+, or -1 for not yet; got true/ }],
          [(b) => b.length + 1, { name: 'TypeError' }],
          [() => undefined, { name: 'TypeError' }],
          [() => { throw thrown; }, thrown],
        ];
        for (const [until, error] of FAULTS) await assert.rejects(B.readUntil(until, { timeout: COMES }), error);
        await assert.rejects(B.request('x', { until: /\n/, maxBytes: 8, timeout: COMES }),
          { code: 'ERR_MAX_BYTES', message: 'request found no match in 8 bytes' });
        await assert.rejects(B.readUntil(() => -1, { maxBytes: 8, timeout: COMES }),
          { code: 'ERR_MAX_BYTES', message: 'readUntil found no end in 8 bytes' });
        const started = Date.now();
        await assert.rejects(B.request('y', { until: /OK\r\n/, discardInput: false, timeout: LATE }),
          { code: 'ETIMEDOUT', message: `request timed out after ${LATE} ms` });
        assert.ok(Date.now() - started >= LATE - 5);
        assert.equal(String(await B.readBytes(10, { timeout: COMES })), '0123456789');
        await closeAll(A, B);
      });
  });

  describe('lines and readline', () => {
    it('lines() gives the text between delimiters, and what is left when the port closes', async () => {
      const { A, B } = await portPair();
      const got = [];
      const reading = (async () => {
        for await (const line of B.lines()) got.push(line);
      })();
      A.write('one\r\ntwo\n');
      A.write('\nthré');
      A.write('e\nfour');
      while (got.length < 4) await sleep(10);
      await B.close();
      await reading;
      assert.deepEqual(got, ['one', 'two', '', 'thrée', 'four']);
      await closeAll(A);
    });

    it('lines() with its own delimiter and encoding, and a break that leaves the rest', async () => {
      const { A, B } = await portPair();
      A.write(Buffer.from('alpha;beta;gamma;', 'utf16le'));
      const got = [];
      for await (const line of B.lines({ delimiter: ';', encoding: 'utf16le' })) {
        got.push(line);
        if (got.length === 2) break;
      }
      assert.deepEqual(got, ['alpha', 'beta']);
      assert.equal((await B.readUntil(Buffer.from(';', 'utf16le'), { timeout: COMES })).toString('utf16le'),
        'gamma;');
      await closeAll(A, B);
    });

    // Between two lines, when no read of lines() is pending, the loop must
    // still learn that the port failed rather than end as if it had closed.
    it("lines() and readLine() reject with the port's error when it fails between lines", async () => {
      const ends = await portPair();
      const { A, B } = ends;
      const errors = [];
      B.on('error', (err) => errors.push(err));
      const lines = B.lines();
      A.write('one\n');
      assert.deepEqual(await lines.next(), { value: 'one', done: false });
      const pending = B.readLine().then(() => 'resolved', (err) => err);
      const { code } = await ends.cut();
      await closed(B);
      assert.equal(errors.length, 1);
      assert.equal(errors[0].code, code);
      assert.equal(await pending, errors[0]);
      await assert.rejects(lines.next(), errors[0]);
      A.destroy();
      await closed(A);
    });

    it('lines() with a timeout waits that long for each line, and rejects when none comes', async () => {
      const { A, B } = await portPair();
      const got = [];
      let lastLineAt;
      const looping = (async () => {
        for await (const line of B.lines({ timeout: 2 * LATE })) {
          got.push(line);
          lastLineAt = Date.now();
        }
      })();
      // Four lines, each well within the time-out, more than it in all.
      for (const line of ['$GPGGA,1', '$GPGGA,2', '$GPGGA,3', '$GPGGA,4']) {
        A.write(`${line}\r\n`);
        await sleep(LATE);
      }
      A.write('$GPG'); // the device falls silent within a line
      await assert.rejects(within(COMES, looping), { code: 'ETIMEDOUT', message: `lines timed out after ${2 * LATE} ms` });
      // The time-out counts from when the loop asked for the next line, just
      // after the last one came (a timer may fire a millisecond early).
      assert.ok(Date.now() - lastLineAt >= 2 * LATE - 2, 'it waited for the next line');
      assert.deepEqual(got, ['$GPGGA,1', '$GPGGA,2', '$GPGGA,3', '$GPGGA,4']);
      A.write('GA,5\n');
      assert.equal(await B.readLine({ timeout: COMES }), '$GPGGA,5', 'the part line stayed');
      await closeAll(A, B);
    });

    it('lines() with a signal rejects with its reason, waiting or between lines', async () => {
      const { A, B } = await portPair();
      const controller = new AbortController();
      const lines = B.lines({ signal: controller.signal });
      A.write('one\n');
      assert.deepEqual(await lines.next(), { value: 'one', done: false });
      const waiting = lines.next();
      await sleep(LATE);
      const reason = new Error('stop listening');
      controller.abort(reason);
      await assert.rejects(waiting, reason);
      assert.deepEqual(await lines.next(), { value: undefined, done: true });
      // Aborted before the loop asks: at once.
      const again = B.lines({ signal: controller.signal });
      await assert.rejects(within(COMES, again.next()), reason);
      A.write('two\n');
      assert.equal(await B.readLine({ timeout: COMES }), 'two');
      await closeAll(A, B);
    });

    it('readLine reads one line as lines() gives it, then what is left at close, then null', async () => {
      const { A, B } = await portPair();
      A.write('first\r\nsecond\n');
      assert.equal(await B.readLine(), 'first');
      assert.equal(await B.readLine({ timeout: COMES }), 'second');
      A.write(Buffer.from('ünï;tail', 'utf16le'));
      assert.equal(await B.readLine({ delimiter: ';', encoding: 'utf16le', timeout: COMES }), 'ünï');
      await assert.rejects(B.readLine({ timeout: LATE }), { code: 'ETIMEDOUT', message: `readLine timed out after ${LATE} ms` });
      const aborted = new AbortController();
      aborted.abort();
      await assert.rejects(B.readLine({ signal: aborted.signal }), { name: 'AbortError' });
      for (const options of [{ encoding: 'klingon' }, { delimiter: '' }, { timeout: -1 }, { signal: 'no' }]) {
        await assert.rejects(B.readLine(options), { name: 'TypeError' }, JSON.stringify(options));
      }
      const last = B.readLine({ delimiter: ';', encoding: 'utf16le' });
      const after = B.readLine();
      await sleep(LATE);
      await B.close();
      assert.equal(await last, 'tail');
      assert.equal(await after, null);
      await assert.rejects(B.readLine(), { code: 'ERR_PORT_CLOSED' });
      await closeAll(A);
    });

    it('readline reads a Port, and its interface closes when the port does', async () => {
      const { A, B } = await portPair();
      const rl = readline.createInterface({ input: B, crlfDelay: Infinity });
      const got = [];
      const reading = (async () => {
        for await (const line of rl) got.push(line);
      })();
      A.write('first\r\nsecond\nthird');
      while (got.length < 2) await sleep(10);
      await B.close();
      await reading;
      assert.deepEqual(got, ['first', 'second', 'third']);
      await closeAll(A);
    });
  });

  async function serveRe(port) {
    for await (const line of port.lines()) {
      if (line === 'slow') setTimeout(() => port.write('re slow\r\n'), 2 * LATE);
      else port.write(`re ${line}\r\n`);
    }
  }

  describe('request with discardInput', () => {
    const reply = { until: '\r\n', timeout: COMES, discardInput: true };

    it('does not take a late reply for its own, where a request without it does', async () => {
      const { A, B } = await portPair();
      const serving = serveRe(A);
      for (const discardInput of [false, true]) {
        await assert.rejects(B.request('slow\n', { until: '\r\n', timeout: LATE }), { code: 'ETIMEDOUT' });
        await sleep(3 * LATE); // the late reply is in by now
        const got = String(await B.request('ping\n', { ...reply, discardInput }));
        // Without it the late reply is the next reader's, as docs/port.md says.
        assert.equal(got, discardInput ? 're ping\r\n' : 're slow\r\n');
        if (!discardInput) assert.equal(String(await B.readUntil('\r\n', reply)), 're ping\r\n');
      }
      await closeAll(A, B);
      await serving;
    });

    it('throws away what waits in the stream and in the driver', async () => {
      const { A, B } = await portPair();
      // In the stream: a read that timed out put its bytes back.
      A.write('stale in the stream');
      await assert.rejects(B.readBytes(100, { timeout: LATE }), { code: 'ETIMEDOUT' });
      assert.ok(B.readableLength > 0);
      const serving = serveRe(A);
      const got = String(await B.request('one\n', reply));
      assert.equal(got, 're one\r\n');

      // In the driver: D's stream buffer is full, so D reads no more.
      const { A: C, B: D } = await portPair({ highWaterMark: 4 });
      C.write('1234');
      await assert.rejects(D.readBytes(5, { timeout: LATE }), { code: 'ETIMEDOUT' });
      C.write('stale in the driver');
      await sleep(LATE);
      if (provider.waiting) assert.ok(provider.waiting(D) > 0, 'the bytes wait in the driver');
      const servingC = serveRe(C);
      assert.equal(String(await D.request('two\n', { ...reply, until: '\n' })), 're two\r\n');
      await closeAll(A, B, C, D);
      await Promise.all([serving, servingC]);
    });
    it('rejects a port closed or ended under it without writing', async () => {
      const { A, B } = await portPair();
      const aborted = new AbortController();
      aborted.abort();
      await assert.rejects(B.request('x', { ...reply, signal: aborted.signal }), { name: 'AbortError' });
      await assert.rejects(B.request('x', { ...reply, discardInput: 'yes' }), { name: 'TypeError' });
      B.end();
      await assert.rejects(B.request('x', reply), { code: 'ERR_STREAM_WRITE_AFTER_END' });
      await assert.rejects(A.readBytes(1, { timeout: LATE }), { code: 'ETIMEDOUT' });
      await closeAll(A, B);
      await assert.rejects(B.request('x', reply), { code: 'ERR_PORT_CLOSED' });
    });
  });
}

// Runs the table over each provider; `hooks(provider)` may add hooks of its
// own (a leak check) inside each provider's suite.
function runContract(providers, hooks = () => {}) {
  for (const provider of providers) {
    describe(`the Port over ${provider.name}`, () => {
      afterEach(destroyMade);
      hooks(provider);
      contractCases(provider);
    });
  }
}

module.exports = { runContract };
