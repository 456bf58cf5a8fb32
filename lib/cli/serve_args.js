'use strict';
// The words of `tarnwick serve <port> [--listen HOST:PORT] [--allow ADDR]...
// [--idle-timeout SECONDS] [--kick-old]`.
const net = require('node:net');
const { allowList } = require('../serve/allow');
const { DEFAULT_HOST, DEFAULT_PORT, MAX_TIMER_MS } = require('../serve/server');
const { UsageError } = require('./usage_error');
const { portPath } = require('./port_path');

const SERVE_USAGE = `  tarnwick serve <port> [--listen <host:port>] [--allow <address or subnet>]...
                        [--idle-timeout <seconds>] [--kick-old]`;

const SERVE_HELP = `serve shares a port over the network as an RFC 2217 server, one client at a
time, opening the port when a client connects and closing it when it leaves.
  --listen        where to listen: host:port, [IPv6]:port, or a port alone
                  (default ${DEFAULT_HOST}:${DEFAULT_PORT}); RFC 2217 has no
                  authentication, so beyond loopback give --allow
  --allow         a client address or subnet that may connect (10.0.0.0/8,
                  fd00::/8); may be repeated or comma-separated; everyone
                  else is closed at once and logged
  --idle-timeout  close a client after this many seconds with no byte from
                  it or the port (default: never)
  --kick-old      a new client takes the port over from the one served,
                  which is closed, instead of being refused`;

// "host:port", "[v6]:port" or "port" → { host, port }; null when malformed.
function listenAddress(text) {
  const m = /^(?:\[([^\]]+)\]|([^:[\]]*)):(\d+)$/.exec(text) || /^()()(\d+)$/.exec(text);
  if (!m) return null;
  const host = m[1] || m[2] || DEFAULT_HOST;
  const port = Number(m[3]);
  if (port > 65535 || (m[1] && net.isIP(m[1]) !== 6)) return null;
  return { host, port };
}

// What parseArgs gave for the words after serve → its settings.
function readServe({ values, positionals }) {
  const path = portPath('serve', positionals);
  const listen = values.listen === undefined ? { host: DEFAULT_HOST, port: DEFAULT_PORT }
    : listenAddress(values.listen);
  if (!listen) throw new UsageError(`--listen cannot be ${values.listen}: give host:port`);
  const allow = (values.allow || []).flatMap((a) => a.split(',')).map((a) => a.trim()).filter(Boolean);
  try {
    allowList(allow);
  } catch (err) {
    throw new UsageError(`--allow: ${err.message}`);
  }
  const idleTimeout = values['idle-timeout'] === undefined ? 0 : idleSeconds(values['idle-timeout']) * 1000;
  return {
    command: 'serve', path, host: listen.host, port: listen.port, allow, idleTimeout, kickOld: values['kick-old'],
  };
}

// Whole seconds, 1 or more, that a timer can wait.
function idleSeconds(text) {
  const seconds = Number(text);
  if (!(/^\d+$/.test(text) && seconds >= 1 && seconds * 1000 <= MAX_TIMER_MS)) {
    throw new UsageError(`--idle-timeout cannot be ${text}: give whole seconds, 1 or more`);
  }
  return seconds;
}

// The serve command as lib/cli/args.js's COMMANDS holds each command.
const SERVE = {
  options: {
    listen: { type: 'string' },
    allow: { type: 'string', multiple: true },
    'idle-timeout': { type: 'string' },
    'kick-old': { type: 'boolean', default: false },
  },
  positionals: true,
  read: readServe,
};

module.exports = { SERVE, listenAddress, SERVE_USAGE, SERVE_HELP };
