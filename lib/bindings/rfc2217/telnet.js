'use strict';
// Telnet (RFC 854/855, option negotiation after RFC 1143) with no I/O of its
// own, for both ends of an RFC 2217 link.
//
//   const parser = new TelnetParser();
//   parser.push(chunk) → an array, in stream order, of
//     Buffer                                  data bytes (IAC IAC undoubled)
//     { type: 'negotiation', command, option } WILL/WONT/DO/DONT
//     { type: 'subnegotiation', option, data } IAC SB option … IAC SE
//     { type: 'command', command }            NOP, BRK, AYT, GA, …
//     { type: 'overlong', option, length }    a subnegotiation past the cap,
//                                             dropped whole
//   A sequence cut by a chunk boundary is kept and finished by the next push.
//
//   escapeData(buffer)              data → wire bytes, IAC doubled
//   negotiationBytes(command, opt)  IAC command opt
//   subnegotiationBytes(opt, data)  IAC SB opt data IAC SE, IAC doubled
//   new Negotiation({ local, remote })  which options each side may enable;
//     .receive(command, option) → { reply, changed }, .enable(side, option)
//     → bytes to send (or null), .enabled(side, option), and
//     .state(side, option): 'no', 'yes', 'want-yes' or 'want-no'.
//   'local' is this end (WILL/WONT from us, DO/DONT from the peer); 'remote'
//   is the peer (WILL/WONT from the peer, DO/DONT from us).

const IAC = 255;
const DONT = 254;
const DO = 253;
const WONT = 252;
const WILL = 251;
const SB = 250;
const GA = 249;
const NOP = 241;
const SE = 240;

const OPTIONS = Object.freeze({ BINARY: 0, ECHO: 1, SGA: 3, COM_PORT_OPTION: 44 });

// RFC 2217's longest subnegotiation is a signature; nothing sane is longer.
const MAX_SUBNEGOTIATION = 1024;

const DATA = 0;
const AFTER_IAC = 1;
const AFTER_VERB = 2;
const SB_OPTION = 3;
const SB_DATA = 4;
const SB_AFTER_IAC = 5;

class TelnetParser {
  constructor({ maxSubnegotiation = MAX_SUBNEGOTIATION } = {}) {
    this.maxSubnegotiation = maxSubnegotiation;
    this.state = DATA;
    this.verb = 0;
    this.option = 0;
    this.sub = [];
    this.subLength = 0;
  }

  push(chunk) {
    const out = [];
    // The common case, a chunk of plain data, goes out as it came.
    if (this.state === DATA && chunk.indexOf(IAC) === -1) {
      if (chunk.length) out.push(chunk);
      return out;
    }
    let start = this.state === DATA ? 0 : -1;
    const flush = (end) => {
      if (start >= 0 && end > start) out.push(chunk.subarray(start, end));
      start = -1;
    };
    for (let i = 0; i < chunk.length; i += 1) {
      const byte = chunk[i];
      switch (this.state) {
        case DATA:
          if (byte === IAC) {
            flush(i);
            this.state = AFTER_IAC;
          }
          break;
        case AFTER_IAC:
          if (byte === IAC) {
            // A doubled IAC is one data byte: start the next run on it.
            this.state = DATA;
            start = i;
          } else if (byte >= WILL && byte <= DONT) {
            this.verb = byte;
            this.state = AFTER_VERB;
          } else if (byte === SB) {
            this.state = SB_OPTION;
          } else {
            out.push({ type: 'command', command: byte });
            this.state = DATA;
            start = i + 1;
          }
          break;
        case AFTER_VERB:
          out.push({ type: 'negotiation', command: this.verb, option: byte });
          this.state = DATA;
          start = i + 1;
          break;
        case SB_OPTION:
          this.option = byte;
          this.sub = [];
          this.subLength = 0;
          this.state = SB_DATA;
          break;
        case SB_DATA:
          if (byte === IAC) this.state = SB_AFTER_IAC;
          else this.subByte(byte);
          break;
        case SB_AFTER_IAC:
          if (byte === SE) {
            out.push(this.endSubnegotiation());
            this.state = DATA;
            start = i + 1;
          } else if (byte === IAC) {
            this.subByte(IAC);
            this.state = SB_DATA;
          } else {
            // IAC and anything but SE or IAC inside a subnegotiation breaks
            // it off (RFC 854 leaves it undefined); what follows is read as
            // a fresh command, so a lost SE cannot swallow the stream.
            this.sub = [];
            this.subLength = 0;
            this.state = AFTER_IAC;
            i -= 1;
          }
          break;
        default:
          throw new Error(`Telnet parser in an unknown state ${this.state}`);
      }
    }
    if (this.state === DATA) flush(chunk.length);
    return out;
  }

  subByte(byte) {
    this.subLength += 1;
    if (this.subLength <= this.maxSubnegotiation) this.sub.push(byte);
  }

  endSubnegotiation() {
    const { option, subLength } = this;
    const data = Buffer.from(this.sub);
    this.sub = [];
    this.subLength = 0;
    if (subLength > this.maxSubnegotiation) return { type: 'overlong', option, length: subLength };
    return { type: 'subnegotiation', option, data };
  }
}

// Data with IAC doubled. The runs between IACs are copied whole, but a short
// one byte by byte: a copy call costs more than a few bytes do, and data
// thick with 255 is all short runs.
const SHORT_RUN = 100000;

function escapeData(buffer) {
  const first = buffer.indexOf(IAC);
  if (first === -1) return buffer;
  const { length } = buffer;
  // Sized for the worst case, every byte an IAC, and cut to what was written.
  const out = Buffer.allocUnsafe(2 * length - first);
  buffer.copy(out, 0, 0, first);
  let o = first;
  let i = first;
  while (i < length) {
    // buffer[i] is an IAC.
    out[o++] = IAC;
    out[o++] = IAC;
    i += 1;
    let end = i;
    const near = Math.min(length, i + SHORT_RUN);
    while (end < near && buffer[end] !== IAC) end += 1;
    if (end === near && end < length) {
      const next = buffer.indexOf(IAC, end);
      end = next === -1 ? length : next;
    }
    if (end - i < SHORT_RUN) {
      while (i < end) out[o++] = buffer[i++];
    } else {
      buffer.copy(out, o, i, end);
      o += end - i;
      i = end;
    }
  }
  return out.subarray(0, o);
}

function negotiationBytes(command, option) {
  return Buffer.from([IAC, command, option]);
}

function subnegotiationBytes(option, data) {
  return Buffer.concat([Buffer.from([IAC, SB, option]), escapeData(Buffer.from(data)),
    Buffer.from([IAC, SE])]);
}

// RFC 1143's states for one side of one option. No queue: a change of mind
// while a request is out waits for its answer.
const NO = 'no';
const YES = 'yes';
const WANT_NO = 'want-no';
const WANT_YES = 'want-yes';

// For each side: the verbs that mean "enable"/"disable" when received, and
// the ones this end answers with.
const SIDES = {
  local: { on: DO, off: DONT, sayOn: WILL, sayOff: WONT },
  remote: { on: WILL, off: WONT, sayOn: DO, sayOff: DONT },
};

class Negotiation {
  constructor({ local = [], remote = [] } = {}) {
    this.allowed = { local: new Set(local), remote: new Set(remote) };
    this.states = { local: new Map(), remote: new Map() };
  }

  state(side, option) {
    return this.states[side].get(option) || NO;
  }

  enabled(side, option) {
    return this.state(side, option) === YES;
  }

  // Ask for `option` on `side`: the bytes to send, or null when it is on or
  // asked for already.
  enable(side, option) {
    const state = this.state(side, option);
    if (state === YES || state === WANT_YES) return null;
    this.states[side].set(option, WANT_YES);
    return negotiationBytes(SIDES[side].sayOn, option);
  }

  // A WILL/WONT/DO/DONT from the peer: the answer to send (or null) and
  // whether the option's state changed. Answers only what changes, so two
  // ends that both follow this never loop.
  receive(command, option) {
    const side = command === DO || command === DONT ? 'local' : 'remote';
    const { on, sayOn, sayOff } = SIDES[side];
    const states = this.states[side];
    const before = this.state(side, option);
    let after = before;
    let reply = null;
    if (command === on) {
      if (before === NO) {
        if (this.allowed[side].has(option)) {
          after = YES;
          reply = sayOn;
        } else {
          reply = sayOff;
        }
      } else if (before === WANT_NO) {
        after = NO;
      } else if (before === WANT_YES) {
        after = YES;
      }
    } else if (before === YES) {
      after = NO;
      reply = sayOff;
    } else if (before !== NO) {
      after = NO;
    }
    states.set(option, after);
    return {
      reply: reply === null ? null : negotiationBytes(reply, option),
      changed: (before === YES) !== (after === YES),
    };
  }
}

module.exports = {
  IAC, DONT, DO, WONT, WILL, SB, GA, NOP, SE, OPTIONS, MAX_SUBNEGOTIATION,
  TelnetParser, Negotiation, escapeData, negotiationBytes, subnegotiationBytes,
};
