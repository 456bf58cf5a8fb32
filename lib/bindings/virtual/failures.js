'use strict';
// The Errors of the virtual ports, worded as the addon words a COM port's,
// so that `errno` and `code` come out the same (lib/errors.js).

const FILE_NOT_FOUND = 2;
const ACCESS_DENIED = 5;
const INVALID_HANDLE = 6;
const OPERATION_ABORTED = 995;
// What the calls on a USB adapter's handle fail with once it is pulled out.
const DEVICE_NOT_CONNECTED = 1167;

// Each call's label as the addon's first Windows call of it gives it.
const LABELS = {
  update: 'Update (GetCommState)',
  set: 'Setting options on COM port (SetCommMask)',
  get: 'Getting control settings on COM port (GetCommModemStatus)',
  getBaudRate: 'Getting baud rate (GetCommState)',
  flush: 'Flushing connection (PurgeComm)',
  drain: 'Draining connection (FlushFileBuffers)',
  drainCompletion: 'Draining connection (FlushFileBuffers)',
  close: 'Closing connection (CloseHandle)',
  write: 'Writing to COM port (WriteFileEx)',
  writeCompletion: 'Writing to COM port (GetOverlappedResult)',
  read: 'Setting COM timeout (SetCommTimeouts)',
  readCompletion: 'Reading from COM port (ReadIOCompletion)',
};

const TEXTS = new Map([
  [FILE_NOT_FOUND, 'File not found'],
  [ACCESS_DENIED, 'Access denied'],
  [INVALID_HANDLE, 'Invalid handle'],
  [OPERATION_ABORTED, 'Operation aborted'],
]);

function textOf(code) {
  return TEXTS.get(code) ?? `Unknown error code ${code}`;
}

// The failure of call `what` (a key of LABELS) with a Windows code.
function failure(what, code) {
  return new Error(`${LABELS[what]}: ${textOf(code)}`);
}

// An open that finds no port at `path`, or one in use.
function openFailure(path, code) {
  return new Error(`Opening ${path}: ${textOf(code)}`);
}

module.exports = {
  failure,
  openFailure,
  FILE_NOT_FOUND,
  ACCESS_DENIED,
  INVALID_HANDLE,
  OPERATION_ABORTED,
  DEVICE_NOT_CONNECTED,
};
