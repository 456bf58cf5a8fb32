'use strict';
// Virtual null-modem pairs: ports made in JavaScript, for testing an
// application without a device.
const { binding, virtualPorts } = require('./binding');
const { createVirtualPair } = require('./pair');

module.exports = { binding, virtualPorts, createVirtualPair };
