'use strict';
// list --watch: the table, then a line per change, each with the time it
// was seen, until `signal` aborts. A failed list is told on stderr and
// watching goes on.
const { sortPorts, formatTable, NONE_FOUND } = require('./list');

const SHOWN = ['manufacturer', 'serialNumber', 'vendorId', 'productId', 'friendlyName'];

function describePort(port) {
  return [port.path, ...SHOWN.map((key) => port[key])].filter((v) => v !== undefined && v !== '').join('  ');
}

// What differs, as "key: old -> new", "none" for undefined.
function describeChange(port, previous) {
  const keys = Object.keys({ ...previous, ...port }).filter((key) => port[key] !== previous[key]);
  return keys.map((key) => `${key}: ${previous[key] ?? 'none'} -> ${port[key] ?? 'none'}`).join(', ');
}

// watchPorts as lib/index.js exports it; io: {stdout, stderr, signal, now?}.
// Resolves once the signal aborted and the watcher is closed.
async function watchCommand(watchPorts, { stdout, stderr, signal, now = () => new Date() }) {
  const watcher = watchPorts();
  const stamp = () => now().toISOString();
  watcher.once('ready', (ports) => {
    stdout.write(`${ports.length === 0 ? NONE_FOUND : formatTable(sortPorts(ports))}\n`);
  });
  watcher.on('add', (port) => stdout.write(`${stamp()}  added    ${describePort(port)}\n`));
  watcher.on('remove', (port) => stdout.write(`${stamp()}  removed  ${describePort(port)}\n`));
  watcher.on('change', (port, previous) => {
    stdout.write(`${stamp()}  changed  ${port.path}  ${describeChange(port, previous)}\n`);
  });
  watcher.on('error', (err) => stderr.write(`${stamp()}  tarnwick: ${err.message}\n`));
  if (!signal.aborted) await new Promise((resolve) => signal.addEventListener('abort', resolve, { once: true }));
  await watcher.close();
}

module.exports = { watchCommand, describePort, describeChange };
