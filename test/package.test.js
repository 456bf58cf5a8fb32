'use strict';
// The package as users load it: the loader, and the promise forms.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const { binding, lane, pair, assertNothingLeaked } = require('./support');
const { promisify } = require('../lib/promises');
const { candidates } = require('../lib/binding');

describe('loader', () => {
  it('explains, anywhere but Windows, that the addon is Windows-only and how to develop', {
    skip: lane === 'wine' && 'Windows loads the addon',
  }, () => {
    assert.throws(() => require('../lib'), /runs on 64-bit Windows only.*test:sim.*test:wine/s);
  });

  it('loads the addon with its functions and promise forms on Windows', {
    skip: lane === 'sim' && 'needs Windows node',
  }, () => {
    const tarnwick = require('../lib');
    assert.deepEqual(Object.keys(tarnwick), [...Object.keys(binding), 'promises', 'openPort', 'Port']);
    assert.deepEqual(Object.keys(tarnwick.promises), Object.keys(binding));
  });

  it('looks for the prebuilt binary first, then for source builds', () => {
    const root = path.join(__dirname, '..');
    assert.deepEqual(candidates('win32', 'x64'), [
      path.join(root, 'prebuilds', 'win32-x64', 'tarnwick.node'),
      path.join(root, 'build', 'Release', 'tarnwick.node'),
      path.join(root, 'build', 'win32-x64', 'tarnwick.node'),
    ]);
    assert.equal(candidates('win32', 'arm64')[0], path.join(root, 'build', 'Release', 'tarnwick.node'));
  });
});

describe('the packed package', () => {
  it('holds the prebuilt binary, the loader, the sources and the build file, and no build leftovers', {
    skip: lane === 'wine' && 'npm runs on the Linux side',
  }, () => {
    const out = execFileSync('npm', ['pack', '--dry-run', '--json', '--silent'], {
      cwd: path.join(__dirname, '..'), encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'],
    });
    const files = JSON.parse(out)[0].files.map((f) => f.path);
    for (const needed of ['prebuilds/win32-x64/tarnwick.node', 'lib/index.js', 'lib/index.d.ts',
      'bin/tarnwick.js', 'CMakeLists.txt', 'src/port/open.cc', 'src/win/win.h',
      'scripts/install.js', 'README.md', 'package.json']) {
      assert.ok(files.includes(needed), `${needed} is missing`);
    }
    const stray = files.filter((f) => /^(build|node_modules|test|winsim|\.cache)\/|\.tgz$/.test(f));
    assert.deepEqual(stray, []);
  });

  it('loads in Windows node from its tarball, with no build folder around', {
    skip: lane === 'sim' && 'needs Windows node',
  }, async () => {
    const dir = process.env.TARNWICK_PACKED;
    assert.ok(dir, 'the Wine runner sets TARNWICK_PACKED to the unpacked package');
    assert.equal(fs.existsSync(path.join(dir, 'build')), false);
    const tarnwick = require(dir);
    const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
    assert.ok(loaded.includes(path.join(dir, 'prebuilds', 'win32-x64', 'tarnwick.node')), loaded.join());
    await assert.rejects(tarnwick.promises.open('COM99', { baudRate: 9600 }),
      { message: 'Opening COM99: File not found' });
  });
});

describe('promises', () => {
  const promises = promisify(binding);

  it('still throws argument errors at once', () => {
    assert.throws(() => promises.open(5, {}), { name: 'TypeError', message: 'First argument must be a string' });
    assert.throws(() => promises.update(1, {}), { message: '"baudRate" must be set on options object' });
    assert.throws(() => promises.read(1, Buffer.alloc(1), 0, 2),
      { message: "'bytesToRead' + 'offset' cannot be larger than the buffer's length" });
  });

  it('passes arguments in their places, whatever the caller leaves out', () => {
    // open(path) alone must not let the callback stand in for the options.
    assert.throws(() => promises.open('COM1'), { message: 'Second argument must be an object' });
  });

  it('rejects with the Error that the callback would get', async () => {
    await assert.rejects(promises.open('COM99', { baudRate: 9600 }),
      { message: 'Opening COM99: File not found' });
  });

  it('resolves with what the callback would get, across a null-modem pair', async () => {
    const [a, b] = pair();
    const fdA = await promises.open(a, { baudRate: 19200, dataBits: 8 });
    const fdB = await promises.open(b, { baudRate: 19200, dataBits: 8 });
    assert.ok(Number.isInteger(fdA) && Number.isInteger(fdB));
    assert.equal(await promises.update(fdA, { baudRate: 38400 }), undefined);
    assert.deepEqual(await promises.getBaudRate(fdA), { baudRate: 38400 });
    assert.equal(await promises.write(fdA, Buffer.from('over the cable')), undefined);

    // A read loop in the shape users write: for await over the reads.
    async function* chunks(fd, size) {
      const buffer = Buffer.alloc(size);
      for (;;) {
        const count = await promises.read(fd, buffer, 0, size);
        yield Buffer.from(buffer.subarray(0, count));
      }
    }
    let text = '';
    for await (const chunk of chunks(fdB, 4)) {
      text += chunk;
      if (text.length >= 14) break;
    }
    assert.equal(text, 'over the cable');

    // A read pending at close rejects with the abort. Its thread is given
    // time to issue it: a close that came first would leave it nothing to abort.
    // The rejection is awaited from the start: the read may end before the
    // close calls back, and a rejection with no handler yet fails the run.
    const pending = assert.rejects(promises.read(fdB, Buffer.alloc(1), 0, 1),
      { message: 'Reading from COM port (ReadIOCompletion): Operation aborted' });
    await new Promise((resolve) => setTimeout(resolve, 300));
    await promises.close(fdB);
    await pending;
    await promises.close(fdA);
    await assert.rejects(promises.close(fdA), { message: 'Closing connection (CloseHandle): Invalid handle' });
    assertNothingLeaked();
  });
});
