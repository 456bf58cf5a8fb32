'use strict';
// watchPorts: the ports as devices come and go. The first answer of list is
// the starting point ('ready'); each later one is compared with the one
// before, and every difference is told once, as an event and to each async
// iterator. A failed list is told as 'error' and the next round goes on from
// the last answer that succeeded.
const { EventEmitter } = require('node:events');
const { inspect } = require('node:util');
const { checkKeys, checkObject } = require('../checks');
const { portChanges } = require('./changes');
const { pollerOf } = require('./poller');

const DEFAULT_INTERVAL = 500;
const OPTION_KEYS = ['interval'];

function checkInterval(interval) {
  if (interval === undefined) return DEFAULT_INTERVAL;
  if (!(typeof interval === 'number' && interval >= 1 && interval < 2 ** 31)) {
    throw new TypeError(`The interval must be a number of milliseconds, 1 or more; got ${inspect(interval)}`);
  }
  return interval;
}

class PortWatcher extends EventEmitter {
  #poller;
  #member;
  #ports = null;
  #closed = false;
  #closing = null;
  #iterators = new Set();

  constructor(poller, interval) {
    super();
    this.#poller = poller;
    this.#member = { interval, refed: true, receive: (err, ports) => this.#receive(err, ports) };
    poller.join(this.#member);
  }

  /** The last answer of list that succeeded, or null before the first. */
  get ports() { return this.#ports && this.#ports.map(copyEntry); }

  get closed() { return this.#closed; }

  // Whether an idle watcher holds the process open between rounds: it does
  // until unref() is called, as a timer does.
  ref() {
    this.#member.refed = true;
    this.#poller.refresh();
    return this;
  }

  unref() {
    this.#member.refed = false;
    this.#poller.refresh();
    return this;
  }

  // Stops watching; resolves once no list this watcher asked for runs.
  close() {
    if (this.#closing) return this.#closing;
    this.#closed = true;
    for (const iterator of this.#iterators) iterator.end();
    this.#closing = this.#poller.leave(this.#member).then(() => { this.emit('close'); });
    return this.#closing;
  }

  // Each change from now on, as {type: 'add' | 'remove', port},
  // {type: 'change', port, previous} or {type: 'error', error}; ends when
  // the watcher closes. Leaving a for-await loop closes the watcher.
  [Symbol.asyncIterator]() {
    const queue = [];
    // next() calls made before their item came, answered in the order made.
    const waiting = [];
    let ended = this.#closed;
    const iterator = {
      push(item) {
        const wake = waiting.shift();
        if (wake) wake(item);
        else queue.push(item);
      },
      end() {
        ended = true;
        for (const wake of waiting.splice(0)) wake(null);
      },
    };
    if (!ended) this.#iterators.add(iterator);
    // After return() every next() is done, those still waiting included.
    const finish = async () => {
      this.#iterators.delete(iterator);
      queue.length = 0;
      iterator.end();
      await this.close();
      return { value: undefined, done: true };
    };
    return {
      next: async () => {
        if (queue.length > 0) return { value: queue.shift(), done: false };
        const item = ended ? null : await new Promise((resolve) => { waiting.push(resolve); });
        return item ? { value: item, done: false } : finish();
      },
      return: finish,
      [Symbol.asyncIterator]() { return this; },
    };
  }

  #tell(item) {
    for (const iterator of this.#iterators) iterator.push(item);
    if (item.type === 'error') {
      // Watching goes on after a failed list: without a listener the
      // failure is passed over rather than thrown.
      if (this.listenerCount('error') > 0) this.emit('error', item.error);
    } else if (item.type === 'change') {
      this.emit('change', item.port, item.previous);
    } else {
      this.emit(item.type, item.port);
    }
  }

  #receive(err, ports) {
    if (this.#closed) return;
    if (err) {
      this.#tell({ type: 'error', error: err });
      return;
    }
    const previous = this.#ports;
    // Entries of our own to compare the next round with: those given out
    // are the application's to change, and other watchers share them.
    this.#ports = ports.map(copyEntry);
    if (previous === null) {
      this.emit('ready', [...ports]);
      return;
    }
    // A listener that throws costs no one the rest of the round; the first
    // throw goes on to the poller once all is told.
    let failed = false;
    let thrown;
    for (const change of portChanges(previous, ports)) {
      if (this.#closed) break;
      try {
        this.#tell(change);
      } catch (e) {
        if (!failed) [failed, thrown] = [true, e];
      }
    }
    if (failed) throw thrown;
  }
}

const copyEntry = (port) => ({ ...port });

// listPorts() resolves the ports, as the package's promises.list does.
function createWatchPorts(listPorts) {
  return function watchPorts(options) {
    const checked = checkObject(options, 'The options');
    checkKeys(checked, OPTION_KEYS, 'option');
    return new PortWatcher(pollerOf(listPorts), checkInterval(checked.interval));
  };
}

module.exports = { createWatchPorts, PortWatcher, DEFAULT_INTERVAL };
