'use strict';
// The keys typed at a terminal in raw mode, read into what monitor does with
// them. Most go to the port as they are. Ctrl-] quits, wherever it comes.
// Ctrl-T starts a menu key: the next key names an action (the letter, or
// Ctrl with it), and a second Ctrl-T is sent as itself. After the baud-rate
// key the keys are the digits of a number, up to Enter.
const QUIT = 0x1d; // Ctrl-]
const MENU = 0x14; // Ctrl-T
const CR = 0x0d;
const LF = 0x0a;
const ESC = 0x1b;
const CTRL_C = 0x03;
const ERASE = new Set([0x08, 0x7f]); // Backspace, as terminals send it
const MAX_DIGITS = 10; // a DWORD's worth

// Menu key → action, the order in which the help lists them.
const ACTIONS = {
  d: 'dtr',
  r: 'rts',
  k: 'break',
  b: 'baud',
  i: 'settings',
  h: 'help',
};

// A Ctrl-letter (Ctrl-D is 4) as its letter; any other key as itself.
function letter(byte) {
  const key = byte >= 0x01 && byte <= 0x1a ? byte + 0x60 : byte;
  return String.fromCharCode(key).toLowerCase();
}

// The index of the last byte of the CSI (ESC [) or SS3 (ESC O) sequence at
// `at`: its final byte, from @ to ~, or the chunk's last.
function sequenceEnd(chunk, at) {
  let i = at + 2;
  while (i < chunk.length - 1 && !(chunk[i] >= 0x40 && chunk[i] <= 0x7e)) i++;
  return Math.min(i, chunk.length - 1);
}

// { push(chunk) → events }, each event one of
//   { send: Buffer }            bytes for the port
//   { quit: true }              Ctrl-]: nothing after it counts
//   { action, key }             a menu key: an ACTIONS value, or 'unknown'
//   { digit } / { erase: true } the baud rate being typed
//   { entered: text }           Enter: the digits typed ('' for none)
//   { cancelled: true }         Escape or Ctrl-C while typing it
function keyReader() {
  let mode = 'keys';
  let digits = '';

  return {
    push(chunk) {
      const events = [];
      let start = 0; // of the run of bytes still to send
      const sendRun = (end) => {
        if (end > start) events.push({ send: chunk.subarray(start, end) });
      };
      for (let i = 0; i < chunk.length; i++) {
        const byte = chunk[i];
        if (byte === QUIT) {
          if (mode === 'keys') sendRun(i);
          events.push({ quit: true });
          return events;
        }
        if (mode === 'keys') {
          if (byte !== MENU) continue;
          sendRun(i);
          mode = 'menu';
        } else if (mode === 'menu') {
          mode = 'keys';
          if (byte === MENU) {
            start = i; // sent with the run that follows
            continue;
          }
          const action = ACTIONS[letter(byte)] ?? 'unknown';
          events.push({ action, key: byte });
          if (action === 'baud') {
            mode = 'digits';
            digits = '';
          }
        } else if (byte >= 0x30 && byte <= 0x39) {
          if (digits.length < MAX_DIGITS) {
            digits += String.fromCharCode(byte);
            events.push({ digit: String.fromCharCode(byte) });
          }
        } else if (ERASE.has(byte)) {
          if (digits.length > 0) {
            digits = digits.slice(0, -1);
            events.push({ erase: true });
          }
        } else if (byte === CR || byte === LF) {
          events.push({ entered: digits });
          mode = 'keys';
        } else if (byte === ESC && (chunk[i + 1] === 0x5b || chunk[i + 1] === 0x4f)) {
          // A key that sends a sequence (an arrow: ESC [ A) comes whole in
          // one chunk, and is dropped; Escape alone cancels.
          i = sequenceEnd(chunk, i);
        } else if (byte === ESC || byte === CTRL_C) {
          events.push({ cancelled: true });
          mode = 'keys';
        }
        start = i + 1;
      }
      if (mode === 'keys') sendRun(chunk.length);
      return events;
    },
  };
}

module.exports = { keyReader, ACTIONS, QUIT, MENU };
