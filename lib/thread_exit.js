'use strict';
// The ports a thread (the main thread or a Worker) has open, closed when it
// ends: a Worker does not take its handles with it, so a port left open there
// would stay open, and locked, for the life of the process.
//
// `process` is the thread's own, and its 'exit' runs when the thread's loop
// runs dry, on process.exit() and after an uncaught exception; it does not
// run when another thread calls worker.terminate(). The raw close it calls
// finishes its work even though the thread is going away; its callback
// never runs.
const open = new Set();
let listening = false;

function closeAll() {
  for (const entry of open) entry.binding.close(entry.fd, () => {});
  open.clear();
}

// Keeps `fd` to close at the thread's end; returns what forget() takes.
function closeAtExit(binding, fd) {
  if (!listening) {
    listening = true;
    process.once('exit', closeAll);
  }
  const entry = { binding, fd };
  open.add(entry);
  return entry;
}

function forget(entry) {
  open.delete(entry);
}

module.exports = { closeAtExit, forget };
