'use strict';
// rfc2217:// and socket:// against ser2net, a server nobody here wrote, in
// front of a pty pair: the settings land on the pty (stty from outside),
// data both ways byte-exact at volume, purge, ser2net stopped mid-transfer,
// and what ser2net refuses or leaves unanswered. A pty has no modem lines,
// no data bits and no parity bit of its own (it keeps CS8 and clears
// PARENB), so only speed, stop bits, flow control and the parity kind
// (parodd, cmspar) can be seen.
const assert = require('node:assert/strict');
const { it } = require('node:test');
const {
  openPort, needsSer2net, startSer2net, pattern, collect, rejection, delay, until,
} = require('./net_support');

const skip = needsSer2net;

// Whether stty prints `flag` set (`flag`) or cleared (`-flag`).
function flag(stty, name) {
  const found = new RegExp(`(^|\\s)(-?)${name}(\\s|$)`).exec(stty);
  assert.ok(found, `stty prints no ${name}`);
  return found[2] !== '-';
}

it('the settings of open and update() land on the pty', { skip }, async (t) => {
  const ser2net = await startSer2net(t);
  const table = [
    [{ baudRate: 115200 }, { speed: 115200, cstopb: false, crtscts: false, ixon: false, parodd: false, cmspar: false }],
    [{ baudRate: 4800, stopBits: 2, rtscts: true }, { speed: 4800, cstopb: true, crtscts: true, ixon: false }],
    [{ baudRate: 57600, xon: true, xoff: true, parity: 'odd' }, { speed: 57600, ixon: true, ixoff: true, parodd: true, cmspar: false }],
    [{ parity: 'mark' }, { speed: 9600, parodd: true, cmspar: true }],
    [{ parity: 'space' }, { speed: 9600, parodd: false, cmspar: true }],
  ];
  const seen = (options, expected) => {
    const stty = ser2net.stty('rfc2217');
    const { speed, ...flags } = expected;
    assert.match(stty, new RegExp(`^speed ${speed} baud;`), JSON.stringify(options));
    for (const [name, on] of Object.entries(flags)) assert.equal(flag(stty, name), on, `${name} for ${JSON.stringify(options)}`);
  };
  for (const [options, expected] of table) {
    const port = await openPort(ser2net.rfc2217, options);
    seen(options, expected);
    await port.close();
  }
  // The same settings changed one after another on one open port; each
  // update() names them all, since those it leaves out stay as they were.
  const port = await openPort(ser2net.rfc2217);
  const opened = { baudRate: 9600, stopBits: 1, rtscts: false, xon: false, xoff: false, parity: 'none' };
  for (const [options, expected] of table) {
    await port.update({ ...opened, ...options });
    seen(options, expected);
  }
  await port.update({ baudRate: 38400 });
  assert.match(ser2net.stty('rfc2217'), /^speed 38400 baud;/);
  assert.equal(await port.getBaudRate(), 38400);
  await port.close();
});

for (const which of ['rfc2217', 'raw']) {
  it(`${which === 'raw' ? 'socket://' : 'rfc2217://'} carries data both ways byte-exact at volume`, { skip }, async (t) => {
    const ser2net = await startSer2net(t);
    const port = await openPort(ser2net[which]);
    const device = ser2net.device(which);
    // A raw TCP open resolves at the connection, and ser2net opens its
    // device after that, dropping what the device sent before: a byte that
    // gets through first says the device is open.
    port.write('?');
    await until('ser2net to open the device', () => device.length === 1);
    device.clear();
    const out = pattern(300000, 11);
    const back = pattern(300000, 12);
    const arriving = collect(port, back.length, 60000);
    port.write(out);
    await device.write(back);
    assert.deepEqual(await arriving, back);
    await until('the device to get every byte', () => device.length >= out.length, 60000);
    assert.deepEqual(device.bytes(), out);
    await port.close();
  });
}

it('flush() purges, and what the device sends after it arrives', { skip }, async (t) => {
  const ser2net = await startSer2net(t);
  const port = await openPort(ser2net.rfc2217);
  const device = ser2net.device('rfc2217');
  port.pause();
  await device.write(Buffer.from('stale bytes'));
  await delay(200);
  await port.flush();
  await device.write(Buffer.from('fresh'));
  assert.equal((await port.readBytes(5, { timeout: 3000 })).toString(), 'fresh');
  await port.close();
});

it('ser2net stopped mid-transfer: the bytes that came, in order, then ECONNRESET and close', { skip }, async (t) => {
  const ser2net = await startSer2net(t);
  const port = await openPort(ser2net.rfc2217);
  const device = ser2net.device('rfc2217');
  const sent = pattern(2000000, 13);
  const chunks = [];
  let got = 0;
  port.on('data', (chunk) => { chunks.push(chunk); got += chunk.length; });
  const errors = [];
  port.on('error', (err) => errors.push(err));
  const closed = new Promise((resolve) => { port.on('close', resolve); });
  const writing = device.write(sent).catch(() => {});
  await until('some bytes to come', () => got > 20000, 20000);
  await ser2net.ser2net.stop('SIGTERM');
  await closed;
  assert.ok(got < sent.length, 'stopped before the end');
  assert.deepEqual(Buffer.concat(chunks), sent.subarray(0, got), 'a prefix of what the device sent');
  assert.equal(errors.length, 1);
  assert.equal(errors[0].code, 'ECONNRESET');
  device.close();
  await Promise.race([writing, delay(100)]);
});

it('what ser2net leaves unanswered on a pty fails by name after the time-out', { skip }, async (t) => {
  const ser2net = await startSer2net(t);
  const url = `${ser2net.rfc2217}?timeout=300`;
  // ser2net gives no reply at all to SET-STOPSIZE 1.5.
  const err = await rejection(openPort(url, { stopBits: 1.5 }));
  assert.equal(err.code, 'ETIMEDOUT');
  assert.equal(err.message, `${ser2net.rfc2217}: setting stopBits to 1.5: no answer within 300 ms`);
  const port = await openPort(url);
  // A pty has no DTR or RTS: ser2net does not answer them.
  const lines = await rejection(port.set({ dtr: true, rts: true }));
  assert.equal(lines.code, 'ETIMEDOUT');
  assert.match(lines.message, /setting (DTR|RTS) to on: no answer within 300 ms$/);
  // Its NOTIFY-MODEMSTATE says all three input lines are low.
  assert.deepEqual(await port.get(), { cts: false, dsr: false, dcd: false });
  // The port still works after both.
  const device = ser2net.device('rfc2217');
  port.write('still here');
  await until('the device to get it', () => device.length >= 10);
  assert.equal(device.bytes().toString(), 'still here');
  await port.close();
});
