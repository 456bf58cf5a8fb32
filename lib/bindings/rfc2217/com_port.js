'use strict';
// RFC 2217's COM-PORT-OPTION (Telnet option 44): subcommand codes, value
// encodings and the names of the line settings, with no I/O of its own.
//
//   COMMANDS.SET_BAUDRATE …          the client's codes; a server answers
//                                    with code + SERVER_OFFSET (100)
//   encode(code, value) → Buffer     the subnegotiation's payload: the code
//                                    and its value (a baud rate in 4 bytes,
//                                    big-endian; a signature as text; else
//                                    one byte); undefined sends no value
//   decode(payload) → { code, command, server, value, malformed }
//                                    command is the client's code either
//                                    way; value is a number, or a string
//                                    for a signature; malformed marks a
//                                    value of the wrong length (value null)
//   subnegotiation(code, value)      the whole IAC SB 44 … IAC SE sequence
//   PARITY, STOPSIZE, CONTROL, PURGE, MODEMSTATE, LINESTATE: value codes;
//   parityCode/parityName, stopBitsCode/stopBitsValue: the Port's options
//   ('even', 1.5, …) to and from their codes.
const { OPTIONS, subnegotiationBytes } = require('./telnet');

const COM_PORT_OPTION = OPTIONS.COM_PORT_OPTION;
const SERVER_OFFSET = 100;

const COMMANDS = Object.freeze({
  SIGNATURE: 0,
  SET_BAUDRATE: 1,
  SET_DATASIZE: 2,
  SET_PARITY: 3,
  SET_STOPSIZE: 4,
  SET_CONTROL: 5,
  NOTIFY_LINESTATE: 6,
  NOTIFY_MODEMSTATE: 7,
  FLOWCONTROL_SUSPEND: 8,
  FLOWCONTROL_RESUME: 9,
  SET_LINESTATE_MASK: 10,
  SET_MODEMSTATE_MASK: 11,
  PURGE_DATA: 12,
});

const COMMAND_NAMES = Object.freeze(Object.fromEntries(
  Object.entries(COMMANDS).map(([name, code]) => [code, name.replace(/_/g, '-')]),
));

// 0 in SET-DATASIZE, SET-PARITY, SET-STOPSIZE and SET-BAUDRATE asks for the
// current value instead of setting one.
const REQUEST_VALUE = 0;

const PARITY = Object.freeze({ NONE: 1, ODD: 2, EVEN: 3, MARK: 4, SPACE: 5 });
const STOPSIZE = Object.freeze({ ONE: 1, TWO: 2, ONE5: 3 });

const CONTROL = Object.freeze({
  REQ_FLOW: 0,
  FLOW_NONE: 1,
  FLOW_XONXOFF: 2,
  FLOW_HARDWARE: 3,
  REQ_BREAK: 4,
  BREAK_ON: 5,
  BREAK_OFF: 6,
  REQ_DTR: 7,
  DTR_ON: 8,
  DTR_OFF: 9,
  REQ_RTS: 10,
  RTS_ON: 11,
  RTS_OFF: 12,
  REQ_INFLOW: 13,
  INFLOW_NONE: 14,
  INFLOW_XONXOFF: 15,
  INFLOW_HARDWARE: 16,
  FLOW_DCD: 17,
  INFLOW_DTR: 18,
  FLOW_DSR: 19,
});

// PURGE-DATA's values name the access server's buffers: its receive buffer
// holds what came from the device, its transmit buffer what goes to it.
const PURGE = Object.freeze({ RECEIVE: 1, TRANSMIT: 2, BOTH: 3 });

const MODEMSTATE = Object.freeze({
  DCD: 0x80, RI: 0x40, DSR: 0x20, CTS: 0x10,
  DELTA_DCD: 0x08, RI_TRAILING: 0x04, DELTA_DSR: 0x02, DELTA_CTS: 0x01,
});

const LINESTATE = Object.freeze({
  TIMEOUT: 0x80, TSRE: 0x40, THRE: 0x20, BREAK: 0x10,
  FRAMING: 0x08, PARITY: 0x04, OVERRUN: 0x02, DATA_READY: 0x01,
});

const PARITY_NAMES = ['none', 'odd', 'even', 'mark', 'space'];

function parityCode(name) {
  return PARITY[String(name).toUpperCase()];
}

function parityName(code) {
  return PARITY_NAMES[code - 1];
}

function stopBitsCode(stopBits) {
  return { 1: STOPSIZE.ONE, 2: STOPSIZE.TWO, 1.5: STOPSIZE.ONE5 }[stopBits];
}

function stopBitsValue(code) {
  return { [STOPSIZE.ONE]: 1, [STOPSIZE.TWO]: 2, [STOPSIZE.ONE5]: 1.5 }[code];
}

function encode(code, value) {
  const command = code % SERVER_OFFSET;
  if (value === undefined) return Buffer.from([code]);
  if (command === COMMANDS.SIGNATURE) return Buffer.concat([Buffer.from([code]), Buffer.from(String(value), 'latin1')]);
  if (command === COMMANDS.SET_BAUDRATE) {
    const out = Buffer.alloc(5);
    out[0] = code;
    out.writeUInt32BE(value >>> 0, 1);
    return out;
  }
  return Buffer.from([code, value & 0xff]);
}

function decode(payload) {
  const code = payload[0];
  const command = code % SERVER_OFFSET;
  const server = code >= SERVER_OFFSET;
  const rest = payload.subarray(1);
  const result = { code, command, server, value: null, malformed: false };
  if (payload.length === 0 || (code >= 13 && code < SERVER_OFFSET) || code >= SERVER_OFFSET + 13) {
    result.malformed = true;
  } else if (command === COMMANDS.SIGNATURE) {
    result.value = rest.toString('latin1');
  } else if (command === COMMANDS.SET_BAUDRATE) {
    if (rest.length === 4) result.value = rest.readUInt32BE(0);
    else result.malformed = true;
  } else if (command === COMMANDS.FLOWCONTROL_SUSPEND || command === COMMANDS.FLOWCONTROL_RESUME) {
    if (rest.length !== 0) result.malformed = true;
  } else if (rest.length === 1) {
    result.value = rest[0];
  } else {
    result.malformed = true;
  }
  return result;
}

function subnegotiation(code, value) {
  return subnegotiationBytes(COM_PORT_OPTION, encode(code, value));
}

module.exports = {
  COM_PORT_OPTION, SERVER_OFFSET, COMMANDS, COMMAND_NAMES, REQUEST_VALUE,
  PARITY, STOPSIZE, CONTROL, PURGE, MODEMSTATE, LINESTATE,
  parityCode, parityName, stopBitsCode, stopBitsValue,
  encode, decode, subnegotiation,
};
