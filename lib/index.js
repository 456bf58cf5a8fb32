'use strict';
// tarnwick: serial (COM) ports for Node.js on 64-bit Windows.
// lib/index.mjs names every export again for ES modules: keep the two lists
// the same.
const { load } = require('./binding');
const { createApi } = require('./api');
const { createOpenPort, Port } = require('./port');
const { createWatchPorts } = require('./watch_ports');
const { createWaitForPort } = require('./wait_for_port');

const binding = load();
const api = createApi(binding);
const watchPorts = createWatchPorts(api.promises.list);

module.exports = {
  set: api.set,
  get: api.get,
  getBaudRate: api.getBaudRate,
  open: api.open,
  update: api.update,
  close: api.close,
  flush: api.flush,
  drain: api.drain,
  write: api.write,
  read: api.read,
  list: api.list,
  promises: api.promises,
  openPort: createOpenPort(binding),
  Port,
  watchPorts,
  waitForPort: createWaitForPort(watchPorts),
};
