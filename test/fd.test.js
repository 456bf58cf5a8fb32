'use strict';
// The fd: open answers the port's handle cut to a signed 32-bit integer,
// negative when bit 31 is set, and every function that takes an fd reads it
// back as ToNumber and then the low 32 bits of its integer part, so that the
// fd, a fraction of it and the fd 2^32 away all name the same port.
const assert = require('node:assert/strict');
const { describe, it, afterEach } = require('node:test');
const {
  binding, sim, pair, call, open, assertNothingLeaked,
} = require('./support');
const { close } = require('./io_support');
const LABELS = require('./failure_labels');

const SETTINGS = { baudRate: 9600, dataBits: 8 };
const INVALID = `${LABELS.close.CloseHandle}: Invalid handle`;

// The fd as it is given: a fraction is cut toward zero.
const FORMS = [
  ['fd', (fd) => fd],
  ['fd with a fraction', (fd) => fd + Math.sign(fd) * 0.7],
  ['fd + 2^32', (fd) => fd + 2 ** 32],
  ['fd - 2^32', (fd) => fd - 2 ** 32],
];

// [function, calls it with the fd of the pair's A end as named(fd), what it
// answers under Wine where that is not null]. A pty has no modem lines.
const CALLS = [
  ['set', (named, { fd }) => call(binding.set, named(fd), { brk: false })],
  ['get', (named, { fd }) => call(binding.get, named(fd)),
    `${LABELS.get.GetCommModemStatus}: Unknown error code 50`],
  ['getBaudRate', (named, { fd }) => call(binding.getBaudRate, named(fd))],
  ['update', (named, { fd }) => call(binding.update, named(fd), { baudRate: 19200 })],
  ['flush', (named, { fd }) => call(binding.flush, named(fd))],
  ['drain', (named, { fd }) => call(binding.drain, named(fd))],
  ['write', (named, { fd }) => call(binding.write, named(fd), Buffer.from('x'))],
  ['read', (named, { fd, fdB }) => {
    const read = call(binding.read, named(fd), Buffer.alloc(1), 0, 1);
    binding.write(fdB, Buffer.from('r'), () => {});
    return read;
  }],
  // Closes an fd of its own; closing that fd again then finds nothing.
  ['close', async (named, { openA }) => {
    const own = await openA();
    const results = await call(binding.close, named(own));
    const [again] = await call(binding.close, own);
    return again && again.message === INVALID ? results : ['the port stayed open'];
  }],
];

// Handles of the stand-in can be made from the top of the range, where bit
// 31 is set.
const HANDLES = [['a handle', false], ['a handle with bit 31 set', true]];

describe('the fd of a port', () => {
  afterEach(assertNothingLeaked);

  for (const [kind, high] of HANDLES) {
    const skip = high && !sim && 'only the stand-in hands out such handles';
    for (const [fn, run, wineAnswer = null] of CALLS) {
      it(`${fn} acts on the port of ${kind}, named by ${FORMS.map(([f]) => f).join(', ')}`, { skip },
        async () => {
          const [a, b] = await pair();
          const openA = async () => {
            if (high) sim.highHandles(true);
            const fd = await open(a, SETTINGS);
            if (high) sim.highHandles(false);
            return fd;
          };
          const fd = await openA();
          const fdB = await open(b, SETTINGS);
          assert.ok(Number.isInteger(fd) && (fd < 0) === high, `open answered fd ${fd}`);
          const answers = [];
          for (const [form, named] of FORMS) {
            const [err] = await run(named, { fd, fdB, openA });
            answers.push([form, err ? String(err.message || err) : null]);
          }
          await close(fd);
          await close(fdB);
          const expected = sim ? null : wineAnswer;
          assert.deepEqual(answers, FORMS.map(([form]) => [form, expected]));
        });
    }
  }
});
