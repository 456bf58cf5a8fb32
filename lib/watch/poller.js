'use strict';
// One poller per list function, shared by every watcher of it, so that
// however many watch there is one list at a time. A round starts as soon as
// a watcher joins while none is running, so that a new watcher's first
// answer is fresh; the next round starts `interval` ms after the last one
// ended, at the shortest interval of the watchers.

const pollers = new WeakMap();

class Poller {
  #listPorts;
  #watchers = new Set();
  #timer = null;
  #round = null;

  constructor(listPorts) {
    this.#listPorts = listPorts;
  }

  // watcher: { interval, refed, receive(err, ports) }.
  join(watcher) {
    this.#watchers.add(watcher);
    if (this.#round) return;
    clearTimeout(this.#timer);
    this.#timer = null;
    this.#run();
  }

  // Resolves once no round that the watcher could have been part of runs.
  leave(watcher) {
    this.#watchers.delete(watcher);
    if (this.#watchers.size === 0) {
      clearTimeout(this.#timer);
      this.#timer = null;
    } else {
      this.refresh();
    }
    return this.#round ?? Promise.resolve();
  }

  // The timer holds the process open while any watcher asks it to.
  refresh() {
    if (!this.#timer) return;
    if ([...this.#watchers].some((w) => w.refed)) this.#timer.ref();
    else this.#timer.unref();
  }

  #run() {
    const listing = new Promise((resolve) => resolve(this.#listPorts()));
    this.#round = listing.then(
      (ports) => this.#deliver(null, ports),
      (err) => this.#deliver(err, undefined),
    ).finally(() => {
      this.#round = null;
      this.#schedule();
    });
  }

  #deliver(err, ports) {
    // A watcher that leaves while others are told is not told. What a
    // listener throws is thrown again outside the round, as from a timer.
    for (const watcher of [...this.#watchers]) {
      if (!this.#watchers.has(watcher)) continue;
      try {
        watcher.receive(err, ports);
      } catch (thrown) {
        process.nextTick(() => { throw thrown; });
      }
    }
  }

  #schedule() {
    if (this.#watchers.size === 0) return;
    const interval = Math.min(...[...this.#watchers].map((w) => w.interval));
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.#run();
    }, interval);
    this.refresh();
  }
}

// The poller of a list function, made on first use and kept while the
// function lives: an idle one holds no timer, and keeping it means a round
// still running for watchers that left is never run beside another.
function pollerOf(listPorts) {
  let poller = pollers.get(listPorts);
  if (!poller) {
    poller = new Poller(listPorts);
    pollers.set(listPorts, poller);
  }
  return poller;
}

module.exports = { pollerOf };
