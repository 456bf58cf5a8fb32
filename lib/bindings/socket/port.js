'use strict';
// The port of a socket:// connection: data only; the control calls reject
// with ERR_NOT_SUPPORTED, and flush() drops what has arrived unread.
const { asBuffer } = require('../net/connection');
const { notSupportedError } = require('../net/errors');
const { DEFAULTS } = require('../../settings');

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

  // The server holds the line settings: any but the defaults open took is
  // refused by name.
  async updateLineSettings(settings) {
    const changed = Object.keys(settings).find((key) => settings[key] !== DEFAULTS[key]);
    if (changed) throw notSupportedError(this.label, `changing "${changed}"`);
  }

  async set() { throw notSupportedError(this.label, 'set() (DTR, RTS and break)'); }

  async get() { throw notSupportedError(this.label, 'get() (CTS, DSR and DCD)'); }

  async getBaudRate() { throw notSupportedError(this.label, 'getBaudRate()'); }

  close(callback) {
    this.connection.close(callback);
  }
}

module.exports = { SocketPort };
