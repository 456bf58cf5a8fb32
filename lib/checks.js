'use strict';
// The checks every options object of the package gets: an object or
// nothing, no key that the call does not take (with the nearest known one
// named), and values of the kind each key takes. A typo would otherwise be
// taken silently as "not set".
const { inspect } = require('node:util');

function fail(key, accepts, value) {
  return new TypeError(`Option "${key}" must be ${accepts}; got ${inspect(value)}`);
}

function integer(min, max, accepts) {
  return (key, value) => {
    if (!Number.isInteger(value) || value < min || value > max) throw fail(key, accepts, value);
    return value;
  };
}

function oneOf(values, accepts) {
  return (key, value) => {
    if (!values.includes(value)) throw fail(key, accepts, value);
    return value;
  };
}

// A keyword, or a prefix of one in any case (the raw open reads "e" as
// even); an empty text is refused, since the raw open would take it as the
// first keyword of its list.
function keyword(words) {
  const accepts = `one of ${words.map((w) => `"${w}"`).join(', ')} (or a prefix of one, in any case)`;
  return (key, value) => {
    const text = typeof value === 'string' ? value.toLowerCase() : '';
    const found = text && words.find((word) => word.startsWith(text));
    if (!found) throw fail(key, accepts, value);
    return found;
  };
}

function boolean(key, value) {
  if (typeof value !== 'boolean') throw fail(key, 'true or false', value);
  return value;
}

// Edit distance, for the known key nearest to a mistyped one.
function distance(a, b) {
  let previous = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i += 1) {
    const row = [i];
    for (let j = 1; j <= b.length; j += 1) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      row.push(Math.min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost));
    }
    previous = row;
  }
  return previous[b.length];
}

function nearest(key, known) {
  let best;
  let bestDistance = Infinity;
  for (const candidate of known) {
    // A difference of case alone, or a key cut short, counts as near,
    // whatever the length.
    const [k, c] = [key.toLowerCase(), candidate.toLowerCase()];
    const d = k === c || (k.length >= 3 && c.startsWith(k)) ? 0 : distance(key, candidate);
    if (d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return bestDistance <= Math.max(2, Math.floor(key.length / 3)) ? best : undefined;
}

// Refuses any own key of `object` that is not in `known`.
function checkKeys(object, known, what) {
  for (const key of Object.keys(object)) {
    if (known.includes(key)) continue;
    const near = nearest(key, known);
    throw new TypeError(near
      ? `Unknown ${what} "${key}"; did you mean "${near}"?`
      : `Unknown ${what} "${key}"; known ones are ${known.join(', ')}`);
  }
}

function checkObject(value, name) {
  if (value === undefined) return {};
  if (value === null || typeof value !== 'object') {
    throw new TypeError(`${name} must be an object; got ${inspect(value)}`);
  }
  return value;
}

module.exports = {
  fail, integer, oneOf, keyword, boolean, nearest, checkKeys, checkObject,
};
