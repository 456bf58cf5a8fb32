'use strict';
// scripts/build.js: a build folder is configured once, and again when a
// configure that failed left its cache behind without a build system. It
// runs on a copy of the script with a fake cmake on PATH that logs its calls.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it, afterEach } = require('node:test');
const { lane } = require('./support');

const BUILD = path.join(__dirname, '..', 'scripts', 'build.js');
const MKDIR = ['/bin/mkdir', '/usr/bin/mkdir'].find((p) => fs.existsSync(p));

// The fake cmake: a configure (-B dir) writes the cache, and the Makefile
// too unless FAIL_CONFIGURE is set; it notes a cache it found there first.
const CMAKE = `#!/bin/bash
if [[ $1 == --build ]]; then echo "build" >> "$LOG"; exit 0; fi
while [[ $# -gt 0 && $1 != -B ]]; do shift; done
dir=$2
[[ -e $dir/CMakeCache.txt ]] && echo "found a cache" >> "$LOG"
echo "configure" >> "$LOG"
mkdir -p "$dir/CMakeFiles"
: > "$dir/CMakeCache.txt"
if [[ -n $FAIL_CONFIGURE ]]; then echo "CMake Error: no compiler" >&2; exit 1; fi
: > "$dir/Makefile"
`;

describe('scripts/build.js', { skip: lane === 'wine' && 'it runs on the Linux side' }, () => {
  const made = [];
  afterEach(() => {
    for (const dir of made.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
  });

  function checkout() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-build-'));
    made.push(dir);
    fs.mkdirSync(path.join(dir, 'scripts'));
    fs.mkdirSync(path.join(dir, 'bin'));
    fs.copyFileSync(BUILD, path.join(dir, 'scripts', 'build.js'));
    fs.writeFileSync(path.join(dir, 'bin', 'cmake'), CMAKE, { mode: 0o755 });
    fs.symlinkSync(MKDIR, path.join(dir, 'bin', 'mkdir'));
    const log = path.join(dir, 'calls.log');
    const build = (env = {}) => {
      fs.rmSync(log, { force: true });
      const r = spawnSync(process.execPath, [path.join(dir, 'scripts', 'build.js'), 'sim'], {
        encoding: 'utf8', env: { PATH: path.join(dir, 'bin'), LOG: log, ...env },
      });
      const calls = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trimEnd().split('\n') : [];
      return { status: r.status, stderr: r.stderr, calls };
    };
    return { simDir: path.join(dir, 'build', 'sim'), build };
  }

  it('configures a new folder once, then only builds', () => {
    const { build } = checkout();
    assert.deepEqual(build(), { status: 0, stderr: '', calls: ['configure', 'build'] });
    assert.deepEqual(build(), { status: 0, stderr: '', calls: ['build'] });
  });

  it('configures afresh a folder whose configure failed, and says so in one line', () => {
    const { simDir, build } = checkout();
    const failed = build({ FAIL_CONFIGURE: '1' });
    assert.equal(failed.status, 1);
    assert.deepEqual(failed.calls, ['configure']);
    assert.equal(failed.stderr, 'CMake Error: no compiler\nbuild: configuring build/sim failed (exit 1)\n');
    assert.ok(fs.existsSync(path.join(simDir, 'CMakeCache.txt')), 'the failed configure left its cache');
    // Run again, as after installing what was missing: the cache is gone
    // before the configure, and the build follows.
    assert.deepEqual(build(), { status: 0, stderr: '', calls: ['configure', 'build'] });
  });

  it('says to run the set-up where cmake is missing', () => {
    const { build } = checkout();
    const r = build({ PATH: '/nonexistent' });
    assert.equal(r.status, 1);
    assert.equal(r.stderr, 'build: configuring build/sim failed (cmake not found: run bash scripts/setup.sh)\n');
  });
});
