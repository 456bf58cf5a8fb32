'use strict';
// Runs bench_raw.exe for one measurement: it opens its port, says "ready",
// and starts when told; `beforeGo` sets the peer going in between. Resolves
// with the JSON line it ends with.
const { spawn } = require('node:child_process');

function runRaw(exe, args, beforeGo = async () => {}) {
  const child = spawn(exe, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  let went = false;
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { err += d; });
  child.stdout.setEncoding('utf8');
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (!went && out.includes('ready\n')) {
        went = true;
        beforeGo().then(() => child.stdin.write('go\n'), reject);
      }
    });
    child.on('error', reject);
    // 'close', not 'exit': the output may still be arriving when the process ends.
    child.on('close', (code) => {
      const line = out.split('\n').find((l) => l.startsWith('{'));
      if (code !== 0 || !line) {
        reject(new Error(`bench_raw ${args.join(' ')} exited with ${code}: ${err.trim()}`));
      } else {
        resolve(JSON.parse(line));
      }
    });
  });
}

module.exports = { runRaw };
