'use strict';
// Who may connect to `serve`: RFC 2217 has no authentication, so the server
// listens on loopback unless told otherwise and can be limited to a list of
// client addresses and subnets (IPv4 and IPv6, CIDR).
const net = require('node:net');

// An IPv4 client on a dual-stack socket shows as ::ffff:a.b.c.d.
function plainAddress(address) {
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(address || '');
  return mapped ? mapped[1] : address;
}

function familyOf(address) {
  const version = net.isIP(address);
  return version === 4 ? 'ipv4' : version === 6 ? 'ipv6' : null;
}

// A test of client addresses from entries such as "192.168.1.7",
// "10.0.0.0/8", "::1" or "fd00::/8"; with no entries, everyone may connect.
// A malformed entry is a TypeError that names it.
function allowList(entries = []) {
  if (!Array.isArray(entries)) throw new TypeError('"allow" must be an array of addresses or subnets');
  if (entries.length === 0) return () => true;
  const list = new net.BlockList();
  for (const entry of entries) {
    const [address, bits, extra] = String(entry).split('/');
    const family = familyOf(address);
    // Digits alone: Number() would read "/ " as 0, a subnet of everyone.
    const prefix = bits === undefined ? null : /^\d{1,3}$/.test(bits) ? Number(bits) : NaN;
    const max = family === 'ipv4' ? 32 : 128;
    if (typeof entry !== 'string' || !family || extra !== undefined
      || (prefix !== null && !(prefix >= 0 && prefix <= max))) {
      throw new TypeError(`"${entry}" is not an IPv4 or IPv6 address or subnet (such as 10.0.0.0/8 or fd00::/8)`);
    }
    if (prefix === null) list.addAddress(address, family);
    else list.addSubnet(address, prefix, family);
  }
  return (remote) => {
    const address = plainAddress(remote);
    const family = familyOf(address);
    return family !== null && list.check(address, family);
  };
}

// Whether listening on `host` reaches this machine alone.
function isLoopback(host) {
  const address = plainAddress(host);
  if (address === 'localhost') return true;
  if (familyOf(address) === 'ipv4') return address.startsWith('127.');
  return address === '::1';
}

module.exports = { allowList, isLoopback, plainAddress };
