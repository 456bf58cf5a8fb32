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
  #signature;
  #port = null;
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

  constructor(socket, { path, openPort, pollInterval, signature }) {
    this.#socket = socket;
    this.#path = path;
    this.#openPort = openPort;
    this.#pollInterval = pollInterval;
    this.#signature = signature;
    this.done = new Promise((resolve) => { this.#resolveEnded = resolve; });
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
      this.#wire(await this.#openPort(this.#path, this.#settings));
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
      socket.pause();
      this.#queue = this.#queue
        .then(() => this.#take(chunk))
        .then(() => { if (!this.#ended) socket.resume(); }, (err) => this.end(err));
    });
    // A client that has sent all it will send has that drained to the
    // device, and gets what the port sent until then, before it is closed.
    socket.on('end', () => {
      this.leaving = true;
      this.#queue = this.#queue.then(() => this.#drainPort()).then(() => this.end(null),
        (err) => this.end(err));
    });
    socket.resume();
  }

  // Ends the session once: stops polling and closes the port, then the
  // client. Without an error the client first gets what had come from the
  // port (a client that never reads it is cut off after LINGER_MS); after
  // one it is cut off at once.
  end(err) {
    if (this.#ended) return this.#ended;
    this.leaving = true;
    clearInterval(this.#poll);
    const socket = this.#socket;
    const graceful = !err && !socket.destroyed;
    if (!graceful) socket.destroy();
    const port = this.#port;
    this.#ended = (port ? port.close().catch(() => {}) : Promise.resolve()).then(() => {
      if (graceful) {
        socket.end();
        setTimeout(() => socket.destroy(), LINGER_MS).unref();
      }
      this.#resolveEnded(err || null);
    });
    return this.#ended;
  }

  #send(bytes) {
    if (bytes && this.#socket.writable) this.#socket.write(bytes);
  }

  #answer(command, value) {
    this.#send(cpo.subnegotiation(command + cpo.SERVER_OFFSET, value));
  }

  // ---- the port ----

  #wire(port) {
    this.#port = port;
    port.on('data', (chunk) => {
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

  // Opens the port again with `change` applied; where the port refuses it,
  // again with the settings it had. What was written is sent first.
  async #reconfigure(change) {
    const next = { ...this.#settings, ...change, baudRate: this.#port.baudRate };
    if (Object.keys(change).every((key) => next[key] === this.#settings[key])) return;
    // What the client wrote before goes out with the settings it was sent at.
    await this.#drainPort();
    try {
      await this.#port.update(change);
      this.#settings = next;
      return;
    } catch (err) {
      // Refused: the port keeps what it had, and the answer says so.
      if (err.code !== 'ERR_NOT_SUPPORTED') return;
    }
    // A kind of port that changes only its rate while open is opened again.
    const old = this.#port;
    this.#port = null;
    // Data that had arrived still goes out (its 'data' handler stays).
    await old.close();
    let port;
    try {
      port = await this.#openPort(this.#path, next);
      this.#settings = next;
    } catch {
      port = await this.#openPort(this.#path, { ...this.#settings, baudRate: next.baudRate });
      this.#settings.baudRate = next.baudRate;
    }
    this.#wire(port);
    if (this.#lines.brk || !this.#lines.dtr || this.#lines.rts) await this.#setLines({});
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
    if (port.write(data)) return;
    const closed = new AbortController();
    await Promise.race([once(port, 'drain', { signal: closed.signal }),
      once(port, 'close', { signal: closed.signal })]).catch(() => {});
    closed.abort();
  }

  // ---- what the client sends ----

  async #take(chunk) {
    for (const item of this.#parser.push(chunk)) {
      if (this.#ended) return;
      if (Buffer.isBuffer(item)) {
        await this.#toPort(item);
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

module.exports = { Session, LINE_DEFAULTS };
