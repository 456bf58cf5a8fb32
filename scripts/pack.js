'use strict';
// Packs the package as npm would publish it and unpacks the tarball into a
// folder of its own, away from this checkout and its build folders.
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.join(__dirname, '..');

// Returns { dir, remove } where dir is the unpacked package's folder.
function packAndUnpack() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-pack-'));
  const out = execFileSync('npm', ['pack', '--silent', '--pack-destination', work], {
    cwd: root,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const tarball = path.join(work, out.trim().split('\n').pop());
  execFileSync('tar', ['-xzf', tarball, '-C', work]);
  fs.rmSync(tarball);
  return {
    dir: path.join(work, 'package'),
    remove: () => fs.rmSync(work, { recursive: true, force: true }),
  };
}

module.exports = { packAndUnpack };
