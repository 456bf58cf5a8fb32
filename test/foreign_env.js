'use strict';
// The environment for a program of another project that a test starts
// (ser2net, socat, stty, Python): without the sanitizer runtime that the
// sanitizer lanes preload into node, which would otherwise run inside that
// program too and report its leaks as ours.
const SANITIZER_KEYS = ['LD_PRELOAD', 'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS'];

function foreignEnv() {
  const env = { ...process.env };
  for (const key of SANITIZER_KEYS) delete env[key];
  return env;
}

module.exports = { foreignEnv };
