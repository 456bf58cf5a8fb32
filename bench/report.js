'use strict';
// bench/results.md and its tables, from the summarised rows.
const { summarise, LAYERS, isLayer } = require('./stats');

const COLUMNS = [
  ['raw', 'raw'],
  ['inline', 'raw, one thread'],
  ['perport', 'raw, search per port'],
  ['addon', 'addon'],
  ['pending', 'addon, read pending'],
  ['port', 'Port'],
  ['served', 'Port, served'],
  ['portBefore', 'Port before'],
  ['before', 'addon before'],
  ['fs', 'fs'],
  ['bare', 'bare'],
  ['unjoined', 'bare, no join'],
];

function num(x) {
  if (x === null || x === undefined) return '—';
  const a = Math.abs(x);
  if (a >= 1000) return Math.round(x).toLocaleString('en-US');
  if (a >= 100) return x.toFixed(0);
  if (a >= 10) return x.toFixed(1);
  return x.toFixed(2);
}

function cell(impl) {
  if (!impl) return '';
  if (impl.median === null) return impl.errors.length ? 'failed' : '—';
  return `${num(impl.median)} (${num(impl.min)}–${num(impl.max)})`;
}

function ratioCell(ratio) {
  if (!ratio) return '';
  return `**${ratio.median.toFixed(2)}** (${ratio.min.toFixed(2)}–${ratio.max.toFixed(2)})`;
}

function rowName(row) {
  return row.suffix ? `${row.name} (${row.suffix})` : row.name;
}

// Notes under the table: losses, failures of the port calls, errors.
function notesOf(row) {
  const notes = [];
  for (const [name, impl] of Object.entries(row.impls)) {
    for (const e of impl.extras) {
      if (e.lost) notes.push(`${name}: ${e.lost} bytes lost`);
      if (e.bad) notes.push(`${name}: ${e.bad} bytes wrong`);
    }
    const failures = impl.extras.map((e) => e.failures).filter((f) => f > 0);
    if (failures.length) notes.push(`${name}: the port refused the call (${Math.max(...failures)} of each run)`);
    if (impl.errors.length) notes.push(`${name}: ${impl.errors.length} run(s) failed: ${impl.errors[0]}`);
  }
  return [...new Set(notes)];
}

function table(results) {
  const rows = results.flatMap(summarise);
  const used = COLUMNS.filter(([key]) => rows.some((r) => r.impls[key]));
  // A layer over the addon has its ratio in its own table (layerTable).
  const refs = used.filter(([key]) => key !== 'addon' && !isLayer(key));
  const lines = [];
  lines.push(`| scenario | unit | ${used.map(([, label]) => label).join(' | ')} | ${refs.map(([, l]) => `÷ ${l}`).join(' | ')} |`);
  lines.push(`|${'---|'.repeat(2 + used.length + refs.length)}`);
  const notes = [];
  for (const row of rows) {
    const subjectLabel = row.subject === 'addon' ? '' : ` [${row.subject} ÷ ref]`;
    lines.push(`| ${rowName(row)}${subjectLabel} | ${row.unit} | ${used.map(([k]) => cell(row.impls[k])).join(' | ')} | ` +
      `${refs.map(([k]) => ratioCell(row.ratios[k])).join(' | ')} |`);
    for (const n of notesOf(row)) notes.push(`- ${rowName(row)}: ${n}`);
  }
  return { text: lines.join('\n'), notes, rows };
}

// Each layer beside what it is built on, in the rows that ran both: its
// speed over theirs, taken within each round. Empty when no row has one.
function layerTable(results) {
  const label = (key) => COLUMNS.find(([k]) => k === key)[1];
  const rows = results.flatMap(summarise);
  const tables = [];
  for (const [name, base] of LAYERS) {
    const key = `${name}/${base}`;
    const lines = rows.filter((row) => row.layers[key]).map((row) =>
      `| ${rowName(row)} | ${row.unit} | ${cell(row.impls[base])} | ${cell(row.impls[name])} | ` +
      `${ratioCell(row.layers[key])} |`);
    if (!lines.length) continue;
    tables.push([`| scenario | unit | ${label(base)} | ${label(name)} | ${label(name)} ÷ ${label(base)} |`,
      '|---|---|---|---|---|', ...lines].join('\n'));
  }
  return tables.join('\n\n');
}

// bench/results.md: what one run measured, and nothing else.
function render(meta, results) {
  const { text, notes } = table(results);
  const parts = [
    '# Benchmarks', '',
    `${meta.kind === 'full' ? 'Full' : 'Quick'} run of ${meta.date.slice(0, 10)}: ${meta.rounds} rounds, ` +
      `${meta.node}, on ${meta.machine}; ${meta.minutes} minutes. ` +
      'Every number was measured under Wine, with COM10 and COM11 a null-modem pair of Linux ptys joined ' +
      'by socat, and the peer (bench_peer, a Linux program) on the pty of COM11. bench/README.md says ' +
      'what each implementation is, what is timed, and where the time goes.', '',
    'Each cell: median over the rounds (min–max). Each ÷ column: the addon\'s speed over that ' +
      'reference\'s, taken within each round between runs made side by side, median (min–max); ' +
      'for rates that is addon ÷ reference, for times reference ÷ addon, so below 1 the addon is slower ' +
      'either way. A row marked [bare ÷ ref] compares the bare round trip instead of the addon.', '',
    text, '',
  ];
  const layers = layerTable(results);
  if (layers) {
    parts.push('## The Port against the raw functions', '',
      'The Port (lib/port/port.js) over the same addon, beside the addon\'s raw functions in the same rounds: ' +
        'its speed over theirs, taken within each round, median (min–max); below 1 the Port is slower. ' +
        'The Port column of the table above is the same runs. Port, served (echo only) is a Port of ' +
        'rfc2217:// over loopback to `serve`, itself on a Port of the port, in the same node: its ratio ' +
        'over the Port is what serving adds to the trip. Port before, where it ran, is the Port of another ' +
        'checkout (`--port-before`) on the same addon.', '',
      layers, '');
  }
  if (notes.length) parts.push('Notes from the runs:', '', ...notes, '');
  parts.push('## What each scenario ran', '', ...results.map((r) => `- ${r.title}`), '');
  return `${parts.join('\n')}\n`;
}

module.exports = { table, layerTable, render };
