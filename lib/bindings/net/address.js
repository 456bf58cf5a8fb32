'use strict';
// The address in a network port's path: "scheme://host:port", with an
// optional "?timeout=MS" (the wait for the connection and for each answer).
// A wrong path is a TypeError that says what it takes.

const DEFAULT_TIMEOUT = 3000;
const MAX_TIMEOUT = 2 ** 31 - 1;

function parseAddress(path, scheme) {
  const form = `"${scheme}://host:port" (optionally "?timeout=MS")`;
  const fail = (why) => new TypeError(`${JSON.stringify(path)} is not a network port's path: ${why}; `
    + `write it as ${form}`);
  let url;
  try {
    url = new URL(path);
  } catch {
    throw fail('it does not parse as a URL');
  }
  if (url.protocol !== `${scheme}:`) throw fail(`its scheme is not "${scheme}://"`);
  if (!url.hostname) throw fail('it names no host');
  if (!url.port || url.port === '0') throw fail('it names no TCP port (1 to 65535)');
  if (url.username || url.password || (url.pathname && url.pathname !== '/') || url.hash) {
    throw fail('it has more than a host, a port and a query');
  }
  let timeout = DEFAULT_TIMEOUT;
  for (const [key, value] of url.searchParams) {
    if (key !== 'timeout') throw fail(`it has an unknown query key "${key}"`);
    timeout = Number(value);
    if (!/^\d+$/.test(value) || timeout < 1 || timeout > MAX_TIMEOUT) {
      throw fail(`timeout must be a whole number of milliseconds from 1 to ${MAX_TIMEOUT}`);
    }
  }
  const host = url.hostname.replace(/^\[(.*)\]$/, '$1');
  const port = Number(url.port);
  const shown = host.includes(':') ? `[${host}]` : host;
  return { host, port, timeout, label: `${scheme}://${shown}:${port}` };
}

module.exports = { parseAddress, DEFAULT_TIMEOUT };
