#!/usr/bin/env node
'use strict';
// npm run test:format: every C and C++ file of the repository must be as
// clang-format, with the repository's .clang-format, writes it. Fails with
// the files that drift; `npm run format` rewrites them in place.
//
//   node scripts/check-format.js [--fix]
//
// Debian 12's clang-format (14) is the one scripts/setup.sh installs; another
// release may lay out the same file differently.
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
const sourceExtensions = new Set(['.c', '.cc', '.cpp', '.h', '.hpp']);
// Folders of what is built, installed or fetched, not written here.
const skipped = new Set(['.git', '.cache', 'build', 'node_modules', 'prebuilds']);

function sources(dir) {
  const found = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.isDirectory()) {
      if (!skipped.has(entry.name)) found.push(...sources(path.join(dir, entry.name)));
    } else if (entry.isFile() && sourceExtensions.has(path.extname(entry.name))) {
      found.push(path.relative(root, path.join(dir, entry.name)));
    }
  }
  return found;
}

function clangFormat(args) {
  const result = spawnSync('clang-format', ['--style=file', ...args], { cwd: root, encoding: 'utf8' });
  if (result.error) {
    throw new Error(`format: clang-format cannot be run (${result.error.code}): run bash scripts/setup.sh`);
  }
  return result;
}

function main() {
  const fix = process.argv.slice(2).includes('--fix');
  const files = sources(root).sort();
  if (files.length === 0) throw new Error('format: no C or C++ file found');
  const version = clangFormat(['--version']).stdout.trim();
  if (fix) {
    const result = clangFormat(['-i', ...files]);
    process.stderr.write(result.stderr);
    console.log(`format: ${files.length} files formatted with ${version}`);
    return result.status === 0 ? 0 : 1;
  }
  // Each difference is reported as "<file>:<line>:<column>: error: ...".
  const result = clangFormat(['--dry-run', '--Werror', ...files]);
  const drifting = [...new Set([...result.stderr.matchAll(/^(.+?):\d+:\d+: error:/gm)].map((m) => m[1]))];
  if (result.status !== 0 && drifting.length === 0) {
    process.stderr.write(result.stderr);
    throw new Error(`format: clang-format failed (exit ${result.status})`);
  }
  console.log(`format: ${files.length} files checked with ${version}`);
  if (drifting.length === 0) return 0;
  console.log(`format: ${drifting.length} differ from .clang-format (npm run format rewrites them):`);
  for (const file of drifting) console.log(`  ${file}`);
  return 1;
}

try {
  process.exit(main());
} catch (e) {
  console.error(e.message);
  process.exit(1);
}
