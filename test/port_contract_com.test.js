'use strict';
// The Port's contract over the lane's null-modem pairs of COM ports: the
// table the other kinds of port run too.
const { afterEach } = require('node:test');
const { assertNothingLeaked } = require('./support');
const { runContract } = require('./port_contract');
const { comPairs } = require('./port_support');

runContract([comPairs], () => afterEach(assertNothingLeaked));
