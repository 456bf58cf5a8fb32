'use strict';
// tarnwick: serial (COM) ports for Node.js on 64-bit Windows.
const { load } = require('./binding');
const { promisify } = require('./promises');
const { createOpenPort, Port } = require('./port');

const binding = load();

module.exports = {
  set: binding.set,
  get: binding.get,
  getBaudRate: binding.getBaudRate,
  open: binding.open,
  update: binding.update,
  close: binding.close,
  flush: binding.flush,
  drain: binding.drain,
  write: binding.write,
  read: binding.read,
  list: binding.list,
  promises: promisify(binding),
  openPort: createOpenPort(binding),
  Port,
};
