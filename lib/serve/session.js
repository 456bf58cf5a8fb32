'use strict';
// One client of `serve`: the port opened for it, the Telnet option
// negotiation, its COM-PORT-OPTION requests applied to the port and answered
// with what the port then has, and the data both ways with back-pressure.
//
// What the client sends is taken one socket chunk at a time, each finished
// (data written, settings applied) before the next is read, so that data and
// settings reach the port in the order they were sent and a client that sends
// faster than the port drains is held back by TCP.
const { once } = require('node:events');
const telnet = require('../bindings/rfc2217/telnet');
const cpo = require('../bindings/rfc2217/com_port');

const { OPTIONS } = telnet;
const { COMMANDS, CONTROL, MODEMSTATE } = cpo;

// The options both ends may enable. ECHO is refused: a serial port does not
// echo what it is sent.
const WANTED = [OPTIONS.BINARY, OPTIONS.SGA, OPTIONS.COM_PORT_OPTION];

// How long a leaving client may take to read what is left for it.
const LINGER_MS = 2000;
// What the client sent that the port has not yet taken: past this the client
// is not read, and TCP holds it back. Below it the socket is read on, so that
// a client's leaving is seen while the device holds its data.
const BACKLOG_LIMIT = 256 * 1024;
// What the client is owed (answers and the port's data) that it has not yet
// read: past this its requests are not read, and a client that stays past
// it for OWED_STALL_MS is cut off.
const OWED_LIMIT = 1024 * 1024;
const OWED_STALL_MS = 5000;
// How long what was written may take to leave the port before its settings
// change or it is closed: a device that holds CTS low forever must not hold the
// session with it.
const DRAIN_LIMIT_MS = 2000;

// The line settings a client can change, as openPort takes them: the port is
// opened with them and each change is made while it stays open (a port that
// can change only its baud rate so is opened again for the others).
const LINE_DEFAULTS = Object.freeze({
  baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false, xon: false, xoff: false,
});

const FLOWS = {
  [CONTROL.FLOW_NONE]: { rtscts: false, xon: false, xoff: false },
  [CONTROL.FLOW_XONXOFF]: { rtscts: false, xon: true, xoff: true },
  [CONTROL.FLOW_HARDWARE]: { rtscts: true, xon: false, xoff: false },
};

// The outputs a client drives through SET-CONTROL: the value that asks for
// each, the values that set it on and off, and the answers.
const OUTPUTS = {
  brk: { ask: CONTROL.REQ_BREAK, on: CONTROL.BREAK_ON, off: CONTROL.BREAK_OFF },
  dtr: { ask: CONTROL.REQ_DTR, on: CONTROL.DTR_ON, off: CONTROL.DTR_OFF },
  rts: { ask: CONTROL.REQ_RTS, on: CONTROL.RTS_ON, off: CONTROL.RTS_OFF },
};

class Session {
  #socket;
  #path;
  #openPort;
  #pollInterval;
  #idleTimeout;
  #signature;
  #port = null;
  // The open or reopen under way: the session's end waits for it, so that a
  // port it opens after the client has gone is closed.
  #opening = null;
  #backlog = 0;
  #lastActive = Date.now();
  #idleTimer = null;
  // Once the client has left: ends the session when the port has taken
  // nothing of what is left for DRAIN_LIMIT_MS.
  #stallTimer = null;
  #settings = { ...LINE_DEFAULTS };
  // As open leaves them: DTR raised, RTS and break off.
  #lines = { brk: false, dtr: true, rts: false };
  #parser = new telnet.TelnetParser();
  #negotiation = new telnet.Negotiation({ local: WANTED, remote: WANTED });
  #queue = Promise.resolve();
  #ended = null;
  #resolveEnded;
  // Why the port is not read: the socket is full, or the client asked.
  #socketFull = false;
  #suspended = false;
  #modemMask = 0xff;
  #modemBits = null;
  #poll = null;
  #polling = false;

  // True once the client has finished sending or is gone: the next client
  // may come, and is served once this one's port is closed.
  leaving = false;

  constructor(socket, { path, openPort, pollInterval, idleTimeout = 0, signature }) {
    this.#socket = socket;
    this.#path = path;
    this.#openPort = openPort;
    this.#pollInterval = pollInterval;
    this.#idleTimeout = idleTimeout;
    this.#signature = signature;
    this.done = new Promise((resolve) => { this.#resolveEnded = resolve; });
    // A client that resets while it waits for the last one's port is
    // reported when served.
    socket.on('error', () => {});
  }

  // Opens the port and starts serving; `done` resolves with null once the
  // client has left and the port is closed, or with the Error that ended it.
  async start() {
    if (this.#ended) return;
    const socket = this.#socket;
    socket.setNoDelay(true);
    socket.setKeepAlive(true, 10000);
    socket.on('error', (err) => this.end(err));
    socket.on('close', () => this.end(null));
    socket.on('drain', () => {
      this.#socketFull = false;
      this.#resumePort();
    });
    try {
      this.#opening = this.#open({ ...this.#settings });
      await this.#opening;
    } catch (err) {
      this.end(err);
      return;
    }
    if (this.#ended) return;
    for (const option of WANTED) {
      this.#send(this.#negotiation.enable('local', option));
      this.#send(this.#negotiation.enable('remote', option));
    }
    socket.on('data', (chunk) => {
      this.#active();
      this.#backlog += chunk.length;
      if (this.#backlog >= BACKLOG_LIMIT) socket.pause();
      this.#queue = this.#queue
        .then(() => this.#take(chunk))
        .then(() => {
          this.#backlog -= chunk.length;
          if (!this.#ended && this.#backlog < BACKLOG_LIMIT) socket.resume();
        }, (err) => this.end(err));
    });
    // A client that has sent all it will send has that drained to the
    // device, and gets what the port sent until then, before it is closed;
    // a device that takes nothing for DRAIN_LIMIT_MS does not hold it.
    socket.on('end', () => {
      this.leaving = true;
      this.#guardStall();
      this.#queue.then(() => this.#drainPort()).then(() => this.end(null), (err) => this.end(err));
    });
    this.#active();
    this.#watchIdle();
    socket.resume();
  }

  // Ends the session once: stops polling and closes the port, then the
  // client. Gracefully (without an error, or when asked) the client first
  // gets what had come from the port (a client that never reads it is cut
  // off after LINGER_MS); otherwise it is cut off at once.
  end(err, { graceful = !err } = {}) {
    if (this.#ended) return this.#ended;
    this.leaving = true;
    clearInterval(this.#poll);
    clearTimeout(this.#idleTimer);
    clearTimeout(this.#stallTimer);
    const socket = this.#socket;
    const polite = graceful && !socket.destroyed;
    if (!polite) socket.destroy();
    this.#ended = Promise.resolve(this.#opening).catch(() => {})
      .then(() => (this.#port ? this.#port.close().catch(() => {}) : null))
      .then(() => {
        if (polite) {
          socket.end();
          setTimeout(() => socket.destroy(), LINGER_MS).unref();
        }
        this.#resolveEnded(err || null);
      });
    return this.#ended;
  }

  #active() {
    this.#lastActive = Date.now();
  }

  #guardStall() {
    clearTimeout(this.#stallTimer);
    this.#stallTimer = setTimeout(() => this.end(null), DRAIN_LIMIT_MS);
    this.#stallTimer.unref();
  }

  // Ends a session that has had no byte from the client or the port for
  // idleTimeout ms (0: never).
  #watchIdle() {
    if (!this.#idleTimeout || this.#ended) return;
    const left = this.#lastActive + this.#idleTimeout - Date.now();
    if (left <= 0) {
      this.end(codedError(`idle for ${duration(this.#idleTimeout)}`, 'ERR_CLIENT_IDLE'), { graceful: true });
      return;
    }
    this.#idleTimer = setTimeout(() => this.#watchIdle(), left);
    this.#idleTimer.unref();
  }

  #send(bytes) {
    if (bytes && this.#socket.writable) this.#socket.write(bytes);
  }

  // Waits while the client is owed more than OWED_LIMIT; one that has not
  // read it all within OWED_STALL_MS is cut off.
  async #owedRead() {
    const socket = this.#socket;
    if (socket.writableLength <= OWED_LIMIT || !socket.writable) return;
    const done = new AbortController();
    const stalled = setTimeout(() => done.abort(), OWED_STALL_MS);
    try {
      await Promise.race([once(socket, 'drain', { signal: done.signal }),
        once(socket, 'close', { signal: done.signal })]);
    } catch {
      if (!this.#ended) {
        this.end(codedError(`not reading what it is sent: ${socket.writableLength} bytes unread after `
          + `${duration(OWED_STALL_MS)}`, 'ERR_CLIENT_NOT_READING'));
      }
    } finally {
      clearTimeout(stalled);
      done.abort();
    }
  }

  #answer(command, value) {
    this.#send(cpo.subnegotiation(command + cpo.SERVER_OFFSET, value));
  }

  // ---- the port ----

  #wire(port) {
    this.#port = port;
    port.on('data', (chunk) => {
      this.#active();
      if (!this.#socket.writable) return;
      if (!this.#socket.write(telnet.escapeData(chunk))) {
        this.#socketFull = true;
        port.pause();
      }
    });
    port.on('error', (err) => { if (port === this.#port) this.end(err); });
    port.on('close', () => { if (port === this.#port) this.end(null); });
    if (this.#suspended) port.pause();
  }

  #resumePort() {
    if (!this.#socketFull && !this.#suspended && this.#port) this.#port.resume();
  }

  // Opens the port with `settings` and serves it. A session that ended
  // meanwhile closes it again.
  async #open(settings) {
    const port = await this.#openPort(this.#path, settings);
    if (this.#ended) {
      await port.close().catch(() => {});
      return;
    }
    this.#wire(port);
  }

  // Applies `change` to the port, in place or, where its kind cannot, by
  // opening it again; a port that refuses it keeps the settings it had.
  // What was written is sent first.
  async #reconfigure(change) {
    const next = { ...this.#settings, ...change, baudRate: this.#port.baudRate };
    if (Object.keys(change).every((key) => next[key] === this.#settings[key])) return;
    // What the client wrote before goes out with the settings it was sent at.
    await this.#drainPort();
    if (this.#ended) return;
    try {
      await this.#port.update(change);
      this.#settings = next;
      return;
    } catch (err) {
      // Refused: the port keeps what it had, and the answer says so.
      if (err.code !== 'ERR_NOT_SUPPORTED') return;
    }
    if (this.#ended) return;
    // A kind of port that changes only its rate while open is opened again.
    const old = this.#port;
    this.#port = null;
    this.#opening = this.#reopen(old, next);
    await this.#opening;
    if (this.#ended) return;
    if (this.#lines.brk || !this.#lines.dtr || this.#lines.rts) await this.#setLines({});
  }

  async #reopen(old, next) {
    // Data that had arrived still goes out (its 'data' handler stays).
    await old.close();
    try {
      await this.#open(next);
      this.#settings = next;
    } catch {
      await this.#open({ ...this.#settings, baudRate: next.baudRate });
      this.#settings.baudRate = next.baudRate;
    }
  }

  // Waits for what was written to leave the port, for DRAIN_LIMIT_MS at most.
  async #drainPort() {
    let timer;
    const limit = new Promise((resolve) => { timer = setTimeout(resolve, DRAIN_LIMIT_MS); });
    await Promise.race([this.#port.drain().catch(() => {}), limit]);
    clearTimeout(timer);
  }

  async #setLines(change) {
    const next = { ...this.#lines, ...change };
    try {
      await this.#port.set(next);
      this.#lines = next;
    } catch {
      // The lines stay as they were; the answer says so.
    }
  }

  async #toPort(data) {
    const port = this.#port;
    if (!port.write(data)) {
      const closed = new AbortController();
      await Promise.race([once(port, 'drain', { signal: closed.signal }),
        once(port, 'close', { signal: closed.signal })]).catch(() => {});
      closed.abort();
    }
    // The port took it: a client that has left waits on.
    if (this.#stallTimer && !this.#ended) this.#guardStall();
  }

  // ---- what the client sends ----

  async #take(chunk) {
    const items = this.#parser.push(chunk);
    for (let i = 0; i < items.length; i += 1) {
      if (this.#ended) return;
      const item = items[i];
      if (Buffer.isBuffer(item)) {
        // Each doubled IAC ends a piece: the pieces next to each other go
        // to the port as one write.
        let end = i + 1;
        while (end < items.length && Buffer.isBuffer(items[end])) end += 1;
        await this.#toPort(end === i + 1 ? item : Buffer.concat(items.slice(i, end)));
        i = end - 1;
      } else if (item.type === 'negotiation') {
        const { reply, changed } = this.#negotiation.receive(item.command, item.option);
        this.#send(reply);
        if (changed && item.option === OPTIONS.COM_PORT_OPTION
          && this.#negotiation.enabled('remote', OPTIONS.COM_PORT_OPTION)) this.#startPolling();
      } else if (item.type === 'subnegotiation' && item.option === OPTIONS.COM_PORT_OPTION) {
        const request = cpo.decode(item.data);
        if (!request.server && !request.malformed) await this.#request(request.command, request.value);
      }
      // Other commands (NOP, AYT, BRK as a Telnet command) and subnegotiations
      // cut off at the cap have nothing to change on a serial port.
      await this.#owedRead();
    }
  }

  async #request(command, value) {
    switch (command) {
      case COMMANDS.SIGNATURE:
        // An empty one asks for ours; a text is the client's, to be taken.
        if (value === '') this.#answer(command, this.#signature);
        return;
      case COMMANDS.SET_BAUDRATE:
        if (value !== cpo.REQUEST_VALUE) await this.#port.update({ baudRate: value }).catch(() => {});
        this.#answer(command, this.#port.baudRate);
        return;
      case COMMANDS.SET_DATASIZE:
        if (value >= 5 && value <= 8) await this.#reconfigure({ dataBits: value });
        this.#answer(command, this.#settings.dataBits);
        return;
      case COMMANDS.SET_PARITY:
        if (cpo.parityName(value)) await this.#reconfigure({ parity: cpo.parityName(value) });
        this.#answer(command, cpo.parityCode(this.#settings.parity));
        return;
      case COMMANDS.SET_STOPSIZE:
        if (cpo.stopBitsValue(value)) await this.#reconfigure({ stopBits: cpo.stopBitsValue(value) });
        this.#answer(command, cpo.stopBitsCode(this.#settings.stopBits));
        return;
      case COMMANDS.SET_CONTROL:
        await this.#control(value);
        return;
      case COMMANDS.NOTIFY_MODEMSTATE:
        // A poll by the client (pyserial's poll_modem): the state now.
        await this.#pollModem(true);
        return;
      case COMMANDS.FLOWCONTROL_SUSPEND:
        this.#suspended = true;
        this.#port.pause();
        return;
      case COMMANDS.FLOWCONTROL_RESUME:
        this.#suspended = false;
        this.#resumePort();
        return;
      case COMMANDS.SET_LINESTATE_MASK:
        this.#answer(command, value);
        return;
      case COMMANDS.SET_MODEMSTATE_MASK:
        this.#modemMask = value;
        this.#answer(command, value);
        return;
      case COMMANDS.PURGE_DATA:
        if (value >= cpo.PURGE.RECEIVE && value <= cpo.PURGE.BOTH) {
          await this.#port.flush().catch(() => {});
          this.#answer(command, value);
        }
        return;
      default:
    }
  }

  async #control(value) {
    const flow = () => (this.#settings.rtscts ? CONTROL.FLOW_HARDWARE
      : this.#settings.xon ? CONTROL.FLOW_XONXOFF : CONTROL.FLOW_NONE);
    const inflow = () => (this.#settings.rtscts ? CONTROL.INFLOW_HARDWARE
      : this.#settings.xoff ? CONTROL.INFLOW_XONXOFF : CONTROL.INFLOW_NONE);
    if (value === CONTROL.REQ_FLOW) {
      this.#answer(COMMANDS.SET_CONTROL, flow());
      return;
    }
    if (FLOWS[value]) {
      await this.#reconfigure(FLOWS[value]);
      this.#answer(COMMANDS.SET_CONTROL, flow());
      return;
    }
    for (const [line, codes] of Object.entries(OUTPUTS)) {
      if (value === codes.on || value === codes.off) await this.#setLines({ [line]: value === codes.on });
      if (value === codes.ask || value === codes.on || value === codes.off) {
        this.#answer(COMMANDS.SET_CONTROL, this.#lines[line] ? codes.on : codes.off);
        return;
      }
    }
    // Inbound flow is set with the outbound one here (the port has one
    // setting for both); DCD and DSR flow control it does not have.
    if (value >= CONTROL.REQ_INFLOW && value <= CONTROL.INFLOW_HARDWARE) {
      this.#answer(COMMANDS.SET_CONTROL, inflow());
    } else if (value === CONTROL.INFLOW_DTR) {
      this.#answer(COMMANDS.SET_CONTROL, inflow());
    } else if (value === CONTROL.FLOW_DCD || value === CONTROL.FLOW_DSR) {
      this.#answer(COMMANDS.SET_CONTROL, flow());
    }
  }

  // ---- the modem lines ----

  // The raw layer has no change events: the lines are polled while the
  // client is connected, and each change is notified.
  #startPolling() {
    if (this.#poll) return;
    this.#pollModem(true);
    this.#poll = setInterval(() => this.#pollModem(false), this.#pollInterval);
    this.#poll.unref();
  }

  // Notifies the modem state when it changed, or always when `answer`;
  // a port that cannot tell its lines (get() fails) is not polled again.
  async #pollModem(answer) {
    if (this.#polling || !this.#port) return;
    this.#polling = true;
    let bits = this.#modemBits;
    try {
      const { cts, dsr, dcd } = await this.#port.get();
      bits = (cts ? MODEMSTATE.CTS : 0) | (dsr ? MODEMSTATE.DSR : 0) | (dcd ? MODEMSTATE.DCD : 0);
    } catch {
      clearInterval(this.#poll);
    } finally {
      this.#polling = false;
    }
    const before = this.#modemBits;
    this.#modemBits = bits;
    const changed = before === null ? 0 : (before ^ bits);
    const deltas = ((changed & MODEMSTATE.CTS) ? MODEMSTATE.DELTA_CTS : 0)
      | ((changed & MODEMSTATE.DSR) ? MODEMSTATE.DELTA_DSR : 0)
      | ((changed & MODEMSTATE.DCD) ? MODEMSTATE.DELTA_DCD : 0);
    const state = ((bits || 0) | deltas) & this.#modemMask;
    if (answer || (changed & this.#modemMask)) this.#answer(COMMANDS.NOTIFY_MODEMSTATE, state);
  }
}

function codedError(message, code) {
  return Object.assign(new Error(message), { code });
}

function duration(ms) {
  return ms % 1000 === 0 ? `${ms / 1000} s` : `${ms} ms`;
}

module.exports = {
  Session, LINE_DEFAULTS, codedError, BACKLOG_LIMIT, OWED_LIMIT,
};
