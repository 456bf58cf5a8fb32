'use strict';
// The type declarations: a typed program of every function compiles under
// --strict, and a program that misuses them does not.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, it } = require('node:test');
const { lane } = require('./support');

const tsc = path.join(__dirname, '..', 'node_modules', 'typescript', 'bin', 'tsc');

function compile(file) {
  const result = spawnSync(process.execPath,
    [tsc, '--noEmit', '--strict', '--module', 'commonjs', '--target', 'es2022',
      '--types', 'node', path.join(__dirname, 'types', file)], { encoding: 'utf8' });
  return { status: result.status, output: result.stdout + result.stderr };
}

describe('type declarations', { skip: lane === 'wine' && 'the compiler runs in the sim lane' }, () => {
  it('accept every function used rightly', () => {
    const { status, output } = compile('usage.ts');
    assert.equal(status, 0, output);
  });

  it('refuse each misuse', () => {
    const { status, output } = compile('wrong.ts');
    assert.notEqual(status, 0);
    // One error per line of misuse, each on its own line of wrong.ts.
    const lines = [...output.matchAll(/wrong\.ts\((\d+),\d+\): error TS\d+/g)].map((m) => Number(m[1]));
    assert.deepEqual([...new Set(lines)], [4, 5, 6, 7, 8], output);
  });

  it('accept the Port used rightly, and refuse each misuse of it', () => {
    const right = compile('port.ts');
    assert.equal(right.status, 0, right.output);
    const wrong = compile('port_wrong.ts');
    const lines = [...wrong.output.matchAll(/port_wrong\.ts\((\d+),\d+\): error TS\d+/g)].map((m) => Number(m[1]));
    assert.deepEqual([...new Set(lines)], [5, 6, 7, 8, 9, 10], wrong.output);
  });
});
