'use strict';
// The package as users load it: the loader, what the tarball holds, and the
// promise forms.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const { binding, lane, pair, assertNothingLeaked } = require('./support');
const os = require('node:os');
const url = require('node:url');
const { createApi } = require('../lib/raw/api');
const M = require('./check_messages');
const { candidates, load } = require('../lib/bindings/windows/load');

describe('loader', () => {
  it('answers, where no addon fits, a binding that refuses local ports, says why and names the system', () => {
    const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-empty-'));
    try {
      for (const [platform, arch, musl, why] of [
        ['darwin', 'x64', false,
          /prebuilt for win32-x64, win32-arm64, linux-x64, linux-arm64 \(Linux with glibc 2\.28 or later\); tried nothing/],
        ['linux', 'riscv64', false, /tried .*build[\\/]linux-riscv64[\\/]tarnwick\.node/],
        ['linux', 'x64', true, /C library is musl \(Alpine, say\); the addon is prebuilt for win32-x64, win32-arm64, linux-x64, linux-arm64/]]) {
        const local = load(platform, arch, empty, musl);
        assert.throws(() => local.open('/dev/ttyS0', {}, () => {}), (err) => {
          assert.equal(err.code, 'ERR_LOCAL_PORTS_NEED_WINDOWS');
          assert.match(err.message, new RegExp(`this system is ${platform}-${arch}\\.`));
          assert.match(err.message, why);
          return true;
        });
      }
    } finally {
      fs.rmSync(empty, { recursive: true, force: true });
    }
  });

  it('loads the addon with its functions and promise forms on Windows', {
    skip: lane === 'sim' && 'needs Windows node',
  }, () => {
    const tarnwick = require('../lib');
    assert.deepEqual(Object.keys(tarnwick), [...Object.keys(binding), 'promises', 'openPort', 'Port',
      'watchPorts', 'waitForPort', 'createVirtualPair', 'serve']);
    assert.deepEqual(Object.keys(tarnwick.promises), Object.keys(binding));
  });

  it('looks for the prebuilt binary first, then for source builds', () => {
    const root = path.join(__dirname, '..');
    assert.deepEqual(candidates('win32', 'x64'), [
      path.join(root, 'prebuilds', 'win32-x64', 'tarnwick.node'),
      path.join(root, 'build', 'Release', 'tarnwick.node'),
      path.join(root, 'build', 'win32-x64', 'tarnwick.node'),
    ]);
    // Each arch takes its own prebuilt binary and build folder, never
    // another arch's, which would fail to load instead of being passed over.
    assert.deepEqual(candidates('win32', 'arm64'), [
      path.join(root, 'prebuilds', 'win32-arm64', 'tarnwick.node'),
      path.join(root, 'build', 'Release', 'tarnwick.node'),
      path.join(root, 'build', 'win32-arm64', 'tarnwick.node'),
    ]);
    assert.equal(candidates('win32', 'ia32')[0], path.join(root, 'build', 'Release', 'tarnwick.node'));
  });

  it('names the file it found when that file does not load', () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-wrong-'));
    try {
      // What a binary of another arch or a truncated download gives.
      const file = candidates(process.platform, process.arch, root)[0];
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, 'not a module');
      assert.throws(() => load(process.platform, process.arch, root, false),
        (err) => err.message.startsWith(`tarnwick: could not load ${file}: `));
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });

  it('explains, where no binary fits, how to build one from source', () => {
    const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-empty-'));
    try {
      assert.throws(() => load('win32', 'ia32', empty), (err) => {
        assert.match(err.message,
          /no native addon for win32-ia32 \(prebuilt ones are for win32-x64, win32-arm64, linux-x64, linux-arm64\)/);
        assert.ok(err.message.includes(`Tried:\n  ${path.join(empty, 'build', 'Release', 'tarnwick.node')}\n`),
          err.message);
        assert.match(err.message, /Visual Studio's C\+\+ tools.*`npx cmake-js compile`/s);
        return true;
      });
    } finally {
      fs.rmSync(empty, { recursive: true, force: true });
    }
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
    const pkg = require('../package.json');
    // Every file package.json points users at, and what a source build needs.
    const targets = (entry) => (typeof entry === 'string' ? [entry] : Object.values(entry).flatMap(targets));
    const pointedAt = [pkg.main, pkg.types, ...targets(pkg.bin), ...targets(pkg.exports),
      ...targets(pkg.typesVersions)].map((f) => path.posix.normalize(f));
    for (const needed of [...pointedAt, 'prebuilds/win32-x64/tarnwick.node', 'prebuilds/win32-arm64/tarnwick.node',
      'prebuilds/linux-x64/tarnwick.node',
      'prebuilds/linux-arm64/tarnwick.node', 'lib/bindings/windows/load.js', 'src/unix/open.cc',
      'cmake/win-sources.cmake',
      'lib/promises-entry.d.ts', 'CMakeLists.txt', 'src/win/port/open.cc', 'src/win/win.h',
      'README.md', 'docs/port.md', 'LICENSE', 'package.json']) {
      assert.ok(files.includes(needed), `${needed} is missing`);
    }
    // No install step: npm warns of any, and the prebuilt binary needs none.
    // (npm makes one up for a binding.gyp.)
    assert.deepEqual(['preinstall', 'install', 'postinstall'].filter((s) => pkg.scripts[s]), []);
    assert.ok(!files.includes('binding.gyp'));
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
    // The binary of this node's own arch, chosen by process.arch.
    const own = path.join(dir, 'prebuilds', `win32-${process.arch}`, 'tarnwick.node');
    assert.ok(loaded.includes(own), `${own} not among ${loaded.join()}`);
    // By name, as an installed package is reached: a module inside the
    // package imports itself through its exports.
    const probe = path.join(dir, 'probe.mjs');
    fs.writeFileSync(probe, "export * as main from 'tarnwick'; export * as sub from 'tarnwick/promises';\n");
    const { main, sub } = await import(url.pathToFileURL(probe));
    assert.equal(main.default, tarnwick);
    assert.equal(main.open, tarnwick.open);
    assert.equal(sub.default, tarnwick.promises);
    assert.equal(sub.read, tarnwick.promises.read);
    await assert.rejects(tarnwick.promises.open('COM99', { baudRate: 9600 }),
      { message: 'Opening COM99: File not found', code: 'ERROR_FILE_NOT_FOUND', errno: 2 });
  });
});

describe('promises', () => {
  const { promises } = createApi(binding);

  it('reject argument errors with the addon\'s TypeError, never throwing', async () => {
    const CASES = [
      [() => promises.open(5, {}), M.firstString],
      [() => promises.update(1, {}), M.baudRate],
      [() => promises.read(1, Buffer.alloc(1), 0, 2), M.range],
      [() => promises.write(1, 'text'), M.secondBuffer],
      // open(path) alone must not let the callback stand in for the options.
      [() => promises.open('COM1'), M.secondObject],
    ];
    for (const [start, message] of CASES) {
      let promise;
      assert.doesNotThrow(() => { promise = start(); });
      await assert.rejects(promise, { name: 'TypeError', message });
    }
  });

  it('rejects with the Error that the callback would get', async () => {
    await assert.rejects(promises.open('COM99', { baudRate: 9600 }),
      { message: 'Opening COM99: File not found' });
  });

  it('resolves with what the callback would get, across a null-modem pair', async () => {
    const [a, b] = await pair();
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
    await assertNothingLeaked();
  });
});
