#!/usr/bin/env node
'use strict';
// The package's install step. On Windows x64 the prebuilt binary serves and
// nothing is built; on other Windows machines the addon is built from source
// with cmake-js; anywhere else there is nothing to do (the loader explains).
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { candidates } = require('../lib/binding');

function main() {
  if (process.platform !== 'win32') return 0;
  if (candidates(process.platform, process.arch).some((file) => fs.existsSync(file))) return 0;
  let cmakeJs;
  try {
    cmakeJs = require.resolve('cmake-js/bin/cmake-js');
  } catch {
    console.error(`tarnwick: no prebuilt binary for win32-${process.arch}. To build one, install ` +
      'Visual Studio\'s C++ tools and CMake, then run: npm install cmake-js && npx cmake-js compile');
    return 1;
  }
  const result = spawnSync(process.execPath, [cmakeJs, 'compile'], {
    cwd: path.join(__dirname, '..'),
    stdio: 'inherit',
  });
  return result.status ?? 1;
}

process.exitCode = main();
