'use strict';
// Makes a folder that takes long to fill (a download unpacked, a runtime
// built) so that nobody ever sees it half made: it is filled under a name of
// this process's own and renamed into place. When two processes make it at
// once (lanes run side by side), the first rename wins and the other's copy
// is dropped.
const fs = require('fs');
const path = require('path');

// fill(dir) fills the new folder; answers finalDir. `done` is a file that
// only a finished folder holds: a folder in the way without it is left over
// from an older layout and goes first.
function makeInPlace(finalDir, done, fill) {
  if (fs.existsSync(finalDir) && !fs.existsSync(path.join(finalDir, done))) {
    fs.rmSync(finalDir, { recursive: true, force: true });
  }
  const partial = `${finalDir}.partial-${process.pid}`;
  fs.rmSync(partial, { recursive: true, force: true });
  try {
    fill(partial);
    try {
      fs.renameSync(partial, finalDir);
    } catch (err) {
      if (err.code !== 'ENOTEMPTY' && err.code !== 'EEXIST') throw err;
    }
  } finally {
    fs.rmSync(partial, { recursive: true, force: true });
  }
  if (!fs.existsSync(path.join(finalDir, done))) throw new Error(`${finalDir} has no ${done} once made`);
  return finalDir;
}

module.exports = { makeInPlace };
