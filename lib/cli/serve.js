'use strict';
// `tarnwick serve`: prints where it listens and each client that comes,
// leaves or is refused, until Ctrl-C, which closes the port and the server.
const { isLoopback } = require('../serve/allow');

// `parsed` from the serve command's settings; io: { stdout, stderr, signal }.
async function serveCommand(serve, parsed, io) {
  const {
    path, host, port, allow, idleTimeout = 0, kickOld = false,
  } = parsed;
  const server = await serve(path, {
    host, port, allow, idleTimeout, kickOld,
  });
  const at = (c) => (c.address.includes(':') ? `[${c.address}]:${c.port}` : `${c.address}:${c.port}`);
  const where = server.address();
  const url = `rfc2217://${at(where)}`;
  io.stdout.write(`serving ${path} at ${url}; Ctrl-C stops\n`);
  if (!isLoopback(where.address) && allow.length === 0) {
    io.stderr.write(`warning: listening beyond this machine (${where.address}) and RFC 2217 has no `
      + 'authentication: anyone who reaches the port can use the device; limit it with --allow\n');
  }
  server.on('client', (c) => io.stderr.write(`${at(c)} connected\n`));
  server.on('leave', (c, err) => io.stderr.write(`${at(c)} left${err ? `: ${err.message}` : ''}\n`));
  server.on('refuse', (c, reason) => io.stderr.write(`${at(c)} refused: ${reason}\n`));
  if (!io.signal.aborted) await new Promise((resolve) => io.signal.addEventListener('abort', resolve, { once: true }));
  await server.close();
}

module.exports = { serveCommand };
