'use strict';
// The prebuilt binaries the package ships: each is built by scripts/build.js
// and put where the loader looks for it first (prebuilds/<platform>-<arch>).
//
// npm test builds them all once, before its lanes run side by side (two
// lanes building one folder at once would break each other's build), and
// tells the lanes through TARNWICK_PREBUILDS: "placed" (take what is in
// prebuilds/ as it is) or "failed" (that build failed; nothing there is
// fresh). Run on its own, this file builds and places them all.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
// prebuilds/ folder → [build target of scripts/build.js, its build folder].
const PREBUILDS = {
  'win32-x64': ['win32', 'build/win32-x64'],
  'win32-arm64': ['win32-arm64', 'build/win32-arm64'],
  'linux-x64': ['linux-x64', 'build/linux-x64'],
  'linux-arm64': ['linux-arm64', 'build/linux-arm64'],
};

const placedFile = (system) => path.join(root, 'prebuilds', system, 'tarnwick.node');

// Builds the binaries of `systems` (all by default) and puts each in place,
// unless npm test has done so already.
function placePrebuilt(systems = Object.keys(PREBUILDS), stdio = ['ignore', 'ignore', 'inherit']) {
  const ahead = process.env.TARNWICK_PREBUILDS;
  if (ahead === 'failed') {
    throw new Error('the prebuilt binaries failed to build before the lanes started (see its output above)');
  }
  if (ahead === 'placed') {
    const missing = systems.map(placedFile).filter((file) => !fs.existsSync(file));
    if (missing.length) throw new Error(`TARNWICK_PREBUILDS=placed, but there is no ${missing.join(', ')}`);
    return;
  }
  const targets = systems.map((system) => PREBUILDS[system][0]);
  execFileSync(process.execPath, [path.join(__dirname, 'build.js'), ...targets], { cwd: root, stdio });
  for (const system of systems) {
    const placed = placedFile(system);
    fs.mkdirSync(path.dirname(placed), { recursive: true });
    // A new file renamed over the old: a process that has the old one
    // loaded (a test run beside this build) keeps it whole, where a copy
    // into the same file would change the code under it.
    const fresh = `${placed}.${process.pid}`;
    fs.copyFileSync(path.join(root, PREBUILDS[system][1], 'tarnwick.node'), fresh);
    fs.renameSync(fresh, placed);
  }
}

module.exports = { PREBUILDS, placePrebuilt };

if (require.main === module) {
  try {
    placePrebuilt(undefined, 'inherit');
  } catch (err) {
    console.error(`prebuilds: ${err.message}`);
    process.exit(1);
  }
}
