'use strict';
// The prebuilt binaries the package ships: each is built by scripts/build.js
// and put where the loader looks for it first (prebuilds/<platform>-<arch>).
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
// prebuilds/ folder → [build target of scripts/build.js, its build folder].
const PREBUILDS = {
  'win32-x64': ['win32', 'build/win32-x64'],
  'linux-x64': ['linux-x64', 'build/linux-x64'],
  'linux-arm64': ['linux-arm64', 'build/linux-arm64'],
};

// Builds the binaries of `systems` (all by default) and puts each in place.
function placePrebuilt(systems = Object.keys(PREBUILDS), stdio = ['ignore', 'ignore', 'inherit']) {
  const targets = systems.map((system) => PREBUILDS[system][0]);
  execFileSync(process.execPath, [path.join(__dirname, 'build.js'), ...targets], { cwd: root, stdio });
  for (const system of systems) {
    const target = path.join(root, 'prebuilds', system);
    fs.mkdirSync(target, { recursive: true });
    fs.copyFileSync(path.join(root, PREBUILDS[system][1], 'tarnwick.node'), path.join(target, 'tarnwick.node'));
  }
}

module.exports = { PREBUILDS, placePrebuilt };
