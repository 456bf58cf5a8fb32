'use strict';
// The 'modemLines' event of a Port: CTS, DSR and DCD read every INTERVAL ms
// while anyone listens, and an event for each reading that differs from the
// one before. Polled, since the driver tells of a change only to a wait the
// port would have to keep pending beside its read.

const EVENT = 'modemLines';
// Emitted once, with the Error, when the lines cannot be read (a pty under
// Wine answers ERROR_NOT_SUPPORTED): polling stops for the life of the Port.
const ERROR_EVENT = 'modemLinesError';
const INTERVAL = 100;
const NAMES = ['cts', 'dsr', 'dcd'];

class ModemLinesPoll {
  #port;
  #get;
  #timer = null;
  #reading = false;
  // The reading the next one is compared with; none while nobody listens,
  // so that a new listener hears only of changes from its own start.
  #last = null;
  #stopped = false;

  // `get` reads the lines: a promise of {cts, dsr, dcd}.
  constructor(port, get) {
    this.#port = port;
    this.#get = get;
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

  #pause() {
    clearTimeout(this.#timer);
    this.#timer = null;
    this.#last = null;
  }

  #poll() {
    this.#timer = null;
    this.#reading = true;
    this.#get().then((lines) => this.#seen(lines), (err) => this.#failed(err)).finally(() => {
      this.#reading = false;
      // Never what keeps the process alive.
      if (this.#wanted()) this.#timer = setTimeout(() => this.#poll(), INTERVAL).unref();
    });
  }

  #seen(lines) {
    if (!this.#wanted()) return;
    const last = this.#last;
    this.#last = lines;
    if (last === null) return;
    const changed = NAMES.filter((name) => lines[name] !== last[name]);
    // Emitted outside this promise chain: a listener that throws is an
    // uncaught exception, as in any other listener of the stream.
    if (changed.length > 0) process.nextTick(() => this.#port.emit(EVENT, { ...lines, changed }));
  }

  #failed(err) {
    // A close under way is no failure of the lines.
    if (this.#stopped || !this.#port.isOpen) return;
    this.stop();
    process.nextTick(() => this.#port.emit(ERROR_EVENT, err));
  }
}

module.exports = { ModemLinesPoll, INTERVAL };
