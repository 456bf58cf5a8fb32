// The raw reference of the benchmarks: the Windows calls the addon makes for
// each operation, made directly by a C program with no JavaScript, Node-API
// or event loop around them. What it times is what the addon could at best
// achieve with the same calls on this machine.
#ifndef TARNWICK_BENCH_RAW_H_
#define TARNWICK_BENCH_RAW_H_

#define WIN32_LEAN_AND_MEAN
#include <stdint.h>
#include <windows.h>

// Seconds on the performance counter.
double Now(void);

// Runs `procedure(argument)` the way the addon runs a write or read: on a
// Windows thread of its own, joined and closed when it ends. With `inline`
// set it runs on the calling thread instead, which shows what the thread per
// call costs.
void RunCall(LPTHREAD_START_ROUTINE procedure, void* argument, int inlineCall);

// Opens a COM port as the addon's open does: the calls, the line settings,
// zero time-outs and both purges. INVALID_HANDLE_VALUE on failure, reported.
HANDLE OpenPort(const char* name);
// Cancels what is pending and closes, as the addon's close does.
void ClosePort(HANDLE port);

// One write call of the addon: every byte, WriteFileEx and an alertable wait.
// 0 on failure.
int WriteAll(HANDLE port, const uint8_t* data, DWORD count, int inlineCall);
// One read call of the addon: one byte, then at once what has arrived, up to
// `count`. The bytes read, or -1 on failure.
int64_t ReadSome(HANDLE port, uint8_t* data, DWORD count, int inlineCall);

// The scenarios. Each writes one line of JSON to stdout and answers the exit
// code.
int BenchWrite(HANDLE port, uint64_t total, DWORD chunk, int inlineCall);
int BenchRead(HANDLE port, uint64_t total, DWORD chunk, int inlineCall);
int BenchEcho(HANDLE port, int count, int inlineCall);
int BenchControl(HANDLE port, const char* operation, int count, int inFlight);
int BenchOpenClose(const char* name, int count);
// `perPort`: the serial-number search of each port reads the model's key
// afresh, as the addon first did, rather than what the walk has read of it.
int BenchList(int count, int perPort);
int BenchThread(int count);

// Says a Windows call failed, with its code, on stderr.
void Report(const char* what, DWORD code);

#endif  // TARNWICK_BENCH_RAW_H_
