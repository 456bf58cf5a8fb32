'use strict';
// socket://host:port: raw TCP, as device servers' raw mode offers. It
// carries data only: the line settings are the server's, so an option other
// than its default is refused with a TypeError naming it, and the control
// calls reject with ERR_NOT_SUPPORTED. flush() drops what has arrived and
// nobody read (the server's own buffers are out of reach).
const { parseAddress } = require('../net/address');
const { Connection, asBuffer } = require('../net/connection');
const { networkBinding, refuseNonDefaults } = require('../net/binding');
const { notSupportedError } = require('../net/errors');

const FIXED = ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode', 'xon', 'xoff', 'xany', 'hupcl'];

class SocketPort {
  constructor(connection) {
    this.connection = connection;
    this.label = connection.label;
  }

  write(buffer, callback) {
    this.connection.write(Buffer.from(asBuffer(buffer)), callback);
  }

  async flush() {
    this.connection.discardReceived();
  }

  async update() { throw notSupportedError(this.label, 'update() (the baud rate)'); }

  async set() { throw notSupportedError(this.label, 'set() (DTR, RTS and break)'); }

  async get() { throw notSupportedError(this.label, 'get() (CTS, DSR and DCD)'); }

  async getBaudRate() { throw notSupportedError(this.label, 'getBaudRate()'); }

  close(callback) {
    this.connection.close(callback);
  }
}

async function openSocket(path, options) {
  const address = parseAddress(path, 'socket');
  refuseNonDefaults(options, FIXED, 'socket', 'raw TCP carries data only; the server holds the line settings');
  const connection = new Connection(address);
  await connection.connect();
  return new SocketPort(connection);
}

module.exports = networkBinding(openSocket);
