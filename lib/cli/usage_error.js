'use strict';
// A wrong argument on the command line: the usage is printed, exit 2.
class UsageError extends Error {}

module.exports = { UsageError };
