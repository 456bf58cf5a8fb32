'use strict';
// Whether a raw TCP server is a Telnet accepter after all: its first bytes
// are a Telnet negotiation (IAC, then WILL, WONT, DO or DONT). A user who
// meant rfc2217:// would otherwise get the negotiation as data, with no
// word; so it is told once, and the data is left as it came.
const { IAC, WILL, DONT } = require('../rfc2217/telnet');

const CODE = 'TARNWICK_TELNET_ON_SOCKET';
// Addresses told of already: once is enough for a program that reconnects.
const told = new Set();

// Looks at the first two bytes from the server at `address`.
class TelnetSniff {
  constructor(address) {
    this.address = address;
    this.seen = [];
    this.done = false;
  }

  push(chunk) {
    if (this.done) return;
    for (let i = 0; i < chunk.length && this.seen.length < 2; i += 1) this.seen.push(chunk[i]);
    if (this.seen.length < 2) return;
    this.done = true;
    const [first, second] = this.seen;
    if (first === IAC && second >= WILL && second <= DONT) warn(this.address);
  }
}

function warn({ label, host, port }) {
  if (told.has(label)) return;
  told.add(label);
  const shown = host.includes(':') ? `[${host}]` : host;
  process.emitWarning(`${label}: the server began with Telnet negotiation, which is handed on as data; `
    + `if it is an RFC 2217 server, open rfc2217://${shown}:${port} instead`, { type: 'TarnwickWarning', code: CODE });
}

module.exports = { TelnetSniff, TELNET_WARNING: CODE };
