'use strict';
// socket://host:port: raw TCP, as device servers' raw mode offers. It
// carries data only: the line settings are the server's, so an option other
// than its default is refused with a TypeError naming it, and the control
// calls reject with ERR_NOT_SUPPORTED. flush() drops what has arrived and
// nobody read (the server's own buffers are out of reach).
const { parseAddress } = require('../net/address');
const { Connection } = require('../net/connection');
const { networkBinding, refuseNonDefaults } = require('../net/binding');
const { SocketPort } = require('./port');

const FIXED = ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode', 'xon', 'xoff', 'xany', 'hupcl'];

async function openSocket(path, options) {
  const address = parseAddress(path, 'socket');
  refuseNonDefaults(options, FIXED, 'socket', 'raw TCP carries data only; the server holds the line settings');
  const connection = new Connection(address);
  await connection.connect();
  return new SocketPort(connection);
}

module.exports = networkBinding(openSocket);
