'use strict';
// What the line does to a byte between two ports' settings: how long it
// takes at the writer's settings, and what the receiver makes of it when
// the two ends are not set alike. The rules are docs/testing.md's ("Settings
// that differ"): keep the two in step.

// Start bit, data bits, parity bit, stop bits: 10 bits a byte at 8N1.
function bitsPerByte({ dataBits, parity, stopBits }) {
  return 1 + dataBits + (parity === 'none' ? 0 : 1) + stopBits;
}

// Milliseconds the line takes to carry one byte at `settings`.
function byteTime(settings) {
  return (1000 * bitsPerByte(settings)) / settings.baudRate;
}

const mask = (bits) => (1 << bits) - 1;

// Whether a receiver at `to` mis-frames every byte sent at `from`.
function misframed(from, to) {
  return from.baudRate !== to.baudRate || from.parity !== to.parity
    || from.stopBits !== to.stopBits;
}

// The byte a receiver set to `to` gets when a writer set to `from` sends
// `byte`: the writer sends its low data bits; a mis-framed byte arrives with
// each of them inverted; bits the writer did not send read as 1, the level of
// the stop bit and of the idle line; the receiver keeps its own data bits.
function received(byte, from, to) {
  let bits = byte & mask(from.dataBits);
  if (misframed(from, to)) bits ^= mask(from.dataBits);
  bits |= 0xff & ~mask(from.dataBits);
  return bits & mask(to.dataBits);
}

module.exports = { bitsPerByte, byteTime, received, misframed };
