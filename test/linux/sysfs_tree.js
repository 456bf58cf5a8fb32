'use strict';
// A sysfs and /dev tree in a temporary folder, in the shapes the kernel and
// udev give a USB serial adapter, for the addon's list to scan instead of the
// machine's: the addon takes the folder from TARNWICK_TEST_SYSFS_ROOT, a
// variable for tests only. Adapters are plugged and pulled while a watcher
// lists.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const HUB = 'devices/pci0000:00/0000:00:14.0/usb1';

function sysfsTree() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-sysfs-'));
  const sys = (...parts) => path.join(root, 'sys', ...parts);
  const dev = (...parts) => path.join(root, 'dev', ...parts);
  fs.mkdirSync(sys('class', 'tty'), { recursive: true });
  fs.mkdirSync(sys('bus', 'usb'), { recursive: true });
  fs.mkdirSync(dev(), { recursive: true });
  const usbDevice = (folder) => {
    fs.mkdirSync(sys(folder), { recursive: true });
    fs.symlinkSync(sys('bus', 'usb'), sys(folder, 'subsystem'));
  };
  const plugged = new Map();

  return {
    root,
    dev,
    // A CDC-ACM adapter in hub port `port` ("1-2"), its tty `tty` ("ttyACM0")
    // under its first interface; `attributes` are the USB device's files
    // (idVendor, idProduct, serial, manufacturer, product).
    plug(tty, port, attributes) {
      const device = `${HUB}/${port}`;
      usbDevice(device);
      for (const [name, text] of Object.entries(attributes)) fs.writeFileSync(sys(device, name), `${text}\n`);
      const usbInterface = `${device}/${port}:1.0`;
      usbDevice(usbInterface);
      const folder = `${usbInterface}/tty/${tty}`;
      fs.mkdirSync(sys(folder), { recursive: true });
      fs.writeFileSync(sys(folder, 'uevent'), `MAJOR=166\nMINOR=0\nDEVNAME=${tty}\n`);
      fs.symlinkSync(sys(usbInterface), sys(folder, 'device'));
      fs.symlinkSync(sys(folder), sys('class', 'tty', tty));
      fs.writeFileSync(dev(tty), '');
      plugged.set(tty, device);
    },
    // Rewrites one of the USB device's attributes.
    change(tty, name, text) {
      fs.writeFileSync(sys(plugged.get(tty), name), `${text}\n`);
    },
    pull(tty) {
      fs.rmSync(sys('class', 'tty', tty));
      fs.rmSync(dev(tty));
      fs.rmSync(sys(plugged.get(tty)), { recursive: true });
      plugged.delete(tty);
    },
    remove() {
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

module.exports = { sysfsTree };
