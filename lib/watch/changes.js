'use strict';
// What changed between two answers of list: ports that went, ports whose
// attributes differ under the same path, and ports that came. list may
// answer one path twice (two devices claiming one name), so entries of a
// path are paired in order, unchanged ones first.

function samePort(a, b) {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) if (a[key] !== b[key]) return false;
  return true;
}

function byPath(ports) {
  const groups = new Map();
  for (const port of ports) {
    const group = groups.get(port.path);
    if (group) group.push(port);
    else groups.set(port.path, [port]);
  }
  return groups;
}

// [{type: 'remove', port}, ..., {type: 'change', port, previous}, ...,
// {type: 'add', port}, ...]: removals in the old list's order, then changes
// and additions in the new list's order.
function portChanges(previous, next) {
  const before = byPath(previous);
  const after = byPath(next);
  const removed = [];
  const changed = new Map(); // new entry -> old entry
  const added = new Set();
  for (const [path, olds] of before) {
    const news = after.get(path) ?? [];
    const leftOld = olds.filter((old) => {
      const same = news.findIndex((p) => samePort(p, old));
      if (same < 0) return true;
      news.splice(same, 1);
      return false;
    });
    leftOld.forEach((old, i) => {
      if (i < news.length) changed.set(news[i], old);
      else removed.push({ type: 'remove', port: old });
    });
    news.slice(leftOld.length).forEach((port) => added.add(port));
    after.delete(path);
  }
  for (const group of after.values()) group.forEach((port) => added.add(port));
  const rest = [];
  for (const port of next) {
    if (changed.has(port)) rest.push({ type: 'change', port, previous: changed.get(port) });
    else if (added.has(port)) rest.push({ type: 'add', port });
  }
  return [...removed, ...rest];
}

module.exports = { portChanges, samePort };
