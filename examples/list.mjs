// node examples/list.mjs
import { promises as serial } from 'tarnwick';

const ports = await serial.list();
if (ports.length === 0) console.log('no serial ports');
for (const { path, friendlyName, vendorId, productId } of ports) {
  const usb = vendorId && `USB ${vendorId}:${productId}`;
  console.log([path, friendlyName, usb].filter(Boolean).join('  '));
}
