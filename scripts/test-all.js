#!/usr/bin/env node
'use strict';
// What `npm test` runs: the set-up check, then the C++ unit tests, the sim lane
// and the Wine lane. Every lane runs even when an earlier one fails, so one
// run shows everything that is broken; the exit code is non-zero if any did.
const { spawnSync } = require('child_process');
const path = require('path');

const root = path.join(__dirname, '..');

function run(cmd, args) {
  const started = Date.now();
  const r = spawnSync(cmd, args, { cwd: root, stdio: 'inherit' });
  const code = r.error ? `could not start: ${r.error.message}` : r.status ?? `signal ${r.signal}`;
  return { ok: r.status === 0, code, seconds: ((Date.now() - started) / 1000).toFixed(1) };
}

const setup = run('bash', [path.join('scripts', 'setup.sh')]);
if (!setup.ok) {
  console.error(`test-all: scripts/setup.sh failed (${setup.code}); nothing was tested`);
  process.exit(1);
}

const lanes = [
  ['unit', 'test:unit'],
  ['sim', 'test:sim'],
  ['wine', 'test:wine'],
].map(([name, script]) => {
  console.log(`\n===== ${name} (npm run ${script}) =====`);
  return { name, ...run('npm', ['run', '--silent', script]) };
});

console.log('\n===== summary =====');
for (const l of lanes) {
  console.log(`${l.name.padEnd(5)} ${l.ok ? 'passed' : `FAILED (exit ${l.code})`} in ${l.seconds} s`);
}
const failed = lanes.filter((l) => !l.ok).length;
console.log(`lanes: ${lanes.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
