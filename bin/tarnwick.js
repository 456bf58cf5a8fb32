#!/usr/bin/env node
'use strict';
// tarnwick at a terminal: list the serial ports, monitor one of them, or
// serve one over the network.
const { parseCommand, UsageError, USAGE } = require('../lib/cli/args');
const { listCommand } = require('../lib/cli/list');
const { monitor } = require('../lib/cli/monitor');
const { watchCommand } = require('../lib/cli/watch');
const { monitorWhenThere } = require('../lib/cli/wait');
const { standardInput } = require('../lib/cli/stdin');
const { serveCommand } = require('../lib/cli/serve');

// What each command runs, by its name in lib/cli/args.js's COMMANDS.
// io: { stdout, stderr, signal, stdin() } (stdin taken only by who reads it).
const RUN = {
  async list(tarnwick, parsed, io) {
    if (parsed.watch) await watchCommand(tarnwick.watchPorts, io);
    else await listCommand(tarnwick.promises.list, parsed.json, io.stdout);
  },
  async monitor(tarnwick, parsed, io) {
    const streams = { ...io, stdin: io.stdin() };
    if (parsed.wait) await monitorWhenThere(tarnwick, parsed.path, parsed, streams);
    else await monitor(tarnwick.openPort, parsed.path, parsed, streams);
  },
  async serve(tarnwick, parsed, io) {
    await serveCommand(tarnwick.serve, parsed, io);
  },
};

async function run(parsed, quit) {
  const tarnwick = require('../lib');
  // Without raw mode Ctrl-C is a signal: quit as at the end of input.
  process.once('SIGINT', () => quit.abort());
  const io = { stdout: process.stdout, stderr: process.stderr, signal: quit.signal, stdin: standardInput };
  await RUN[parsed.command](tarnwick, parsed, io);
}

// The package's own errors may name it already ("tarnwick: local ports …").
function failure(err) {
  return err.message.startsWith('tarnwick: ') ? err.message : `tarnwick: ${err.message}`;
}

async function main(argv) {
  // A reader that goes away (`tarnwick list | more` quit early) ends the
  // command as Ctrl-C does, quietly: nobody is left to read what it prints.
  const quit = new AbortController();
  process.stdout.on('error', (err) => {
    if (err.code !== 'EPIPE') throw err;
    quit.abort();
  });
  let parsed;
  try {
    parsed = parseCommand(argv);
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    process.stderr.write(`tarnwick: ${err.message}\n${USAGE}\n`);
    return 2;
  }
  if (parsed.command === 'help') {
    process.stdout.write(`${USAGE}\n`);
    return 0;
  }
  try {
    await run(parsed, quit);
    return 0;
  } catch (err) {
    process.stderr.write(`${failure(err)}\n`);
    return 1;
  }
}

// Standard input may still hold the process open (a read pending on it), so
// exit outright once what was printed is out.
function exit(code) {
  process.stdout.write('', () => process.stderr.write('', () => process.exit(code)));
}

main(process.argv.slice(2)).then(exit, (err) => {
  process.stderr.write(`${err.stack}\n`);
  exit(1);
});
