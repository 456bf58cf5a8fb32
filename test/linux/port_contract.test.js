'use strict';
// The Port's contract over the Linux binding: the table every kind of port
// runs (test/port_contract.js), on joined pty pairs (test/linux/ptys.js). B
// and A are the two ends of one pair; taking B's far side away ends the
// pair, as a pulled adapter does, so A goes too.
const { runContract } = require('../port_contract');
const { track } = require('../pair_providers');
const { openPort } = require('../../lib');
const { ptyPair } = require('./ptys');

const ptys = {
  name: 'Linux ptys',
  async pair(options = {}) {
    const pair = await ptyPair();
    track(pair.remove);
    const A = track(await openPort(pair.a, { baudRate: 115200, ...options }));
    const B = track(await openPort(pair.b, { baudRate: 115200, ...options }));
    return {
      A,
      B,
      async cut() {
        // A loses its far side with B's: that is not what the case checks.
        A.on('error', () => {});
        await pair.cut();
        return { code: 'EIO', errno: -5, message: /gone away/ };
      },
    };
  },
  sameLine: true,
  cannot: { lines: 'ptys have no modem lines' },
};

runContract([ptys]);
