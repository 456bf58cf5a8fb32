'use strict';
// The addon takes Node-API from whatever executable loaded it, not from a
// file called node.exe: it must work inside a node whose file is named
// otherwise and that has no node.exe beside it.
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it } = require('node:test');
const { promisify } = require('node:util');
const { needsWine } = require('./support');

const addon = path.join(__dirname, '..', 'build', `win32-${process.arch}`, 'tarnwick.node');

describe('binding to the host', { skip: needsWine }, () => {
  it('loads and works in a copy of node under another file name', async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-host-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const host = path.join(dir, 'renamed-host.exe');
    fs.copyFileSync(process.execPath, host);

    // The open goes through the whole road: entry, async work on the host's
    // pool, completion and callback, so a wrong binding cannot pass.
    const script = `
      require(${JSON.stringify(addon)}).open('COM99', {}, (...args) => {
        console.log(JSON.stringify(args.map((a) => (a instanceof Error ? a.message : a))));
      });`;
    // Run from the copy's folder, where no node.exe can be found by name.
    const { stdout } = await promisify(execFile)(host, ['-e', script], { cwd: dir, timeout: 60000 });
    assert.deepEqual(JSON.parse(stdout), ['Opening COM99: File not found']);
  });
});
