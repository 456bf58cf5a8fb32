'use strict';
// The package as a user on any system loads it, by name, with no stand-in:
// it loads no test/support.js, so it runs in the Linux node lanes as well as
// in both lanes.
// Network ports work everywhere: a device behind raw TCP, served by `serve`
// and reached through our own rfc2217:// client.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const net = require('node:net');
const path = require('node:path');
const { describe, it } = require('node:test');

const tarnwick = require('tarnwick');

const SYSTEM = `${process.platform}-${process.arch}`;
// Whether this system has an addon that loads (Windows, or Linux with its
// build): the rest of this file is for those that have none.
const NATIVE = !require('../lib/bindings/windows/load').load().unavailable;
const cli = path.join(__dirname, '..', 'bin', 'tarnwick.js');

// The raw functions and arguments that would reach a local port.
const BUF = Buffer.alloc(4);
const CALLS = [
  ['open', ['COM3', {}]], ['read', [3, BUF, 0, 4]], ['write', [3, BUF]],
  ['update', [3, { baudRate: 9600 }]], ['set', [3, { dtr: true }]], ['get', [3]],
  ['getBaudRate', [3]], ['flush', [3]], ['drain', [3]], ['close', [3]],
];

function isLocalPortsError(err) {
  assert.equal(err.code, 'ERR_LOCAL_PORTS_NEED_WINDOWS');
  assert.ok(err instanceof Error);
  assert.ok(err.message.includes(`this system is ${SYSTEM}`), err.message);
  assert.match(err.message, /need the native addon, which does not load here/);
  return true;
}

describe('the package without the addon', { skip: NATIVE && 'an addon loads here' }, () => {
  it('loads by require and by import, with the same functions', async () => {
    const esm = await import('tarnwick');
    assert.equal(esm.default, tarnwick);
    for (const name of Object.keys(tarnwick)) assert.equal(esm[name], tarnwick[name], name);
    assert.equal((await import('tarnwick/promises')).default, tarnwick.promises);
    const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
    assert.deepEqual(loaded, [], 'an addon was loaded');
  });

  it('refuses local ports with an Error naming the system: thrown by the raw calls, rejected by the rest',
    async () => {
      for (const [name, args] of CALLS) {
        let called = false;
        assert.throws(() => tarnwick[name](...args, () => { called = true; }), isLocalPortsError, name);
        await assert.rejects(tarnwick.promises[name](...args), isLocalPortsError, `promises.${name}`);
        assert.equal(called, false, `${name} called back as well as throwing`);
      }
      await assert.rejects(tarnwick.openPort('COM3'), isLocalPortsError);
      await assert.rejects(tarnwick.serve('COM3', { port: 0 }), isLocalPortsError);
      await assert.rejects(tarnwick.openPort('\\\\.\\COM10', { baudRate: 9600 }), isLocalPortsError);
    });

  it('lists no ports, as an answer and not an error', async () => {
    const answer = await new Promise((resolve) => {
      tarnwick.list((...results) => resolve(results));
    });
    assert.deepEqual(answer, [null, []]);
    assert.deepEqual(await tarnwick.promises.list(), []);
    assert.throws(() => tarnwick.list(), { name: 'TypeError', message: 'First argument must be a function' });
    const watcher = tarnwick.watchPorts({ interval: 10 });
    const [ports] = await new Promise((resolve, reject) => {
      watcher.once('ready', (...a) => resolve(a));
      watcher.once('error', reject);
    });
    assert.deepEqual(ports, []);
    await watcher.close();
  });

  it('runs the command line: list answers, a local port fails with the reason', () => {
    const CASES = [
      [['list', '--json'], 0, /^\[\]\n$/, /^$/],
      [['monitor', 'COM3'], 1, /^$/, /^tarnwick: local ports .* need the addon.*this system is/],
      [['serve', 'COM3', '--listen', '127.0.0.1:0'], 1, /^$/, /^tarnwick: local ports .* need the addon.*this system is/],
    ];
    for (const [args, status, stdout, stderr] of CASES) {
      const child = spawnSync(process.execPath, [cli, ...args], { encoding: 'utf8', input: '' });
      assert.equal(child.status, status, `${args.join(' ')}: ${child.stderr}`);
      assert.match(child.stdout, stdout, args.join(' '));
      assert.match(child.stderr, stderr, args.join(' '));
    }
  });
});

describe('network ports, with or without the addon', () => {
  it('serve shares a socket:// device, and rfc2217:// reaches it: data, settings, refusals, clients in turn',
    async () => {
      // The device echoes what it is sent.
      const device = net.createServer((socket) => socket.pipe(socket));
      await new Promise((resolve) => device.listen(0, '127.0.0.1', resolve));
      const server = await tarnwick.serve(`socket://127.0.0.1:${device.address().port}`, { port: 0 });
      const url = `rfc2217://127.0.0.1:${server.address().port}`;
      try {
        for (let client = 0; client < 2; client += 1) {
          // The second comes the moment the first has left.
          const port = await tarnwick.openPort(url);
          const bytes = Buffer.from([0, 0xff, 1, 0xff, 0xff, 2, 13, 0, 10]);
          port.write(bytes);
          assert.deepEqual(await port.readBytes(bytes.length, { timeout: 5000 }), bytes);
          // Raw TCP has no baud rate to change: the server says what it kept.
          await assert.rejects(port.update({ baudRate: 115200 }), { message: /baudRate to 115200: the server answered 9600/ });
          assert.deepEqual(await port.get(), { cts: false, dsr: false, dcd: false });
          await port.close();
        }
      } finally {
        await server.close();
        await new Promise((resolve) => device.close(resolve));
      }
    });
});

it('runs in the node release its lane started', {
  skip: !process.env.TARNWICK_NODE_VERSION && 'only a lane that starts a chosen node says which',
}, () => {
  assert.equal(process.versions.node, process.env.TARNWICK_NODE_VERSION);
});
