'use strict';
// The Port's contract over the kinds of port that need no addon: virtual
// pairs, and RFC 2217 and raw TCP ports whose far side is a virtual end.
const { runContract } = require('./port_contract');
const { PROVIDERS } = require('./pair_providers');

runContract(PROVIDERS);
