'use strict';
// The Linux binding on the kernel's own tty layer: pty pairs (test/linux/
// ptys.js) carry the bytes, and the other side reads the termios back.
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { describe, it, afterEach } = require('node:test');
const { load } = require('../../lib/bindings/windows/load');
const { ptyPair } = require('./ptys');

const addon = load();
const call = (name, ...args) => new Promise((resolve, reject) => {
  addon[name](...args, (err, value) => (err ? reject(err) : resolve(value)));
});
const OPTIONS = { baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, lock: true };
const open = (p, options) => call('open', p, { ...OPTIONS, ...options });

const made = [];
afterEach(async () => {
  for (const undo of made.splice(0).reverse()) await undo();
});
async function pair() {
  const ptys = await ptyPair();
  made.push(ptys.remove);
  return ptys;
}
async function opened(p, options) {
  const fd = await open(p, options);
  made.push(() => call('close', fd).catch(() => {}));
  return fd;
}

async function readExactly(fd, count) {
  const buffer = Buffer.alloc(count);
  let got = 0;
  while (got < count) got += await call('read', fd, buffer, got, count - got);
  return buffer;
}

const stty = (p) => execFileSync('stty', ['-F', p, '-a'], { encoding: 'utf8' });
// The bytes that wait unread in a port's driver (FIONREAD), through an fd
// of its own.
// The input and output rates a port holds, as termios2 gives them (stty
// shows a rate without a Bxxx constant as 0): TCGETS2, and c_ispeed and
// c_ospeed after the flags, c_line and the 19 control characters.
const speeds = (p) => execFileSync('python3', ['-c', `
import array, fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
settings = array.array('I', bytes(44))
fcntl.ioctl(fd, 0x802C542A, settings)
print(settings[9], settings[10])`, p], { encoding: 'utf8' }).trim().split(' ').map(Number);
const unread = (p) => Number(execFileSync('python3', ['-c', `
import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(struct.unpack('i', fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0])`, p], { encoding: 'utf8' }));

describe('the module', () => {
  it('has the eleven calls in their order, and the two the Port asks for besides', () => {
    assert.deepEqual(Object.keys(addon), ['set', 'get', 'getBaudRate', 'open', 'update', 'close', 'flush',
      'drain', 'write', 'read', 'list']);
    for (const name of ['closeWithThread', 'updateLineSettings']) assert.equal(typeof addon[name], 'function');
  });

  // The checks throw through the C++ runtime linked into the addon: a broken
  // unwinder would end the process here.
  it('refuses a wrong argument with a TypeError, at once, before the callback is looked at', () => {
    const cb = () => assert.fail('called back');
    for (const [call, message] of [
      [() => addon.open(new String('/dev/null'), {}, cb), 'First argument must be a string'],
      [() => addon.open('/dev/null', null, cb), 'Second argument must be an object'],
      [() => addon.close(), 'First argument must be an int'],
      [() => addon.update(3, {}), '"baudRate" must be set on options object'],
      [() => addon.updateLineSettings('3', {}, cb), 'First argument must be an int'],
      [() => addon.read('3', Buffer.alloc(1), 0, 1, cb), 'First argument must be a fd'],
      [() => addon.read(3, Buffer.alloc(1), '0', 1, cb), 'Third argument must be an int'],
      [() => addon.write(3, 'text', cb), 'Second argument must be a buffer'],
      [() => addon.list(1), 'First argument must be a function'],
    ]) {
      assert.throws(call, { name: 'TypeError', message });
    }
  });
});

describe('the data path', () => {
  it('carries every byte value, and 1 MiB that the pty takes in pieces, both ways at once', async () => {
    const { a, b } = await pair();
    const A = await opened(a, { baudRate: 115200 });
    const B = await opened(b, { baudRate: 115200 });
    const there = Buffer.concat([Buffer.from([...Array(256).keys()]), crypto.randomBytes(1 << 20)]);
    const back = crypto.randomBytes(300000);
    const [got, gotBack] = await Promise.all([
      readExactly(B, there.length), readExactly(A, back.length),
      call('write', A, there), call('write', B, back),
    ]);
    assert.ok(got.equals(there));
    assert.ok(gotBack.equals(back));
  });

  it('ends a read as soon as bytes arrive, with what there is', async () => {
    const { a, b } = await pair();
    const A = await opened(a);
    const B = await opened(b);
    const reading = call('read', B, Buffer.alloc(100), 0, 100);
    await call('write', A, Buffer.from('abc'));
    assert.equal(await reading, 3);
  });
});

describe('line settings', () => {
  it('holds what the options ask for, as the other side reads it', async () => {
    const { a } = await pair();
    // Unlocked, so that stty may open the port beside us.
    const fd = await opened(a, {
      baudRate: 57600, stopBits: 2, rtscts: true, xon: true, xoff: true, hupcl: true, lock: false,
    });
    const settings = stty(a);
    assert.match(settings, /speed 57600 baud/);
    const flags = new Set(settings.split(/[\s;]+/));
    for (const flag of ['cstopb', 'crtscts', 'ixon', 'ixoff', 'hupcl', 'clocal', 'cread', '-icanon',
      '-echo', '-opost', '-isig', 'cs8']) {
      assert.ok(flags.has(flag), `${flag} in ${settings}`);
    }
    assert.deepEqual(await call('getBaudRate', fd), { baudRate: 57600 });
  });

  it('opens alike, whatever the last open left, where a pty drops the data bits and parity', async () => {
    const { a } = await pair();
    // A pty keeps 8 data bits and no parity: the kernel drops them from a
    // request that changes something else, and refuses one that changes
    // nothing else, as the second open of each pair here would be.
    for (const options of [{ dataBits: 7, parity: 'even' }, { dataBits: 8, parity: 'mark' },
      { dataBits: 5, parity: 'none', xany: true }]) {
      for (const time of [1, 2]) {
        const fd = await open(a, { ...options, lock: false });
        const flags = new Set(stty(a).split(/[\s;]+/));
        await call('close', fd);
        for (const flag of ['cs8', '-parenb', options.xany ? 'ixany' : '-ixany']) {
          assert.ok(flags.has(flag), `${flag}, open ${time} of ${JSON.stringify(options)}`);
        }
      }
    }
  });

  it('takes any rate, standard or not, at open and by update, as the other side reads it', async () => {
    const { a } = await pair();
    // Unlocked, so that the read-back may open it beside us.
    const fd = await opened(a, { baudRate: 250000, lock: false });
    assert.deepEqual(await call('getBaudRate', fd), { baudRate: 250000 });
    assert.deepEqual(speeds(a), [250000, 250000]);
    for (const baudRate of [31250, 115200, 1000000, 74880]) {
      await call('update', fd, { baudRate });
      assert.deepEqual(await call('getBaudRate', fd), { baudRate });
      assert.deepEqual(speeds(a), [baudRate, baudRate]);
    }
    await call('updateLineSettings', fd, { ...OPTIONS, baudRate: 250000 });
    assert.deepEqual(speeds(a), [250000, 250000]);
  });

  it('changes every line setting live, leaving hupcl as open set it', async () => {
    const { a } = await pair();
    const flagsOf = () => new Set(stty(a).split(/[\s;]+/));
    for (const hupcl of [true, false]) {
      const fd = await opened(a, { hupcl, lock: false });
      await call('updateLineSettings', fd, {
        baudRate: 19200, dataBits: 7, parity: 'odd', stopBits: 2, rtscts: true, xon: true, xoff: true,
      });
      // A pty keeps neither data bits nor parity: the rest shows the change.
      assert.match(stty(a), /speed 19200 baud/);
      for (const flag of ['cstopb', 'crtscts', 'ixon', 'ixoff', hupcl ? 'hupcl' : '-hupcl']) {
        assert.ok(flagsOf().has(flag), `${flag} in ${stty(a)}`);
      }
      // What no POSIX port has is refused, and changes nothing.
      await assert.rejects(call('updateLineSettings', fd, { ...OPTIONS, stopBits: 1.5 }),
        { code: 'EINVAL', message: /1\.5 stop bits/ });
      assert.ok(flagsOf().has('cstopb'));
      await call('updateLineSettings', fd, OPTIONS);
      assert.match(stty(a), /speed 9600 baud/);
      for (const flag of ['-cstopb', '-crtscts', '-ixon', '-ixoff', hupcl ? 'hupcl' : '-hupcl']) {
        assert.ok(flagsOf().has(flag), `${flag} in ${stty(a)}`);
      }
      await call('close', fd);
    }
  });

  it('refuses what no POSIX port does, with the reason and EINVAL', async () => {
    const { a } = await pair();
    for (const [options, reason] of [
      [{ stopBits: 1.5 }, /1\.5 stop bits/], [{ dataBits: 9 }, /data bits must be 5, 6, 7 or 8/],
      [{ baudRate: 0 }, /baud rate must be a positive number/]]) {
      await assert.rejects(open(a, options), { code: 'EINVAL', errno: -22, message: reason });
    }
    // Nothing was left open or locked by the failures.
    await opened(a);
  });
});

describe('opening', () => {
  it('fails with the cause and its code as fs gives them', async () => {
    await assert.rejects(open('/dev/tarnwick-none'),
      { code: 'ENOENT', errno: -2, message: 'Opening /dev/tarnwick-none: No such file or directory' });
    await assert.rejects(open('/dev/null'), { code: 'ENOTTY', message: /not a serial port/ });
  });

  it('tells a user without access to the port which group gives it', {
    skip: process.getuid() !== 0 && 'it opens the port as another user, which needs root',
  }, async () => {
    const { a, real } = await pair();
    fs.chmodSync(real(a), 0o600);
    // As nobody, in no group: as a user who is not in dialout.
    const opening = `
      const { load } = require(${JSON.stringify(path.join(__dirname, '..', '..', 'lib', 'bindings', 'windows', 'load'))});
      load().open(${JSON.stringify(a)}, { baudRate: 9600, dataBits: 8 }, (err) => {
        console.log(JSON.stringify(err && { message: err.message, code: err.code, errno: err.errno }));
      });`;
    const out = execFileSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups',
      process.execPath, '-e', opening], { encoding: 'utf8' });
    assert.deepEqual(JSON.parse(out), {
      message: `Opening ${a}: Permission denied: on most systems a serial port belongs to the group `
        + 'dialout (uucp on some), which the user must be in',
      code: 'EACCES',
      errno: -13,
    });
  });

  it('takes the port alone: a second open, here or by another process, is "in use"', async () => {
    const { a, real } = await pair();
    await opened(a);
    await assert.rejects(open(a), { code: 'EBUSY', message: /in use/ });
    // flock(1) asks for the same lock that keeps out root, whom TIOCEXCL does not.
    const other = spawnSync('flock', ['--nonblock', '--exclusive', real(a), 'true']);
    assert.equal(other.status, 1, 'another process took the lock');
  });

  it('lets the next open in once the port is closed', async () => {
    const { a } = await pair();
    const fd = await open(a);
    await call('close', fd);
    await assert.rejects(call('close', fd), { code: 'EBADF' });
    await opened(a);
  });
});

describe('modem lines on a pty', () => {
  it('set and get fail with ENOTTY, saying the device has none', async () => {
    const { a } = await pair();
    const fd = await opened(a);
    const message = /no modem control lines/;
    await assert.rejects(call('set', fd, { rts: true, dtr: true }), { code: 'ENOTTY', message });
    await assert.rejects(call('get', fd), { code: 'ENOTTY', message });
  });
});

describe('flush, drain and close', () => {
  it('flushes what waits unread in the driver, and drains', async () => {
    const { a, b } = await pair();
    const A = await opened(a);
    // Unlocked, so that the count below may open it beside us.
    const B = await opened(b, { lock: false });
    await call('write', A, Buffer.from('stale'));
    await call('drain', A);
    // socat carries the bytes over in its own time.
    const until = Date.now() + 5000;
    while (unread(b) < 5 && Date.now() < until) await new Promise((resolve) => { setTimeout(resolve, 10); });
    assert.equal(unread(b), 5);
    await call('flush', B);
    assert.equal(unread(b), 0);
    const reading = call('read', B, Buffer.alloc(10), 0, 10);
    await call('write', A, Buffer.from('new'));
    assert.equal((await reading), 3);
  });

  it('ends every call pending at close as cancelled: reads, and a write nobody takes', async () => {
    const { a } = await pair();
    const fd = await open(a);
    const reads = [1, 2].map(() => call('read', fd, Buffer.alloc(4), 0, 4));
    // Nothing reads the other end: the ptys and socat fill, and the rest
    // waits. (A pty holds nothing for a drain to wait on.)
    let settled = false;
    const writing = call('write', fd, Buffer.alloc(4 << 20)).finally(() => { settled = true; });
    await new Promise((resolve) => { setTimeout(resolve, 200); });
    assert.equal(settled, false, 'the write waits');
    // Handled before the close, which ends them before it calls back itself.
    const cancelled = Promise.all([...reads, writing].map((pending) => assert.rejects(pending, { code: 'ECANCELED' })));
    await call('close', fd);
    await cancelled;
    await assert.rejects(call('read', fd, Buffer.alloc(4), 0, 4), { code: 'EBADF' });
  });

  it('never touches an fd it did not open', async () => {
    await assert.rejects(call('write', 1, Buffer.from('x')), { code: 'EBADF', message: /not a port that this addon opened/ });
    await assert.rejects(call('update', 0, { baudRate: 9600 }), { code: 'EBADF' });
  });
});

describe('a port that goes away', () => {
  // What waits when the far end goes: a read, a write that nothing takes, or
  // nothing at all (the port watched, after a read, for nothing but that).
  for (const [waiting, start] of [
    ['a read', (fd) => call('read', fd, Buffer.alloc(16), 0, 16)],
    ['a write', (fd) => call('write', fd, Buffer.alloc(4 << 20))],
    ['nothing', null],
  ]) {
    it(`ends ${waiting} pending with EIO and its code, then every call at once, without spinning`, async () => {
      const { a, b, cut } = await pair();
      const fd = await opened(a);
      if (!start) {
        const B = await opened(b);
        const reading = call('read', fd, Buffer.alloc(1), 0, 1);
        await call('write', B, Buffer.from('x'));
        assert.equal(await reading, 1);
      }
      const ended = start && assert.rejects(start(fd), { code: 'EIO', errno: -5, message: /gone away/ });
      const cpu = process.cpuUsage();
      await cut();
      await ended;
      await new Promise((resolve) => { setTimeout(resolve, 300); });
      await assert.rejects(call('read', fd, Buffer.alloc(16), 0, 16), { code: 'EIO' });
      await assert.rejects(call('write', fd, Buffer.from('x')), { code: 'EIO' });
      const used = process.cpuUsage(cpu);
      // A poller woken in a loop by the hang-up would burn the whole 300 ms.
      assert.ok(used.user + used.system < 200000, `${used.user + used.system} µs of CPU`);
    });
  }
});

describe('Workers', () => {
  for (const [how, end] of [['terminated', 'terminate'], ['ended by process.exit()', 'exit']]) {
    it(`closes a Worker's port, with its calls pending, when the Worker is ${how}`, async () => {
      const { a } = await pair();
      const worker = new Worker(`
        const { parentPort } = require('node:worker_threads');
        const { openPort } = require(${JSON.stringify(path.join(__dirname, '..', '..', 'lib'))});
        openPort(${JSON.stringify(a)}).then((port) => {
          port.on('data', () => {});
          port.drain();
          parentPort.postMessage('open');
          parentPort.on('message', () => process.exit(0));
        });
      `, { eval: true });
      await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
      if (end === 'terminate') await worker.terminate();
      else {
        worker.postMessage('exit');
        await new Promise((resolve) => { worker.once('exit', resolve); });
      }
      await opened(a);
    });
  }
});
