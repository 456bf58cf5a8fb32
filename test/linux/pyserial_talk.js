'use strict';
// Our side of the conversation with test/linux/pyserial_peer.py: the peer is
// started on DEVICE (a pty or a URL), and once it says "ready", `talk` runs
// the whole exchange over a Port and checks each answer.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const { allBytes, printed, started } = require('./peers');

const SIZE = 100 * 1024;

// Debian's pyserial is seen by /usr/bin/python3 alone.
async function pyserialPeer(t, device, extra = []) {
  const peer = started(t, '/usr/bin/python3', [path.join(__dirname, 'pyserial_peer.py'), device, String(SIZE), ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const said = printed(peer.proc.stderr);
  const output = printed(peer.proc.stdout);
  await output.match(/^ready$/m).catch((err) => {
    throw new Error(`${err.message}; on stderr: ${said.text()}`);
  });
  return { ...peer, said, output };
}

// A block of every byte value each way, then many short exchanges in a row,
// each answer awaited before the next line goes; the peer then ends, having
// read the block whole. Every read is the Port's own, never a 'data'
// listener: a stream left flowing hands a reply that comes before its
// request's write has called back to nobody. Each has a time-out, far above
// what a trip takes even emulated, so that a peer that gave up fails the
// test with what it said.
async function talk(port, peer) {
  const limit = { timeout: 30000 };
  const said = () => `the peer said: ${peer.said.text()}`;
  const step = (promise) => promise.catch((err) => {
    throw new Error(`${err.message}; ${said()}`);
  });
  assert.equal((await step(port.request('hi\n', { until: '\n', ...limit }))).toString(), 'hello\n');
  const block = allBytes(SIZE);
  const [back] = await step(Promise.all([port.readBytes(SIZE, limit), port.write(block)]));
  assert.ok(back.equals(block.map((b) => b ^ 0xff)), 'the inverted block differs');

  for (let i = 0; i < 300; i += 1) {
    const line = `line ${i} ${'x'.repeat(i % 50)}\n`;
    assert.equal((await step(port.request(line, { until: '\n', ...limit }))).toString(), line.toUpperCase());
  }
  port.write('bye\n');
  assert.deepEqual(await peer.exited, { code: 0, signal: null }, said());
  const [, digest] = await peer.output.match(/^ready\n([0-9a-f]{64})\n/);
  assert.equal(digest, crypto.createHash('sha256').update(block).digest('hex'));
}

module.exports = { pyserialPeer, talk };
