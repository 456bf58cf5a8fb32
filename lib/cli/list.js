'use strict';
// The list command: the ports in order of their number, as a table or as
// JSON with every attribute.

// The attributes the addon answers for each port.
const KEYS = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName',
  'vendorId', 'productId'];
const COLUMNS = ['path', 'manufacturer', 'serialNumber', 'vendorId', 'productId', 'friendlyName'];
const NONE_FOUND = 'no serial ports found';

// Numbers within names compare as numbers: COM2 before COM10.
const byName = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

function sortPorts(ports) {
  return [...ports].sort((a, b) => byName.compare(a.path ?? '', b.path ?? ''));
}

function formatTable(ports) {
  const rows = [COLUMNS, ...ports.map((p) => COLUMNS.map((key) => p[key] ?? ''))];
  const widths = COLUMNS.map((_, i) => Math.max(...rows.map((row) => row[i].length)));
  return rows.map((row) => row.map((cell, i) => cell.padEnd(widths[i])).join('  ').trimEnd())
    .join('\n');
}

// Every key present, null where there is no value: JSON would drop undefined.
function formatJson(ports) {
  const full = ports.map((p) => Object.fromEntries(KEYS.map((key) => [key, p[key] ?? null])));
  return JSON.stringify(full, null, 2);
}

// listPorts() resolves the addon's list; out is where the answer goes.
async function listCommand(listPorts, json, out) {
  const ports = sortPorts(await listPorts());
  let text;
  if (json) text = formatJson(ports);
  else text = ports.length === 0 ? NONE_FOUND : formatTable(ports);
  out.write(`${text}\n`);
}

module.exports = { listCommand, sortPorts, formatTable, formatJson, NONE_FOUND };
