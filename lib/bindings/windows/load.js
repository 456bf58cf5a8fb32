'use strict';
// Finds and loads the native addon: the prebuilt binary shipped for
// win32-x64, else a build from source in this package. Anywhere but Windows
// it answers a binding whose calls fail with a clear Error, so that the
// package loads on every system.
const path = require('node:path');
const { unavailableBinding } = require('./unavailable');

const packageRoot = path.join(__dirname, '..', '..', '..');

function candidates(platform, arch, root = packageRoot) {
  const found = [];
  if (platform === 'win32' && arch === 'x64') {
    found.push(path.join(root, 'prebuilds', 'win32-x64', 'tarnwick.node'));
  }
  // Where a source build puts it: cmake-js (Visual Studio's Release folder), or
  // the mingw cross build of this repository.
  found.push(path.join(root, 'build', 'Release', 'tarnwick.node'));
  found.push(path.join(root, 'build', 'win32-x64', 'tarnwick.node'));
  return found;
}

function load(platform = process.platform, arch = process.arch, root = packageRoot) {
  if (platform !== 'win32') return unavailableBinding(`${platform}-${arch}`);
  const tried = [];
  for (const file of candidates(platform, arch, root)) {
    try {
      return require(file);
    } catch (err) {
      if (err.code !== 'MODULE_NOT_FOUND') {
        err.message = `tarnwick: could not load ${file}: ${err.message}`;
        throw err;
      }
      tried.push(file);
    }
  }
  // The package has no install script (npm warns of those), so this is
  // where a machine that the prebuilt binary does not fit learns what to do.
  throw new Error(
    `tarnwick: no native addon for ${platform}-${arch} (the prebuilt one is for win32-x64). Tried:\n` +
      `  ${tried.join('\n  ')}\n` +
      'To build it from source, install CMake and Visual Studio\'s C++ tools (the "Desktop ' +
      `development with C++" workload), then run \`npx cmake-js compile\` in ${root}.`,
  );
}

module.exports = { load, candidates };
