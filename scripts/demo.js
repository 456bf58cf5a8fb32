#!/usr/bin/env node
'use strict';
// npm run demo: sets the machine up as the tests do, builds the Windows addon,
// and runs examples/loopback.js in Windows node under Wine across a null-modem
// pair of pty-backed COM ports.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const config = require('./wine/config');
const wine = require('./wine/wine');
const { withWineSession } = require('./wine/session');

const root = config.root;

async function main() {
  execFileSync('bash', [path.join(root, 'scripts', 'setup.sh')], { stdio: 'inherit' });
  execFileSync(process.execPath, [path.join(root, 'scripts', 'build.js'), 'win32'], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const out = path.join(config.runDir, 'demo.txt');
  const quiet = () => {};
  const fixtures = path.join(root, 'build', 'win32-x64', 'wine_devices.exe');
  const result = await withWineSession({ log: quiet }, async ({ pairs, prefix, runNode }) => {
    const [a, b] = pairs[0];
    console.log(`demo: ${a} and ${b} are the two ends of one null-modem cable (two Linux ptys joined by socat);`);
    console.log('demo: the ports class holds a few made-up USB serial devices for list to find');
    const made = await wine.run(prefix, [fixtures, 'add'], { timeoutMs: 60000 });
    if (made.code !== 0) throw new Error(`making the fixture devices failed (exit ${made.code})`);
    return runNode([path.join('examples', 'loopback.js'), a, b], { stdout: out, stderr: out, timeoutMs: 120000 });
  });
  process.stdout.write(fs.readFileSync(out, 'utf8'));
  if (result.timedOut) console.error('demo: timed out');
  return result.code === 0 ? 0 : 1;
}

main().then((code) => process.exit(code), (err) => {
  console.error(`demo: ${err.message}`);
  process.exit(1);
});
