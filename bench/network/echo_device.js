'use strict';
// A device that sends back every byte that arrives, at the far end of a pty
// pair, in a process of its own so that the clients measured share none of
// its cost: node bench/network/echo_device.js PTY
const { Device } = require('../../test/net_support');

const device = new Device(process.argv[2]);
device.echo();
process.on('SIGTERM', () => process.exit(0));
