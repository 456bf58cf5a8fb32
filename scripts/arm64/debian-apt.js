'use strict';
// A private apt set-up in a folder of its own: its own sources, lists, cache
// and an empty status file, so that packages of another Debian release or
// architecture can be downloaded and unpacked without touching the machine's
// apt state (no dpkg --add-architecture, nothing installed). The archive's
// address is taken from the machine's own apt sources when it runs.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const aptDir = '/etc/apt';
const cacheRoot = path.join(__dirname, '..', '..', 'build', 'arm64');
// Debian 13: the release whose arm64 Wine and qemu-user run arm64 node.
const newerRelease = 'trixie';

function machineCodename() {
  const codename = /^VERSION_CODENAME=(\S+)$/m.exec(fs.readFileSync('/etc/os-release', 'utf8'))?.[1];
  if (!codename) throw new Error('/etc/os-release names no VERSION_CODENAME');
  return codename;
}

// The machine's Debian archive entries: { uris, signedBy } of every source
// whose suite is the release itself (not -updates or -security), read from
// both one-line and deb822 files.
function machineDebianSources() {
  const codename = machineCodename();
  const files = [path.join(aptDir, 'sources.list')];
  const listDir = path.join(aptDir, 'sources.list.d');
  if (fs.existsSync(listDir)) {
    for (const name of fs.readdirSync(listDir).sort()) {
      if (name.endsWith('.list') || name.endsWith('.sources')) files.push(path.join(listDir, name));
    }
  }
  const found = [];
  for (const file of files) {
    if (!fs.existsSync(file)) continue;
    const text = fs.readFileSync(file, 'utf8');
    const entries = file.endsWith('.sources') ? deb822Entries(text) : oneLineEntries(text);
    for (const e of entries) {
      if (e.types.includes('deb') && e.suites.includes(codename) && e.components.includes('main')) found.push(e);
    }
  }
  if (found.length === 0) throw new Error(`no apt source in ${aptDir} serves Debian ${codename} main`);
  return found.map(({ uris, signedBy }) => ({ uris, signedBy }));
}

function deb822Entries(text) {
  return text.split(/\n\s*\n/).map((stanza) => {
    const fields = {};
    for (const line of stanza.split('\n')) {
      const m = /^([A-Za-z-]+):\s*(.*)$/.exec(line);
      if (m) fields[m[1].toLowerCase()] = m[2].trim();
    }
    if (fields.enabled === 'no') return null;
    const words = (key) => (fields[key] || '').split(/\s+/).filter(Boolean);
    return { types: words('types'), uris: words('uris'), suites: words('suites'),
      components: words('components'), signedBy: fields['signed-by'] };
  }).filter((e) => e && e.uris.length);
}

function oneLineEntries(text) {
  const entries = [];
  for (const raw of text.split('\n')) {
    const line = raw.replace(/#.*/, '').trim();
    const m = /^(deb|deb-src)\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s+(.*)$/.exec(line);
    if (!m) continue;
    const signedBy = /signed-by=(\S+)/.exec(m[2] || '')?.[1];
    entries.push({ types: [m[1]], uris: [m[3]], suites: [m[4]], components: m[5].split(/\s+/), signedBy });
  }
  return entries;
}

// Makes (once) a private apt folder for `suite` on `arch` with the given
// source types ("deb", "deb-src") and returns the environment that points
// apt-get at it. Its lists are fetched the first time only: what it serves
// is pinned by the caller's package versions, which a stale list still has
// until the archive drops them, and then a failed download says so.
function privateApt(dir, { suite, arch, types }) {
  const sources = machineDebianSources().map(({ uris, signedBy }) => [
    `Types: ${types.join(' ')}`, `URIs: ${uris.join(' ')}`, `Suites: ${suite}`, 'Components: main',
    ...(signedBy ? [`Signed-By: ${signedBy}`] : []), '',
  ].join('\n')).join('\n');
  for (const sub of ['lists/partial', 'cache/archives/partial', 'etc/preferences.d', 'etc/apt.conf.d']) {
    fs.mkdirSync(path.join(dir, sub), { recursive: true });
  }
  fs.writeFileSync(path.join(dir, 'etc', 'debian.sources'), sources);
  const status = path.join(dir, 'status');
  if (!fs.existsSync(status)) fs.writeFileSync(status, '');
  const conf = [
    `APT::Architecture "${arch}";`,
    `APT::Architectures { "${arch}"; };`,
    `Dir::State "${dir}";`,
    `Dir::State::Lists "${path.join(dir, 'lists')}";`,
    `Dir::State::status "${status}";`,
    `Dir::Cache "${path.join(dir, 'cache')}";`,
    `Dir::Etc::SourceList "/dev/null";`,
    `Dir::Etc::SourceParts "${path.join(dir, 'etc')}";`,
    `Dir::Etc::Preferences "/dev/null";`,
    `Dir::Etc::PreferencesParts "${path.join(dir, 'etc', 'preferences.d')}";`,
    `Dir::Etc::Parts "${path.join(dir, 'etc', 'apt.conf.d')}";`,
    // Downloads run as root but must not need the _apt user's access.
    'APT::Sandbox::User "root";',
    'Acquire::Languages "none";',
    '',
  ].join('\n');
  const confFile = path.join(dir, 'apt.conf');
  fs.writeFileSync(confFile, conf);
  const env = { ...process.env, APT_CONFIG: confFile, DEBIAN_FRONTEND: 'noninteractive' };
  const updated = path.join(dir, 'lists', '.updated');
  if (!fs.existsSync(updated)) {
    execFileSync('apt-get', ['update', '-qq'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    fs.writeFileSync(updated, '');
  }
  return env;
}

// Downloads `names` (with every dependency when `withDepends`) into the
// private cache and returns the .deb files' paths.
function downloadDebs(dir, env, names, { withDepends }) {
  const archives = path.join(dir, 'cache', 'archives');
  if (withDepends) {
    execFileSync('apt-get', ['install', '-y', '-qq', '--download-only', '--no-install-recommends', ...names],
      { env, stdio: ['ignore', 'ignore', 'inherit'] });
    return fs.readdirSync(archives).filter((f) => f.endsWith('.deb')).map((f) => path.join(archives, f));
  }
  execFileSync('apt-get', ['download', '-qq', ...names], { env, cwd: archives, stdio: ['ignore', 'ignore', 'inherit'] });
  return names.map((name) => {
    const file = fs.readdirSync(archives).find((f) => f.startsWith(`${name.split('=')[0]}_`) && f.endsWith('.deb'));
    if (!file) throw new Error(`apt-get download ${name} left no .deb in ${archives}`);
    return path.join(archives, file);
  });
}

// Unpacks .deb files into `root` as dpkg would lay them out, without
// running anything they carry.
function unpackDebs(debs, root) {
  fs.mkdirSync(root, { recursive: true });
  for (const deb of debs) execFileSync('dpkg-deb', ['-x', deb, root], { stdio: 'inherit' });
}

// The private apt folder for Debian 13 on `arch`, in the build folder.
function newerReleaseApt(arch, types = ['deb']) {
  const dir = path.join(cacheRoot, `apt-${newerRelease}-${arch}`);
  return { dir, env: privateApt(dir, { suite: newerRelease, arch, types }) };
}

// The private apt folder serving the machine's own release's source packages.
function machineSourcesApt() {
  const codename = machineCodename();
  const dir = path.join(cacheRoot, `apt-${codename}-src`);
  return { dir, env: privateApt(dir, { suite: codename, arch: 'amd64', types: ['deb-src'] }) };
}

module.exports = { cacheRoot, machineDebianSources, privateApt, newerReleaseApt, machineSourcesApt, downloadDebs, unpackDebs };
