'use strict';
// One Wine session: a fresh prefix copied from the template, the null-modem
// pairs of COM ports, a running server, and a way to run Windows node in it.
// The test runner and the demo both work inside one.
const fs = require('fs');
const path = require('path');
const config = require('./config');
const wine = require('./wine');
const { ensureWindowsNode } = require('./windows-node');
const { ensureTemplate, freshPrefix } = require('./prefix');
const { pairNames, startPairs } = require('./ports');
const { startHooks } = require('./hooks');
const userenv = require('./userenv');

function seconds(since) {
  return ((Date.now() - since) / 1000).toFixed(1);
}

// The run directory holds this run's prefix and output files; one run at a
// time, since the prefix and the port links live there.
function claimRunDir() {
  const pidFile = path.join(config.runDir, 'pid');
  try {
    const pid = Number(fs.readFileSync(pidFile, 'utf8'));
    if (Number.isInteger(pid) && pid > 0) process.kill(pid, 0);
    if (pid !== process.pid) throw new Error(`another Wine run (pid ${pid}) is using ${config.runDir}`);
  } catch (e) {
    if (e.code !== 'ENOENT' && e.code !== 'ESRCH') throw e;
  }
  fs.mkdirSync(config.runDir, { recursive: true });
  fs.writeFileSync(pidFile, String(process.pid));
  return () => fs.rmSync(pidFile, { force: true });
}

// Runs node.exe once before any work, so that a node that cannot start under
// this Wine says so plainly; answers what it printed.
async function checkNode(prefix, node) {
  const out = path.join(config.runDir, 'node-check.txt');
  const script = "console.log(process.versions.node + ' (userenv shim: ' + " +
    "(process.env.TARNWICK_USERENV_SHIM || 'not loaded') + ')')";
  const r = await wine.run(prefix, [node.exe, '-e', script], { stdout: out, stderr: out, timeoutMs: 60000 });
  const text = fs.existsSync(out) ? fs.readFileSync(out, 'utf8').trim() : '';
  if (r.code !== 0 || !text.startsWith(`${node.version} `)) {
    throw new Error(`wine: node.exe ${node.version} does not run under ${wine.version()} ` +
      `(exit ${r.code}${r.timedOut ? ', timed out' : ''}):\n${text}`);
  }
  return text;
}

// Calls work(session) inside a Wine session and tears the session down
// afterwards, also when work throws or the process is interrupted. session:
//   node        { exe, version } of Windows node
//   pairs       [['COM10', 'COM11'], ...]
//   prefix      the prefix folder
//   (node.exe sees TARNWICK_PAIRS and TARNWICK_RUNNER, the address of the
//   hooks of scripts/wine/hooks.js)
//   runNode(args, { stdout, stderr, env, timeoutMs })  runs node.exe to its exit
async function withWineSession({ nodeMajor = config.defaultNode, keep = false, log = console.log }, work) {
  const release = claimRunDir();
  const node = ensureWindowsNode(nodeMajor);
  const pairs = pairNames(config.pairCount, config.firstPort);
  const template = await ensureTemplate(pairs.flat());

  let started = Date.now();
  const prefix = freshPrefix(template, path.join(config.runDir, 'prefix'));
  const overrides = userenv.needed(node.version) ? userenv.place(prefix) : null;
  log(`wine: fresh prefix in ${seconds(started)} s${overrides ? ', with the userenv.dll of scripts/wine/userenv.js' : ''}`);
  const serverLog = path.join(config.runDir, 'wineserver.txt');
  fs.rmSync(serverLog, { force: true });

  const cables = await startPairs(prefix, pairs, path.join(config.runDir, 'socat.txt'));
  const hooks = await startHooks(cables);
  let stopping = null;
  const stop = () => {
    // Ending the prefix's processes first lets Wine let go of the ptys.
    stopping = stopping || (async () => {
      wine.server(prefix, '-k');
      await hooks.close();
      await cables.stop();
    })();
    return stopping;
  };
  const interrupted = (signal) => {
    console.error(`wine: ${signal}: stopping the Wine run`);
    stop().finally(() => process.exit(1));
  };
  process.once('SIGINT', interrupted);
  process.once('SIGTERM', interrupted);

  try {
    // The first Wine process starts the server and its services, which keep
    // its stdio: give them harmless stdin/stdout and a log of their own.
    started = Date.now();
    const boot = await wine.run(prefix, ['cmd', '/c', 'exit'], { stderr: serverLog, timeoutMs: 120000 });
    if (boot.code !== 0) {
      throw new Error(`wine: starting the Wine server failed (exit ${boot.code}); see ${serverLog}`);
    }
    log(`wine: server up in ${seconds(started)} s`);
    if (overrides) {
      const r = await wine.run(prefix, ['reg', 'import', overrides], { stderr: serverLog, timeoutMs: 60000 });
      if (r.code !== 0) throw new Error(`wine: importing the DLL overrides failed (exit ${r.code}); see ${serverLog}`);
    }
    log(`wine: node ${await checkNode(prefix, node)}`);
    const runNode = (args, { stdout, stderr, env = {}, timeoutMs } = {}) =>
      wine.run(prefix, [node.exe, ...args], {
        stdout,
        stderr,
        cwd: config.root,
        timeoutMs,
        extraEnv: {
          TARNWICK_PAIRS: pairs.map((p) => p.join(':')).join(','),
          TARNWICK_RUNNER: hooks.url,
          ...env,
        },
      });
    return await work({ node, pairs, prefix, runNode });
  } finally {
    await stop();
    process.removeListener('SIGINT', interrupted);
    process.removeListener('SIGTERM', interrupted);
    if (!keep) fs.rmSync(prefix, { recursive: true, force: true });
    release();
  }
}

module.exports = { withWineSession, seconds };
