'use strict';
// What monitor sends for a line end. At a terminal in raw mode Enter gives
// CR, and each CR becomes the chosen end. Piped input ends its lines with LF
// or CRLF, and each becomes the chosen end; with no choice it goes as it is.
const ENDS = { cr: '\r', lf: '\n', crlf: '\r\n' };
const CR = 0x0d;
const LF = 0x0a;

// { push(chunk) → bytes to send, end() → bytes still held back }
function lineEnds(eol, terminal) {
  const end = eol === undefined ? undefined : Buffer.from(ENDS[eol], 'latin1');
  if (end === undefined) return { push: (chunk) => chunk, end: () => Buffer.alloc(0) };
  if (terminal) return { push: (chunk) => replaceBytes(chunk, (byte) => byte === CR, end), end: () => Buffer.alloc(0) };

  // A CR at the end of a chunk may be half of a CRLF: hold it for the next.
  let held = false;
  return {
    push(chunk) {
      const bytes = held ? Buffer.concat([Buffer.of(CR), chunk]) : chunk;
      held = bytes.length > 0 && bytes[bytes.length - 1] === CR;
      const whole = held ? bytes.subarray(0, -1) : bytes;
      const parts = [];
      let start = 0;
      for (let i = 0; i < whole.length; i++) {
        if (whole[i] !== LF) continue;
        const crlf = i > start && whole[i - 1] === CR;
        parts.push(whole.subarray(start, crlf ? i - 1 : i), end);
        start = i + 1;
      }
      parts.push(whole.subarray(start));
      return Buffer.concat(parts);
    },
    end() {
      const rest = held ? Buffer.of(CR) : Buffer.alloc(0);
      held = false;
      return rest;
    },
  };
}

function replaceBytes(chunk, matches, by) {
  const parts = [];
  let start = 0;
  for (let i = 0; i < chunk.length; i++) {
    if (!matches(chunk[i])) continue;
    parts.push(chunk.subarray(start, i), by);
    start = i + 1;
  }
  if (start === 0) return chunk;
  parts.push(chunk.subarray(start));
  return Buffer.concat(parts);
}

module.exports = { lineEnds, replaceBytes };
