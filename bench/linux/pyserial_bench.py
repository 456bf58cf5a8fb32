"""pyserial's serial.Serial on the benchmarks' port, as its users write it:

    python3 pyserial_bench.py PATH write|read|echo N

The port at 115200 8N1 (pyserial's own exclusive lock). write sends N bytes
of the pattern (byte i = i mod 256) in 64 KiB writes; read takes N bytes in
reads of up to 64 KiB, as they come, and checks them; echo makes N trips,
each a one-byte write and the read of the byte that comes back. Says "open"
once the port is, and starts at the next line on stdin; then prints one
JSON line: write and read {"bytes", "seconds", "bad"}, echo {"trips": [µs]}.
"""
import json
import sys
import time

import serial

CHUNK = 65536
PATTERN = bytes(range(256)) * (CHUNK // 256)
# Any chunk of the stream, at any phase, is a slice of this.
TWICE = PATTERN * 2

path, scenario, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
port = serial.Serial(path, baudrate=115200, timeout=10, write_timeout=10, exclusive=True)
port.reset_input_buffer()
print('open', flush=True)
sys.stdin.readline()
if scenario == 'write':
    start = time.perf_counter()
    sent = 0
    while sent < n:
        sent += port.write(PATTERN[: min(CHUNK, n - sent)])
    print(json.dumps({'bytes': sent, 'seconds': time.perf_counter() - start, 'bad': 0}))
elif scenario == 'read':
    start = time.perf_counter()
    got = bad = 0
    while got < n:
        # What has come, or one byte's wait for the next: as a reader does.
        chunk = port.read(min(max(port.in_waiting, 1), CHUNK, n - got))
        if not chunk:
            break
        expected = TWICE[got % 256: got % 256 + len(chunk)]
        if chunk != expected:
            bad += sum(1 for a, b in zip(chunk, expected) if a != b)
        got += len(chunk)
    print(json.dumps({'bytes': got, 'seconds': time.perf_counter() - start, 'bad': bad}))
    sys.exit(0 if got == n else 1)
elif scenario == 'echo':
    trips = []
    for i in range(n):
        out = bytes([i & 0xFF])
        start = time.perf_counter()
        port.write(out)
        back = port.read(1)
        trips.append((time.perf_counter() - start) * 1e6)
        if back != out:
            sys.exit(f'trip {i}: sent {out!r}, got {back!r}')
    print(json.dumps({'trips': trips}))
else:
    sys.exit(f'unknown scenario {scenario}')
