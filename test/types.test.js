'use strict';
// The type declarations, as a project that installed the package sees them:
// typed programs of every function compile under --strict, with no Node
// types listed in the project's options, both as CommonJS and under module
// nodenext; programs that misuse them do not; the examples check as
// JavaScript against them.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');
const { lane } = require('./support');

const root = path.join(__dirname, '..');
const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
const MODES = {
  commonjs: { module: 'commonjs' },
  nodenext: { module: 'nodenext', moduleResolution: 'nodenext' },
};

let project;

// Runs the compiler on `files` with `options` in the project.
function check(name, options, files) {
  const config = path.join(project, `tsconfig.${name}.json`);
  fs.writeFileSync(config, JSON.stringify({
    compilerOptions: { target: 'es2022', noEmit: true, types: [], skipLibCheck: false, ...options },
    files,
  }));
  const result = spawnSync(process.execPath, [tsc, '-p', config], { encoding: 'utf8' });
  return { status: result.status, output: result.stdout + result.stderr };
}

// Compiles the files of test/types in a project of its own, whose
// node_modules/tarnwick is this package.
function compile(mode, ...files) {
  for (const f of files) fs.copyFileSync(path.join(__dirname, 'types', f), path.join(project, path.basename(f)));
  return check(mode, { ...MODES[mode], strict: true }, files.map((f) => path.basename(f)));
}

// The lines of `file` that have an error, in order.
function errorLines(output, file) {
  const escaped = file.replace('.', '\\.');
  return [...new Set([...output.matchAll(new RegExp(`${escaped}\\((\\d+),\\d+\\): error TS\\d+`, 'g'))]
    .map((m) => Number(m[1])))];
}

describe('type declarations', { skip: lane === 'wine' && 'the compiler runs in the sim lane' }, () => {
  before(() => {
    project = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-types-'));
    fs.mkdirSync(path.join(project, 'node_modules'));
    fs.symlinkSync(root, path.join(project, 'node_modules', 'tarnwick'), 'dir');
  });
  after(() => fs.rmSync(project, { recursive: true, force: true }));

  it('accept every function used rightly, as CommonJS', () => {
    const { status, output } = compile('commonjs', 'usage.ts');
    assert.equal(status, 0, output);
  });

  it('refuse each misuse, as CommonJS', () => {
    const { status, output } = compile('commonjs', 'wrong.ts');
    assert.notEqual(status, 0);
    assert.deepEqual(errorLines(output, 'wrong.ts'), [5, 6, 7, 8, 9, 10, 11, 12, 13, 14], output);
  });

  it('accept imports and requires of the package and of tarnwick/promises under nodenext', () => {
    const { status, output } = compile('nodenext', 'nodenext/usage.mts', 'nodenext/usage.cts');
    assert.equal(status, 0, output);
  });

  it('refuse each misuse under nodenext', () => {
    const { status, output } = compile('nodenext', 'nodenext/wrong.mts');
    assert.notEqual(status, 0);
    assert.deepEqual(errorLines(output, 'wrong.mts'), [2, 5, 6], output);
  });

  // As an editor checks JavaScript: what the docs' examples use of the
  // package is in its types, with the types the examples expect. (The demo's
  // loopback.js is shown nowhere.)
  it('accept the docs\' examples as checked JavaScript', () => {
    const examples = path.join(project, 'node_modules', 'tarnwick', 'examples');
    const files = fs.readdirSync(examples).filter((f) => f !== 'loopback.js').map((f) => path.join(examples, f));
    const { status, output } = check('examples', { ...MODES.nodenext, allowJs: true, checkJs: true }, files);
    assert.equal(status, 0, output);
  });

  it('accept the Port used rightly, and refuse each misuse of it', () => {
    const right = compile('commonjs', 'port.ts');
    assert.equal(right.status, 0, right.output);
    const wrong = compile('commonjs', 'port_wrong.ts');
    assert.notEqual(wrong.status, 0);
    assert.deepEqual(errorLines(wrong.output, 'port_wrong.ts'), [5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16], wrong.output);
  });

  // An unused @ts-expect-error is an error: each marked setting must fail.
  it('refuse every setting out of its closed set, and take each right one', () => {
    const { status, output } = compile('commonjs', 'settings_wrong.ts');
    assert.equal(status, 0, output);
  });
});
