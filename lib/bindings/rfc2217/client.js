'use strict';
// The client end of an RFC 2217 link over one Connection: negotiates the
// Telnet options, applies and checks the line settings, drives the lines,
// follows the modem state and honours the server's flow control.
//
// Each request waits for its answer at most the address's time-out. An
// answer that differs from what was asked is ERR_SETTING_REFUSED; none in
// time is ETIMEDOUT, and an answer that comes later is not taken for the
// answer to the next request (unless it is what that one asks for). Two
// answers are read as a widely used server gives
// them: a break request is answered BREAK-ON whether on or off (so either
// break answer counts as done), and the mask request is answered with a
// NOTIFY-MODEMSTATE instead of its own acknowledgement (so it is not waited
// for).
const {
  OPTIONS, TelnetParser, Negotiation, escapeData,
} = require('./telnet');
const cp = require('./com_port');
const { asBuffer } = require('../net/connection');
const { abortedError, netError } = require('../net/errors');
const { refuseNonDefaults } = require('../net/binding');

const { BINARY, SGA, COM_PORT_OPTION } = OPTIONS;
const { COMMANDS, CONTROL } = cp;

// Asked for at connect: BINARY and SUPPRESS-GO-AHEAD both ways, and
// COM-PORT-OPTION as the client. The server's ECHO, and the rest, are refused.
const WANTED = [
  ['local', BINARY], ['remote', BINARY], ['local', SGA], ['remote', SGA], ['local', COM_PORT_OPTION],
];
const OPTION_NAMES = { [BINARY]: 'BINARY', [SGA]: 'SUPPRESS-GO-AHEAD', [COM_PORT_OPTION]: 'COM-PORT-OPTION' };

// SET-CONTROL's values in groups that are answered apart.
function controlGroup(value) {
  if (value <= CONTROL.FLOW_HARDWARE) return 'flow';
  if (value <= CONTROL.BREAK_OFF) return 'break';
  if (value <= CONTROL.DTR_OFF) return 'dtr';
  if (value <= CONTROL.RTS_OFF) return 'rts';
  return 'inflow';
}

const FLOW_NAMES = {
  [CONTROL.FLOW_NONE]: 'none', [CONTROL.FLOW_XONXOFF]: 'xon/xoff', [CONTROL.FLOW_HARDWARE]: 'rtscts',
};
const onOff = (on) => (on ? 'on' : 'off');

// The settings RFC 2217 can carry, at open and after: a TypeError names
// the first it cannot.
function checkOptions({ rtscts, xon, xoff, ...options }) {
  refuseNonDefaults(options, ['rtsMode', 'xany'], 'rfc2217', 'RFC 2217 has no such setting');
  refuseNonDefaults(options, ['hupcl'], 'rfc2217', 'the server decides what DTR does when a client leaves');
  if (Boolean(xon) !== Boolean(xoff)) {
    throw new TypeError('Options "xon" and "xoff" cannot differ over rfc2217:// (RFC 2217 sets software '
      + `flow control of both ways at once); got xon ${xon}, xoff ${xoff}`);
  }
  if (rtscts && xon) {
    throw new TypeError('Options "rtscts" and "xon"/"xoff" cannot be on together over rfc2217:// '
      + '(RFC 2217 has one kind of flow control at a time)');
  }
}

const baudRateRequest = (baudRate) => ({ name: 'baudRate', code: COMMANDS.SET_BAUDRATE, value: Number(baudRate) });

// The requests that apply a port's settings, by the setting each names.
function settingRequests({ baudRate, dataBits, parity, stopBits, rtscts, xon, xoff }) {
  let flow = CONTROL.FLOW_NONE;
  if (rtscts) flow = CONTROL.FLOW_HARDWARE;
  else if (xon || xoff) flow = CONTROL.FLOW_XONXOFF;
  return [
    baudRateRequest(baudRate),
    { name: 'dataBits', code: COMMANDS.SET_DATASIZE, value: dataBits },
    {
      name: 'parity', code: COMMANDS.SET_PARITY, value: cp.parityCode(parity),
      shown: (code) => (cp.parityName(code) ? `"${cp.parityName(code)}"` : `code ${code}`),
    },
    {
      name: 'stopBits', code: COMMANDS.SET_STOPSIZE, value: cp.stopBitsCode(stopBits),
      shown: (code) => String(cp.stopBitsValue(code) ?? `code ${code}`),
    },
    {
      name: 'flow control', code: COMMANDS.SET_CONTROL, group: 'flow', value: flow,
      shown: (code) => FLOW_NAMES[code] || `code ${code}`,
    },
  ];
}

class Rfc2217Port {
  constructor(connection) {
    this.connection = connection;
    this.label = connection.label;
    this.timeout = connection.address.timeout;
    this.parser = new TelnetParser();
    this.negotiation = new Negotiation({ local: [BINARY, SGA, COM_PORT_OPTION], remote: [BINARY, SGA] });
    this.negotiating = null;
    // Answer group → the requests waiting for it, oldest first.
    this.waiters = new Map();
    // Answer group → requests given up on whose answers may still come.
    this.late = new Map();
    this.modemState = null;
    this.modemWaiters = [];
    this.lineState = null;
    // Setting name → the value the server last took for it.
    this.applied = new Map();
    connection.onReceive = (chunk) => this.receive(chunk);
    connection.onLost = (err) => this.failWaiters(err);
  }

  // ---- what arrives ----

  receive(chunk) {
    // The answers to a chunk's negotiations go in one write.
    let replies = null;
    for (const item of this.parser.push(chunk)) {
      if (Buffer.isBuffer(item)) {
        this.connection.deliver(item);
      } else if (item.type === 'negotiation') {
        const { reply } = this.negotiation.receive(item.command, item.option);
        if (reply) (replies ||= []).push(reply);
        this.checkNegotiated();
      } else if (item.type === 'subnegotiation' && item.option === COM_PORT_OPTION) {
        this.comPort(cp.decode(item.data));
      }
      // Other commands (NOP, GA, BRK, …), other options' subnegotiations and
      // over-long ones carry nothing for a serial port.
    }
    if (replies) this.connection.control(Buffer.concat(replies));
  }

  comPort(answer) {
    // A client's code from the server has no meaning here.
    if (!answer.server) return;
    switch (answer.command) {
      case COMMANDS.NOTIFY_MODEMSTATE:
        if (answer.value === null) return;
        this.modemState = answer.value;
        for (const waiter of this.modemWaiters.splice(0)) waiter();
        return;
      case COMMANDS.NOTIFY_LINESTATE:
        this.lineState = answer.value;
        return;
      case COMMANDS.FLOWCONTROL_SUSPEND:
        this.connection.suspend();
        return;
      case COMMANDS.FLOWCONTROL_RESUME:
        this.connection.resume();
        return;
      default: {
        let group = answer.command;
        if (group === COMMANDS.SET_CONTROL) {
          if (answer.value === null) return;
          group = controlGroup(answer.value);
        }
        const queue = this.waiters.get(group) || [];
        const late = this.late.get(group) || 0;
        // After a time-out, an answer that does not fit the oldest request
        // waiting is taken for the late answer of the one given up on.
        if (late > 0 && !(queue.length && !answer.malformed && queue[0].matches(answer.value))) {
          this.late.set(group, late - 1);
          return;
        }
        const waiter = queue.shift();
        if (waiter) waiter.answered(answer);
      }
    }
  }

  // ---- negotiation ----

  negotiate() {
    for (const [side, option] of WANTED) {
      const bytes = this.negotiation.enable(side, option);
      if (bytes) this.connection.control(bytes);
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.negotiating = null;
        const unanswered = WANTED.filter(([side, option]) => !this.negotiation.enabled(side, option))
          .map(([, option]) => OPTION_NAMES[option]);
        reject(netError(`Opening ${this.label}: the server did not negotiate `
          + `${[...new Set(unanswered)].join(', ')} within ${this.timeout} ms`, 'ETIMEDOUT'));
      }, this.timeout);
      this.negotiating = { resolve, reject, timer };
      this.checkNegotiated();
    });
  }

  checkNegotiated() {
    if (!this.negotiating) return;
    const { resolve, reject, timer } = this.negotiating;
    if (WANTED.some(([side, option]) => this.negotiation.state(side, option) === 'want-yes')) return;
    clearTimeout(timer);
    this.negotiating = null;
    // SUPPRESS-GO-AHEAD may be refused: a GA in the stream is skipped anyway.
    const refused = WANTED.filter(([side, option]) => option !== SGA && !this.negotiation.enabled(side, option))
      .map(([side, option]) => `${OPTION_NAMES[option]} (${side === 'local' ? 'from us' : 'from the server'})`);
    if (refused.length === 0) {
      resolve();
      return;
    }
    reject(netError(`Opening ${this.label}: the server refused ${refused.join(', ')}: `
      + 'it is not an RFC 2217 server that can carry every byte', 'ERR_OPTION_REFUSED'));
  }

  // ---- requests and answers ----

  // Sends COM-PORT-OPTION `code` with `value`; resolves with the decoded
  // answer of `group`, calling `onAnswer` as it is read (before any data
  // that follows it). `what` names the request in the time-out's Error;
  // `matches(value)` says whether an answer's value is the one asked for.
  ask({
    code, group = code, value, what, onAnswer = () => {}, matches = (answered) => answered === value,
  }) {
    if (this.connection.lost) return Promise.reject(this.connection.lost);
    return new Promise((resolve, reject) => {
      const queue = this.waiters.get(group) || [];
      this.waiters.set(group, queue);
      const waiter = {
        matches,
        answered: (answer) => {
          clearTimeout(waiter.timer);
          onAnswer(answer);
          resolve(answer);
        },
        reject: (err) => {
          clearTimeout(waiter.timer);
          reject(err);
        },
      };
      waiter.timer = setTimeout(() => {
        queue.splice(queue.indexOf(waiter), 1);
        this.late.set(group, (this.late.get(group) || 0) + 1);
        reject(netError(`${this.label}: ${what}: no answer within ${this.timeout} ms`, 'ETIMEDOUT'));
      }, this.timeout);
      queue.push(waiter);
      this.connection.control(cp.subnegotiation(code, value));
    });
  }

  // Applies one setting and checks the answer. `shown` prints a value.
  async setting({
    name, code, value, group = code, shown = String, accept = (answered) => answered === value,
  }) {
    const asked = shown(value);
    const answer = await this.ask({
      group, code, value, what: `setting ${name} to ${asked}`, matches: accept,
    });
    if (!answer.malformed && accept(answer.value)) return answer.value;
    const answered = answer.malformed ? 'a malformed answer' : shown(answer.value);
    throw netError(`${this.label}: setting ${name} to ${asked}: the server answered ${answered}`,
      'ERR_SETTING_REFUSED', { setting: name, asked, answered });
  }

  // The settings of open, sent together and checked each; the first that
  // fails, in this order, is the Error.
  configure(settings) {
    return this.apply(settingRequests(settings));
  }

  // Sends `requests` together; what the server took is kept as applied.
  async apply(requests) {
    const results = await Promise.allSettled(requests.map(async (request) => {
      await this.setting(request);
      this.applied.set(request.name, request.value);
    }));
    const failed = results.find((result) => result.status === 'rejected');
    if (failed) throw failed.reason;
  }

  // ---- the binding's calls ----

  write(buffer, callback) {
    const bytes = asBuffer(buffer);
    const escaped = escapeData(bytes);
    // Copied at the call either way: escaping made a new Buffer already.
    this.connection.write(escaped === bytes ? Buffer.from(bytes) : escaped, callback);
  }

  async update({ baudRate }) {
    await this.apply([baudRateRequest(baudRate)]);
  }

  // Every line setting; those that differ from what the server took are
  // sent, each checked as at open.
  async updateLineSettings(settings) {
    checkOptions(settings);
    await this.apply(settingRequests(settings).filter(({ name, value }) => this.applied.get(name) !== value));
  }

  async getBaudRate() {
    const answer = await this.ask({
      code: COMMANDS.SET_BAUDRATE, value: cp.REQUEST_VALUE, what: 'asking for the baud rate', matches: () => true,
    });
    if (answer.malformed) {
      throw netError(`${this.label}: asking for the baud rate: the server's answer is malformed`,
        'ERR_SETTING_REFUSED');
    }
    return { baudRate: answer.value };
  }

  // DTR, RTS and break, each on or off (a missing one is off), as the addon
  // does; cts, dsr and lowLatency choose nothing that the server has.
  async set({ dtr, rts, brk }) {
    const line = (name, group, on, off, value) => this.setting({
      name, code: COMMANDS.SET_CONTROL, group, value: value ? on : off,
      shown: (code) => ({ [on]: 'on', [off]: 'off' }[code] || `code ${code}`),
      // A widely used server answers BREAK-OFF with BREAK-ON: any break
      // answer is taken as done.
      accept: group === 'break' ? (code) => code === on || code === off : undefined,
    });
    const results = await Promise.allSettled([
      line('DTR', 'dtr', CONTROL.DTR_ON, CONTROL.DTR_OFF, Boolean(dtr)),
      line('RTS', 'rts', CONTROL.RTS_ON, CONTROL.RTS_OFF, Boolean(rts)),
      line('break', 'break', CONTROL.BREAK_ON, CONTROL.BREAK_OFF, Boolean(brk)),
    ]);
    const failed = results.find((result) => result.status === 'rejected');
    if (failed) throw failed.reason;
  }

  // The lines of the server's last NOTIFY-MODEMSTATE. Before the first one,
  // asks for it and waits; a server that sends none is an Error.
  async get() {
    if (this.modemState === null) await this.firstModemState();
    const state = this.modemState;
    return {
      cts: Boolean(state & cp.MODEMSTATE.CTS),
      dsr: Boolean(state & cp.MODEMSTATE.DSR),
      dcd: Boolean(state & cp.MODEMSTATE.DCD),
      lowLatency: false,
    };
  }

  firstModemState() {
    if (this.connection.lost) return Promise.reject(this.connection.lost);
    return new Promise((resolve, reject) => {
      const waiter = () => {
        clearTimeout(timer);
        resolve();
      };
      waiter.reject = (err) => {
        clearTimeout(timer);
        reject(err);
      };
      const timer = setTimeout(() => {
        this.modemWaiters.splice(this.modemWaiters.indexOf(waiter), 1);
        reject(netError(`${this.label}: getting the modem lines: the server sent no modem state `
          + `(NOTIFY-MODEMSTATE) within ${this.timeout} ms`, 'ETIMEDOUT'));
      }, this.timeout);
      this.modemWaiters.push(waiter);
      this.askModemState();
    });
  }

  askModemState() {
    this.connection.control(cp.subnegotiation(COMMANDS.SET_MODEMSTATE_MASK, 0xff));
  }

  // PURGE-DATA of both of the server's buffers; what had arrived before
  // the server's answer was read before the purge, and goes too.
  async flush() {
    const answer = await this.ask({
      code: COMMANDS.PURGE_DATA, value: cp.PURGE.BOTH, what: 'purging the data',
      onAnswer: () => this.connection.discardReceived(),
    });
    if (answer.value !== cp.PURGE.BOTH) {
      throw netError(`${this.label}: purging the data: asked for ${cp.PURGE.BOTH}, the server answered `
        + `${answer.malformed ? 'a malformed answer' : answer.value}`, 'ERR_SETTING_REFUSED');
    }
  }

  close(callback) {
    this.failWaiters(abortedError(this.label, 'Waiting for an answer of'));
    this.connection.close(callback);
  }

  failWaiters(err) {
    for (const queue of this.waiters.values()) for (const waiter of queue.splice(0)) waiter.reject(err);
    for (const waiter of this.modemWaiters.splice(0)) waiter.reject(err);
    if (this.negotiating) {
      clearTimeout(this.negotiating.timer);
      this.negotiating.reject(withTextSent(err, this.connection.queue));
      this.negotiating = null;
    }
  }
}

// A server that turns a client away may say why as text before it closes
// (ser2net: "Port's device already in use"; serve: "… is in use by another
// client"). An open that fails so says it too, or nobody would see it.
const TEXT_SHOWN = 200;
function withTextSent(err, queue) {
  const text = Buffer.concat(queue).toString('latin1').trim();
  if (text === '') return err;
  const shown = text.length > TEXT_SHOWN ? `${text.slice(0, TEXT_SHOWN)}…` : text;
  return netError(`${err.message}; it said ${JSON.stringify(shown)}`, err.code, err.cause ? { cause: err.cause } : {});
}

module.exports = { Rfc2217Port, controlGroup, checkOptions };
