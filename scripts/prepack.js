#!/usr/bin/env node
'use strict';
// Runs before npm pack: builds each prebuilt binary the package ships and
// puts it where the loader looks for it (prebuilds/<platform>-<arch>).
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
// prebuilds/ folder → build target of scripts/build.js.
const PREBUILDS = { 'win32-x64': 'win32', 'linux-x64': 'linux-x64', 'linux-arm64': 'linux-arm64' };

execFileSync(process.execPath, [path.join(__dirname, 'build.js'), ...Object.values(PREBUILDS)], {
  cwd: root,
  stdio: ['ignore', 'ignore', 'inherit'],
});
for (const [system, build] of Object.entries(PREBUILDS)) {
  const target = path.join(root, 'prebuilds', system);
  fs.mkdirSync(target, { recursive: true });
  fs.copyFileSync(path.join(root, 'build', build, 'tarnwick.node'), path.join(target, 'tarnwick.node'));
}
