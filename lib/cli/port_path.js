'use strict';
// The port a command is given. A virtual end lives only in the process that
// made its pair, so no command can ever open one: refuse it up front rather
// than serve, or report "File not found" for, a port that cannot exist here.
const { schemeOf } = require('../bindings');
const { UsageError } = require('./usage_error');

function portPath(command, positionals) {
  if (positionals.length !== 1) throw new UsageError(`${command} takes one port, such as COM3`);
  const [path] = positionals;
  if (schemeOf(path) === 'virtual') {
    throw new UsageError(`${command} cannot open ${path}: a virtual pair's ends exist only in `
      + 'the program that made it (createVirtualPair); call serve() there to share one');
  }
  return path;
}

module.exports = { portPath };
