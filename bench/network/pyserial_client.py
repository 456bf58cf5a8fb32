"""pyserial's RFC 2217 client, timed as bench/network/run.js times ours:
python3 pyserial_client.py URL TRIPS BYTES WINDOW CHUNK prints one JSON line
with the echo times (seconds) and the throughput run's seconds."""
import json
import sys
import time

import serial

url, trips, total, window, chunk = sys.argv[1], *map(int, sys.argv[2:6])
# ser2net in front of a pty does not answer DTR and RTS, which pyserial's
# open waits for unless told not to.
port = serial.serial_for_url(url + '?ign_set_control', baudrate=115200, timeout=10)

times = []
for i in range(trips):
    byte = bytes([0x41 + i % 26])
    start = time.perf_counter()
    port.write(byte)
    got = port.read(1)
    times.append(time.perf_counter() - start)
    if got != byte:
        raise SystemExit(f'echo {i}: sent {byte!r}, got {got!r}')

payload = bytes(0x20 + (i * 7) % 95 for i in range(total))
sent = received = 0
start = time.perf_counter()
while received < total:
    while sent < total and sent - received + chunk <= window:
        port.write(payload[sent:sent + chunk])
        sent += chunk
    data = port.read(max(1, port.in_waiting))
    if data != payload[received:received + len(data)]:
        raise SystemExit(f'throughput: wrong bytes at {received}')
    received += len(data)
seconds = time.perf_counter() - start
port.close()
print(json.dumps({'echo': times, 'seconds': seconds}))
