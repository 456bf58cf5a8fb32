'use strict';
// The settings of a port: their defaults, what each accepts, and the
// settings the raw open is given.
const {
  integer, oneOf, keyword, boolean, checkKeys, checkObject,
} = require('./checks');

const DEFAULTS = Object.freeze({
  baudRate: 9600,
  dataBits: 8,
  parity: 'none',
  stopBits: 1,
  rtscts: false,
  rtsMode: 'handshake',
  xon: false,
  xoff: false,
  xany: false,
  hupcl: true,
  lock: true,
  highWaterMark: 65536,
});

// The keys the raw open reads; highWaterMark is the stream's alone.
const RAW_KEYS = Object.keys(DEFAULTS).filter((key) => key !== 'highWaterMark');

// The settings of the line, which an open port can change: all the raw
// open's but hupcl (what DTR does, set at open and then by set()) and lock.
const LINE_SETTING_KEYS = RAW_KEYS.filter((key) => key !== 'hupcl' && key !== 'lock');

const MAX_DWORD = 0xffffffff;
const MAX_READ = 0x7fffffff;

const CHECKS = {
  baudRate: integer(1, MAX_DWORD, `a positive integer up to ${MAX_DWORD}`),
  dataBits: integer(5, 8, 'an integer from 5 to 8'),
  parity: keyword(['none', 'even', 'odd', 'mark', 'space']),
  stopBits: oneOf([1, 1.5, 2], '1, 1.5 or 2'),
  rtscts: boolean,
  rtsMode: keyword(['enable', 'handshake', 'toggle']),
  xon: boolean,
  xoff: boolean,
  xany: boolean,
  hupcl: boolean,
  lock: boolean,
  highWaterMark: integer(1, MAX_READ, `a positive integer up to ${MAX_READ}`),
};

// The settings of a port: every option checked, the defaults filled in, and
// prefixes spelt out. An option given as undefined takes its default.
function portSettings(options) {
  const given = checkObject(options, 'Options');
  checkKeys(given, Object.keys(CHECKS), 'option');
  const settings = {};
  for (const [key, check] of Object.entries(CHECKS)) {
    const value = given[key];
    settings[key] = value === undefined ? DEFAULTS[key] : check(key, value);
  }
  return settings;
}

// What the raw open is given: all eleven of its settings.
function rawOpenOptions(settings) {
  return Object.fromEntries(RAW_KEYS.map((key) => [key, settings[key]]));
}

// The line settings of `settings`, for a port that changes them while open.
function lineSettings(settings) {
  return Object.fromEntries(LINE_SETTING_KEYS.map((key) => [key, settings[key]]));
}

module.exports = {
  DEFAULTS, CHECKS, LINE_SETTING_KEYS, portSettings, rawOpenOptions, lineSettings,
};
