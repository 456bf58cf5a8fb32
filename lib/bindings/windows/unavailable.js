'use strict';
// The local binding on a system the addon does not run on: the package
// still loads there, for network ports and whatever else needs no addon.
// Every call that would touch a local port throws one clear Error, at once,
// as the addon's own argument checks throw: the raw functions throw it, their
// promise forms and openPort reject with it. list() answers that there are
// no local ports, since that is the truth on such a system, not a failure.

const CODE = 'ERR_LOCAL_PORTS_NEED_WINDOWS';

function localPortsError(system, why) {
  const err = new Error(
    `tarnwick: local ports (COM3, /dev/ttyUSB0) need the native addon, which does not load here: `
      + `${why}; this system is ${system}. Ports with a scheme, such as `
      + '"rfc2217://host:port", need no addon and work here.',
  );
  err.code = CODE;
  err.system = system;
  return err;
}

const CALLS = ['open', 'read', 'write', 'update', 'set', 'get', 'getBaudRate', 'flush', 'drain',
  'close'];

function unavailableBinding(system, why = 'it is prebuilt for other systems') {
  const binding = {};
  for (const name of CALLS) {
    binding[name] = () => {
      throw localPortsError(system, why);
    };
  }
  // For whoever would rather refuse a local port before anything starts
  // (serve, say): the Error every call throws.
  binding.unavailable = () => localPortsError(system, why);
  binding.list = (callback) => {
    if (typeof callback !== 'function') throw new TypeError('First argument must be a function');
    process.nextTick(callback, null, []);
  };
  return binding;
}

module.exports = { unavailableBinding, localPortsError, CODE };
