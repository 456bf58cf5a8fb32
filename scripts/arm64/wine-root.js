'use strict';
// Debian 13's arm64 Wine 10, unpacked with its dependencies into
// build/arm64/wine-root, to run arm64 Windows programs through qemu-aarch64
// (scripts/arm64/qemu.js). Debian 12's own arm64 Wine 8 cannot: its DLLs use
// register x18, which Windows keeps for the thread block. Nothing is
// installed: the packages come through a private apt set-up and are unpacked
// with dpkg-deb, never with dpkg (wine64:arm64 would displace the amd64 Wine).
const fs = require('fs');
const path = require('path');
const { cacheRoot, newerReleaseApt, downloadDebs, unpackDebs } = require('./debian-apt');
const { makeInPlace } = require('../in-place');

const wineRoot = path.join(cacheRoot, 'wine-root');
const packages = ['wine64', 'libwine'];
const STAMP = '.tarnwick-unpacked';

function paths(root = wineRoot) {
  return {
    root,
    wine: path.join(root, 'usr', 'lib', 'wine', 'wine64'),
    wineserver: path.join(root, 'usr', 'lib', 'wine', 'wineserver64'),
  };
}

// The packaged wineserver script runs /usr/lib/wine/wineserver64, the host's
// amd64 server ("wineserver doesn't support the aa64 architecture"): point it
// at the unpacked arm64 one.
function pointServerScript(root) {
  const script = path.join(root, 'usr', 'lib', 'wine', 'wineserver');
  const text = `#!/bin/sh -e\nexec "${paths(root).wineserver}" -p0 "$@"\n`;
  if (!fs.existsSync(script) || fs.readFileSync(script, 'utf8') !== text) {
    fs.rmSync(script, { force: true });
    fs.writeFileSync(script, text, { mode: 0o755 });
  }
}

function ensureWineRoot() {
  if (fs.existsSync(path.join(wineRoot, STAMP))) {
    // A checkout moved or copied keeps its root: the script names its path.
    pointServerScript(wineRoot);
    return paths();
  }
  const { dir, env } = newerReleaseApt('arm64');
  console.log('wine-arm64: fetching Debian 13\'s arm64 Wine and its dependencies');
  const debs = downloadDebs(dir, env, packages, { withDepends: true });
  makeInPlace(wineRoot, STAMP, (partial) => {
    unpackDebs(debs, partial);
    // The packages lay out a merged-/usr system whose /lib link is made by
    // base-files' scripts, which are not run here; the arm64 loader is looked
    // for under lib/.
    if (!fs.existsSync(path.join(partial, 'lib'))) fs.symlinkSync('usr/lib', path.join(partial, 'lib'));
    const p = paths(partial);
    for (const file of [p.wine, p.wineserver]) {
      if (!fs.existsSync(file)) throw new Error(`the unpacked Wine has no ${path.relative(partial, file)}`);
    }
    fs.writeFileSync(path.join(partial, STAMP), `${debs.length} packages\n`);
  });
  pointServerScript(wineRoot);
  return paths();
}

module.exports = { ensureWineRoot, wineRoot };
