'use strict';
// Preloaded (node --require) by scripts/sanitize.js linux-asan: the Linux
// addon that the package loads is the instrumented build named by
// TARNWICK_LINUX_ADDON, in place of the prebuilt one, so that the tests run
// the package as they always do. Nothing of the package's own path changes.
const Module = require('node:module');
const path = require('node:path');

const instrumented = process.env.TARNWICK_LINUX_ADDON;
if (!instrumented) throw new Error('sanitized-addon.js: TARNWICK_LINUX_ADDON names no addon');
const prebuilt = path.join(__dirname, '..', '..', 'prebuilds', 'linux-x64', 'tarnwick.node');
const load = Module._extensions['.node'];
Module._extensions['.node'] = function loadNode(module, filename) {
  return load.call(this, module, filename === prebuilt ? instrumented : filename);
};

// In a test file's own process (the runner starts one per file, and must
// pass both on to it), the programs that the test starts (socat, stty,
// python3, another node) run as they would without this: the sanitizer's
// runtime is this process's.
if (process.env.NODE_TEST_CONTEXT) {
  delete process.env.LD_PRELOAD;
  process.env.NODE_OPTIONS = (process.env.NODE_OPTIONS || '').replace(`--require ${__filename}`, '').trim();
}
