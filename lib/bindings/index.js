'use strict';
// The kinds of port under the Port, chosen by the scheme of a path: a plain
// name (COM3, \\.\COM10) is a local port, served by the addon; a path such
// as "rfc2217://host:port" goes to the binding of its scheme. Each binding
// answers the addon's eleven calls, with the same arguments, callbacks and
// errors, on fds of its own.
const SCHEME = /^([a-z][a-z0-9+.-]*):\/\//i;

// Scheme → the binding's module, loaded at its first use.
const SCHEMES = new Map([
  ['rfc2217', () => require('./rfc2217')],
  ['socket', () => require('./socket')],
]);

// The scheme of a path, in lower case, or null for a local port's name.
function schemeOf(path) {
  const found = typeof path === 'string' ? SCHEME.exec(path) : null;
  return found ? found[1].toLowerCase() : null;
}

// The binding that opens `path`: the one of its scheme, else `local`. An
// unknown scheme is a TypeError that names the ones there are.
function bindingFor(path, local) {
  const scheme = schemeOf(path);
  if (scheme === null) return local;
  const load = SCHEMES.get(scheme);
  if (!load) {
    const known = [...SCHEMES.keys()].map((s) => `"${s}://"`).join(', ');
    throw new TypeError(`Unknown kind of port "${scheme}://" in ${JSON.stringify(path)}`
      + (known ? `; the kinds are ${known}, or a local port's name` : '; use a local port\'s name'));
  }
  return load();
}

module.exports = { bindingFor, schemeOf, SCHEMES };
