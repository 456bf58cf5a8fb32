'use strict';
// The scenarios that lines_stand_in.js runs in a child node under the
// modem-line stand-in: node lines_scenarios.js NAME /dev/pts/N. Each prints
// its result as one line of JSON. The child is the far end too: it changes
// the port's input lines by writing the stand-in's files.
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { linesFiles } = require('./lines_stand_in');

const lib = path.join(__dirname, '..', '..', 'lib');
const { openPort } = require(lib);

const [scenario, portPath] = process.argv.slice(2);
const files = linesFiles(process.env.TARNWICK_TEST_LINES_DIR, portPath);

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
const calls = () => (fs.existsSync(files.log) ? fs.readFileSync(files.log, 'utf8').trim().split('\n') : []);
const outputs = () => fs.readFileSync(files.out, 'utf8').trim();
// Whole, as a driver's lines change: the stand-in may read the file meanwhile.
function setInputs(inputs) {
  fs.writeFileSync(`${files.in}.new`, inputs);
  fs.renameSync(`${files.in}.new`, files.in);
}

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

// The port, listened to, once the stand-in has seen `call` made.
async function listened(call = 'wait', events = [], errors = []) {
  const port = await openPort(portPath);
  port.on('modemLines', (lines) => events.push(lines));
  port.on('modemLinesError', (err) => errors.push({ code: err.code, message: err.message }));
  await until(() => calls().includes(call), `a ${call}`);
  return port;
}

const scenarios = {
  // set() drives RTS and DTR, keeping the line a call does not name; get()
  // reads the inputs.
  async setGet() {
    const port = await openPort(portPath, { hupcl: false });
    const seen = [];
    await port.set({ rts: true, dtr: true });
    seen.push(outputs());
    await port.set({ dtr: false });
    seen.push(outputs());
    const got = await port.get();
    await port.close();
    return { seen, got };
  },

  // Each change of the inputs is one event; the calls made meanwhile are the
  // stand-in's log.
  async changes() {
    const events = [];
    const port = await listened('get', events);
    // Each pause long enough for a poll beside the wait to show in the log.
    await sleep(250);
    for (const inputs of ['cts', 'cts dsr dcd', 'dcd']) {
      const count = events.length;
      setInputs(inputs);
      await until(() => events.length > count, `the change to "${inputs}"`);
      await sleep(250);
    }
    await port.close();
    return { events };
  },

  // Nothing keeps the process alive but the wait: it ends by itself.
  async listening() {
    await listened();
    return 'listening';
  },

  // Close ends the wait at once, tells no failure, and lets the next open
  // in; so does a Worker's end for a port it left open.
  async close() {
    const errors = [];
    const port = await listened('wait', [], errors);
    const start = Date.now();
    await port.close();
    const closeMs = Date.now() - start;
    const again = await openPort(portPath);
    await again.close();

    const waits = calls().filter((c) => c === 'wait').length;
    const worker = new Worker(`
      const { parentPort } = require('node:worker_threads');
      require(${JSON.stringify(lib)}).openPort(${JSON.stringify(portPath)}).then((p) => {
        p.on('modemLines', () => {});
        parentPort.postMessage('open');
      });
      // The wait holds no loop open: this does, until the Worker is ended.
      setInterval(() => {}, 1000);`, { eval: true });
    await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
    await until(() => calls().filter((c) => c === 'wait').length > waits, 'the Worker\'s wait');
    await worker.terminate();
    const afterWorker = await openPort(portPath);
    await afterWorker.close();
    // No thread is left in the driver's wait.
    const count = (call) => calls().filter((c) => c === call).length;
    await until(() => count('end') === count('wait'), 'every wait to end', 2000);
    return { closeMs, errors };
  },

  // A port that goes away during the wait is told once, as the failure.
  async gone() {
    const errors = [];
    const port = await listened('wait', [], errors);
    setInputs('gone');
    await until(() => errors.length > 0, 'the failure');
    await sleep(300);
    await port.close();
    return { errors };
  },
};

scenarios[scenario]().then((result) => {
  console.log(JSON.stringify(result));
}, (err) => {
  console.error(err);
  // A Worker or a port left behind would keep the child alive.
  process.exit(1);
});
