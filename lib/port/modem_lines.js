'use strict';
// The 'modemLines' event of a Port: an event for each reading of CTS, DSR
// and DCD that differs from the one before, while anyone listens. Where the
// binding can wait for the driver to tell of a change (waitLines), each
// reading after the first is such a wait; otherwise, or once the driver
// turns the wait down, the lines are read every INTERVAL ms.

const EVENT = 'modemLines';
// Emitted once, with the Error, when the lines cannot be read (a pty under
// Wine answers ERROR_NOT_SUPPORTED): polling stops for the life of the Port.
const ERROR_EVENT = 'modemLinesError';
const INTERVAL = 100;
const NAMES = ['cts', 'dsr', 'dcd'];
// What a driver without the wait answers it, or a binding that cannot wait
// here: the lines can still be read.
const NO_WAIT = new Set(['ENOTTY', 'EINVAL', 'ENOSYS', 'ENOTSUP', 'EOPNOTSUPP']);

class ModemLinesPoll {
  #port;
  #get;
  #wait;
  #timer = null;
  #reading = false;
  // The reading under way is a wait, which answers only a change from #last.
  #waiting = false;
  // The reading the next one is compared with; none while nobody listens,
  // so that a new listener hears only of changes from its own start.
  #last = null;
  #stopped = false;

  // `get` reads the lines: a promise of {cts, dsr, dcd}. `wait`, where the
  // binding has one, takes the last reading and gives the lines once they
  // differ from it.
  constructor(port, get, wait = null) {
    this.#port = port;
    this.#get = get;
    this.#wait = wait;
    port.on('newListener', (event) => {
      if (event === EVENT) this.#start();
    });
    port.on('removeListener', (event) => {
      if (event === EVENT && !this.#wanted()) this.#pause();
    });
  }

  // For good: the Port closes.
  stop() {
    this.#stopped = true;
    this.#pause();
  }

  #wanted() {
    return !this.#stopped && this.#port.listenerCount(EVENT) > 0;
  }

  #start() {
    if (this.#stopped || this.#timer !== null || this.#reading) return;
    this.#poll();
  }

  // A wait under way is left to end by itself (a change, or the close). Its
  // reading stays the one to compare with: the lines are as they were then,
  // or the wait would have ended, so that a listener that comes back during
  // the wait hears of the change that ends it.
  #pause() {
    clearTimeout(this.#timer);
    this.#timer = null;
    if (!this.#waiting) this.#last = null;
  }

  #poll() {
    this.#timer = null;
    this.#reading = true;
    const waiting = this.#wait !== null && this.#last !== null;
    this.#waiting = waiting;
    const reading = waiting ? this.#wait(this.#last) : this.#get();
    reading.then((lines) => this.#seen(lines), (err) => this.#failed(err, waiting)).finally(() => {
      this.#reading = false;
      this.#waiting = false;
      if (!this.#wanted()) return;
      if (this.#wait !== null && this.#last !== null) this.#poll();
      // Never what keeps the process alive.
      else this.#timer = setTimeout(() => this.#poll(), INTERVAL).unref();
    });
  }

  #seen(lines) {
    if (!this.#wanted()) {
      this.#last = null;
      return;
    }
    const last = this.#last;
    this.#last = lines;
    if (last === null) return;
    const changed = NAMES.filter((name) => lines[name] !== last[name]);
    // Emitted outside this promise chain: a listener that throws is an
    // uncaught exception, as in any other listener of the stream.
    if (changed.length > 0) process.nextTick(() => this.#port.emit(EVENT, { ...lines, changed }));
  }

  #failed(err, waiting) {
    // A close under way is no failure of the lines.
    if (this.#stopped || !this.#port.isOpen) return;
    if (waiting && NO_WAIT.has(err?.code)) {
      this.#wait = null;
      return;
    }
    this.stop();
    process.nextTick(() => this.#port.emit(ERROR_EVENT, err));
  }
}

module.exports = { ModemLinesPoll, INTERVAL };
