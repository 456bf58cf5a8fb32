'use strict';
// The package's entry points as users reach them by name: `require` and
// `import` of 'tarnwick' and 'tarnwick/promises', sharing one loaded addon.
// In the sim lane the package's loader answers the sim build
// (fixtures/sim-package.js); under Wine it loads the Windows build.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { lane, sim } = require('./support');

const simPackage = sim ? require('./fixtures/sim-package') : null;

describe('entry points', () => {
  it('give the same functions to require and import, from one load of the addon', async () => {
    const addons = () => Object.keys(require.cache).filter((f) => f.endsWith('.node')).sort();
    const cjs = require('tarnwick');
    const loaded = addons();
    const esm = await import('tarnwick');
    assert.deepEqual(Object.keys(esm).sort(), [...Object.keys(cjs), 'default'].sort());
    assert.equal(esm.default, cjs);
    for (const name of Object.keys(cjs)) assert.equal(esm[name], cjs[name], name);

    const promises = require('tarnwick/promises');
    const esmPromises = await import('tarnwick/promises');
    assert.equal(promises, cjs.promises);
    assert.equal(esmPromises.default, cjs.promises);
    assert.deepEqual(Object.keys(esmPromises).sort(), [...Object.keys(promises), 'default'].sort());
    for (const name of Object.keys(promises)) assert.equal(esmPromises[name], promises[name], name);

    if (simPackage) assert.equal(simPackage.loads, 1);
    assert.deepEqual(addons(), loaded, 'import and tarnwick/promises loaded nothing more');
    await assert.rejects(esmPromises.open('COM99', {}), { errno: 2, code: 'ERROR_FILE_NOT_FOUND' });
  });

  it('hide the package\'s inner files', () => {
    assert.throws(() => require('tarnwick/lib/bindings/windows/load'), { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' });
    assert.equal(require('tarnwick/package.json').name, 'tarnwick');
  });
});

describe('entry points without the addon', { skip: lane === 'wine' && 'Windows loads the addon' }, () => {
  it('fail the same way by require and by import, with the loader\'s explanation', () => {
    // In a child node each: this one has the sim build standing in.
    const { spawnSync } = require('node:child_process');
    for (const script of ["require('tarnwick')", "require('tarnwick/promises')",
      "await import('tarnwick')", "await import('tarnwick/promises')"]) {
      const args = script.startsWith('await') ? ['--input-type=module', '-e', script] : ['-e', script];
      const child = spawnSync(process.execPath, args, { cwd: __dirname, encoding: 'utf8' });
      assert.equal(child.status, 1, script);
      assert.match(child.stderr, /Error: tarnwick is a Windows addon and runs on 64-bit Windows only/, script);
    }
  });
});
