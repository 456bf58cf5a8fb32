'use strict';
// The monitor command: a port joined to a terminal or to pipes. What the
// port receives goes to `stdout`; what comes in on `stdin` goes to the port.
// It ends when stdin ends, at Ctrl-] on a terminal, or when `signal` aborts:
// then everything written is drained and the port closed. A port error
// (a device pulled out) ends it at once and rejects with that error.
const { lineEnds, replaceBytes } = require('./line_ends');

const QUIT = 0x1d; // Ctrl-]
const CR = 0x0d;
const CRLF = Buffer.from('\r\n', 'latin1');

// The lines to drive once open, or null to leave them as open set them:
// DTR up (hupcl), RTS down or under flow control.
function lineStates({ dtr, rts, port }) {
  if (dtr === undefined && rts === undefined) return null;
  return { dtr: dtr ?? true, rts: rts ?? Boolean(port.rtscts) };
}

// openPort as lib/index.js exports it; settings as parseCommand gives them;
// io: { stdin, stdout, stderr, signal? }. Resolves once the port is closed.
async function monitor(openPort, path, settings, io) {
  const port = await openPort(path, settings.port);
  const lines = lineStates(settings);
  if (lines) {
    try {
      await port.set(lines);
    } catch (err) {
      await port.close().catch(() => {});
      throw err;
    }
  }
  return join(port, path, settings, io);
}

function join(port, path, { echo, eol }, { stdin, stdout, stderr, signal }) {
  const terminal = Boolean(stdin.isTTY) && typeof stdin.setRawMode === 'function';
  const ends = lineEnds(eol, terminal);
  let finishing = false;
  let failed = null;

  return new Promise((resolve, reject) => {
    const cleanUp = () => {
      stdin.removeListener('data', onInput);
      stdin.removeListener('end', finish);
      stdin.removeListener('error', onInputError);
      signal?.removeEventListener('abort', finish);
      stdin.pause();
      if (terminal) stdin.setRawMode(false);
    };

    const send = (typed, bytes) => {
      if (echo && typed.length > 0) {
        stdout.write(terminal ? replaceBytes(typed, (byte) => byte === CR, CRLF) : typed);
      }
      if (bytes.length > 0 && !port.write(bytes)) {
        stdin.pause();
        port.once('drain', () => { if (!finishing) stdin.resume(); });
      }
    };

    function onInput(chunk) {
      if (finishing) return;
      const quit = terminal ? chunk.indexOf(QUIT) : -1;
      const typed = quit >= 0 ? chunk.subarray(0, quit) : chunk;
      send(typed, ends.push(typed));
      if (quit >= 0) finish();
    }

    function onInputError(err) {
      failed ??= err;
      finish();
    }

    async function finish() {
      if (finishing) return;
      finishing = true;
      cleanUp();
      send(Buffer.alloc(0), ends.end());
      try {
        await port.drain();
        await port.close();
      } catch (err) {
        failed ??= err;
        port.destroy();
      }
    }

    // A port error ends the stream with 'error', then 'close'.
    port.on('error', (err) => {
      failed ??= err;
      if (!finishing) {
        finishing = true;
        cleanUp();
      }
    });
    port.once('close', () => {
      if (!finishing) {
        finishing = true;
        cleanUp();
      }
      if (failed) reject(failed);
      else resolve();
    });

    port.pipe(stdout, { end: false });
    if (terminal) {
      stdin.setRawMode(true);
      stderr.write(`tarnwick: monitoring ${path}; Ctrl-] quits\r\n`);
    }
    stdin.on('data', onInput);
    stdin.once('end', finish);
    stdin.once('error', onInputError);
    signal?.addEventListener('abort', finish, { once: true });
    if (signal?.aborted) finish();
    stdin.resume();
  });
}

module.exports = { monitor, lineStates, QUIT };
