'use strict';
// Finds and loads the native addon of this system: the prebuilt binary the
// package ships for it, else a build from source in this package. Where none
// loads, it answers a binding whose calls fail with a clear Error (see
// unavailable.js), so that the package loads on every system; only Windows,
// where a source build is the way on, throws at once.
const fs = require('node:fs');
const path = require('node:path');
const { unavailableBinding } = require('./unavailable');

const packageRoot = path.join(__dirname, '..', '..', '..');

// "platform-arch" → the prebuilt binary the package ships for it. The key is
// the arch of the running node: an x64 node emulated on an arm64 machine
// takes the x64 binary, which is the one it can load.
const PREBUILT = {
  'win32-x64': 'prebuilds/win32-x64/tarnwick.node',
  'win32-arm64': 'prebuilds/win32-arm64/tarnwick.node',
  'linux-x64': 'prebuilds/linux-x64/tarnwick.node',
  'linux-arm64': 'prebuilds/linux-arm64/tarnwick.node',
};

// Where a source build puts it, by platform.
const SOURCE_BUILDS = {
  // cmake-js (Visual Studio's Release folder), or this repository's cross
  // build for the same arch (another arch's binary would fail to load, not be
  // passed over).
  win32: (arch) => ['build/Release/tarnwick.node', `build/win32-${arch}/tarnwick.node`],
  linux: (arch) => [`build/linux-${arch}/tarnwick.node`],
};

function candidates(platform, arch, root = packageRoot) {
  const prebuilt = PREBUILT[`${platform}-${arch}`];
  const builds = SOURCE_BUILDS[platform] ? SOURCE_BUILDS[platform](arch) : [];
  return [...(prebuilt ? [prebuilt] : []), ...builds].map((file) => path.join(root, file));
}

// The systems with a prebuilt binary, for messages.
const prebuiltSystems = () => Object.keys(PREBUILT).join(', ');

// musl's dynamic loader, which the glibc binaries do not run under.
function isMusl(report = () => process.report?.getReport()) {
  const header = report()?.header;
  return Boolean(header) && !header.glibcVersionRuntime;
}

function load(platform = process.platform, arch = process.arch, root = packageRoot,
  musl = platform === 'linux' && isMusl()) {
  const system = `${platform}-${arch}`;
  if (platform === 'linux' && musl) {
    return unavailableBinding(system,
      `the Linux addon is built for glibc, and this system's C library is musl (Alpine, say); `
      + `the addon is prebuilt for ${prebuiltSystems()} (Linux with glibc 2.28 or later)`);
  }
  const tried = [];
  for (const file of candidates(platform, arch, root)) {
    if (!fs.existsSync(file)) {
      tried.push(file);
      continue;
    }
    try {
      return require(file);
    } catch (err) {
      err.message = `tarnwick: could not load ${file}: ${err.message}`;
      throw err;
    }
  }
  if (platform !== 'win32') {
    return unavailableBinding(system,
      `the addon is prebuilt for ${prebuiltSystems()} (Linux with glibc 2.28 or later); `
      + `tried ${tried.length ? tried.join(', ') : 'nothing'}`);
  }
  // The package has no install script (npm warns of those), so this is
  // where a machine that the prebuilt binary does not fit learns what to do.
  throw new Error(
    `tarnwick: no native addon for ${system} (prebuilt ones are for ${prebuiltSystems()}). Tried:\n` +
      `  ${tried.join('\n  ')}\n` +
      'To build it from source, install CMake and Visual Studio\'s C++ tools (the "Desktop ' +
      `development with C++" workload), then run \`npx cmake-js compile\` in ${root}.`,
  );
}

module.exports = { load, candidates, isMusl, PREBUILT };
