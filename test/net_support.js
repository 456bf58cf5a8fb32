'use strict';
// Network ports' test fixtures, none needing the addon: ser2net in front of
// a socat null-modem pty pair (the device plays at the pair's far end), and
// small helpers. Every process and file a fixture makes is removed by a
// clean-up it registers on the test (or suite) that made it.
const assert = require('node:assert/strict');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const tty = require('node:tty');
const { createOpenPort } = require('../lib/port/port');
const { foreignEnv } = require('./foreign_env');

// Network paths never reach the local binding.
const openPort = createOpenPort(null);

function hasProgram(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore', env: foreignEnv() }).status === 0;
}

// For a test's `skip` option: a reason, or false to run it.
const needsSer2net = (() => {
  if (process.platform !== 'linux') return 'needs ser2net and socat, Linux programs';
  const missing = ['ser2net', 'socat', 'stty'].filter((name) => !hasProgram(name));
  return missing.length ? `needs ${missing.join(', ')} (bash scripts/setup.sh installs them)` : false;
})();

function delay(ms) {
  return new Promise((resolve) => { setTimeout(resolve, ms); });
}

async function until(what, check, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(20);
  }
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  const { port } = server.address();
  await new Promise((resolve) => { server.close(resolve); });
  return port;
}

function connects(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// A started child, killed (and waited for) at clean-up.
function child(command, args, dir) {
  const log = fs.openSync(path.join(dir, `${command}.log`), 'a');
  const proc = spawn(command, args, { stdio: ['ignore', log, log], env: foreignEnv() });
  fs.closeSync(log);
  const exited = new Promise((resolve) => { proc.once('exit', resolve); });
  return {
    proc,
    exited,
    async stop(signal = 'SIGTERM') {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      await exited;
    },
  };
}

// The far end of a pty pair as a device: what arrives, and writes to it.
class Device {
  constructor(file) {
    this.fd = fs.openSync(file, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    this.input = new tty.ReadStream(this.fd);
    this.received = [];
    this.length = 0;
    this.input.on('data', (chunk) => {
      this.received.push(chunk);
      this.length += chunk.length;
      if (this.onData) this.onData(chunk);
    });
  }

  bytes() {
    return Buffer.concat(this.received);
  }

  clear() {
    this.received = [];
    this.length = 0;
  }

  // The reading stream made the fd non-blocking: a full pty answers
  // EAGAIN, and the write tries again shortly.
  write(bytes) {
    return new Promise((resolve, reject) => {
      const next = (at) => {
        if (at >= bytes.length) return resolve();
        fs.write(this.fd, bytes, at, bytes.length - at, null, (err, n) => {
          if (err && err.code === 'EAGAIN') setTimeout(next, 1, at);
          else if (err) reject(err);
          else next(at + n);
        });
        return undefined;
      };
      next(0);
    });
  }

  // Sends back everything that arrives, in order.
  echo() {
    let chain = Promise.resolve();
    this.onData = (chunk) => { chain = chain.then(() => this.write(chunk)); };
  }

  close() {
    this.onData = null;
    this.input.destroy();
  }
}

// ser2net 4.3 with an RFC 2217 accepter and a raw TCP one, each in front of
// a pty pair of its own (two accepters on one device were measured to
// interfere for 10–20 ms after a client leaves). Answers { rfc2217, raw,
// stty(which), device(which), stop() }; `which` is 'rfc2217' or 'raw'.
// `chardelay: true` leaves ser2net's wait for more characters on, as its
// default is.
async function startSer2net(t, { chardelay = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-ser2net-'));
  const children = [];
  const devices = [];
  t.after(async () => {
    for (const device of devices) device.close();
    for (const proc of children.reverse()) await proc.stop('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const pairs = {};
  for (const which of ['rfc2217', 'raw']) {
    const near = path.join(dir, `${which}-near`);
    const far = path.join(dir, `${which}-far`);
    children.push(child('socat', [`pty,raw,echo=0,link=${near}`, `pty,raw,echo=0,link=${far}`], dir));
    pairs[which] = { near, far };
  }
  await until('the pty pairs', () => Object.values(pairs).every((p) => fs.existsSync(p.near) && fs.existsSync(p.far)));
  const ports = { rfc2217: await freePort(), raw: await freePort() };
  const connector = (which) => `serialdev(nouucplock=true),${pairs[which].near},9600n81,local`;
  const config = [
    '%YAML 1.1', '---',
    'connection: &rfc2217',
    `    accepter: telnet(rfc2217),tcp,127.0.0.1,${ports.rfc2217}`,
    '    enable: on',
    '    options:',
    '      kickolduser: true',
    `      chardelay: ${chardelay}`,
    '      signature: tarnwick-test',
    `    connector: ${connector('rfc2217')}`,
    '',
    'connection: &raw',
    `    accepter: tcp,127.0.0.1,${ports.raw}`,
    '    enable: on',
    '    options:',
    '      kickolduser: true',
    `      chardelay: ${chardelay}`,
    `    connector: ${connector('raw')}`,
    '',
  ].join('\n');
  const configFile = path.join(dir, 'ser2net.yaml');
  fs.writeFileSync(configFile, config);
  const ser2net = child('ser2net', ['-d', '-c', configFile, '-P', path.join(dir, 'ser2net.pid')], dir);
  children.push(ser2net);
  await until('ser2net to listen', async () => (await connects(ports.rfc2217)) && (await connects(ports.raw)));
  return {
    rfc2217: `rfc2217://127.0.0.1:${ports.rfc2217}`,
    raw: `socket://127.0.0.1:${ports.raw}`,
    ports,
    ser2net,
    // The settings ser2net put on its end of the pair, as stty prints them.
    stty(which) {
      return execFileSync('stty', ['-F', pairs[which].near, '-a'], { encoding: 'utf8', env: foreignEnv() });
    },
    // The far end's path, for a device in a process of its own.
    far(which) {
      return pairs[which].far;
    },
    // The device at the far end (one per pair, opened at the first call).
    device(which) {
      if (!pairs[which].device) {
        pairs[which].device = new Device(pairs[which].far);
        devices.push(pairs[which].device);
      }
      return pairs[which].device;
    },
  };
}

// A buffer of `length` bytes with every value, IAC (255) among them, often.
function pattern(length, seed = 1) {
  const out = Buffer.alloc(length);
  let x = seed;
  for (let i = 0; i < length; i += 1) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = (x >>> 16) & 0xff;
    if (i % 97 === 0) out[i] = 255;
  }
  return out;
}

// Reads from `port` until `length` bytes have come; resolves with them.
function collect(port, length, ms = 20000) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let got = 0;
    const timer = setTimeout(() => {
      port.off('data', onData);
      reject(new Error(`got ${got} of ${length} bytes in ${ms} ms`));
    }, ms).unref();
    function onData(chunk) {
      chunks.push(chunk);
      got += chunk.length;
      if (got >= length) {
        clearTimeout(timer);
        port.off('data', onData);
        resolve(Buffer.concat(chunks));
      }
    }
    port.on('data', onData);
  });
}

// Rejects with what `promise` rejects with; fails the test if it resolves.
async function rejection(promise) {
  try {
    await promise;
  } catch (err) {
    return err;
  }
  assert.fail('expected a rejection');
}

module.exports = {
  Device, openPort, needsSer2net, startSer2net, pattern, collect, rejection, delay, until, freePort,
};
