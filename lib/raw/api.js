'use strict';
// What the package exports around a loaded addon: the eleven callback
// functions, whose Errors carry `errno` and `code`, and their promise forms.
// Takes the addon as a parameter, so tests can give it the Linux build.
const { withErrorCodes } = require('./callbacks');
const { promisify } = require('./promises');

function createApi(binding) {
  const callbacks = withErrorCodes(binding);
  return { ...callbacks, promises: promisify(callbacks) };
}

module.exports = { createApi };
