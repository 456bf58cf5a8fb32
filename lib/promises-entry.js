'use strict';
// `tarnwick/promises`: the promise forms alone.
module.exports = require('./index').promises;
