'use strict';
// The cable of a virtual pair: what one end's writes and lines do at the
// other end, flow control, overruns, ends set differently, and the line rate.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const {
  open, openPair, text, sleep, settlesWithin, written,
} = require('./virtual_support');

const limit = { timeout: 5000 };

describe('bytes across a virtual pair', () => {
  it('arrive byte-exact both ways at once, a slow reader holding the writer back', async () => {
    const { pair, a, b, A, B } = await openPair({ both: { rtscts: true } });
    const size = 1 << 20;
    const toB = text(size, 1);
    const toA = text(size, 2);
    // B reads a chunk, then stops a while: the writer on A is held meanwhile.
    const slowly = (port) => new Promise((resolve) => {
      const chunks = [];
      let got = 0;
      port.on('data', (chunk) => {
        chunks.push(chunk);
        got += chunk.length;
        if (got >= size) resolve(Buffer.concat(chunks));
        else if (chunks.length % 8 === 0) {
          port.pause();
          setTimeout(() => port.resume(), 2);
        }
      });
    });
    const atB = slowly(B);
    const atA = slowly(A);
    await Promise.all([written(A, toB), written(B, toA)]);
    assert.ok((await atB).equals(toB));
    assert.ok((await atA).equals(toA));
    assert.deepEqual([pair.lostBytes(a), pair.lostBytes(b)], [0, 0]);
  });

  it('hold a writer while the far end does not read, under RTS/CTS, and lose none', async () => {
    const { pair, b, A, B } = await openPair({ both: { rtscts: true } }, { bufferSize: 64 });
    const sent = text(1000);
    const writing = written(A, sent);
    assert.equal(await settlesWithin(writing, 100), false, 'the write waits');
    assert.equal(await settlesWithin(A.drain(), 50), false, 'and so does drain');
    assert.deepEqual(await A.get(), { cts: false, dsr: true, dcd: true });
    const got = await B.readBytes(sent.length, limit);
    await writing;
    assert.ok(got.equals(sent));
    assert.equal(pair.lostBytes(b), 0);
  });

  it('hold a writer under XON/XOFF, and lose none', async () => {
    const { pair, b, A, B } = await openPair({ A: { xon: true }, B: { xoff: true } }, { bufferSize: 64 });
    const sent = text(1000);
    const writing = written(A, sent);
    assert.equal(await settlesWithin(writing, 100), false);
    const got = await B.readBytes(sent.length, limit);
    await writing;
    assert.ok(got.equals(sent), 'no XON or XOFF among the bytes read');
    assert.equal(pair.lostBytes(b), 0);
  });

  it('stop a writer under xon at an XOFF from the device and go on at its XON', async () => {
    const { A, B } = await openPair({ A: { xon: true } });
    B.write(Buffer.of(0x13));
    await sleep(20);
    const writing = written(A, 'held');
    assert.equal(await settlesWithin(writing, 100), false);
    B.write(Buffer.of(0x11, 0x41));
    await writing;
    assert.equal(String(await B.readBytes(4, limit)), 'held');
    assert.equal(String(await A.readBytes(1, limit)), 'A', 'XON and XOFF are not data under xon');
  });

  it('hold a writer under rtscts while the far end holds its RTS low by set()', async () => {
    const { A, B } = await openPair({ A: { rtscts: true } });
    const writing = written(A, 'go');
    assert.equal(await settlesWithin(writing, 100), false, 'B opens with RTS low');
    await B.set({ rts: true, dtr: true });
    await writing;
    assert.equal(String(await B.readBytes(2, limit)), 'go');
  });

  it('lose what a full receive buffer has no room for without flow control, and count it', async () => {
    const { pair, a, b, A, B } = await openPair({}, { bufferSize: 64 });
    const sent = text(200);
    await written(A, sent);
    await written(A, 'xyz');
    assert.deepEqual([pair.lostBytes(b), pair.lostBytes(a)], [139, 0]);
    assert.ok((await B.readBytes(64, limit)).equals(sent.subarray(0, 64)));
    // Room again: what comes next arrives.
    await written(A, 'next');
    assert.equal(String(await B.readBytes(4, limit)), 'next');
  });

  it('lose what is sent to an end that is not open, counting none of it', async () => {
    const { pair, b, A, B } = await openPair();
    await B.close();
    await written(A, 'into the void');
    const again = await open(b);
    await written(A, 'heard');
    assert.equal(String(await again.readBytes(5, limit)), 'heard');
    assert.equal(pair.lostBytes(b), 0);
    assert.ok(B.closed);
  });

  it('are thrown away by flush, both the held write and what had arrived', async () => {
    const { A, B } = await openPair({ both: { rtscts: true } }, { bufferSize: 16 });
    const writing = written(A, text(100));
    B.pause();
    await sleep(20);
    await A.flush();
    await writing; // a write that flush aborted counts as sent
    await B.flush();
    await written(A, 'fresh');
    assert.equal(String(await B.readBytes(5, limit)), 'fresh');
  });
});

describe('the control lines of a virtual pair', () => {
  // [what, options of A, A.set(...) or null, what B.get() answers]: RTS
  // crosses to CTS, DTR to DSR and DCD.
  const CROSSINGS = [
    ['at open: DTR up (hupcl), RTS down', {}, null, { cts: false, dsr: true, dcd: true }],
    ['at open without hupcl: both down', { hupcl: false }, null, { cts: false, dsr: false, dcd: false }],
    ['at open under an RTS/CTS handshake: RTS up', { rtscts: true }, null, { cts: true, dsr: true, dcd: true }],
    ['RTS alone', {}, { rts: true, dtr: false }, { cts: true, dsr: false, dcd: false }],
    ['DTR alone', {}, { rts: false, dtr: true }, { cts: false, dsr: true, dcd: true }],
    ['both', {}, { rts: true, dtr: true }, { cts: true, dsr: true, dcd: true }],
    ['neither', {}, { rts: false, dtr: false }, { cts: false, dsr: false, dcd: false }],
    ['RTS under a handshake stays the driver\'s', { rtscts: true }, { rts: false, dtr: false },
      { cts: true, dsr: false, dcd: false }],
  ];
  for (const [what, options, lines, expected] of CROSSINGS) {
    it(`cross as a null-modem cable does: ${what}`, async () => {
      const { A, B } = await openPair({ A: options });
      if (lines) await A.set(lines);
      assert.deepEqual(await B.get(), expected);
    });
  }

  it('drop at the far end when an end closes, and rise when it opens again', async () => {
    const { b, A, B } = await openPair({ B: { rtscts: true } });
    assert.deepEqual(await A.get(), { cts: true, dsr: true, dcd: true });
    await B.close();
    assert.deepEqual(await A.get(), { cts: false, dsr: false, dcd: false });
    await open(b, { rtscts: true });
    assert.deepEqual(await A.get(), { cts: true, dsr: true, dcd: true });
  });

  it("tell a Port listening for 'modemLines' of each change the far end makes, and of its close", async () => {
    const { A, B } = await openPair({ A: { hupcl: false } });
    const changes = [];
    B.on('modemLines', (change) => changes.push(change));
    const change = async (count) => {
      for (let waited = 0; changes.length < count; waited += 10) {
        assert.ok(waited < 5000, `${changes.length} changes: ${JSON.stringify(changes)}`);
        await sleep(10);
      }
      return changes[count - 1];
    };
    // The first reading, a poll after the listener came, is the baseline.
    await sleep(500);
    await A.set({ rts: true });
    assert.deepEqual(await change(1), { cts: true, dsr: false, dcd: false, changed: ['cts'] });
    await A.set({ dtr: true });
    assert.deepEqual(await change(2), { cts: true, dsr: true, dcd: true, changed: ['dsr', 'dcd'] });
    await A.close();
    assert.deepEqual(await change(3), { cts: false, dsr: false, dcd: false, changed: ['cts', 'dsr', 'dcd'] });
    await B.close();
  });

  it('carry a break as a NUL byte, holding the writes until it ends', async () => {
    const { A, B } = await openPair();
    await written(A, 'ab');
    await A.set({ brk: true });
    const writing = written(A, 'cd');
    assert.equal(await settlesWithin(writing, 50), false, 'no write goes out during a break');
    await A.set({ brk: false });
    await writing;
    assert.deepEqual(await B.readBytes(5, limit), Buffer.from('ab\0cd'));
  });
});

describe('ends set differently', () => {
  const base = { baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1 };
  // [what differs, A's settings, B's, the byte A sends, the byte B gets].
  const MISMATCHES = [
    ['nothing: 7 data bits both', { dataBits: 7 }, { dataBits: 7 }, 0xc1, 0x41],
    ['the baud rate', {}, { baudRate: 19200 }, 0x41, 0xbe],
    ['the parity', {}, { parity: 'even' }, 0x0f, 0xf0],
    ['the stop bits', {}, { stopBits: 2 }, 0x00, 0xff],
    ['the data bits, 8 sent to 7', {}, { dataBits: 7 }, 0xc1, 0x41],
    ['the data bits, 7 sent to 8', { dataBits: 7 }, {}, 0x41, 0xc1],
    ['the baud rate and the data bits, 7 sent to 8', { dataBits: 7 }, { baudRate: 4800 }, 0x41, 0xbe],
  ];
  for (const [what, settingsA, settingsB, sent, got] of MISMATCHES) {
    it(`deliver each byte by the documented rule: ${what}`, async () => {
      const { A, B } = await openPair({ A: { ...base, ...settingsA }, B: { ...base, ...settingsB } });
      await written(A, Buffer.of(sent, sent));
      assert.deepEqual([...await B.readBytes(2, limit)], [got, got]);
    });
  }

  it('garble after update() changes one end\'s rate, and come clean when it is changed back', async () => {
    const { A, B } = await openPair({ both: { baudRate: 9600 } });
    await A.update({ baudRate: 115200 });
    assert.equal(await A.getBaudRate(), 115200);
    await written(A, 'hi');
    assert.notEqual(String(await B.readBytes(2, limit)), 'hi');
    await A.update({ baudRate: 9600 });
    await written(A, 'hi');
    assert.equal(String(await B.readBytes(2, limit)), 'hi');
  });
  it('garble after update() changes one end\'s parity and stop bits live, and come clean when the other follows',
    async () => {
      const { A, B } = await openPair({ both: { baudRate: 9600 } });
      const change = { parity: 'even', stopBits: 2 };
      await A.update(change);
      await written(A, 'hi');
      assert.notEqual(String(await B.readBytes(2, limit)), 'hi');
      await B.update(change);
      await written(A, 'hi');
      assert.equal(String(await B.readBytes(2, limit)), 'hi');
    });

  it('let go of a writer held by XOFF once update() turns xon off', async () => {
    const { A, B } = await openPair({ A: { xon: true }, B: {} });
    await written(B, Buffer.of(0x13));
    const sent = written(A, 'held');
    await assert.rejects(B.readBytes(4, { timeout: 100 }), { code: 'ETIMEDOUT' });
    await A.update({ xon: false });
    await sent;
    assert.equal(String(await B.readBytes(4, limit)), 'held');
  });
});

describe('a paced pair', () => {
  // The line time is never cut short; a byte may come late by as much as a
  // timer fires late, which on a busy machine is some milliseconds.
  const LATE_MS = 60;
  // [settings, bytes, the line time in ms at 1 + data + parity + stop bits].
  const RATES = [
    [{ baudRate: 9600 }, 96, 100],
    [{ baudRate: 19200, parity: 'even', stopBits: 2 }, 192, 120],
    [{ baudRate: 115200 }, 2304, 200],
  ];
  for (const [settings, count, ms] of RATES) {
    it(`moves ${count} bytes at ${JSON.stringify(settings)} in ${ms} ms`, async () => {
      const { A, B } = await openPair({ both: settings }, { paced: true });
      const started = performance.now();
      const reading = B.readBytes(count, limit);
      await written(A, text(count));
      const sent = performance.now() - started;
      await reading;
      const arrived = performance.now() - started;
      assert.ok(sent >= ms - 1 && arrived <= ms + LATE_MS, `sent in ${sent} ms, arrived in ${arrived} ms`);
    });
  }

  it('lets an application\'s time-out meet the line time', async () => {
    const { A, B } = await openPair({ both: { baudRate: 1200 } }, { paced: true });
    B.on('data', () => B.write('0123456789\n')); // 11 bytes: about 92 ms at 1200 baud
    await assert.rejects(A.request('?', { until: '\n', timeout: 40 }), { code: 'ETIMEDOUT' });
    await A.readUntil('\n', limit); // the late reply
    assert.equal(String(await A.request('?', { until: '\n', timeout: 1000 })), '0123456789\n');
  });
});
