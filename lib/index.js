'use strict';
// tarnwick: serial (COM) ports for Node.js on 64-bit Windows.
// lib/index.mjs names every export again for ES modules: keep the two lists
// the same.
const { load } = require('./bindings/windows/load');
const { createApi } = require('./raw/api');
const { createOpenPort, Port } = require('./port/port');
const { createWatchPorts } = require('./watch/watch_ports');
const { createWaitForPort } = require('./watch/wait_for_port');
const { listWithVirtual } = require('./bindings');
const { createVirtualPair } = require('./bindings/virtual');

const binding = load();
// list answers the virtual ends beside the local ports, and so watchPorts sees
// them come and go.
const api = createApi({ ...binding, list: listWithVirtual(binding) });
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
  createVirtualPair,
};
