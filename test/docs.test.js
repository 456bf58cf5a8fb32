'use strict';
// The README and docs/ cannot drift from the examples or from each other:
// every JavaScript block in them is the whole of the file of examples/ that
// its first line runs, every example but loopback.js (the demo's) is shown
// somewhere, and every relative link names a file and a heading that exist.
// test/examples.test.js runs the files across a null-modem pair.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');

const root = path.join(__dirname, '..');
const pages = ['README.md', ...fs.readdirSync(path.join(root, 'docs'))
  .filter((f) => f.endsWith('.md')).map((f) => `docs/${f}`)];
const text = new Map(pages.map((page) => [page, fs.readFileSync(path.join(root, page), 'utf8')]));

// Markdown without its fenced blocks, where neither links nor headings are.
const prose = (markdown) => markdown.replace(/^```[^\n]*\n[\s\S]*?^```$/gm, '');

// A heading's anchor as GitHub makes it: lower case, punctuation dropped,
// spaces as hyphens, a repeat numbered.
function anchors(markdown) {
  const seen = new Map();
  const found = new Set();
  for (const [, heading] of markdown.matchAll(/^#{1,6} (.+)$/gm)) {
    const slug = heading.trim().toLowerCase().replace(/[^\p{L}\p{N}_\- ]/gu, '').replace(/ /g, '-');
    const n = seen.get(slug) ?? 0;
    seen.set(slug, n + 1);
    found.add(n === 0 ? slug : `${slug}-${n}`);
  }
  return found;
}

// Each link of a page: `[label](target)`, the label over lines perhaps.
// A broken one is named with the page and the target it gives.
function brokenLinks(page, markdown) {
  const broken = [];
  for (const [, target] of markdown.matchAll(/\[[^\]]*\]\(([^)\s]+)\)/g)) {
    if (/^[a-z][a-z0-9+.-]*:/i.test(target)) continue; // https:, mailto:
    const [file, anchor] = target.split('#');
    const resolved = file === '' ? page : path.posix.join(path.posix.dirname(page), file);
    const full = path.join(root, resolved);
    if (!fs.existsSync(full)) broken.push(`${page}: ${target} (no file ${resolved})`);
    else if (anchor !== undefined) {
      const headings = anchors(resolved.endsWith('.md') ? prose(fs.readFileSync(full, 'utf8')) : '');
      if (!headings.has(anchor)) broken.push(`${page}: ${target} (no heading #${anchor} in ${resolved})`);
    }
  }
  return broken;
}

describe('the README and docs/', () => {
  it('show each example file whole, and nothing else as JavaScript', () => {
    const shown = new Set();
    for (const [page, markdown] of text) {
      for (const [, block] of markdown.matchAll(/```js\n([\s\S]*?)```/g)) {
        const file = /^\/\/ node examples\/(\S+)/.exec(block);
        assert.ok(file, `a block of ${page} that does not name its example file:\n${block}`);
        assert.equal(block, fs.readFileSync(path.join(root, 'examples', file[1]), 'utf8'), `${file[1]} in ${page}`);
        shown.add(file[1]);
      }
    }
    const files = fs.readdirSync(path.join(root, 'examples')).filter((f) => f !== 'loopback.js');
    assert.deepEqual([...shown].sort(), files.sort());
  });

  it('link only to files and headings that exist', () => {
    assert.deepEqual(pages.flatMap((page) => brokenLinks(page, prose(text.get(page)))), []);
  });

  it('find a broken link, a missing heading and a link across lines', () => {
    const page = 'docs/port.md';
    assert.deepEqual(brokenLinks(page, [
      '[ok](raw.md#errors) [ok](#options) [ok](../README.md#install) [up](../LICENSE)',
      '[gone](nowhere.md) [no such](raw.md#no-such-heading) [across',
      'lines](#no-such-heading) [web](https://example.com/#x)',
    ].join('\n')), [
      'docs/port.md: nowhere.md (no file docs/nowhere.md)',
      'docs/port.md: raw.md#no-such-heading (no heading #no-such-heading in docs/raw.md)',
      'docs/port.md: #no-such-heading (no heading #no-such-heading in docs/port.md)',
    ]);
  });

  it('make anchors as GitHub does', () => {
    assert.deepEqual([...anchors('# Sharing a port: `tarnwick serve`\n## Concurrency: what is left to the caller\n## A\n## A\n')],
      ['sharing-a-port-tarnwick-serve', 'concurrency-what-is-left-to-the-caller', 'a', 'a-1']);
  });

  it('keep the README a first read: under 400 lines', () => {
    const lines = text.get('README.md').split('\n').length;
    assert.ok(lines < 400, `README.md has ${lines} lines`);
  });

  it('name every Windows code that has a name of its own', () => {
    const { NAMES } = require('../lib/errors');
    const raw = text.get('docs/raw.md');
    const errors = raw.slice(raw.indexOf('## Errors'), raw.indexOf('## Concurrency'));
    const named = new Map([...errors.matchAll(/`(ERROR_[A-Z_]+)`\s+\((\d+)\)/g)].map((m) => [Number(m[2]), m[1]]));
    assert.deepEqual(named, NAMES);
  });
});
