// tarnwick for ES modules: the CommonJS package itself, so the addon loads
// once and `import` and `require` share the same functions. Named exports
// must be listed statically: these are the keys of lib/index.js.
import tarnwick from './index.js';

export const {
  set, get, getBaudRate, open, update, close, flush, drain, write, read, list, promises,
  openPort, Port, watchPorts, waitForPort, createVirtualPair, serve,
} = tarnwick;
export default tarnwick;
