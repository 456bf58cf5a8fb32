'use strict';
// ZMODEM with lrzsz both ways over a pty pair: sz or rz on the far pty, and
// its partner with its stdin and stdout pumped through our Port on the near
// one. A file of every byte value (ZMODEM escapes some of them, CRC-32 checks
// every frame) must arrive byte for byte.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const { openPort } = require('../..');
const {
  allBytes, atEnd, printed, ptyPair, started, tempDir,
} = require('./peers');

// Every value, then bytes that no pattern predicts.
const CONTENT = Buffer.concat([allBytes(64 * 1024), crypto.randomBytes(192 * 1024)]);

// A program whose stdin and stdout are the far pty, kept open by this process
// too until the test ends, so that the pty stays up between its exit and the
// Port's close.
function onFarEnd(t, far, command, args, cwd) {
  const fd = fs.openSync(far, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
  atEnd(t, () => fs.closeSync(fd));
  return started(t, command, args, { cwd, stdio: [fd, fd, 'pipe'] });
}

// A program whose stdin and stdout go to and from `port`.
function throughPort(t, port, command, args, cwd) {
  const program = started(t, command, args, { cwd, stdio: ['pipe', 'pipe', 'pipe'] });
  program.proc.stdout.pipe(port, { end: false });
  const toProgram = (chunk) => program.proc.stdin.write(chunk);
  port.on('data', toProgram);
  program.exited.then(() => port.off('data', toProgram));
  // It may exit before the last bytes of the other side reach it.
  program.proc.stdin.on('error', () => {});
  return program;
}

describe('ZMODEM through lrzsz', () => {
  for (const [name, ourSide, farSide] of [
    ['sends a file with sz through the Port to rz', 'sz', 'rz'],
    ['receives a file with rz through the Port from sz', 'rz', 'sz'],
  ]) {
    test(name, async (t) => {
      const { near, far } = await ptyPair(t);
      const from = tempDir(t, 'zmodem-from');
      const to = tempDir(t, 'zmodem-to');
      fs.writeFileSync(path.join(from, 'payload.bin'), CONTENT);
      const argsOf = (program) => (program === 'sz' ? ['-b', '-q', 'payload.bin'] : ['-b', '-q', '-y']);
      const dirOf = (program) => (program === 'sz' ? from : to);

      const port = await openPort(near, { baudRate: 115200 });
      atEnd(t, () => port.close());
      const theirs = onFarEnd(t, far, farSide, argsOf(farSide), dirOf(farSide));
      const ours = throughPort(t, port, ourSide, argsOf(ourSide), dirOf(ourSide));
      // sz on a tty flushes it as it exits, which can throw away its closing
      // "OO" before it crosses, and rz would wait 30 s for it. The far side
      // ends only once the file is through and both said ZFIN: its hang-up
      // ends the input of ours, as a far end's hang-up would.
      theirs.exited.then(() => ours.proc.stdin.end());
      const logs = { [farSide]: printed(theirs.proc.stderr), [ourSide]: printed(ours.proc.stderr) };

      const [ourExit, theirExit] = await Promise.all([ours.exited, theirs.exited]);
      const said = `sz said ${JSON.stringify(logs.sz.text())}; rz said ${JSON.stringify(logs.rz.text())}`;
      assert.deepEqual([ourExit.code, theirExit.code], [0, 0], said);
      const got = fs.readFileSync(path.join(to, 'payload.bin'));
      assert.equal(got.length, CONTENT.length, said);
      assert.ok(got.equals(CONTENT), 'the received file differs from the sent one');
    });
  }
});
