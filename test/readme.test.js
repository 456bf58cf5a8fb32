'use strict';
// The README's promise examples run as they are written: the CommonJS one
// as a .js file, the module one as a .mjs file, each in a project that
// installed the package, against a COM3 that answers "pong".
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');
const { simOnly } = require('./support');

const root = path.join(__dirname, '..');
const blocks = [...fs.readFileSync(path.join(root, 'README.md'), 'utf8').matchAll(/```js\n([\s\S]*?)```/g)]
  .map((m) => m[1]);

describe('README examples', { skip: simOnly }, () => {
  let project;
  before(() => {
    project = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-readme-'));
    fs.mkdirSync(path.join(project, 'node_modules'));
    fs.symlinkSync(root, path.join(project, 'node_modules', 'tarnwick'), 'dir');
  });
  after(() => fs.rmSync(project, { recursive: true, force: true }));

  for (const [kind, file, marker] of [
    ['CommonJS', 'example.js', "require('tarnwick/promises')"],
    ['ES module', 'example.mjs', "from 'tarnwick/promises'"],
  ]) {
    it(`the promise example runs as ${kind}`, () => {
      const found = blocks.filter((b) => b.includes(marker));
      assert.equal(found.length, 1, `one README example uses ${marker}`);
      fs.writeFileSync(path.join(project, file), found[0]);
      const child = spawnSync(process.execPath,
        ['--require', path.join(__dirname, 'fixtures', 'echo-com3.js'), file],
        { cwd: project, encoding: 'utf8', timeout: 20000 });
      assert.equal(child.status, 0, child.stderr);
      assert.equal(child.stdout, 'pong\n');
    });
  }
});
