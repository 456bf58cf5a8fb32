'use strict';
// The actions of monitor's menu keys (lib/cli/keys.js reads them): DTR and
// RTS toggled, a break sent, the baud rate changed, the settings shown. It
// keeps the state of DTR and RTS to show it, and names in each set() only
// the line it changes (the Port keeps the others): a device server may
// answer a break and never DTR or RTS. Actions run one after another; what
// they say goes to `say` (stderr), never among the device's bytes.
const { setTimeout: sleep } = require('node:timers/promises');

const BREAK_MS = 250;
const PARITY_LETTERS = { none: 'N', even: 'E', odd: 'O', mark: 'M', space: 'S' };

const HELP = [
  'Ctrl-T then:',
  '  d  toggle DTR',
  '  r  toggle RTS',
  `  k  send a break (${BREAK_MS} ms)`,
  '  b  change the baud rate (type it, then Enter; Escape cancels)',
  '  i  show the settings',
  '  h  show these keys',
  '  Ctrl-T  send Ctrl-T itself',
  'Ctrl-] quits.',
];

const upDown = (on) => (on ? 'up' : 'down');

// port: the open Port; path and settings as monitor has them (settings.port
// as opened; dtr and rts as they stand once open); say(text) prints a line.
function createMenu(port, path, { port: options, dtr, rts }, say, { breakMs = BREAK_MS } = {}) {
  const lines = { dtr, rts };
  let queue = Promise.resolve();

  // A port that failed under an action ends the monitor with its own error.
  const run = (action) => {
    queue = queue.then(action).catch((err) => { if (port.isOpen) say(`tarnwick: ${err.message}`); });
    return queue;
  };

  async function toggle(name) {
    if (name === 'rts' && options.rtscts) {
      say('tarnwick: RTS is under flow control (--rtscts)');
      return;
    }
    const next = !lines[name];
    await port.set({ [name]: next });
    lines[name] = next;
    say(`tarnwick: ${name.toUpperCase()} ${upDown(lines[name])}`);
  }

  async function sendBreak() {
    await port.set({ brk: true });
    try {
      await sleep(breakMs);
    } finally {
      await port.set({ brk: false });
    }
    say(`tarnwick: break sent (${breakMs} ms)`);
  }

  async function setBaud(text) {
    const baudRate = Number(text);
    if (text === '' || !Number.isSafeInteger(baudRate) || baudRate < 1) {
      say(text === '' ? 'tarnwick: baud rate unchanged' : `tarnwick: the baud rate cannot be ${text}`);
      return;
    }
    await port.update({ baudRate });
    say(`tarnwick: ${baudRate} baud`);
  }

  async function showSettings() {
    const { cts, dsr, dcd } = await port.get();
    const frame = `${options.dataBits}${PARITY_LETTERS[options.parity]}${options.stopBits}`;
    const flow = options.rtscts ? 'RTS/CTS' : 'none';
    const rtsState = options.rtscts ? 'under flow control' : upDown(lines.rts);
    say(`tarnwick: ${path} at ${port.baudRate} baud, ${frame}, flow control ${flow}; `
      + `DTR ${upDown(lines.dtr)}, RTS ${rtsState}; CTS ${upDown(cts)}, DSR ${upDown(dsr)}, DCD ${upDown(dcd)}`);
  }

  return {
    // Takes one event of keyReader's other than send and quit.
    take(event) {
      if (event.action === 'dtr' || event.action === 'rts') run(() => toggle(event.action));
      else if (event.action === 'break') run(sendBreak);
      else if (event.action === 'baud') say(`tarnwick: baud rate (now ${port.baudRate}): `, false);
      else if (event.action === 'settings') run(showSettings);
      else if (event.action === 'help') say(HELP.join('\r\n'));
      else if (event.action === 'unknown') say('tarnwick: no such menu key; Ctrl-T h lists them');
      else if (event.digit !== undefined) say(event.digit, false);
      else if (event.erase) say('\b \b', false);
      else if (event.entered !== undefined) {
        say('', true);
        run(() => setBaud(event.entered));
      } else if (event.cancelled) say(' (cancelled)');
    },
    // Resolves once every action taken has ended.
    settled: () => queue,
  };
}

module.exports = { createMenu, BREAK_MS, HELP };
