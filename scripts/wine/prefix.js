'use strict';
// Wine prefixes for the lane. Making one takes ten seconds or more, so a
// template is made once and each run starts from a copy of it.
//
// The template maps each COM port to a relative target, ../ports/comN, which
// Wine resolves inside the prefix (from its dosdevices folder). A copy thus
// needs no registry change: a run only puts its pty links into <prefix>/ports.
// The mapping is read when the server starts, so it is written and the server
// ended before any copy is made.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const config = require('./config');
const wine = require('./wine');

const STAMP = 'tarnwick-template.json';

function portsReg(ports) {
  const lines = ports.map((p) => `"${p}"="../ports/${p.toLowerCase()}"`);
  return ['Windows Registry Editor Version 5.00', '',
    '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]', ...lines, ''].join('\r\n');
}

async function step(prefix, args, log, what) {
  const r = await wine.run(prefix, args, { stdout: log, stderr: log, timeoutMs: 180000 });
  if (r.code !== 0) {
    throw new Error(`wine: ${what} failed (exit ${r.code}${r.timedOut ? ', timed out' : ''}); see ${log}`);
  }
}

// Makes (or keeps) the template for these COM port names; returns its path.
async function ensureTemplate(ports) {
  const drives = Object.entries(config.drives);
  const want = { wine: wine.version(), ports, ...(drives.length ? { drives } : {}) };
  const stampFile = path.join(config.templateDir, STAMP);
  try {
    if (JSON.stringify(JSON.parse(fs.readFileSync(stampFile, 'utf8'))) === JSON.stringify(want)) {
      return config.templateDir;
    }
  } catch {
    // No template yet, or a broken one: make it anew.
  }

  const started = Date.now();
  console.log(`wine: preparing a template prefix for ${ports.join(', ')}`);
  const partial = `${config.templateDir}.partial`;
  removePrefix(partial);
  fs.mkdirSync(config.wineDir, { recursive: true });
  const log = path.join(config.wineDir, 'template.log');
  // node.exe refuses to start on the Windows version a new prefix reports.
  await step(partial, ['winecfg', '/v', 'win10'], log, 'creating the prefix');
  for (const [letter, dir] of drives) fs.symlinkSync(dir, path.join(partial, 'dosdevices', `${letter}:`));
  const reg = path.join(partial, 'ports.reg');
  fs.writeFileSync(reg, portsReg(ports));
  await step(partial, ['reg', 'import', wine.windowsPath(reg)], log, 'mapping the COM ports');
  if (!wine.server(partial, '-w')) throw new Error('wine: the template prefix server did not stop');
  fs.rmSync(reg);
  fs.mkdirSync(path.join(partial, 'ports'));
  fs.writeFileSync(path.join(partial, STAMP), JSON.stringify(want));
  fs.rmSync(config.templateDir, { recursive: true, force: true });
  fs.renameSync(partial, config.templateDir);
  console.log(`wine: template ready in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  return config.templateDir;
}

// Removes a prefix that an earlier, interrupted run may have left, ending its
// server first: a server whose prefix is gone would linger on its own.
function removePrefix(prefix) {
  if (!fs.existsSync(prefix)) return;
  wine.server(prefix, '-k');
  fs.rmSync(prefix, { recursive: true, force: true });
}

// Replaces dest with a fresh copy of the template.
function freshPrefix(template, dest) {
  removePrefix(dest);
  fs.mkdirSync(path.dirname(dest), { recursive: true });
  execFileSync('cp', ['-a', template, dest]);
  return dest;
}

module.exports = { ensureTemplate, freshPrefix };
