'use strict';
// The monitor command: a port joined to a terminal or to pipes. What the
// port receives goes to `stdout`; what comes in on `stdin` goes to the port.
// At a terminal Ctrl-T starts a menu key (lib/cli/keys.js, lib/cli/menu.js).
// It ends when stdin ends, at Ctrl-] on a terminal, or when `signal` aborts:
// then everything written is drained and the port closed; at the end of
// piped input only once the port has been quiet for `linger` ms, for the
// reply to what was sent to be shown (`printf 'AT\r' | tarnwick monitor`).
// A port error (a device pulled out) ends it at once and rejects with that
// error.
const { lineEnds, replaceBytes } = require('./line_ends');
const { display } = require('./display');
const { keyReader, QUIT } = require('./keys');
const { createMenu } = require('./menu');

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
  const standing = lines ?? { dtr: true, rts: Boolean(settings.port.rtscts) };
  return join(port, path, { ...settings, ...standing }, io);
}

function join(port, path, settings, { stdin, stdout, stderr, signal }) {
  const { echo, eol, hex, linger = 0 } = settings;
  const terminal = Boolean(stdin.isTTY) && typeof stdin.setRawMode === 'function';
  const ends = lineEnds(eol, terminal);
  // At a terminal in raw mode a line ends with CR LF.
  const say = (text, newLine = true) => stderr.write(newLine ? `${text}\r\n` : text);
  const keys = terminal ? keyReader() : null;
  const menu = terminal ? createMenu(port, path, settings, say) : null;
  const shown = display(port, stdout, hex);
  let finishing = false;
  let failed = null;

  return new Promise((resolve, reject) => {
    const cleanUp = () => {
      stdin.removeListener('data', onInput);
      stdin.removeListener('end', onInputEnd);
      stdin.removeListener('error', onInputError);
      signal?.removeEventListener('abort', finish);
      stdin.pause();
      if (terminal) stdin.setRawMode(false);
    };

    // Echo shows what was typed, Enter as a new line; in hex, the bytes sent.
    const send = (typed, bytes) => {
      if (echo && hex) shown.show(bytes);
      else if (echo && typed.length > 0) {
        shown.show(terminal ? replaceBytes(typed, (byte) => byte === CR, CRLF) : typed);
      }
      if (bytes.length > 0 && !port.write(bytes)) {
        stdin.pause();
        port.once('drain', () => { if (!finishing) stdin.resume(); });
      }
    };

    function onInput(chunk) {
      if (finishing) return;
      if (!keys) {
        send(chunk, ends.push(chunk));
        return;
      }
      for (const event of keys.push(chunk)) {
        if (event.quit) {
          finish();
          return;
        }
        if (event.send) send(event.send, ends.push(event.send));
        else menu.take(event);
      }
    }

    function onInputEnd() {
      finish(true);
    }

    function onInputError(err) {
      failed ??= err;
      finish();
    }

    // Resolves once nothing has arrived for `ms`, or at once when `signal`
    // aborts or the port ends.
    const quiet = (ms) => new Promise((resolve) => {
      let timer;
      const done = () => {
        clearTimeout(timer);
        port.removeListener('data', wait);
        port.removeListener('close', done);
        signal?.removeEventListener('abort', done);
        resolve();
      };
      function wait() {
        clearTimeout(timer);
        timer = setTimeout(done, ms);
      }
      port.on('data', wait);
      port.once('close', done);
      signal?.addEventListener('abort', done, { once: true });
      if (signal?.aborted) done();
      else wait();
    });

    // `inputEnded` (true, and nothing else: a listener's argument is no
    // reason) when piped input ended: then the reply is waited for.
    async function finish(inputEnded) {
      if (finishing) return;
      finishing = true;
      cleanUp();
      send(Buffer.alloc(0), ends.end());
      try {
        // A break under way ends before the port closes.
        await menu?.settled();
        await port.drain();
        if (inputEnded === true && linger > 0) await quiet(linger);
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
      shown.end();
      if (failed) reject(failed);
      else resolve();
    });

    if (terminal) {
      stdin.setRawMode(true);
      say(`tarnwick: monitoring ${path}; Ctrl-] quits, Ctrl-T h lists the menu keys`);
    }
    stdin.on('data', onInput);
    stdin.once('end', onInputEnd);
    stdin.once('error', onInputError);
    signal?.addEventListener('abort', finish, { once: true });
    if (signal?.aborted) finish();
    stdin.resume();
  });
}

module.exports = { monitor, lineStates, QUIT };
