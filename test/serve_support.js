'use strict';
// Clients of `serve` for tests: one that speaks RFC 2217 byte by byte over a
// socket, and pyserial's client driven through test/fixtures/pyserial_client.py.
const { spawn } = require('node:child_process');
const net = require('node:net');
const path = require('node:path');
const readline = require('node:readline');
const telnet = require('../lib/bindings/rfc2217/telnet');
const cpo = require('../lib/bindings/rfc2217/com_port');
const { foreignEnv } = require('./foreign_env');
const { sleep, within, timedOut } = require('./timing');

const WANTED = [telnet.OPTIONS.BINARY, telnet.OPTIONS.SGA, telnet.OPTIONS.COM_PORT_OPTION];

// A Telnet client that agrees to BINARY, SGA and COM-PORT-OPTION both ways,
// keeps the data it gets (`data`) and the server's COM-PORT-OPTION answers
// (`answers`, decoded), and can wait for either.
class TelnetClient {
  constructor(socket) {
    this.socket = socket;
    // What has arrived, in pieces: `data` joins them.
    this.pieces = [];
    this.length = 0;
    this.answers = [];
    this.closed = new Promise((resolve) => socket.on('close', resolve));
    this.parser = new telnet.TelnetParser();
    this.negotiation = new telnet.Negotiation({ local: WANTED, remote: WANTED });
    this.waiters = [];
    socket.on('error', () => {});
    socket.on('data', (chunk) => {
      for (const item of this.parser.push(chunk)) {
        if (Buffer.isBuffer(item)) {
          this.pieces.push(Buffer.from(item));
          this.length += item.length;
        }
        else if (item.type === 'negotiation') {
          const { reply } = this.negotiation.receive(item.command, item.option);
          if (reply) socket.write(reply);
        } else if (item.type === 'subnegotiation' && item.option === cpo.COM_PORT_OPTION) {
          this.answers.push(cpo.decode(item.data));
        }
      }
      this.waiters = this.waiters.filter((w) => !w());
    });
    socket.on('close', () => { this.waiters = this.waiters.filter((w) => !w()); });
  }

  static connect(port, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, host, () => resolve(new TelnetClient(socket)));
      socket.once('error', reject);
    });
  }

  // Resolves with test() once it answers something truthy; rejects after `ms`.
  until(test, what, ms = 5000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms);
      const check = () => {
        const found = test();
        if (found) {
          clearTimeout(timer);
          resolve(found);
        }
        return found;
      };
      if (!check()) this.waiters.push(check);
    });
  }

  send(data) {
    this.socket.write(telnet.escapeData(Buffer.from(data)));
  }

  // Sends a COM-PORT-OPTION request and resolves the server's answer to it.
  request(command, value) {
    const seen = this.answers.length;
    this.socket.write(cpo.subnegotiation(command, value));
    return this.until(() => this.answers.slice(seen).find((a) => a.command === command),
      `answer to ${cpo.COMMAND_NAMES[command]}`);
  }

  get data() {
    if (this.pieces.length > 1) this.pieces = [Buffer.concat(this.pieces)];
    return this.pieces[0] || Buffer.alloc(0);
  }

  // Resolves once `count` data bytes have arrived, and takes them.
  async take(count) {
    await this.until(() => this.length >= count, `${count} data bytes (have ${this.length})`, 20000);
    const all = this.data;
    this.pieces = [all.subarray(count)];
    this.length -= count;
    return all.subarray(0, count);
  }

  close() {
    this.socket.end();
    return this.closed;
  }
}

// pyserial's client in the Linux Python (Debian's pyserial is seen by
// /usr/bin/python3 alone). call(request) resolves its JSON answer.
function pyserial() {
  const child = spawn('/usr/bin/python3', [path.join(__dirname, 'fixtures', 'pyserial_client.py')],
    { stdio: ['pipe', 'pipe', 'inherit'], env: foreignEnv() });
  const lines = readline.createInterface({ input: child.stdout });
  const pending = [];
  lines.on('line', (line) => pending.shift().resolve(JSON.parse(line)));
  child.on('exit', (code) => {
    for (const p of pending.splice(0)) p.reject(new Error(`pyserial's client exited with ${code}`));
  });
  return {
    call(request) {
      return new Promise((resolve, reject) => {
        pending.push({ resolve, reject });
        child.stdin.write(`${JSON.stringify(request)}\n`);
      }).then((answer) => {
        if (answer.error) throw new Error(`pyserial: ${answer.error}`);
        return answer;
      });
    },
    end() {
      child.stdin.end();
      return new Promise((resolve) => { if (child.exitCode !== null) resolve(); else child.on('exit', resolve); });
    },
  };
}

// A server's `name` events as they come, each as its array of arguments.
function events(server, name) {
  const seen = [];
  server.on(name, (...args) => seen.push(args));
  return seen;
}

// Resolves once test() is true, polled; fails naming `what` after `ms`.
async function until(test, what, ms = 10000) {
  const started = Date.now();
  while (!test()) {
    if (Date.now() - started > ms) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(10);
  }
}

// Resolves with `promise`, or fails naming `what` after `ms`.
async function settled(promise, what, ms = 10000) {
  const result = await within(ms, promise);
  if (result === timedOut) throw new Error(`${what}: not within ${ms} ms`);
  return result;
}

module.exports = {
  TelnetClient, pyserial, events, until, settled,
};
