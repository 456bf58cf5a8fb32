'use strict';
// The bound on a whole test file: past it the file's process is ended, after
// a line that names the file. A per-test time-out runs on the file's own
// timers, which never fire while its loop spins (a read that loops on
// nextTick, say), and then nothing would end the file, or the lane, nor say
// which file it was. The watch runs in a thread of its own, whose timers run
// whatever the main thread does, and never keeps the process alive.
const { Worker } = require('node:worker_threads');

const WATCH = `
const { workerData: { ms, file, pid } } = require('node:worker_threads');
const fs = require('node:fs');
setTimeout(() => {
  fs.writeSync(2, \`\\ntest file ran past its bound of \${ms / 1000} s and was ended: \${file}\\n\`);
  process.kill(pid, 'SIGKILL');
}, ms);
`;

// Watches the file this process runs, for `ms`.
function boundFile(ms, file = process.argv[1]) {
  const watch = new Worker(WATCH, { eval: true, workerData: { ms, file, pid: process.pid } });
  watch.unref();
  return watch;
}

module.exports = { boundFile };
