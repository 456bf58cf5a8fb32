'use strict';
// The package's entry points as users reach them by name: `require` and
// `import` of 'tarnwick' and 'tarnwick/promises', sharing one loaded addon.
// In the sim lane the package's loader answers the sim build
// (fixtures/sim-package.js); under Wine it loads the Windows build. The
// package with no addon at all is test/everywhere.test.js's.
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
