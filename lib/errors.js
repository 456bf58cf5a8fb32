'use strict';
// Errors with a `code`. For a port failure: the Windows code behind it, as
// `errno`, and its name, as `code`, so that callers can branch on them. The
// addon reports a failure as "<operation> (<function>): <text>"; the text
// names five codes and prints any other as "Unknown error code N".

// An Error with a `code` to branch on, as every error the package makes.
function codedError(message, code) {
  const err = new Error(message);
  err.code = code;
  return err;
}

// The codes the addon names, and those a port gives when its device goes
// away or misbehaves.
const NAMES = new Map([
  [1, 'ERROR_INVALID_FUNCTION'],
  [2, 'ERROR_FILE_NOT_FOUND'],
  [3, 'ERROR_PATH_NOT_FOUND'],
  [5, 'ERROR_ACCESS_DENIED'],
  [6, 'ERROR_INVALID_HANDLE'],
  [8, 'ERROR_NOT_ENOUGH_MEMORY'],
  [21, 'ERROR_NOT_READY'],
  [22, 'ERROR_BAD_COMMAND'],
  [31, 'ERROR_GEN_FAILURE'],
  [32, 'ERROR_SHARING_VIOLATION'],
  [50, 'ERROR_NOT_SUPPORTED'],
  [87, 'ERROR_INVALID_PARAMETER'],
  [109, 'ERROR_BROKEN_PIPE'],
  [121, 'ERROR_SEM_TIMEOUT'],
  [995, 'ERROR_OPERATION_ABORTED'],
  [1117, 'ERROR_IO_DEVICE'],
  [1167, 'ERROR_DEVICE_NOT_CONNECTED'],
  [1168, 'ERROR_NOT_FOUND'],
]);

const NAMED_TEXTS = new Map([
  ['File not found', 2],
  ['Access denied', 5],
  ['Invalid handle', 6],
  ['The parameter is incorrect', 87],
  ['Operation aborted', 995],
]);

const TEXT = /: (File not found|Access denied|Invalid handle|The parameter is incorrect|Operation aborted|Unknown error code (-?\d+))$/;

// The Windows code a failure text ends with, or undefined.
function codeOf(message) {
  const m = TEXT.exec(message);
  if (!m) return undefined;
  if (m[2] !== undefined) return Number(m[2]) >>> 0;
  return NAMED_TEXTS.get(m[1]);
}

// The name of a Windows code: its ERROR_ name where it has one here, else
// "WINDOWS_ERROR_<N>".
function nameOf(errno) {
  return NAMES.get(errno) || `WINDOWS_ERROR_${errno}`;
}

// Adds `errno` and `code` to an Error of the addon's, in place, and returns it.
// Errors whose text carries no Windows code are returned as they are.
function withCode(err) {
  if (!(err instanceof Error) || err.errno !== undefined) return err;
  const errno = codeOf(err.message);
  if (errno === undefined) return err;
  err.errno = errno;
  err.code = nameOf(errno);
  return err;
}

// Whether a failure is a call ended by close or flush: Windows' code for it,
// or the POSIX binding's ECANCELED.
function isAborted(err) {
  const { errno, code } = withCode(err);
  return errno === 995 || code === 'ECANCELED';
}

module.exports = {
  withCode, codeOf, nameOf, codedError, isAborted, NAMES,
};
