"""The far end of a pty pair, in pyserial:

    python3 pyserial_peer.py DEVICE SIZE [--baud=N] [--stopbits=N] [--rtscts]

DEVICE is a path, or a URL that pyserial opens (rfc2217://HOST:PORT), at
--baud (115200) and --stopbits (1), 8 data bits, no parity; --rtscts turns
on hardware flow control (and leaves RTS and DTR to it). Says "ready" on
stdout once the port is open, then over the port: waits for "hi\\n" and
answers "hello\\n" (the other side's open throws away what has arrived
before it, so the other side speaks first), reads SIZE bytes and sends them
back with every byte inverted, then answers lines: each line that comes
("...\\n") goes back upper-cased, until one reads "bye". Prints the SHA-256
of the SIZE bytes it read, and ends."""
import argparse
import hashlib
import sys

import serial

parser = argparse.ArgumentParser()
parser.add_argument('device')
parser.add_argument('size', type=int)
parser.add_argument('--baud', type=int, default=115200)
parser.add_argument('--stopbits', type=int, default=1)
parser.add_argument('--rtscts', action='store_true')
args = parser.parse_args()
size = args.size
port = serial.serial_for_url(args.device, baudrate=args.baud, stopbits=args.stopbits,
                             rtscts=args.rtscts, dsrdtr=args.rtscts, timeout=20)
print('ready', flush=True)
greeting = port.read_until(b'\n')
if greeting != b'hi\n':
    sys.exit(f'expected hi, got {greeting!r}')
port.write(b'hello\n')
block = port.read(size)
if len(block) != size:
    sys.exit(f'read {len(block)} of {size} bytes')
port.write(bytes(b ^ 0xFF for b in block))
while True:
    line = port.read_until(b'\n')
    if not line.endswith(b'\n'):
        sys.exit(f'a line cut short: {line!r}')
    if line == b'bye\n':
        break
    port.write(line.upper())
port.flush()
print(hashlib.sha256(block).hexdigest(), flush=True)
