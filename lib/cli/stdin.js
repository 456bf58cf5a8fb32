'use strict';
// Standard input as a stream, whatever it is. Windows node under Wine cannot
// open a Linux pipe as a pipe ("open EBADF" from process.stdin), but reads
// it as a file.
const fs = require('node:fs');

function standardInput(proc = process) {
  try {
    return proc.stdin;
  } catch (err) {
    if (err.code !== 'EBADF') throw err;
    return fs.createReadStream(null, { fd: 0, autoClose: false });
  }
}

module.exports = { standardInput };
