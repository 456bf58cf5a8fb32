'use strict';
// lib/'s folders depend one way: what several share lives below them all,
// so that no folder reaches back up into one that uses it.
const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');

const lib = path.join(__dirname, '..', 'lib');

// The entries sit above every part; the other files of lib/ itself below.
const ENTRIES = new Set(['index.js', 'promises-entry.js']);

// The part of lib/ a file belongs to: its folder under lib/ (bindings count
// as one), 'entry', or '.' for the shared files of lib/ itself.
function partOf(file) {
  const [first, ...rest] = path.relative(lib, file).split(path.sep);
  if (rest.length) return first;
  return ENTRIES.has(first) ? 'entry' : '.';
}

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(full);
    return entry.name.endsWith('.js') ? [full] : [];
  });
}

// part -> the parts it requires, from each file's relative require()s.
function partGraph() {
  const graph = new Map();
  for (const file of sources(lib)) {
    const from = partOf(file);
    if (!graph.has(from)) graph.set(from, new Set());
    for (const [, target] of fs.readFileSync(file, 'utf8').matchAll(/require\('(\.[^']*)'\)/g)) {
      const resolved = path.resolve(path.dirname(file), target);
      if (!resolved.startsWith(lib + path.sep)) continue;
      const to = partOf(fs.existsSync(resolved) && fs.statSync(resolved).isDirectory()
        ? path.join(resolved, 'index.js') : resolved);
      if (to !== from) graph.get(from).add(to);
    }
  }
  return graph;
}

test("lib/'s parts require each other without a cycle, and lib/'s own files require no part", () => {
  const graph = partGraph();
  assert.deepStrictEqual([...graph.get('.')].filter((to) => to !== '.'), [],
    'the shared files of lib/ must not reach up into a part');
  const state = new Map();
  const visit = (part, trail) => {
    if (state.get(part) === 'done') return;
    assert.notStrictEqual(state.get(part), 'open', `cycle: ${[...trail, part].join(' -> ')}`);
    state.set(part, 'open');
    for (const to of graph.get(part) || []) visit(to, [...trail, part]);
    state.set(part, 'done');
  };
  for (const part of graph.keys()) visit(part, []);
});
