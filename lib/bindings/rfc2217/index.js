'use strict';
// rfc2217://host:port: a serial port of a device server, over Telnet's
// COM-PORT-OPTION (RFC 2217). Open connects, negotiates BINARY,
// SUPPRESS-GO-AHEAD and COM-PORT-OPTION, asks for the modem state, and
// applies and checks baud rate, data bits, parity, stop bits and flow
// control, at open and when they change. Options the protocol cannot carry
// are refused with a TypeError naming them; everything else is the Port's
// as on a local port.
const { parseAddress } = require('../net/address');
const { Connection } = require('../net/connection');
const { networkBinding } = require('../net/binding');
const { Rfc2217Port, checkOptions } = require('./client');

async function openRfc2217(path, options) {
  const address = parseAddress(path, 'rfc2217');
  checkOptions(options);
  const connection = new Connection(address);
  await connection.connect();
  const port = new Rfc2217Port(connection);
  try {
    await port.negotiate();
    port.askModemState();
    await port.configure(options);
  } catch (err) {
    await new Promise((resolve) => { port.close(resolve); });
    throw err;
  }
  return port;
}

module.exports = networkBinding(openRfc2217);
