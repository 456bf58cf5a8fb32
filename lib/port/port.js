'use strict';
// A serial port as a Duplex stream, with its control calls as promises and
// the reads of request/response protocols. It keeps the rules the raw layer
// leaves to its caller: one read pending at a time, writes in call order
// with one in flight, and no call on the fd once close has begun.
const { Duplex } = require('node:stream');
const { withCode, isAborted } = require('../errors');
const {
  portSettings, rawOpenOptions, lineSettings, CHECKS, LINE_SETTING_KEYS,
} = require('../settings');
const { checkKeys, checkObject, fail } = require('../checks');
const {
  portClosedError, writeAfterEndError, notChangeableError, fixedAtOpenError,
} = require('./errors');
const reads = require('./reads');
const { ModemLinesPoll } = require('./modem_lines');
const { bindingFor } = require('../bindings');

const LINE_KEYS = ['brk', 'rts', 'cts', 'dtr', 'dsr', 'lowLatency'];

// The lines as open leaves them: DTR up under hupcl, RTS up only under a
// flow control that owns it (and then down between sends when it toggles),
// no break; the event mask clear.
function openedLines({ hupcl, rtscts, rtsMode }) {
  return {
    brk: false, rts: rtscts && rtsMode !== 'toggle', cts: false, dtr: hupcl, dsr: false, lowLatency: false,
  };
}

// The input lines of what get answers.
function lineStates({ cts, dsr, dcd }) {
  return { cts, dsr, dcd };
}

// What drives RTS: a flow control's mode, or set() when there is none. The
// driver moves the line only when this changes.
const rtsOwner = ({ rtscts, rtsMode }) => (rtscts ? rtsMode : 'set');

// Calls fn(...args, callback) and settles with what the callback gets; an
// argument the raw layer refuses rejects instead of throwing.
function settle(fn, ...args) {
  return new Promise((resolve, reject) => {
    try {
      fn(...args, (err, value) => (err ? reject(withCode(err)) : resolve(value)));
    } catch (err) {
      reject(err);
    }
  });
}

class Port extends Duplex {
  #binding;
  #fd;
  #path;
  #settings;
  #readBuffer;
  #reading = false;
  // The last read brought bytes, and the next is not issued yet.
  #delivered = false;
  // Who waits for the pending read to end: close and destroy do, so that
  // nothing of the port is left running once they are done.
  #readWaiters = [];
  #closing = null;
  // Counts flushes, so that a write a flush aborted counts as sent: flush
  // asks for the bytes to be thrown away.
  #flushes = 0;
  // Flushes whose purge has not ended yet, and the writes made meanwhile:
  // a purge that ran after such a write had begun would abort it.
  #purges = 0;
  #heldSends = [];
  // What set() last asked of each line, for the lines a call does not name.
  #lines;
  // set() and update() reach the driver one at a time, in call order.
  #settingsTurn = Promise.resolve();
  // Line settings of an update() that failed: a port may have taken some of
  // them, so the next update() sends them again whatever it is given.
  #unsettled = new Set();
  #modemLines;
  // Request reads take turns, so that each reply goes to its own request:
  // while one runs, the others wait in call order.
  #inTurnNow = false;
  #waitingTurn = [];

  // Made by openPort, with the fd the raw open answered.
  constructor(binding, path, fd, settings) {
    super({ readableHighWaterMark: settings.highWaterMark });
    this.#binding = binding;
    this.#path = path;
    this.#fd = fd;
    this.#settings = { ...settings };
    this.#readBuffer = Buffer.alloc(settings.highWaterMark);
    this.#lines = openedLines(settings);
    // A binding that can wait on the driver for a change of the lines says
    // so with waitLines, beside its eleven calls.
    const wait = typeof binding.waitLines === 'function'
      ? async (last) => lineStates(await this.#call('waitLines', lineStates(last)))
      : null;
    this.#modemLines = new ModemLinesPoll(this, () => this.get(), wait);
  }

  get path() { return this.#path; }

  get fd() { return this.#fd; }

  get isOpen() { return this.#fd !== null; }

  // The rate the driver holds, as read back after open and update(); the
  // rate asked for when it cannot be read.
  get baudRate() { return this.#settings.baudRate; }

  // The output lines as this Port last set them.
  get outputs() {
    const { dtr, rts, brk } = this.#lines;
    return { dtr, rts, brk };
  }

  // Made by openPort once the raw open answered `fd`.
  static async opened(binding, path, fd, settings) {
    const port = new Port(binding, path, fd, settings);
    port.#settings.baudRate = await port.#heldRate(settings.baudRate);
    return port;
  }

  // What the driver holds after it was asked for `asked`: one may take
  // another rate than asked (Wine's ptys hold 38400 for 250000). Neither a
  // binding without getBaudRate nor one that fails it fails the call.
  async #heldRate(asked) {
    if (this.#fd === null || typeof this.#binding.getBaudRate !== 'function') return asked;
    try {
      const held = rateOf(await settle(this.#binding.getBaudRate, this.#fd));
      return held > 0 ? held : asked;
    } catch {
      return asked;
    }
  }

  // ---- the stream ----

  _read() {
    if (this.#reading || this.#fd === null) return;
    this.#reading = true;
    // After a read that brought bytes, the next is issued once a reader
    // waiting for them (a request, a readUntil) has had them: issuing a read
    // starts a thread, which under Wine takes this thread 150 to 500 µs
    // that would otherwise stand between a reply and its reader. A flowing
    // stream has handed its bytes over already.
    if (this.#delivered && this.readableFlowing !== true) setImmediate(() => this.#issueRead());
    else this.#issueRead();
  }

  #issueRead() {
    this.#delivered = false;
    if (this.#fd === null) {
      this.#readEnd();
      return;
    }
    const buffer = this.#readBuffer;
    this.#binding.read(this.#fd, buffer, 0, buffer.length, (err, count) => {
      this.#readEnd();
      if (this.#fd === null) {
        // close ends the pending read: that is no error of the stream's. A
        // read that ended with bytes in the turn of the close took what had
        // arrived before it: they go out before the end. (destroy() throws
        // them away.)
        if (!err && count > 0 && !this.destroyed) this.push(Buffer.from(buffer.subarray(0, count)));
        return;
      }
      if (err) {
        this.destroy(withCode(err));
        return;
      }
      // A copy: the read buffer serves the next read.
      if (count > 0) {
        this.#delivered = true;
        this.push(Buffer.from(buffer.subarray(0, count)));
      } else {
        this._read();
      }
    });
  }

  #readEnd() {
    this.#reading = false;
    for (const resolve of this.#readWaiters.splice(0)) resolve();
  }

  _write(chunk, encoding, callback) {
    this.#send(chunk, callback);
  }

  _writev(chunks, callback) {
    this.#send(Buffer.concat(chunks.map((c) => c.chunk)), callback);
  }

  #send(bytes, callback) {
    if (this.#purges > 0) {
      this.#heldSends.push(() => this.#send(bytes, callback));
      return;
    }
    if (this.#fd === null) {
      this.#afterClose(() => callback(portClosedError()));
      return;
    }
    const flushes = this.#flushes;
    this.#binding.write(this.#fd, bytes, (err) => {
      if (!err) callback(null);
      else if (this.#fd === null) this.#afterClose(() => callback(withCode(err)));
      else if (isAborted(err) && flushes !== this.#flushes) callback(null);
      else callback(withCode(err));
    });
  }

  _final(callback) {
    if (this.#fd === null) {
      this.#afterClose(callback);
      return;
    }
    this.#binding.drain(this.#fd, (err) => {
      if (err && this.#fd === null) this.#afterClose(callback);
      else callback(err ? withCode(err) : null);
    });
  }

  _destroy(err, callback) {
    const fd = this.#fd;
    if (fd === null) {
      // A close() under way: 'close' waits until the port is closed and its
      // read has ended, so that it can be opened again at once.
      const closing = this.#closing || Promise.resolve();
      closing.then(() => callback(err), () => callback(err));
      return;
    }
    this.#fd = null;
    this.#modemLines.stop();
    this.#binding.close(fd, (closeErr) => {
      this.#readEnded().then(() => callback(err || (closeErr ? withCode(closeErr) : null)));
    });
  }

  #readEnded() {
    if (!this.#reading) return Promise.resolve();
    return new Promise((resolve) => { this.#readWaiters.push(resolve); });
  }

  // A write or drain that close cut short reports to its own callback once
  // the stream is destroyed: before that, its error would be the stream's.
  #afterClose(fn) {
    if (this.destroyed) fn();
    else this.once('close', fn);
  }

  // ---- control ----

  // Closes the port. The pending read ends without an 'error'; the readable
  // side ends ('end') once a reader has taken what had arrived, or at once
  // when nobody reads, and then the stream emits 'close'. Resolves when the
  // port is closed and its read has ended, without waiting for readers.
  close() {
    if (this.#closing) return this.#closing;
    if (this.#fd === null) {
      // destroy() came first and closes the port.
      this.#closing = this.closed ? Promise.resolve()
        : new Promise((resolve) => { this.once('close', () => resolve()); });
      return this.#closing;
    }
    const fd = this.#fd;
    this.#fd = null;
    this.#modemLines.stop();
    this.#closing = settle(this.#binding.close, fd)
      .finally(() => this.#readEnded())
      .finally(() => this.#endReadable());
    return this.#closing;
  }

  #endReadable() {
    if (this.destroyed) return;
    this.push(null);
    // A pipe held back by its destination reads on once it drains.
    const reading = this.readableFlowing === true || this.listenerCount('readable') > 0
      || this.listenerCount('data') > 0;
    if (reading && !this.readableEnded) this.once('end', () => this.destroy());
    else this.destroy();
  }

  #call(name, ...args) {
    if (this.#fd === null) return Promise.reject(portClosedError());
    return settle(this.#binding[name], this.#fd, ...args);
  }

  // Runs `fn` once every set() and update() called before it has ended.
  #inSettingsTurn(fn) {
    const run = this.#settingsTurn.then(fn);
    this.#settingsTurn = run.catch(() => {});
    return run;
  }

  // Changes the lines named; the others stay as this Port last set them
  // (the raw set would take a missing line as off: DTR dropped is a reset
  // to many boards). A line given as undefined counts as not named.
  async set(lines) {
    const given = checkObject(lines, 'Lines');
    checkKeys(given, LINE_KEYS, 'line');
    const changes = {};
    for (const [key, value] of Object.entries(given)) {
      if (value === undefined) continue;
      if (typeof value !== 'boolean') throw fail(key, 'true or false', value);
      changes[key] = value;
    }
    if (this.#fd === null) throw portClosedError();
    // Merged in its turn, on what the calls before it set, and kept only
    // once the driver took it: a line it refused is not asked for again by
    // every later call.
    await this.#inSettingsTurn(async () => {
      const all = { ...this.#lines, ...changes };
      await this.#call('set', all);
      this.#lines = all;
    });
  }

  async get() {
    return lineStates(await this.#call('get'));
  }

  // Changes the settings given while the port stays open; the others stay
  // as they are. A new baud rate alone goes through the raw update, any
  // other line setting through the binding's updateLineSettings, which is
  // handed them all. A kind of port that cannot change one fails with an
  // Error naming it, and nothing changes: it is never reopened behind the
  // caller's back. What only open sets may be given as it is.
  async update(options) {
    const given = checkObject(options, 'Options');
    checkKeys(given, Object.keys(CHECKS), 'option');
    const asked = {};
    for (const [key, value] of Object.entries(given)) {
      if (value !== undefined) asked[key] = CHECKS[key](key, value);
    }
    const keys = Object.keys(asked);
    if (keys.length === 0) throw new TypeError('update() takes the settings to change, such as { baudRate: 115200 }');
    const fixed = keys.find((key) => !LINE_SETTING_KEYS.includes(key) && asked[key] !== this.#settings[key]);
    if (fixed) throw fixedAtOpenError(fixed);
    await this.#inSettingsTurn(async () => {
      if (this.#fd === null) throw portClosedError();
      const before = this.#settings;
      const target = { ...before, ...asked };
      const changed = LINE_SETTING_KEYS.filter((key) => key !== 'baudRate'
        && (target[key] !== before[key] || this.#unsettled.has(key)));
      if (changed.length > 0) {
        if (typeof this.#binding.updateLineSettings !== 'function') throw notChangeableError(this.#path, changed[0]);
        try {
          await this.#call('updateLineSettings', lineSettings(target));
        } catch (err) {
          for (const key of changed) this.#unsettled.add(key);
          throw err;
        }
        this.#unsettled.clear();
        if (rtsOwner(target) !== rtsOwner(before)) this.#lines.rts = openedLines(target).rts;
      } else if (asked.baudRate !== undefined) {
        await this.#call('update', { baudRate: asked.baudRate });
      }
      this.#settings = { ...target, baudRate: before.baudRate };
      if (asked.baudRate !== undefined) this.#settings.baudRate = await this.#heldRate(asked.baudRate);
    });
  }

  async getBaudRate() {
    const baudRate = rateOf(await this.#call('getBaudRate'));
    if (baudRate > 0) this.#settings.baudRate = baudRate;
    return baudRate;
  }

  // Throws away what the driver holds both ways, and what has arrived and
  // no reader has taken yet. A write made while the purge is on its way
  // waits for it, and goes out after.
  async flush() {
    this.#flushes += 1;
    this.#purges += 1;
    try {
      await this.#call('flush');
    } finally {
      this.#purges -= 1;
      if (this.#purges === 0) for (const send of this.#heldSends.splice(0)) send();
    }
    reads.discardBuffered(this);
    this.emit(reads.FLUSHED);
  }

  // Resolves once everything written, through the stream as well, is sent.
  async drain() {
    if (this.#fd === null) throw portClosedError();
    if (this.writableEnded) {
      // No write can follow end(): 'finish' comes once every write before
      // it is sent.
      if (!this.writableFinished) await this.#finished();
    } else if (this.writableLength > 0) {
      // An empty write: its callback comes after those of every write before it.
      await new Promise((resolve, reject) => {
        this.write(Buffer.alloc(0), (err) => (err ? reject(err) : resolve()));
      });
    }
    await this.#call('drain');
  }

  #finished() {
    return new Promise((resolve, reject) => {
      const onFinish = () => {
        this.off('close', onClose);
        resolve();
      };
      const onClose = () => {
        this.off('finish', onFinish);
        reject(this.errored || portClosedError());
      };
      this.once('finish', onFinish);
      this.once('close', onClose);
    });
  }

  // ---- request/response ----

  // Runs `read(limits)` in its turn, `limits` being the call's Limit (null
  // without a time-out or signal) and its name. The time-out counts from
  // now, and runs out, or an abort comes, while it waits its turn too.
  #inTurn({ timeout, signal }, what, read, { afterClose = false } = {}) {
    try {
      reads.checkLimits({ timeout, signal });
    } catch (err) {
      return Promise.reject(err);
    }
    if (this.#fd === null && !afterClose) return Promise.reject(portClosedError());
    if (signal && signal.aborted) return Promise.reject(signal.reason);
    const limit = reads.limitOf({ ms: timeout, signal, what, timeout });
    const run = () => this.#runTurn(read, { limit, what });
    if (!this.#inTurnNow) return run();
    // Its turn comes when the readers before it are done; one that gives up
    // meanwhile passes it on when it comes.
    const waiter = { go: null, handed: false, gaveUp: false };
    const turn = new Promise((resolve) => { waiter.go = resolve; });
    this.#waitingTurn.push(waiter);
    if (!limit) return turn.then(run);
    return limit.race(turn).then(run, (err) => {
      limit.end();
      if (waiter.handed) this.#nextTurn();
      else waiter.gaveUp = true;
      throw err;
    });
  }

  #runTurn(read, limits) {
    this.#inTurnNow = true;
    let running;
    try {
      running = read(limits);
    } catch (err) {
      running = Promise.reject(err);
    }
    const done = () => {
      if (limits.limit) limits.limit.end();
      this.#nextTurn();
    };
    running.then(done, done);
    return running;
  }

  #nextTurn() {
    for (let waiter = this.#waitingTurn.shift(); waiter; waiter = this.#waitingTurn.shift()) {
      if (!waiter.gaveUp) {
        waiter.handed = true;
        waiter.go();
        return;
      }
    }
    this.#inTurnNow = false;
  }

  readBytes(count, options = {}) {
    if (!Number.isInteger(count) || count < 0) {
      return Promise.reject(new TypeError(`readBytes takes a count of bytes, 0 or more; got ${count}`));
    }
    const what = `readBytes(${count})`;
    return this.#inTurn(options, what, (limits) => reads.take(this, reads.bytesRule(count), limits));
  }

  readUntil(until, options = {}) {
    let rule;
    try {
      rule = reads.untilRule(until, { maxBytes: options.maxBytes });
    } catch (err) {
      return Promise.reject(err);
    }
    return this.#inTurn(options, 'readUntil', (limits) => reads.take(this, rule, limits));
  }

  // Writes `data`, then reads the reply: `until` a delimiter, a match or
  // what a function says, or `bytes` bytes. The time-out covers it all: a
  // write held up by flow control counts against it. With `discardInput`
  // what has arrived is thrown away first, and the write follows at once.
  request(data, options = {}) {
    const { until, bytes, maxBytes, discardInput = false } = options;
    let rule;
    try {
      if ((until === undefined) === (bytes === undefined)) {
        throw new TypeError('request needs one of "until" (where the reply ends) or "bytes" (a count)');
      }
      if (bytes !== undefined && !(Number.isInteger(bytes) && bytes >= 0)) {
        throw new TypeError(`"bytes" must be a count of bytes, 0 or more; got ${bytes}`);
      }
      if (typeof discardInput !== 'boolean') {
        throw new TypeError(`"discardInput" must be true or false; got ${discardInput}`);
      }
      rule = until !== undefined ? reads.untilRule(until, { maxBytes, what: 'request' }) : reads.bytesRule(bytes);
    } catch (err) {
      return Promise.reject(err);
    }
    return this.#inTurn(options, 'request', (limits) => {
      reads.checkBytes(this, 'request');
      this.#checkWritable();
      const reply = () => this.#writeThenTake(data, rule, limits);
      return discardInput ? this.#afterDiscard(limits.limit, reply) : reply();
    });
  }

  // Writes `data`, then takes the reply by `rule`, within `limits.limit`.
  #writeThenTake(data, rule, limits) {
    const { limit } = limits;
    return new Promise((resolve, reject) => {
      this.#checkWritable();
      if (limit) limit.onReach(reject);
      this.write(data, (err) => {
        if (limit && limit.reason) return;
        if (err) reject(err);
        else resolve(reads.take(this, rule, limits));
      });
    });
  }

  // `request()` once what has arrived is thrown away, its write going first.
  async #afterDiscard(limit, request) {
    const discard = this.#discardInput();
    try {
      await (limit ? limit.race(discard.done) : discard.done);
    } catch (err) {
      await discard.stop();
      throw err;
    }
    // The stream stays corked from the purge to this write, so that
    // nobody's write slips in between.
    try {
      return request();
    } finally {
      this.uncork();
    }
  }

  // Closed or ended while a request waited: a write now would fail the
  // stream itself, not just this request.
  #checkWritable() {
    if (this.#fd === null) throw portClosedError();
    if (this.writableEnded) throw writeAfterEndError('request');
  }

  // Throws away what has arrived, for a request that writes once `done`
  // resolves: in the driver, then in the stream's buffer. The driver's purge
  // clears its transmit side too, so what was written before is sent first,
  // and the stream is corked from then on, so that no write reaches the
  // driver before the purge; `done` resolves with it still corked, for the
  // request's write to go first. `stop()` gives up: it uncorks, once a
  // purge under way has ended, so that the purge cannot touch a later read.
  #discardInput() {
    const fd = this.#fd;
    let stopped = false;
    let corked = false;
    let purging = Promise.resolve();
    const release = () => {
      if (corked) this.uncork();
      corked = false;
    };
    const done = (async () => {
      try {
        // An empty write's callback comes after those of every write before it.
        while (this.writableLength > 0) {
          this.#checkWritable();
          await new Promise((resolve, reject) => {
            this.write(Buffer.alloc(0), (err) => (err ? reject(err) : resolve()));
          });
          if (stopped) return;
        }
        this.cork();
        corked = true;
        await this.#onFd(fd, 'drain');
        if (stopped) return;
        purging = this.#onFd(fd, 'flush');
        await purging;
        // Reads the driver had ended before the purge hand their bytes over
        // in this turn of the event loop: those go too.
        await new Promise((resolve) => { setImmediate(resolve); });
        if (!stopped) reads.discardBuffered(this);
      } catch (err) {
        release();
        // What a close cut short: the request's error is the close.
        throw this.#fd === fd ? err : portClosedError();
      }
    })();
    const stop = () => {
      stopped = true;
      return purging.then(release, release);
    };
    return { done, stop };
  }

  // The binding's call `name` on `fd`, unless close has begun.
  #onFd(fd, name) {
    return this.#fd === fd ? settle(this.#binding[name], fd) : Promise.reject(portClosedError());
  }

  // The text between delimiters, as it arrives. Iteration ends when the
  // port closes, with the text after the last delimiter if there is any.
  // A break leaves everything after the last line taken for the next reader.
  // `timeout` bounds the wait for each line, from when the loop asks for it.
  async* lines(options = {}) {
    const line = this.#lineReader(options, 'lines');
    if (this.#fd === null) throw portClosedError();
    for (;;) {
      const text = await line();
      if (text === null) return;
      yield text;
    }
  }

  // The next line, as lines() gives it; null once the port has closed and
  // every line is read.
  readLine(options = {}) {
    let line;
    try {
      line = this.#lineReader(options, 'readLine');
    } catch (err) {
      return Promise.reject(err);
    }
    if (this.#fd === null) return Promise.reject(portClosedError());
    return line();
  }

  // A function that reads one line each call, with the options of lines().
  #lineReader({ delimiter = '\n', encoding = 'utf8', timeout, signal } = {}, what) {
    if (!Buffer.isEncoding(encoding)) throw new TypeError(`Unknown encoding ${encoding}`);
    reads.checkLimits({ timeout, signal });
    const bytes = reads.toDelimiter(delimiter, encoding);
    const rule = reads.untilRule(bytes);
    const stripReturn = delimiter === '\n';
    // Lines that had arrived before a close are still given.
    return () => this.#inTurn({ timeout, signal }, what,
      ({ limit }) => reads.take(this, rule, { limit, what, partialAtEnd: true }), { afterClose: true })
      .then((line) => (line === null ? null : reads.lineText(line, bytes, encoding, stripReturn)));
  }
}

// The rate of a raw getBaudRate answer: the driver's unsigned rate, which the
// raw call gives bit for bit as a signed 32-bit number.
function rateOf(answer) {
  const baudRate = answer ? answer.baudRate : undefined;
  return Number.isInteger(baudRate) ? baudRate >>> 0 : 0;
}

// openPort(path, options) over `local`, the binding of local ports (the
// package's addon, or the stand-in build in tests); a path with a scheme
// goes to the binding of that kind of port.
function createOpenPort(local) {
  return async function openPort(path, options) {
    const binding = bindingFor(path, local);
    const settings = portSettings(options);
    const fd = await new Promise((resolve, reject) => {
      try {
        binding.open(path, rawOpenOptions(settings), (err, opened) => {
          if (err) {
            reject(withCode(err));
            return;
          }
          // However this thread ends, even by worker.terminate(), when no
          // JavaScript runs: a Worker's port would otherwise stay open, and
          // locked, for the life of the process. Asked here, in the open's
          // own callback: a terminate() between it and the Port's making
          // would leave the port with nobody to close it. (A binding made
          // by hand may lack it.)
          binding.closeWithThread?.(opened);
          resolve(opened);
        });
      } catch (err) {
        reject(err);
      }
    });
    return Port.opened(binding, path, fd, settings);
  };
}

module.exports = { Port, createOpenPort };
