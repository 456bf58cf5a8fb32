"""pyserial's RFC 2217 client as an uploader of bench/network/upload.js:
python3 pyserial_upload.py URL FILE CHUNK. Connects, prints "ready", and on
"go" from stdin writes FILE's bytes in CHUNK writes; stays connected until
stdin ends."""
import sys

import serial

url, file, chunk = sys.argv[1], sys.argv[2], int(sys.argv[3])
# ser2net in front of a pty does not answer DTR and RTS, which pyserial's
# open waits for unless told not to.
port = serial.serial_for_url(url + '?ign_set_control', baudrate=9600, timeout=10)
with open(file, 'rb') as f:
    payload = f.read()
print('ready', flush=True)
sys.stdin.readline()
for at in range(0, len(payload), chunk):
    port.write(payload[at:at + chunk])
sys.stdin.read()
port.close()
