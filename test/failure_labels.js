'use strict';
// The label that starts a function's failure text, by the Windows call (or
// the completion of a read) that failed: the tests' one list of them.
// faults.test.js shows each call site failing with its label; fuzz.test.js
// lets a drawn call fail with these and no others. open's first label names
// the path it was given.
module.exports = Object.freeze({
  open: {
    CreateFileA: (path) => `Opening ${path}`,
    GetCommState: 'Open (GetCommState)',
    SetCommState: 'Open (SetCommState)',
    SetCommTimeouts: 'Open (SetCommTimeouts)',
  },
  update: {
    GetCommState: 'Update (GetCommState)',
    SetCommState: 'Update (SetCommState)',
  },
  set: { SetCommMask: 'Setting options on COM port (SetCommMask)' },
  get: { GetCommModemStatus: 'Getting control settings on COM port (GetCommModemStatus)' },
  getBaudRate: { GetCommState: 'Getting baud rate (GetCommState)' },
  close: { CloseHandle: 'Closing connection (CloseHandle)' },
  flush: { PurgeComm: 'Flushing connection (PurgeComm)' },
  drain: { FlushFileBuffers: 'Draining connection (FlushFileBuffers)' },
  write: {
    CreateThread: 'Writing to COM port (CreateThread)',
    WriteFileEx: 'Writing to COM port (WriteFileEx)',
    GetOverlappedResult: 'Writing to COM port (GetOverlappedResult)',
    uv_async_init: 'Writing to COM port (uv_async_init)',
  },
  read: {
    CreateThread: 'Reading from COM port (CreateThread)',
    SetCommTimeouts: 'Setting COM timeout (SetCommTimeouts)',
    ReadFileEx: 'Reading from COM port (ReadFileEx)',
    ReadIOCompletion: 'Reading from COM port (ReadIOCompletion)',
    GetOverlappedResult: 'Reading from COM port (GetOverlappedResult)',
    ReadFile: 'Reading from COM port (ReadFile)',
    uv_async_init: 'Reading from COM port (uv_async_init)',
  },
  list: {
    SetupDiGetClassDevsA: 'Listing ports (SetupDiGetClassDevsA)',
    SetupDiEnumDeviceInfo: 'Listing ports (SetupDiEnumDeviceInfo)',
  },
});
