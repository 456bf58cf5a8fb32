#!/usr/bin/env node
'use strict';
// qemu-aarch64 10 for running arm64 programs on this x86-64 machine: Debian
// 13's static binary, unpacked into the build folder (Debian 12's 7.2 lacks
// the TCGETS2 ioctl, so serial ports fail under it), and registered with
// binfmt_misc so that the kernel runs arm64 ELF files through it.
//
//   node scripts/arm64/qemu.js     prints the binary's path, once registered
//
// require('./scripts/arm64/qemu').ensureQemuAarch64() does the same and
// returns { qemu, registered }. Registering needs root; without it the
// binary is still there for `qemu-aarch64 PROGRAM`, and `registered` says
// why not.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { cacheRoot, newerReleaseApt, downloadDebs, unpackDebs } = require('./debian-apt');
const { makeInPlace } = require('../in-place');

const qemuRoot = path.join(cacheRoot, 'qemu');
const qemuBin = path.join(qemuRoot, 'usr', 'bin', 'qemu-aarch64');
// Named so that qemu keeps the program's own argv[0] (the P flag).
const binfmtInterpreter = path.join(qemuRoot, 'usr', 'libexec', 'qemu-binfmt', 'aarch64-binfmt-P');
const binfmtRule = path.join(qemuRoot, 'usr', 'share', 'qemu', 'binfmt.d', 'qemu-aarch64.conf');
const binfmtDir = '/proc/sys/fs/binfmt_misc';
const binfmtEntry = path.join(binfmtDir, 'qemu-aarch64');

function ensureUnpacked() {
  if (fs.existsSync(qemuBin) && fs.existsSync(binfmtRule)) return;
  const { dir, env } = newerReleaseApt('amd64');
  const debs = downloadDebs(dir, env, ['qemu-user'], { withDepends: false });
  makeInPlace(qemuRoot, path.relative(qemuRoot, binfmtRule), (partial) => {
    unpackDebs(debs, partial);
    const version = execFileSync(path.join(partial, 'usr', 'bin', 'qemu-aarch64'), ['--version'], { encoding: 'utf8' });
    if (!/version 10\./.test(version)) throw new Error(`expected qemu-aarch64 10, unpacked: ${version.split('\n')[0]}`);
  });
}

function sha256(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// True when the registered qemu-aarch64 is a binary identical to ours, held
// open by the kernel (F), so another checkout's copy serves as well as ours.
function registeredAlready() {
  if (!fs.existsSync(binfmtEntry)) return false;
  const entry = fs.readFileSync(binfmtEntry, 'utf8');
  const interpreter = /^interpreter (.+)$/m.exec(entry)?.[1];
  const flags = /^flags: (\S*)$/m.exec(entry)?.[1] || '';
  if (!/^enabled$/m.test(entry) || !flags.includes('F') || !flags.includes('P')) return false;
  try {
    return sha256(interpreter) === sha256(qemuBin);
  } catch {
    return false;
  }
}

function register() {
  if (process.getuid?.() !== 0) return 'not root: binfmt_misc registration needs root';
  if (!fs.existsSync(path.join(binfmtDir, 'register'))) {
    execFileSync('mount', ['-t', 'binfmt_misc', 'binfmt_misc', binfmtDir], { stdio: 'inherit' });
  }
  if (registeredAlready()) return true;
  // The package's own rule (magic and mask of an arm64 ELF executable), with
  // our unpacked interpreter in place of the system path it names.
  const fields = fs.readFileSync(binfmtRule, 'utf8').trim().split(':');
  if (fields.length !== 8 || fields[1] !== 'qemu-aarch64') throw new Error(`unexpected rule in ${binfmtRule}`);
  fields[6] = binfmtInterpreter;
  if (fs.existsSync(binfmtEntry)) fs.writeFileSync(binfmtEntry, '-1');
  fs.writeFileSync(path.join(binfmtDir, 'register'), fields.join(':'));
  if (!registeredAlready()) throw new Error(`${binfmtEntry} does not name ${qemuBin} after registering it`);
  return true;
}

function ensureQemuAarch64() {
  ensureUnpacked();
  return { qemu: qemuBin, registered: register() };
}

module.exports = { ensureQemuAarch64, qemuBin };

if (require.main === module) {
  const { qemu, registered } = ensureQemuAarch64();
  if (registered !== true) {
    console.error(`qemu: ${registered}`);
    process.exit(1);
  }
  console.log(qemu);
}
