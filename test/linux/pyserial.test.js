'use strict';
// pyserial's serial.Serial at the far end of a pty pair, our Port at the near
// one (the conversation: test/linux/pyserial_talk.js).
const { test } = require('node:test');
const { openPort } = require('../..');
const { atEnd, ptyPair } = require('./peers');
const { pyserialPeer, talk } = require('./pyserial_talk');

test('pyserial at the far end: every byte both ways, then line by line', async (t) => {
  const { near, far } = await ptyPair(t);
  // pyserial opens its end first and speaks only when spoken to: our open
  // throws away whatever came before it.
  const peer = await pyserialPeer(t, far);
  const port = await openPort(near, { baudRate: 115200 });
  atEnd(t, () => port.close());
  await talk(port, peer);
});
