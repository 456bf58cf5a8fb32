'use strict';
// The command line's words: which command, and its settings checked before
// anything is opened, so that a wrong argument exits with the usage alone.
const { parseArgs } = require('node:util');
const { CHECKS } = require('../settings');
const { nearest } = require('../checks');
const { UsageError } = require('./usage_error');
const { portPath } = require('./port_path');
const { schemeOf } = require('../bindings');
const { SERVE, SERVE_USAGE, SERVE_HELP } = require('./serve_args');

const USAGE = `usage:
  tarnwick list [--json | --watch]
  tarnwick monitor <port> [--baud <rate>] [--data-bits <5-8>] [--parity <none|even|odd|mark|space>]
                          [--stop-bits <1|1.5|2>] [--rtscts] [--dtr | --no-dtr] [--rts | --no-rts]
                          [--echo] [--hex] [--eol <cr|lf|crlf>] [--wait]
${SERVE_USAGE}
  tarnwick help

list prints the serial ports in order of their number; --json prints every
attribute, null where a port has none. --watch prints the table, then a
line for each port added, removed or changed, with the time it was seen,
until Ctrl-C.

monitor copies what the port receives to standard output, and standard input
to the port. At a terminal each key goes out as it is typed, Ctrl-C included
(as byte 3); Ctrl-] quits, and Ctrl-T then a key is a menu: d toggles DTR,
r RTS, k sends a break, b changes the baud rate, i shows the settings, h lists
the keys, Ctrl-T sends Ctrl-T. Piped input is sent until it ends; then the
port is drained and closed.
  --parity        a prefix in any case serves: e for even
  --dtr, --no-dtr raise or lower DTR once the port is open (open raises it)
  --rts, --no-rts raise or lower RTS once the port is open (open lowers it,
                  or leaves it to flow control with --rtscts)
  --echo          also print what is sent
  --hex           print the bytes in hex, sixteen to a line
  --eol           what Enter sends (cr if not given) and what each line end
                  of piped input becomes (sent as it is if not given)
  --wait          wait for the port to appear before opening it, and when
                  it goes away, for it to come back

${SERVE_HELP}`;

const EOLS = ['cr', 'lf', 'crlf'];

function number(name, text, ok) {
  const value = Number(text);
  if (text === '' || !ok(value)) throw new UsageError(`--${name} cannot be ${text}`);
  return value;
}

// The Port's own check: a keyword, or a prefix of one in any case.
function parity(text) {
  try {
    return CHECKS.parity('parity', text);
  } catch {
    throw new UsageError(`--parity cannot be ${text}`);
  }
}

// A line named by --x or --no-x: true, false, or undefined when neither.
function line(values, name) {
  const up = values[name];
  const down = values[`no-${name}`];
  if (up && down) throw new UsageError(`--${name} and --no-${name} contradict each other`);
  return up ? true : down ? false : undefined;
}

// "unknown x"; did you mean the nearest known one, in the words openPort
// uses for a mistyped option, or else the known ones.
function unknown(what, given, known, shown = (name) => name) {
  const near = nearest(given, known);
  return new UsageError(near !== undefined
    ? `unknown ${what} ${shown(given)}; did you mean ${shown(near)}?`
    : `unknown ${what} ${shown(given)}; known ones are ${known.map(shown).join(', ')}`);
}

// The first option in args that the command does not have. Node's own
// message for it reads as advice about positionals; this one suggests.
function unknownOption(args, options) {
  const { tokens } = parseArgs({ args, options, strict: false, allowPositionals: true, tokens: true });
  const token = tokens.find((t) => t.kind === 'option' && !Object.hasOwn(options, t.name));
  if (!token) return null;
  const known = Object.keys(options);
  if (!token.rawName.startsWith('--')) {
    return new UsageError(`unknown option ${token.rawName}; known ones are ${known.map((k) => `--${k}`).join(', ')}`);
  }
  return unknown('option', token.name, known, (name) => `--${name}`);
}

function parse(args, { options, positionals = false }) {
  const wrong = unknownOption(args, options);
  if (wrong) throw wrong;
  try {
    return parseArgs({ args, options, allowPositionals: positionals, strict: true });
  } catch (err) {
    if (typeof err.code === 'string' && err.code.startsWith('ERR_PARSE_ARGS')) {
      throw new UsageError(err.message);
    }
    throw err;
  }
}

function readList({ values }) {
  if (values.json && values.watch) throw new UsageError('--json and --watch do not go together');
  return { command: 'list', json: Boolean(values.json), watch: Boolean(values.watch) };
}

function readMonitor({ values, positionals }) {
  const path = portPath('monitor', positionals);
  // Only local ports are listed: --wait would wait for ever for any other.
  if (values.wait && schemeOf(path) !== null) {
    throw new UsageError(`--wait waits for a port to be listed, and ${path} never is`);
  }
  if (values.eol !== undefined && !EOLS.includes(values.eol)) {
    throw new UsageError(`--eol cannot be ${values.eol}`);
  }
  return {
    command: 'monitor',
    path,
    port: {
      baudRate: number('baud', values.baud, (v) => Number.isInteger(v) && v > 0),
      dataBits: number('data-bits', values['data-bits'], (v) => [5, 6, 7, 8].includes(v)),
      parity: parity(values.parity),
      stopBits: number('stop-bits', values['stop-bits'], (v) => [1, 1.5, 2].includes(v)),
      rtscts: values.rtscts,
    },
    dtr: line(values, 'dtr'),
    rts: line(values, 'rts'),
    echo: values.echo,
    hex: values.hex,
    eol: values.eol,
    wait: values.wait,
  };
}

// Each command: its options as parseArgs takes them, whether it takes
// positionals, and how it reads what was parsed into its settings.
const COMMANDS = {
  list: {
    options: { json: { type: 'boolean' }, watch: { type: 'boolean' } },
    read: readList,
  },
  monitor: {
    options: {
      baud: { type: 'string', default: '9600' },
      'data-bits': { type: 'string', default: '8' },
      parity: { type: 'string', default: 'none' },
      'stop-bits': { type: 'string', default: '1' },
      rtscts: { type: 'boolean', default: false },
      dtr: { type: 'boolean' },
      'no-dtr': { type: 'boolean' },
      rts: { type: 'boolean' },
      'no-rts': { type: 'boolean' },
      echo: { type: 'boolean', default: false },
      hex: { type: 'boolean', default: false },
      eol: { type: 'string' },
      wait: { type: 'boolean', default: false },
    },
    positionals: true,
    read: readMonitor,
  },
  serve: SERVE,
};

const HELP = ['help', '--help', '-h'];

// argv without node and the script. Throws a UsageError for anything wrong.
function parseCommand(argv) {
  const [command, ...rest] = argv;
  if (HELP.includes(command)) return { command: 'help' };
  // Asking for help anywhere wins over what else is wrong.
  const words = rest.includes('--') ? rest.slice(0, rest.indexOf('--')) : rest;
  if (words.includes('--help') || words.includes('-h')) return { command: 'help' };
  if (command === undefined) throw new UsageError('no command given');
  if (!Object.hasOwn(COMMANDS, command)) throw unknown('command', command, ['help', ...Object.keys(COMMANDS)]);
  const spec = COMMANDS[command];
  return spec.read(parse(rest, spec));
}

module.exports = { parseCommand, UsageError, USAGE, COMMANDS };
