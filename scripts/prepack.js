#!/usr/bin/env node
'use strict';
// Runs before npm pack: puts the mingw cross build where the loader looks for
// the prebuilt binary of win32-x64.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
execFileSync(process.execPath, [path.join(__dirname, 'build.js'), 'win32'], {
  cwd: root,
  stdio: ['ignore', 'ignore', 'inherit'],
});
const target = path.join(root, 'prebuilds', 'win32-x64');
fs.mkdirSync(target, { recursive: true });
fs.copyFileSync(path.join(root, 'build', 'win32-x64', 'tarnwick.node'), path.join(target, 'tarnwick.node'));
