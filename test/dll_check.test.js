'use strict';
// cmake/check-windows-dll.cmake, the check after every link of a Windows
// addon, on the dumps of both objdumps it reads: binutils' (x64) and
// llvm-objdump's (arm64), whose layouts differ. A fake objdump prints a
// dump made here, so each fault can be shown without building it.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it, after } = require('node:test');
const { lane } = require('./support');

const CHECK = path.join(__dirname, '..', 'cmake', 'check-windows-dll.cmake');

// The parts of `objdump -p` the check reads, in each tool's own layout.
const dumps = {
  llvm: ({ format = 'coff-arm64', imports = ['KERNEL32.dll', 'msvcrt.dll'], exported = true } = {}) => [
    '', `tarnwick.node:\tfile format ${format}`, '', 'The Import Tables:',
    ...imports.map((name) => `    DLL Name: ${name}\n    Hint/Ord  Name\n           0  CloseHandle`),
    '', 'Export Table:', ' DLL name: tarnwick.node', ' Ordinal      RVA  Name', '       0        0',
    ...(exported ? ['       1   0x14a8  napi_register_module_v1'] : []), ''].join('\n'),
  binutils: ({ format = 'pei-x86-64', imports = ['KERNEL32.dll', 'SETUPAPI.dll'], exported = true } = {}) => [
    '', `tarnwick.node:     file format ${format}`, '',
    ...imports.map((name) => `\tDLL Name: ${name}\n\tvma:  Hint/Ord Member-Name Bound-To\n\t5a1c\t  140  CloseHandle`),
    '', '[Ordinal/Name Pointer] Table',
    ...(exported ? ['\t[   0] napi_register_module_v1'] : []), ''].join('\n'),
};

describe('the link check of a Windows addon', { skip: lane === 'wine' && 'cmake runs on the Linux side' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-dllcheck-'));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const objdump = path.join(dir, 'objdump');
  fs.writeFileSync(objdump, '#!/bin/sh\ncat "$DUMP"\n', { mode: 0o755 });

  // Runs the check; answers its error text, '' when it passed.
  function check(dump, processor, { delayName = 'node.exe' } = {}) {
    const dll = path.join(dir, 'tarnwick.node');
    fs.writeFileSync(dll, `MZ\0\0${delayName}\nrest of the image\n`);
    fs.writeFileSync(path.join(dir, 'dump.txt'), dump);
    const r = spawnSync('cmake', [`-DOBJDUMP=${objdump}`, `-DDLL=${dll}`, `-DPROCESSOR=${processor}`, '-P', CHECK],
      { encoding: 'utf8', env: { ...process.env, DUMP: path.join(dir, 'dump.txt') } });
    return r.status === 0 ? '' : r.stderr.replace(/\s+/g, ' ');
  }

  it('passes a clean DLL in either layout', () => {
    assert.equal(check(dumps.llvm(), 'aarch64'), '');
    assert.equal(check(dumps.binutils(), 'x86_64'), '');
  });

  const FAULTS = [
    ['another machine', dumps.llvm(), 'x86_64', {}, /is not a x86_64 DLL \(file format coff-arm64\)/],
    ['an x64 DLL as arm64', dumps.binutils(), 'aarch64', {}, /is not a aarch64 DLL/],
    ['a runtime DLL import', dumps.llvm({ imports: ['KERNEL32.dll', 'libc++.dll'] }), 'aarch64', {},
      /imports libc\+\+\.dll directly/],
    ['node.exe imported directly', dumps.binutils({ imports: ['node.exe'] }), 'x86_64', {},
      /imports node\.exe directly/],
    ['a dump it cannot read', dumps.llvm({ imports: [] }), 'aarch64', {}, /lists no import/],
    ['no module entry', dumps.llvm({ exported: false }), 'aarch64', {}, /does not export napi_register_module_v1/],
    ['no module entry', dumps.binutils({ exported: false }), 'x86_64', {}, /does not export/],
    ['no delay import of node.exe', dumps.llvm(), 'aarch64', { delayName: 'other.exe' }, /no delay import of node\.exe/],
  ];
  for (const [what, dump, processor, options, message] of FAULTS) {
    it(`fails a DLL with ${what} (${processor})`, () => {
      assert.match(check(dump, processor, options), message);
    });
  }
});
