'use strict';
// Windows node 24 and later under a Wine without memory placeholders (Wine 8).
// V8 finds VirtualAlloc2, MapViewOfFile3 and UnmapViewOfFile2 on kernelbase,
// reserves its tables as placeholders, Wine refuses the flag and node dies at
// start-up ("SegmentedTable::InitializeTable (subspace allocation)"). Our own
// userenv.dll (scripts/wine/userenv/userenv.c, built by the win32 CMake
// build) hides the three from node.exe alone when a probe shows placeholders
// fail, and changes nothing where they work.
//
// It goes into the prefix's system32 as userenv.dll, Wine's own userenv.dll
// beside it as wine_userenv.dll (every export of ours forwards there), so that
// a copy of node.exe in any folder finds it. The registry then chooses ours
// for the executable names of config.hostNames only: Wine's builtin for every
// other program (HKCU\Software\Wine\DllOverrides), the DLL file for these
// (HKCU\Software\Wine\AppDefaults\<name>\DllOverrides, one key per name).
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const config = require('./config');
const wine = require('./wine');

const shim = path.join(config.buildDir, 'wine-userenv', 'userenv.dll');

function needed(version) {
  return Number(version.split('.')[0]) >= config.firstNodeNeedingShim;
}

function overridesReg(names) {
  const lines = ['Windows Registry Editor Version 5.00', '',
    '[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]', '"userenv"="builtin"', ''];
  for (const name of names) {
    lines.push(`[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\${name}\\DllOverrides]`,
      '"userenv"="native,builtin"', '');
  }
  return lines.join('\r\n');
}

// Builds the DLL (a no-op when it is up to date) and puts it and Wine's own
// userenv.dll into the prefix; the registry file is imported once the server
// runs (the answer is its Windows path).
function place(prefix) {
  execFileSync(process.execPath, [path.join(config.root, 'scripts', 'build.js'), config.buildTarget], {
    cwd: config.root, stdio: ['ignore', 'ignore', 'inherit'],
  });
  const system32 = path.join(prefix, 'drive_c', 'windows', 'system32');
  fs.copyFileSync(wine.builtinDll('userenv.dll'), path.join(system32, 'wine_userenv.dll'));
  fs.copyFileSync(shim, path.join(system32, 'userenv.dll'));
  const reg = path.join(prefix, 'drive_c', 'tarnwick-userenv.reg');
  fs.writeFileSync(reg, overridesReg(config.hostNames));
  return wine.windowsPath(reg);
}

module.exports = { needed, place };
