'use strict';
// What monitor prints on stdout: the bytes the port receives (and, with
// --echo, those it sends), as they are or with --hex as two hex digits each,
// sixteen to a line.
const PER_LINE = 16;
const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).toUpperCase().padStart(2, '0'));

// { push(bytes) → text, end() → the line end a part-filled line still needs }
function hexLines() {
  let column = 0;
  return {
    push(bytes) {
      const parts = [];
      for (const byte of bytes) {
        parts.push(column === 0 ? HEX[byte] : ` ${HEX[byte]}`);
        column = (column + 1) % PER_LINE;
        if (column === 0) parts.push('\n');
      }
      return parts.join('');
    },
    end() {
      const rest = column > 0 ? '\n' : '';
      column = 0;
      return rest;
    },
  };
}

// Shows on `stdout` what `port` receives, holding the port's reads back while
// stdout is behind, as a pipe would; once stdout is gone (its reader went
// away) it lets go of the port, so that the port can close. Returns
// { show(bytes) for what else is to be shown among it, end() once the port
// is closed }.
function display(port, stdout, hex) {
  const view = hex ? hexLines() : null;
  let held = false;
  let gone = false;

  const resume = () => {
    held = false;
    if (!gone) port.resume();
  };
  const show = (bytes) => {
    if (gone || bytes.length === 0) return true;
    return stdout.write(view ? view.push(bytes) : bytes);
  };
  const onData = (chunk) => {
    if (show(chunk) || held) return;
    held = true;
    port.pause();
    stdout.once('drain', resume);
  };
  const letGo = () => {
    gone = true;
    port.removeListener('data', onData);
    port.pause();
  };

  port.on('data', onData);
  stdout.once('error', letGo);
  stdout.once('close', letGo);
  return {
    show,
    end() {
      stdout.removeListener('drain', resume);
      stdout.removeListener('error', letGo);
      stdout.removeListener('close', letGo);
      port.removeListener('data', onData);
      if (view && !gone) stdout.write(view.end());
    },
  };
}

module.exports = { display, hexLines };
