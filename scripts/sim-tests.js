#!/usr/bin/env node
'use strict';
// Runs the sim lane: the test files against the Linux build of the addon and
// its Windows stand-in (build/sim, built first), in the Linux node of a
// pinned line (scripts/linux-node.js).
//
//   node scripts/sim-tests.js [--node=22|24|26] [test files...]
//
// Without files it runs every test/*.test.js. The exit code is node's.
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { linuxNode, nodeLineArg, nodeTestArgs } = require('./linux-node');

const root = path.join(__dirname, '..');

function main() {
  const { line, rest: files } = nodeLineArg(process.argv.slice(2));
  const unknown = files.find((f) => f.startsWith('--'));
  if (unknown) throw new Error(`unknown option ${unknown}`);
  const node = linuxNode(line);
  const chosen = files.length ? files : fs.readdirSync(path.join(root, 'test'))
    .filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join('test', f));
  console.log(`sim: node ${node.version}`);
  const result = spawnSync(node.exe, [...nodeTestArgs(line), '--test', ...chosen], {
    cwd: root,
    stdio: 'inherit',
    env: { ...process.env, ...node.env },
  });
  return result.status ?? 1;
}

try {
  process.exit(main());
} catch (e) {
  console.error(e.message);
  process.exit(1);
}
