'use strict';
// The README's code cannot drift from the examples: every JavaScript block
// in it is the whole of the file of examples/ that its first line runs, and
// every example is shown but loopback.js (the demo's). test/examples.test.js
// runs the files across a null-modem pair.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { it } = require('node:test');

const root = path.join(__dirname, '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const blocks = [...readme.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);

it('shows each example file whole, and nothing else as JavaScript', () => {
  const shown = [];
  for (const block of blocks) {
    const file = /^\/\/ node examples\/(\S+)/.exec(block);
    assert.ok(file, `a README block that does not name its example file:\n${block}`);
    assert.equal(block, fs.readFileSync(path.join(root, 'examples', file[1]), 'utf8'), file[1]);
    shown.push(file[1]);
  }
  const files = fs.readdirSync(path.join(root, 'examples')).filter((f) => f !== 'loopback.js');
  assert.deepEqual(shown.sort(), files.sort());
});

it('names every Windows code that has a name of its own', () => {
  const { NAMES } = require('../lib/errors');
  const errors = readme.slice(readme.indexOf('### Errors'), readme.indexOf('### Concurrency'));
  const named = new Map([...errors.matchAll(/`(ERROR_[A-Z_]+)`\s+\((\d+)\)/g)].map((m) => [Number(m[2]), m[1]]));
  assert.deepEqual(named, NAMES);
});
