#!/usr/bin/env node
'use strict';
// tarnwick at a terminal: list the serial ports, or monitor one of them.
const { parseArgs } = require('node:util');

const USAGE = `usage:
  tarnwick list [--json]
  tarnwick monitor <port> [--baud <rate>] [--data-bits <5-8>] [--parity <none|even|odd|mark|space>]
                          [--stop-bits <1|1.5|2>] [--rtscts]

monitor copies what the port receives to standard output and standard input to
the port, until Ctrl-C or the end of input.`;

class UsageError extends Error {}

const COLUMNS = ['path', 'manufacturer', 'serialNumber', 'vendorId', 'productId', 'friendlyName'];

function formatTable(ports) {
  const rows = [COLUMNS, ...ports.map((p) => COLUMNS.map((key) => p[key] ?? ''))];
  const widths = COLUMNS.map((_, i) => Math.max(...rows.map((row) => row[i].length)));
  return rows.map((row) => row.map((cell, i) => cell.padEnd(widths[i])).join('  ').trimEnd())
    .join('\n');
}

function parseCommand(argv) {
  const [command, ...rest] = argv;
  if (command === 'list') {
    const { values } = parseArgs({ args: rest, options: { json: { type: 'boolean' } } });
    return { command, json: Boolean(values.json) };
  }
  if (command === 'monitor') {
    const { values, positionals } = parseArgs({
      args: rest,
      allowPositionals: true,
      options: {
        baud: { type: 'string', default: '9600' },
        'data-bits': { type: 'string', default: '8' },
        parity: { type: 'string', default: 'none' },
        'stop-bits': { type: 'string', default: '1' },
        rtscts: { type: 'boolean', default: false },
      },
    });
    if (positionals.length !== 1) throw new UsageError('monitor takes one port, such as COM3');
    const number = (name, text, ok) => {
      const value = Number(text);
      if (!ok(value)) throw new UsageError(`--${name} cannot be ${text}`);
      return value;
    };
    const parity = values.parity.toLowerCase();
    if (!['none', 'even', 'odd', 'mark', 'space'].includes(parity)) {
      throw new UsageError(`--parity cannot be ${values.parity}`);
    }
    return {
      command,
      path: positionals[0],
      options: {
        baudRate: number('baud', values.baud, (v) => Number.isInteger(v) && v > 0),
        dataBits: number('data-bits', values['data-bits'], (v) => [5, 6, 7, 8].includes(v)),
        parity,
        stopBits: number('stop-bits', values['stop-bits'], (v) => [1, 1.5, 2].includes(v)),
        rtscts: values.rtscts,
      },
    };
  }
  throw new UsageError(command ? `unknown command ${command}` : 'no command given');
}

async function list(tarnwick, json) {
  const ports = await tarnwick.promises.list();
  process.stdout.write(json ? `${JSON.stringify(ports, null, 2)}\n` : `${formatTable(ports)}\n`);
}

async function monitor(tarnwick, path, options) {
  const { promises } = tarnwick;
  const fd = await promises.open(path, options);
  let closing = null;
  const close = () => {
    closing ??= promises.close(fd);
    return closing;
  };

  const reading = (async () => {
    const buffer = Buffer.alloc(65536);
    while (!closing) {
      let count;
      try {
        count = await promises.read(fd, buffer, 0, buffer.length);
      } catch (err) {
        if (closing) return; // the close ended the pending read
        throw err;
      }
      process.stdout.write(Buffer.from(buffer.subarray(0, count)));
    }
  })();

  let writes = Promise.resolve();
  process.stdin.on('data', (chunk) => {
    writes = writes.then(() => promises.write(fd, chunk));
  });
  const ended = new Promise((resolve) => {
    process.stdin.once('end', resolve);
    process.once('SIGINT', resolve);
  });
  await Promise.race([ended, reading]);
  await writes;
  await promises.drain(fd).catch(() => {});
  await close();
  await reading;
  process.stdin.destroy();
}

async function main(argv) {
  let parsed;
  try {
    parsed = parseCommand(argv);
  } catch (err) {
    if (!(err instanceof UsageError) && err.code?.startsWith('ERR_PARSE_ARGS') !== true) throw err;
    process.stderr.write(`tarnwick: ${err.message}\n${USAGE}\n`);
    return 2;
  }
  try {
    const tarnwick = require('../lib');
    if (parsed.command === 'list') await list(tarnwick, parsed.json);
    else await monitor(tarnwick, parsed.path, parsed.options);
    return 0;
  } catch (err) {
    process.stderr.write(`tarnwick: ${err.message}\n`);
    return 1;
  }
}

if (require.main === module) {
  main(process.argv.slice(2)).then((code) => { process.exitCode = code; });
}

module.exports = { parseCommand, formatTable, UsageError };
