'use strict';
// rfc2217://host:port: a serial port of a device server, over Telnet's
// COM-PORT-OPTION (RFC 2217). Open connects, negotiates BINARY,
// SUPPRESS-GO-AHEAD and COM-PORT-OPTION, asks for the modem state, and
// applies and checks baud rate, data bits, parity, stop bits and flow
// control. Options the protocol cannot carry are refused with a TypeError
// naming them; everything else is the Port's as on a local port.
const { parseAddress } = require('../net/address');
const { Connection } = require('../net/connection');
const { networkBinding, refuseNonDefaults } = require('../net/binding');
const { Rfc2217Port } = require('./client');

function checkOptions({ rtscts, xon, xoff, ...options }) {
  refuseNonDefaults(options, ['rtsMode', 'xany'], 'rfc2217', 'RFC 2217 has no such setting');
  refuseNonDefaults(options, ['hupcl'], 'rfc2217', 'the server decides what DTR does when a client leaves');
  if (Boolean(xon) !== Boolean(xoff)) {
    throw new TypeError('Options "xon" and "xoff" cannot differ over rfc2217:// (RFC 2217 sets software '
      + `flow control of both ways at once); got xon ${xon}, xoff ${xoff}`);
  }
  if (rtscts && xon) {
    throw new TypeError('Options "rtscts" and "xon"/"xoff" cannot be on together over rfc2217:// '
      + '(RFC 2217 has one kind of flow control at a time)');
  }
}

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
