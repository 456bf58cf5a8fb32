'use strict';
// cmake/check-linux-so.cmake, the check after the Linux addon's link: it
// passes a library that loads on glibc 2.28 and fails, naming the cause, one
// that asks for a newer symbol, a library beyond the C library's, a symbol
// that node does not give, or no module entry.
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it, after } = require('node:test');

const CHECK = path.join(__dirname, '..', '..', 'cmake', 'check-linux-so.cmake');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-so-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

// A shared library of `source` (C++), linked as given.
function library(name, source, flags = []) {
  const file = path.join(dir, `${name}.so`);
  fs.writeFileSync(path.join(dir, `${name}.cc`), source);
  execFileSync('g++', ['-shared', '-fPIC', '-o', file, path.join(dir, `${name}.cc`), ...flags]);
  return file;
}

const check = (file) => spawnSync('cmake', ['-DREADELF=readelf', `-DADDON=${file}`, '-P', CHECK],
  { encoding: 'utf8' });

describe('the check after the Linux link', () => {
  const entry = 'extern "C" int napi_register_module_v1() { return 0; }\n';
  for (const [what, source, flags, refusal] of [
    ['passes a library of old symbols with its entry', entry, [], null],
    ['names a symbol newer than glibc 2.28', `#include <sys/stat.h>\n${entry}
      extern "C" int size(int fd) { struct stat s; return fstat(fd, &s) ? -1 : int(s.st_size); }\n`,
    [], /uses glibc symbols newer than 2\.28: fstat@GLIBC_2\.33/],
    ['refuses the shared C++ runtime', `#include <string>\n${entry}
      extern "C" int length(const char* text) { return int(std::string(text).size()); }\n`,
    ['-Wl,--no-as-needed', '-lstdc++'], /needs libstdc\+\+\.so\.6; only the C library's own may be needed/],
    ['refuses a symbol that nothing defines, and takes those of Node-API and libuv',
      `${entry}extern "C" void napi_x(); extern "C" void uv_x(); int missing();
      extern "C" int use() { napi_x(); uv_x(); return missing(); }\n`, [], /leaves undefined _Z7missingv;/],
    ['refuses a library without the module entry', 'extern "C" int other() { return 0; }\n', [],
      /does not export napi_register_module_v1/],
  ]) {
    it(what, () => {
      const result = check(library(what.replace(/\W+/g, '-'), source, flags));
      if (refusal) {
        assert.notEqual(result.status, 0, result.stderr);
        // cmake wraps its message's lines.
        assert.match(result.stderr.replace(/\s+/g, ' '), refusal);
      } else {
        assert.equal(result.status, 0, result.stderr);
      }
    });
  }
});
