#!/usr/bin/env node
'use strict';
// npm run demo [-- --node=22|24|26]: builds the Windows addon and runs
// examples/loopback.js in Windows node (of the line given, or
// scripts/wine/config.js's default) under Wine across a null-modem pair of
// pty-backed COM ports. It first runs scripts/setup.sh (scripts/prepare.js),
// so that it works as the first command after a clone.
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const config = require('./wine/config');
const wine = require('./wine/wine');
const { withWineSession } = require('./wine/session');
const { prepareMachine } = require('./prepare');

const root = config.root;

function parseArgs(argv) {
  const opts = { node: config.defaultNode };
  for (const arg of argv) {
    if (arg.startsWith('--node=')) opts.node = arg.slice('--node='.length);
    else throw new Error(`unknown option ${arg} (usage: demo.js [--node=${Object.keys(config.nodeVersions).join('|')}])`);
  }
  return opts;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  if (!prepareMachine('demo')) return 1;
  console.log('demo: building the Windows addon (build/win32-x64)');
  const build = spawnSync(process.execPath, [path.join(root, 'scripts', 'build.js'), 'win32'], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  if (build.status !== 0) return 1; // build.js has said why
  const out = path.join(config.runDir, 'demo.txt');
  const quiet = () => {};
  const fixtures = path.join(root, 'build', 'win32-x64', 'wine_devices.exe');
  const result = await withWineSession({ nodeMajor: opts.node, log: quiet }, async ({ node, pairs, prefix, runNode }) => {
    const [a, b] = pairs[0];
    console.log(`demo: Windows node ${node.version} under ${wine.version()}`);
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
