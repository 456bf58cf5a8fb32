'use strict';
// Makes the machine ready before npm test or npm run demo, so that either
// works as the first command after a clone: scripts/setup.sh installs what
// is missing (the Debian packages as root, the npm packages as anyone), or
// says the exact command to run and fails.
const { spawnSync } = require('child_process');
const path = require('path');

const root = path.join(__dirname, '..');

// Returns true once nothing is missing; `who` names the caller in the
// message of a failure.
function prepareMachine(who) {
  const setup = spawnSync('bash', [path.join('scripts', 'setup.sh')], { cwd: root, stdio: 'inherit' });
  if (setup.status === 0) return true;
  console.error(`${who}: the machine is not set up (scripts/setup.sh: ${setup.error?.message
    ?? `exit ${setup.status ?? setup.signal}`}); nothing was run`);
  return false;
}

module.exports = { prepareMachine };
