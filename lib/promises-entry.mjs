// `tarnwick/promises` for ES modules, from the one CommonJS package.
import tarnwick from './index.js';

export const {
  set, get, getBaudRate, open, update, close, flush, drain, write, read, list,
} = tarnwick.promises;
export default tarnwick.promises;
