'use strict';
// serve(path, { host, port, allow, pollInterval, idleTimeout, kickOld }): an
// RFC 2217 server for any port that openPort opens. One client at a time: the
// port is opened when a client connects and closed when it leaves, so that
// another program may use it in between; a second client is told so and
// closed, or, with kickOld, takes the port over.
const { EventEmitter } = require('node:events');
const net = require('node:net');
const { allowList, plainAddress } = require('./allow');
const { Session, codedError } = require('./session');
const { bindingFor } = require('../bindings');
const { checkKeys } = require('../checks');
const { version } = require('../../package.json');

const DEFAULT_HOST = '127.0.0.1';
// No port is assigned to RFC 2217; this one names it.
const DEFAULT_PORT = 2217;
// How often the modem lines are read while a client is connected.
const DEFAULT_POLL_INTERVAL = 100;
// The longest delay setTimeout keeps.
const MAX_TIMER_MS = 2 ** 31 - 1;

// How long a refused client may take to read why before it is cut off.
const REFUSAL_LINGER_MS = 2000;

const BUSY = 'in use by another client';
const NOT_ALLOWED = 'not allowed';

function checkOptions(options) {
  const {
    host = DEFAULT_HOST, port = DEFAULT_PORT, allow = [], pollInterval = DEFAULT_POLL_INTERVAL,
    idleTimeout = 0, kickOld = false,
  } = options;
  checkKeys(options, ['host', 'port', 'allow', 'pollInterval', 'idleTimeout', 'kickOld'], 'serve option');
  if (typeof host !== 'string' || host === '') throw new TypeError('"host" must be a host name or address');
  if (!(Number.isInteger(port) && port >= 0 && port <= 65535)) {
    throw new TypeError(`"port" must be a TCP port number from 0 to 65535; got ${port}`);
  }
  if (!(Number.isInteger(pollInterval) && pollInterval >= 10)) {
    throw new TypeError(`"pollInterval" must be a whole number of milliseconds, 10 or more; got ${pollInterval}`);
  }
  if (!(Number.isInteger(idleTimeout) && idleTimeout >= 0 && idleTimeout <= MAX_TIMER_MS)) {
    throw new TypeError(`"idleTimeout" must be a whole number of milliseconds from 0 (none) to ${MAX_TIMER_MS}; `
      + `got ${idleTimeout}`);
  }
  if (typeof kickOld !== 'boolean') throw new TypeError(`"kickOld" must be true or false; got ${kickOld}`);
  return {
    host, port, allowed: allowList(allow), pollInterval, idleTimeout, kickOld,
  };
}

class SerialServer extends EventEmitter {
  #server;
  #path;
  #openPort;
  #options;
  // The client being served, and the end of the one before: a new client's
  // port is opened once the last one's is closed.
  #session = null;
  #lastEnded = Promise.resolve();
  #closing = null;

  constructor(path, openPort, options) {
    super();
    this.#path = path;
    this.#openPort = openPort;
    this.#options = options;
    // Half-open: a client that has sent everything still gets what the port
    // answers until the data it sent is drained. Paused until the port is
    // open, so that nothing it sends first is lost.
    this.#server = net.createServer({ allowHalfOpen: true, pauseOnConnect: true },
      (socket) => this.#connection(socket));
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.#server.once('error', reject);
      this.#server.listen(this.#options.port, this.#options.host, () => {
        this.#server.off('error', reject);
        resolve(this);
      });
    });
  }

  get path() { return this.#path; }

  // Where it listens: { address, family, port }.
  address() { return this.#server.address(); }

  #connection(socket) {
    // A connection reset before it was taken has no address: nobody to
    // serve or to report.
    if (!socket.remoteAddress) {
      socket.destroy();
      return;
    }
    const client = { address: plainAddress(socket.remoteAddress), port: socket.remotePort };
    if (!this.#options.allowed(socket.remoteAddress)) {
      socket.destroy();
      this.emit('refuse', client, NOT_ALLOWED);
      return;
    }
    if (this.#session && !this.#session.leaving && !this.#closing && this.#options.kickOld) {
      this.#session.end(codedError('taken over by another client', 'ERR_CLIENT_TAKEN_OVER'), { graceful: true });
    }
    if ((this.#session && !this.#session.leaving) || this.#closing) {
      this.#refuseBusy(socket, client);
      return;
    }
    const session = new Session(socket, {
      path: this.#path,
      openPort: this.#openPort,
      pollInterval: this.#options.pollInterval,
      idleTimeout: this.#options.idleTimeout,
      signature: `tarnwick ${version} ${this.#path}`,
    });
    this.#session = session;
    this.emit('client', client);
    const previous = this.#lastEnded;
    this.#lastEnded = session.done.then((err) => {
      if (this.#session === session) this.#session = null;
      this.emit('leave', client, err);
    });
    previous.then(() => session.start()).catch((err) => session.end(err));
  }

  // Tells a client why it is not served and closes it. What it sent is read
  // and dropped meanwhile: closing with it unread would reset the
  // connection, and the client would see that instead of the words.
  #refuseBusy(socket, client) {
    socket.on('error', () => {});
    socket.on('end', () => socket.destroy());
    socket.end(`tarnwick: ${this.#path} is ${BUSY}\r\n`);
    socket.resume();
    setTimeout(() => socket.destroy(), REFUSAL_LINGER_MS).unref();
    this.emit('refuse', client, BUSY);
  }

  // Stops listening and ends the client's session; resolves once the port
  // is closed.
  close() {
    if (!this.#closing) {
      const stopped = new Promise((resolve) => this.#server.close(() => resolve()));
      if (this.#session) this.#session.end(null);
      this.#closing = Promise.all([stopped, this.#lastEnded]).then(() => {});
    }
    return this.#closing;
  }
}

// serve over openPort; `local` is openPort's binding of local ports, so that
// a local port on a system without the addon is refused at once rather than
// at every client.
function createServe(openPort, local) {
  return async function serve(path, options = {}) {
    if (typeof path !== 'string' || path === '') throw new TypeError('serve needs the path of a port, such as "COM3"');
    if (options === null || typeof options !== 'object') throw new TypeError('serve\'s options must be an object');
    const binding = local && bindingFor(path, local);
    if (binding && binding.unavailable) throw binding.unavailable();
    return new SerialServer(path, openPort, checkOptions(options)).listen();
  };
}

module.exports = {
  createServe, SerialServer, DEFAULT_HOST, DEFAULT_PORT, DEFAULT_POLL_INTERVAL, MAX_TIMER_MS,
};
