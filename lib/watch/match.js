'use strict';
// Which list entry a caller means. Windows compares port names, instance
// IDs and the hex IDs within them without regard to case; a serial number
// or a manufacturer is the device's own text and must match exactly.
const { inspect } = require('node:util');
const { checkKeys } = require('../checks');

const ANY_CASE = ['path', 'vendorId', 'productId', 'pnpId'];
const EXACT = ['serialNumber', 'manufacturer'];
const KEYS = [...ANY_CASE, ...EXACT];

const upper = (text) => text.toUpperCase();

// A test of a list entry from {path?, vendorId?, ...}: every key given must
// match. Throws a TypeError for anything else.
function portMatcher(match) {
  if (match === null || typeof match !== 'object') {
    throw new TypeError(`The match must be an object of port attributes; got ${inspect(match)}`);
  }
  checkKeys(match, KEYS, 'attribute');
  const wanted = Object.entries(match).filter(([, value]) => value !== undefined);
  if (wanted.length === 0) throw new TypeError(`The match names no attribute; it takes ${KEYS.join(', ')}`);
  for (const [key, value] of wanted) {
    if (typeof value !== 'string') {
      throw new TypeError(`The match's ${key} must be a string; got ${inspect(value)}`);
    }
  }
  const tests = wanted.map(([key, value]) => (ANY_CASE.includes(key)
    ? (port) => typeof port[key] === 'string' && upper(port[key]) === upper(value)
    : (port) => port[key] === value));
  return (port) => tests.every((test) => test(port));
}

module.exports = { portMatcher, ANY_CASE, EXACT };
