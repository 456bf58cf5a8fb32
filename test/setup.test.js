'use strict';
// scripts/setup.sh, which npm test and npm run demo run first: what it
// installs, and the exact command it gives where it cannot. It runs here on
// a copy of the script with fake dpkg-query, id, apt-get, sudo and npm on
// PATH, so that no package is installed or removed.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it, afterEach } = require('node:test');
const { lane } = require('./support');

const SETUP = path.join(__dirname, '..', 'scripts', 'setup.sh');
const PACKAGES = fs.readFileSync(SETUP, 'utf8').match(/^debian_packages=\((.*)\)$/m)[1].split(' ');

// A folder holding scripts/setup.sh, a lock file, and bin/ with the fakes:
// installed, the Debian packages dpkg-query reports; uid, what id -u says;
// tools, the fakes present beside dpkg-query and id ('apt-get', 'sudo',
// 'dpkg-query'); current, whether node_modules matches the lock file.
function machine({ installed = PACKAGES, uid = 0, tools = ['apt-get', 'dpkg-query'], current = true }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-setup-'));
  const bin = path.join(dir, 'bin');
  const log = path.join(dir, 'calls.log');
  fs.mkdirSync(path.join(dir, 'scripts'));
  fs.mkdirSync(bin);
  fs.copyFileSync(SETUP, path.join(dir, 'scripts', 'setup.sh'));
  fs.writeFileSync(path.join(dir, 'package-lock.json'), '{}');
  if (current) {
    fs.mkdirSync(path.join(dir, 'node_modules'));
    fs.writeFileSync(path.join(dir, 'node_modules', '.package-lock.json'), '{}');
    const later = new Date(Date.now() + 60000);
    fs.utimesSync(path.join(dir, 'node_modules', '.package-lock.json'), later, later);
  }
  const fake = (name, body) => fs.writeFileSync(path.join(bin, name), `#!/bin/bash\n${body}\n`, { mode: 0o755 });
  const logged = `echo "\${0##*/} $*" >> ${log}`;
  fake('id', `echo ${uid}`);
  fake('node', 'exit 0');
  fake('npm', logged);
  if (tools.includes('apt-get')) fake('apt-get', logged);
  if (tools.includes('sudo')) fake('sudo', logged);
  if (tools.includes('dpkg-query')) {
    fake('dpkg-query', `case " ${installed.join(' ')} " in *" \${@: -1} "*) echo -n "install ok installed";; *) exit 1;; esac`);
  }
  fs.symlinkSync(spawnSync('bash', ['-c', 'command -v dirname'], { encoding: 'utf8' }).stdout.trim(),
    path.join(bin, 'dirname'));
  return { dir, bin, log };
}

function setUp(m, args = []) {
  const r = spawnSync('/bin/bash', [path.join(m.dir, 'scripts', 'setup.sh'), ...args], {
    encoding: 'utf8', env: { PATH: m.bin, HOME: m.dir },
  });
  const calls = fs.existsSync(m.log) ? fs.readFileSync(m.log, 'utf8').trimEnd().split('\n') : [];
  return { status: r.status, stderr: r.stderr, calls };
}

describe('scripts/setup.sh', { skip: lane === 'wine' && 'it runs on the Linux side' }, () => {
  const made = [];
  const on = (options) => {
    const m = machine(options);
    made.push(m.dir);
    return m;
  };
  afterEach(() => {
    for (const dir of made.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
  });
  const missing = ['cmake', 'socat'];
  const some = PACKAGES.filter((p) => !missing.includes(p));

  it('installs what is missing as root with apt, npm packages as anyone, and nothing when all is there', () => {
    const cases = [
      [{}, []],
      [{ installed: some }, ['apt-get update -qq', `apt-get install -y -qq ${missing.join(' ')}`]],
      [{ installed: some, current: false }, ['apt-get update -qq', `apt-get install -y -qq ${missing.join(' ')}`,
        'npm ci --no-audit --no-fund']],
      [{ uid: 1000, current: false }, ['npm ci --no-audit --no-fund']],
    ];
    for (const [options, calls] of cases) {
      const result = setUp(on(options));
      assert.deepEqual([result.status, result.calls], [0, calls], `${JSON.stringify(options)}: ${result.stderr}`);
    }
  });

  it('without root or apt, or with --check, installs nothing and says the exact command', () => {
    const install = missing.join(' ');
    const cases = [
      [{ uid: 1000, tools: ['apt-get', 'dpkg-query', 'sudo'] }, [],
        `install them, then run this again: sudo apt-get install -y ${install}`],
      [{ uid: 1000 }, [], `install them as root, then run this again: apt-get install -y ${install}`],
      [{ tools: ['dpkg-query'] }, [], 'apt-get not found'],
      [{}, ['--check'], 'install them with: bash scripts/setup.sh (as root)'],
    ];
    for (const [options, args, said] of cases) {
      const result = setUp(on({ ...options, installed: some, current: false }), args);
      const what = `${JSON.stringify(options)} ${args}`;
      assert.equal(result.status, 1, what);
      assert.deepEqual(result.calls, [], `${what}: nothing installed, npm ci not run`);
      assert.ok(result.stderr.includes(`missing Debian packages: ${install}\n`), `${what}: ${result.stderr}`);
      assert.ok(result.stderr.includes(said), `${what}: ${result.stderr}`);
    }
  });

  it('says it needs Debian where there is no dpkg-query', () => {
    const result = setUp(on({ tools: [] }));
    assert.equal(result.status, 1);
    assert.match(result.stderr, /no dpkg-query here: this needs Debian 12, with cmake /);
    assert.deepEqual(result.calls, []);
  });
});
