'use strict';
// list: which devices of the ports class become ports, the eight attributes
// of each, the serial number found through the device's container, data that
// is not terminated or does not fit, and every failure of the walk.
const assert = require('node:assert/strict');
const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const {
  binding, sim, simOnly, needsWine, call, assertNothingLeaked, fixtureDevices: devices,
} = require('./support');

const KEYS = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName',
  'vendorId', 'productId'];
const USB = 'SYSTEM\\CurrentControlSet\\Enum\\USB';
const CONTAINER = '{8C7ED206-3F8A-4827-B3AB-AE9E1FAEFC6C}';
const OTHER_CONTAINER = '{0B8A5F4C-1D2E-4F60-9A7B-C3D4E5F60718}';
const FTDI = 'USB\\VID_0403&PID_6001\\A700E1X5';

// Resolves the array of a list that must succeed.
async function list() {
  const results = await call(binding.list);
  assert.equal(results.length, 2, 'success calls back with null and the ports');
  assert.equal(results[0], null, results[0] && results[0].message);
  assert.ok(Array.isArray(results[1]));
  return results[1];
}

async function paths() {
  return (await list()).map((p) => p.path);
}

// Raw registry data: bytes of any length and type, terminated or not.
const REG_SZ = 1;
const REG_BINARY = 3;
const REG_DWORD = 4;
function raw(type, ...parts) {
  return { type, data: Buffer.concat(parts.map((p) => (typeof p === 'string' ? utf16(p) : p))) };
}
function utf16(text) {
  return Buffer.from(text, 'utf16le');
}
const NUL = Buffer.alloc(2);

// A USB instance key under the device's vendor and product key.
function usbKey(vidPid, name, containerId) {
  const key = `${USB}\\${vidPid}\\${name}`;
  sim.addRegistryKey(key);
  if (containerId !== undefined) sim.setRegistryValue(key, 'ContainerID', containerId);
  return key;
}

describe('list in the stand-in', { skip: simOnly }, () => {
  beforeEach(() => sim.clearDevices());
  afterEach(assertNothingLeaked);

  it('answers null and an empty array, and only then, when the class has no device', async () => {
    let returned = 'not returned';
    const results = await new Promise((resolve) => {
      returned = binding.list((...r) => resolve([returned, ...r]));
    });
    assert.deepEqual(results, [undefined, null, []]);
  });

  it('lists the devices whose port name holds COM, in enumeration order, duplicates kept', async () => {
    const names = ['COM10', 'LPT1', 'com3', 'COM5', 'USBCOM7', 'XCOMY', 'COM5', 'COM1', 'Com2'];
    for (const portName of names) sim.addDevice({ instanceId: `ROOT\\PORTS\\${portName}`, portName });
    assert.deepEqual(await paths(), ['COM10', 'COM5', 'USBCOM7', 'XCOMY', 'COM5', 'COM1']);
  });

  it('lists only the devices present now', async () => {
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\0', portName: 'COM4', present: false });
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\1', portName: 'COM6' });
    assert.deepEqual(await paths(), ['COM6']);
  });

  it('walks the devices afresh on every call', async () => {
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\0', portName: 'COM4' });
    assert.deepEqual(await paths(), ['COM4']);
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\1', portName: 'COM6' });
    assert.deepEqual(await paths(), ['COM4', 'COM6']);
    assert.ok(sim.removeDevice('root\\ports\\0'));
    assert.deepEqual(await paths(), ['COM6']);
  });

  it('gives every attribute of a USB serial port', async () => {
    sim.addDevice({
      instanceId: FTDI,
      portName: 'COM7',
      manufacturer: 'FTDI',
      friendlyName: 'USB Serial Port (COM7)',
      location: 'Port_#0002.Hub_#0004',
      containerId: CONTAINER,
    });
    usbKey('VID_0403&PID_6001', 'A700E1X5', CONTAINER);
    const [port, ...rest] = await list();
    assert.deepEqual(rest, []);
    assert.deepEqual(Object.keys(port), KEYS);
    assert.deepEqual(port, {
      path: 'COM7',
      manufacturer: 'FTDI',
      serialNumber: 'A700E1X5',
      pnpId: FTDI,
      locationId: 'Port_#0002.Hub_#0004',
      friendlyName: 'USB Serial Port (COM7)',
      vendorId: '0403',
      productId: '6001',
    });
  });

  it('has all eight keys in order, undefined where the device has nothing', async () => {
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\0000', portName: 'COM1', friendlyName: '' });
    const [port] = await list();
    assert.deepEqual(Object.keys(port), KEYS);
    assert.deepEqual(Object.values(port),
      ['COM1', undefined, undefined, 'ROOT\\PORTS\\0000', undefined, undefined, undefined, undefined]);
  });

  // Instance ID -> vendorId, productId (undefined: none); how an ID is
  // found in the text is the unit test's of ExtractUsbId.
  const IDS = [
    ['USB\\PID_00C4\\VID_1A2B', '1A2B', '00C4'],
    ['ACPI\\PNP0501\\1', undefined, undefined],
    ['USB\\VID_\u00e9\u4e2d\u00fc\u00df&PID_0001', '\u00e9\u4e2d\u00fc\u00df', '0001'],
  ];
  for (const [instanceId, vendorId, productId] of IDS) {
    it(`reads ${instanceId} as vendor ${vendorId} and product ${productId}`, async () => {
      sim.addDevice({ instanceId, portName: 'COM3' });
      const [port] = await list();
      assert.deepEqual([port.pnpId, port.vendorId, port.productId], [instanceId, vendorId, productId]);
    });
  }

  it('keeps text beyond ASCII whole and makes a lone surrogate U+FFFD', async () => {
    const lone = Buffer.from([0x41, 0, 0x00, 0xd8, 0x42, 0]);
    sim.addDevice({ instanceId: 'ROOT\\PORTS\\0', portName: 'COM1', friendlyName: raw(REG_SZ, lone, NUL),
      manufacturer: 'Gr\u00fcn \u4e2d \ud834\udd1e' });
    const [port] = await list();
    assert.equal(port.friendlyName, 'A\ufffdB');
    assert.equal(port.manufacturer, 'Gr\u00fcn \u4e2d \ud834\udd1e');
  });

  describe('port names and properties that are not terminated or do not fit', () => {
    const LONGEST = `COM${'x'.repeat(997)}`; // 1000 characters: all 2000 bytes of the buffer
    // "PortName" data -> the path, or undefined when the device is passed over.
    const PORT_NAMES = [
      ['REG_SZ', 'COM4', 'COM4'],
      ['text without its terminator', raw(REG_SZ, 'COM4'), 'COM4'],
      ['binary', raw(REG_BINARY, 'COM4'), 'COM4'],
      ['text with more after its terminator', raw(REG_SZ, 'COM4', NUL, 'LPT9'), 'COM4'],
      ['text of an odd byte count', raw(REG_SZ, 'COM4', Buffer.from([0x43])), 'COM4'],
      ['2000 bytes without a terminator', raw(REG_SZ, LONGEST), LONGEST],
      ['1001 characters', raw(REG_SZ, `${LONGEST}y`), undefined],
      ['COM past the first terminator', raw(REG_SZ, 'LPT1', NUL, 'COM4'), undefined],
      ['a DWORD', { type: REG_DWORD, data: Buffer.from('COM\0') }, undefined],
      ['no data', raw(REG_SZ), undefined],
    ];
    for (const [what, portName, path] of PORT_NAMES) {
      it(`a "PortName" of ${what} gives ${path === undefined ? 'no port' : `${path.slice(0, 12)}...`}`,
        async () => {
          sim.addDevice({ instanceId: 'ROOT\\PORTS\\0', portName });
          assert.deepEqual(await paths(), path === undefined ? [] : [path]);
        });
    }

    it('reads properties to their data\'s end, and treats one over 2000 bytes as missing', async () => {
      const full = 'F'.repeat(1000);
      sim.addDevice({
        instanceId: 'ROOT\\PORTS\\0',
        portName: 'COM1',
        friendlyName: raw(REG_SZ, full),
        manufacturer: raw(REG_SZ, `${full}G`),
        location: raw(REG_BINARY, 'Hub'),
      });
      const [port] = await list();
      assert.equal(port.friendlyName, full);
      assert.equal(port.manufacturer, undefined);
      assert.equal(port.locationId, 'Hub');
    });
  });

  describe('serial number by container', () => {
    const VIDPID = 'VID_0403&PID_6001';
    async function serial(containerId = CONTAINER) {
      sim.addDevice({ instanceId: FTDI, portName: 'COM7', containerId });
      const [port] = await list();
      return port.serialNumber;
    }

    it('is the first sub-key in enumeration order whose ContainerID matches; later ones are not read',
      async () => {
        usbKey(VIDPID, 'A', OTHER_CONTAINER);
        usbKey(VIDPID, 'B', CONTAINER);
        usbKey(VIDPID, 'C', CONTAINER);
        sim.setSubKeyOrder(`${USB}\\${VIDPID}`, ['C', 'A', 'B']);
        assert.equal(await serial(), 'C');
        assert.deepEqual(sim.keyReads(`${USB}\\${VIDPID}\\A`), { opens: 0, valueReads: 0 });
        assert.deepEqual(sim.keyReads(`${USB}\\${VIDPID}\\B`), { opens: 0, valueReads: 0 });
        sim.clearDevices();
        usbKey(VIDPID, 'A', OTHER_CONTAINER);
        usbKey(VIDPID, 'B', CONTAINER);
        usbKey(VIDPID, 'C', CONTAINER);
        sim.setSubKeyOrder(`${USB}\\${VIDPID}`, ['A', 'B', 'C']);
        assert.equal(await serial(), 'B');
        assert.deepEqual(sim.keyReads(`${USB}\\${VIDPID}\\A`), { opens: 1, valueReads: 1 });
        assert.deepEqual(sim.keyReads(`${USB}\\${VIDPID}\\C`), { opens: 0, valueReads: 0 });
      });

    it('reads each sub-key once in a walk of several ports of one model, each finding its own',
      async () => {
        const containers = ['{00000001-0000-4000-8000-000000000000}',
          '{00000002-0000-4000-8000-000000000000}', '{00000003-0000-4000-8000-000000000000}'];
        usbKey(VIDPID, 'NONE');
        containers.forEach((c, i) => usbKey(VIDPID, `S${i}`, c));
        // The last port is found first, so the others find its sub-keys read.
        for (const i of [2, 0, 1]) {
          sim.addDevice({ instanceId: `USB\\${VIDPID}\\P${i}`, portName: `COM${i}`,
            containerId: containers[i] });
        }
        sim.addDevice({ instanceId: `USB\\${VIDPID}\\P9`, portName: 'COM9', containerId: OTHER_CONTAINER });
        const ports = await list();
        assert.deepEqual(ports.map((p) => [p.path, p.serialNumber]),
          [['COM2', 'S2'], ['COM0', 'S0'], ['COM1', 'S1'], ['COM9', undefined]]);
        for (const name of ['S0', 'S1', 'S2']) {
          assert.deepEqual(sim.keyReads(`${USB}\\${VIDPID}\\${name}`), { opens: 1, valueReads: 1 }, name);
        }
        // One without a ContainerID is read once too.
        assert.deepEqual(sim.keyReads(`${USB}\\${VIDPID}\\NONE`), { opens: 1, valueReads: 1 });
        assert.equal(sim.keyReads(`${USB}\\${VIDPID}`).opens, 1);
      });

    it('tries a sub-key again for the next port when reading its ContainerID failed', async () => {
      usbKey(VIDPID, 'FIRST', CONTAINER);
      sim.addDevice({ instanceId: `USB\\${VIDPID}\\P1`, portName: 'COM1', containerId: CONTAINER });
      sim.addDevice({ instanceId: `USB\\${VIDPID}\\P2`, portName: 'COM2', containerId: CONTAINER });
      sim.fail('RegQueryValueExW', 31, { skip: 1 }); // after the first "PortName"
      assert.deepEqual((await list()).map((p) => p.serialNumber), [undefined, 'FIRST']);
    });

    // ContainerID values of the only sub-key -> whether they match.
    const VALUES = [
      ['the same text', CONTAINER, true],
      ['lower-case digits', CONTAINER.toLowerCase(), false],
      ['no braces', CONTAINER.slice(1, -1), false],
      ['binary text without a terminator', raw(REG_BINARY, CONTAINER), true],
      ['more after its terminator', raw(REG_SZ, CONTAINER, NUL, 'x'), true],
      ['one character more', `${CONTAINER}x`, false],
      ['one character less', CONTAINER.slice(0, -1), false],
      ['2000 bytes without a terminator', raw(REG_SZ, CONTAINER.padEnd(1000, '0')), false],
    ];
    for (const [what, value, matches] of VALUES) {
      it(`a ContainerID of ${what} ${matches ? 'matches' : 'does not match'}`, async () => {
        usbKey(VIDPID, 'SER1', value);
        assert.equal(await serial(), matches ? 'SER1' : undefined);
      });
    }

    it('is undefined when nothing matches, not the last sub-key read', async () => {
      usbKey(VIDPID, 'A', OTHER_CONTAINER);
      usbKey(VIDPID, 'B');
      usbKey(VIDPID, 'Z', OTHER_CONTAINER);
      assert.equal(await serial(), undefined);
    });

    it('gives the sub-key name exactly, ampersands and all', async () => {
      const name = '5&2F3A&0&2 x+y\u00e9';
      usbKey(VIDPID, name, CONTAINER);
      assert.equal(await serial(), name);
    });

    it('passes over a sub-key whose name does not fit 254 characters', async () => {
      usbKey(VIDPID, 'X'.repeat(255), CONTAINER);
      usbKey(VIDPID, 'Y'.repeat(254), CONTAINER);
      assert.equal(await serial(), 'Y'.repeat(254));
    });

    it('runs with an ID that the tag ends, which counts as present', async () => {
      sim.addDevice({ instanceId: 'USB\\PID_6001\\VID_', portName: 'COM7', containerId: CONTAINER });
      usbKey('VID_&PID_6001', 'EMPTYVID', CONTAINER);
      const [port] = await list();
      assert.deepEqual([port.vendorId, port.productId, port.serialNumber],
        [undefined, '6001', 'EMPTYVID']);
    });

    it('is undefined without a product ID, without looking in the registry', async () => {
      sim.addDevice({ instanceId: 'USB\\VID_0403\\A1', portName: 'COM7', containerId: CONTAINER });
      usbKey('VID_0403&PID_', 'A1', CONTAINER);
      const [port] = await list();
      assert.equal(port.serialNumber, undefined);
      assert.equal(sim.keyReads(`${USB}\\VID_0403&PID_`).opens, 0);
    });

    // Ways for the search to find nothing, each with the sub-key that would match.
    const NOTHING = [
      ['the device has no container ID', () => serial(null)],
      ['the container ID is shorter than a GUID', () => {
        // What a reader that took 16 bytes anyway would find, the buffer's
        // unwritten last byte included.
        usbKey(VIDPID, 'GARBAGE', '{ABABABAB-ABAB-ABAB-ABAB-ABABABABAB5A}');
        return serial(raw(0x0d, Buffer.alloc(15, 0xab)));
      }],
      ['SetupDiGetDevicePropertyW is missing', () => {
        sim.hideProc('SetupDiGetDevicePropertyW');
        return serial();
      }],
      // A Windows call of the search failing is faults.test.js's.
    ];
    for (const [what, search] of NOTHING) {
      it(`is undefined when ${what}`, async () => {
        usbKey(VIDPID, 'SER1', CONTAINER);
        assert.equal(await search(), undefined);
      });
    }

    // Failures met on the first sub-key, which matches: the search goes on to the second.
    const PASSED_OVER = [
      ['its name cannot be read', 'RegEnumKeyExW', 0],
      ['it cannot be opened', 'RegOpenKeyExW', 1], // after the USB key's own open
      ['its ContainerID cannot be read', 'RegQueryValueExW', 1], // after "PortName"
    ];
    for (const [what, fn, skip] of PASSED_OVER) {
      it(`passes over a sub-key when ${what}`, async () => {
        usbKey(VIDPID, 'FIRST', CONTAINER);
        usbKey(VIDPID, 'SECOND', CONTAINER);
        sim.fail(fn, 31, { skip });
        assert.equal(await serial(), 'SECOND');
      });
    }
  });

  describe('devices passed over, and a walk that fails midway', () => {
    it('passes over a device whose hardware key or port name cannot be read', async () => {
      sim.addDevice({ instanceId: 'ROOT\\PORTS\\A', hardwareKey: false });
      sim.addDevice({ instanceId: 'ROOT\\PORTS\\B' });
      sim.addDevice({ instanceId: 'ROOT\\PORTS\\C', portName: 'COM3' });
      sim.addDevice({ instanceId: 'ROOT\\PORTS\\D', portName: 'COM4' });
      sim.addDevice({ instanceId: 'ROOT\\PORTS\\E', portName: 'COM5' });
      sim.fail('SetupDiOpenDevRegKey', 0xe0000204, { skip: 2 });
      sim.fail('RegQueryValueExW', 5, { skip: 1 });
      assert.deepEqual(await paths(), ['COM5']);
    });

    it('calls back an Error, not a short list, when the walk ends with another code than no more items',
      async () => {
        for (const portName of ['COM1', 'COM2', 'COM3']) {
          sim.addDevice({ instanceId: `ROOT\\PORTS\\${portName}`, portName });
        }
        sim.fail('SetupDiEnumDeviceInfo', 5, { skip: 2 });
        const results = await call(binding.list);
        assert.equal(results.length, 1);
        assert.ok(results[0] instanceof Error, String(results[0]));
        assert.deepEqual(await paths(), ['COM1', 'COM2', 'COM3']);
      });
  });

  it('runs several lists at once, each with its own walk', async () => {
    for (let i = 0; i < 20; i += 1) {
      sim.addDevice({ instanceId: `USB\\VID_0403&PID_6001\\S${i}`, portName: `COM${i}`, containerId: CONTAINER });
    }
    usbKey('VID_0403&PID_6001', 'S7', CONTAINER);
    const lists = await Promise.all(Array.from({ length: 8 }, () => list()));
    for (const ports of lists) {
      assert.equal(ports.length, 20);
      assert.ok(ports.every((p, i) => p.path === `COM${i}` && p.serialNumber === 'S7'));
    }
  });
});

// The devices that test/fixtures/wine_devices.cc makes in Windows' own
// SetupAPI and registry, and what list must find for each.
describe('list under Windows', { skip: needsWine }, () => {
  const FIXTURE_PATHS = ['COM41', 'COM42', 'COM43', 'COM44', 'LPT1'];
  const fixturesIn = (ports) => ports.filter((p) => FIXTURE_PATHS.includes(p.path));

  before(() => devices('add'));
  after(() => devices('remove'));

  it('finds each fixture port with every attribute, its serial number through its container', async () => {
    const found = fixturesIn(await list());
    for (const port of found) assert.deepEqual(Object.keys(port), KEYS);
    // Devices enumerate in case-insensitive instance ID order.
    assert.deepEqual(found, [
      {
        // No USB tags: no IDs, and so no serial number though it has a container.
        path: 'COM43',
        manufacturer: '(Standard port types)',
        serialNumber: undefined,
        pnpId: 'ACPI\\PNP0501\\1',
        locationId: undefined,
        friendlyName: 'Communications Port (COM43)',
        vendorId: undefined,
        productId: undefined,
      },
      {
        // The instance key whose ContainerID differs only in case is passed over.
        path: 'COM42',
        manufacturer: 'Tarnwick Bus',
        serialNumber: 'AB12CD34A',
        pnpId: 'BUS\\VID_3C4D+PID_5E6F+AB12CD34A\\0000',
        locationId: undefined,
        friendlyName: 'Bus Serial Port (COM42)',
        vendorId: '3C4D',
        productId: '5E6F',
      },
      {
        // A binary "PortName" without a terminator.
        path: 'COM44',
        manufacturer: undefined,
        serialNumber: undefined,
        pnpId: 'ROOT\\PORTS\\0044',
        locationId: undefined,
        friendlyName: undefined,
        vendorId: undefined,
        productId: undefined,
      },
      {
        // The first matching instance key in name order; a later one matches too.
        path: 'COM41',
        manufacturer: 'Tarnwick Test Devices',
        serialNumber: 'TW&SERIAL&01',
        pnpId: 'USB\\VID_1A2B&PID_00C4\\5&2F3A&0&2',
        locationId: 'Port_#0002.Hub_#0001',
        friendlyName: 'USB Serial Device (COM41)',
        vendorId: '1A2B',
        productId: '00C4',
      },
    ]);
  });

  it('finds none of them once they are removed', async () => {
    devices('remove');
    assert.deepEqual(fixturesIn(await list()), []);
    devices('add');
  });
});
