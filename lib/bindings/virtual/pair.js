'use strict';
// createVirtualPair: two ports joined by a null-modem cable, which openPort
// opens by their paths, and the controls of a test over them.
const { inspect } = require('node:util');
const { isMainThread, threadId } = require('node:worker_threads');
const { checkKeys, checkObject } = require('../../checks');
const registry = require('./registry');
const cable = require('./cable');
const { failure, DEVICE_NOT_CONNECTED } = require('./failures');

const DEFAULT_BUFFER_SIZE = 4096;
const MAX_BUFFER_SIZE = 2 ** 30;

function checkOptions(options) {
  const given = checkObject(options, 'Options');
  checkKeys(given, ['bufferSize', 'paced'], 'option');
  const { bufferSize = DEFAULT_BUFFER_SIZE, paced = false } = given;
  if (!(Number.isInteger(bufferSize) && bufferSize >= 1 && bufferSize <= MAX_BUFFER_SIZE)) {
    throw new TypeError(`Option "bufferSize" must be a count of bytes from 1 to ${MAX_BUFFER_SIZE}; got ${inspect(bufferSize)}`);
  }
  if (typeof paced !== 'boolean') throw new TypeError(`Option "paced" must be true or false; got ${inspect(paced)}`);
  return { bufferSize, paced };
}

// One end of the cable: plugged in or not, open (its session) or not, and
// the bytes its receive buffer has lost.
class End {
  constructor(pair, path, name) {
    this.pair = pair;
    this.path = path;
    this.name = name;
    this.plugged = true;
    this.session = null;
    this.lost = 0;
    this.far = null;
  }

  // What list() answers for this end.
  get info() {
    return {
      path: this.path,
      manufacturer: 'tarnwick',
      serialNumber: undefined,
      pnpId: `TARNWICK\\VIRTUAL\\${this.pair.id}\\${this.name.toUpperCase()}`,
      locationId: undefined,
      friendlyName: `Virtual null-modem port (${this.path})`,
      vendorId: undefined,
      productId: undefined,
    };
  }

  // Pulled out: an open session ends as a USB adapter's does, its fd
  // failing every call but close.
  unplug() {
    if (!this.plugged) return;
    this.plugged = false;
    const { session } = this;
    if (session) {
      session.gone = DEVICE_NOT_CONNECTED;
      cable.end(session, (what) => failure(`${what}Completion`, DEVICE_NOT_CONNECTED));
    }
  }
}

class VirtualPair {
  #ends;
  #destroyed = false;

  constructor({ bufferSize, paced }) {
    // A Worker's pairs carry its thread's number, so that a path made in one
    // thread names no port of another.
    const number = registry.nextPairNumber();
    Object.defineProperties(this, {
      id: { value: isMainThread ? `${number}` : `${threadId}.${number}` },
      bufferSize: { value: bufferSize },
      paced: { value: paced },
    });
    const [a, b] = ['a', 'b'].map((name) => new End(this, `virtual://${this.id}/${name}`, name));
    a.far = b;
    b.far = a;
    this.#ends = [a, b];
    for (const end of this.#ends) registry.add(end);
    Object.defineProperty(this, 'paths', { value: Object.freeze([a.path, b.path]), enumerable: true });
  }

  #end(path) {
    const end = typeof path === 'string'
      && this.#ends.find((e) => e.path === path.toLowerCase());
    if (!end) {
      throw new TypeError(`${inspect(path)} is not an end of this pair (${this.paths.join(', ')})`);
    }
    return end;
  }

  unplug(path) {
    this.#end(path).unplug();
  }

  plug(path) {
    if (this.#destroyed) throw new Error(`The pair of ${this.paths.join(' and ')} is destroyed`);
    this.#end(path).plugged = true;
  }

  // Bytes that arrived at the end while its receive buffer was full (an
  // overrun), since the pair was made.
  lostBytes(path) {
    return this.#end(path).lost;
  }

  // Unplugs both ends for good: their paths open no more.
  destroy() {
    if (this.#destroyed) return;
    for (const end of this.#ends) end.unplug();
    this.#destroyed = true;
    for (const end of this.#ends) registry.remove(end);
  }
}

function createVirtualPair(options) {
  return new VirtualPair(checkOptions(options));
}

module.exports = { createVirtualPair, VirtualPair };
