'use strict';
// `tarnwick serve` on one end of a pty pair, pyserial's RFC 2217 client
// (serial.serial_for_url) connected to it, our Port on the other end: the
// client's line settings reach the pty, and the conversation of
// test/linux/pyserial_talk.js crosses Telnet, the server's Port and the tty
// layer whole (0xff, which Telnet doubles, and CR, which it may pad, among
// the bytes).
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { openPort } = require('../..');
const {
  atEnd, printed, ptyPair, started,
} = require('./peers');
const { pyserialPeer, talk } = require('./pyserial_talk');

const cli = path.join(__dirname, '..', '..', 'bin', 'tarnwick.js');

test('pyserial\'s RFC 2217 client through tarnwick serve on a pty', async (t) => {
  const { near, far } = await ptyPair(t);
  const server = started(t, process.execPath, [cli, 'serve', near, '--listen', '127.0.0.1:0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const log = printed(server.proc.stderr);
  const [, url] = await printed(server.proc.stdout).match(/^serving \S+ at (rfc2217:\/\/127\.0\.0\.1:\d+);/m);

  const port = await openPort(far, { baudRate: 57600, stopBits: 2 });
  atEnd(t, () => port.close());
  // pyserial's open returns once the server has answered each setting. A
  // pty has no RTS or DTR: the server answers that RTS stays off, which
  // pyserial takes for a refusal, so the client leaves the lines to flow
  // control (a pty holds CRTSCTS but has no CTS to stop it).
  const peer = await pyserialPeer(t, url, ['--baud=57600', '--stopbits=2', '--rtscts']);
  await log.match(/^127\.0\.0\.1:\d+ connected$/m);
  // The server holds the pty with TIOCEXCL, which root alone gets past.
  if (process.getuid() === 0) {
    const settings = execFileSync('stty', ['-F', near, '-a'], { encoding: 'utf8' });
    assert.match(settings, /speed 57600 baud/);
    const flags = settings.split(/[\s;]+/);
    assert.ok(flags.includes('cstopb') && flags.includes('crtscts'), settings);
  } else {
    t.diagnostic('not root: the pty\'s settings were not read back');
  }
  await talk(port, peer);
  await log.match(/^127\.0\.0\.1:\d+ left$/m);
  assert.doesNotMatch(log.text(), /refused|warning/);
});
