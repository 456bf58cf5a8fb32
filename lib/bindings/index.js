'use strict';
// The kinds of port under the Port, chosen by the scheme of a path: a plain
// name (COM3, \\.\COM10) is a local port, served by the addon; a path such
// as "rfc2217://host:port" goes to the binding of its scheme. Each binding
// answers the addon's eleven calls, with the same arguments, callbacks and
// errors, on fds of its own.
const SCHEME = /^([a-z][a-z0-9+.-]*):\/\//i;
// A word, then slashes, colons or backslashes: a scheme perhaps, mistyped
// ("rfc2217:/host:7001", "rfc2218://host:7001", "socket//host:7001").
const LOOSE_SCHEME = /^([a-z][a-z0-9+.-]*)([:/\\]+)(.*)$/is;

// Scheme → the binding's module, loaded at its first use.
const { nearest } = require('../checks');

const SCHEMES = new Map([
  ['virtual', () => require('./virtual').binding],
  ['rfc2217', () => require('./rfc2217')],
  ['socket', () => require('./socket')],
]);

// The scheme of a path, in lower case, or null for a local port's name.
function schemeOf(path) {
  const found = typeof path === 'string' ? SCHEME.exec(path) : null;
  return found ? found[1].toLowerCase() : null;
}

// The path `path` was perhaps meant to be, for one that looks like a
// scheme mistyped: a known one, or one near it, before anything but "://".
// Undefined for anything else, such as a local port's name (COM3).
function meantPath(path) {
  const found = typeof path === 'string' ? LOOSE_SCHEME.exec(path) : null;
  if (!found) return undefined;
  const [, word, separator, rest] = found;
  const known = [...SCHEMES.keys()];
  const scheme = known.includes(word.toLowerCase()) ? word.toLowerCase() : nearest(word.toLowerCase(), known);
  if (scheme === undefined || (scheme === word.toLowerCase() && separator === '://')) return undefined;
  return `${scheme}://${rest}`;
}

// The binding that opens `path`: the one of its scheme, else `local`. An
// unknown scheme, or what looks like a scheme mistyped, is a TypeError that
// says what was perhaps meant, or else names the kinds there are.
function bindingFor(path, local) {
  const scheme = schemeOf(path);
  const load = scheme === null ? null : SCHEMES.get(scheme);
  if (load) return load();
  const meant = meantPath(path);
  if (meant !== undefined) {
    throw new TypeError(`Unknown kind of port in ${JSON.stringify(path)}; did you mean ${meant}?`);
  }
  if (scheme === null) return local;
  const known = [...SCHEMES.keys()].map((s) => `"${s}://"`).join(', ');
  throw new TypeError(`Unknown kind of port "${scheme}://" in ${JSON.stringify(path)}`
    + `; the kinds are ${known}, or a local port's name`);
}

// list over `local` that answers the local ports and then the virtual ends
// plugged in now. A failing local list fails the whole.
function listWithVirtual(local) {
  return function list(callback) {
    // Anything but a function goes to the local list, for it to refuse.
    if (typeof callback !== 'function') return local.list(callback);
    return local.list((err, ports) => {
      if (err) callback(err);
      else callback(null, [...ports, ...require('./virtual').virtualPorts()]);
    });
  };
}

module.exports = {
  bindingFor, schemeOf, listWithVirtual, SCHEMES,
};
