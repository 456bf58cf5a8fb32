'use strict';
// The null-modem cable between the two ends of a pair, and each end's open
// (a session): bytes written on one end reach the other end's receive
// buffer in order, at once or at the line rate; RTS crosses to CTS and DTR
// to DSR and DCD; a break arrives as a NUL byte; XON/XOFF and RTS/CTS hold a
// writer as a Windows port's driver does. Every callback is called from an
// immediate, never from within the call that started it.
const { ReceiveBuffer } = require('./receive_buffer');
const { byteTime, received } = require('./line');

const XON = 0x11;
const XOFF = 0x13;

function later(fn, ...args) {
  setImmediate(fn, ...args);
}

// One open of an end: the settings it was opened with, its lines, its
// receive buffer and the calls waiting on it. `fail(what)` makes the Error
// of a call that the end of the session ends: 'read', 'write' or 'drain'.
class Session {
  constructor(end, settings, bufferSize) {
    this.end = end;
    this.settings = { ...settings };
    this.rx = new ReceiveBuffer(bufferSize);
    this.reads = [];
    this.writes = [];
    this.drains = [];
    // The lines the driver drives at open: DTR while hupcl (DTR_CONTROL_ENABLE),
    // RTS only under rtscts with rtsMode "enable"; set() changes them after.
    this.dtr = this.settings.hupcl;
    this.rts = this.settings.rtscts && this.settings.rtsMode === 'enable';
    this.brk = false;
    // The receive buffer filled: RTS is down under a handshake, and an XOFF
    // went out under xoff, until a reader has taken it down to half.
    this.inputHeld = false;
    // An XOFF came, under xon: nothing is sent until an XON comes.
    this.outputHeld = false;
    // Paced only: when the byte on the line now ends, and the timer of the next.
    this.clock = null;
    this.timer = null;
    this.pumping = false;
    this.serving = false;
    // Set once the end is unplugged: the code every later call fails with.
    this.gone = null;
  }

  get open() { return this.end.session === this; }

  // The session of the far end, if it is open and plugged in.
  get far() {
    const far = this.end.far;
    return far.plugged ? far.session : null;
  }

  // The RTS the far end's CTS sees.
  get rtsOut() {
    const { rtscts, rtsMode } = this.settings;
    if (rtscts && rtsMode === 'handshake') return !this.inputHeld;
    if (rtscts && rtsMode === 'toggle') return this.writes.length > 0;
    return this.rts;
  }

  // What get() answers: the far end's lines, low when it is not there.
  lines() {
    const far = this.far;
    return { cts: !!far && far.rtsOut, dsr: !!far && far.dtr, dcd: !!far && far.dtr };
  }
}

// ---- sending ----

function canSend(session) {
  if (session.brk || session.outputHeld) return false;
  if (!session.settings.rtscts) return true;
  const far = session.far;
  return !!far && far.rtsOut;
}

// Sends what the session's writes hold, while flow control lets it, and
// calls back each write whose last byte has left. Paced, each byte takes its
// line time from the last one's end, or from now when the line was idle.
function pump(session) {
  if (session.pumping || session.timer || !session.open) return;
  session.pumping = true;
  try {
    const paced = session.end.pair.paced;
    while (session.writes.length > 0 && canSend(session) && session.open) {
      const write = session.writes[0];
      if (write.sent < write.bytes.length) {
        if (paced) {
          const now = performance.now();
          if (session.clock === null) session.clock = now;
          const due = session.clock + byteTime(session.settings);
          if (due > now) {
            session.timer = setTimeout(onTimer, due - now, session);
            return;
          }
          session.clock = due;
        }
        sendByte(session, write.bytes[write.sent]);
        write.sent += 1;
      }
      if (write.sent === write.bytes.length) {
        session.writes.shift();
        later(write.callback, null);
        if (session.writes.length === 0) linesChanged(session);
      }
    }
    // A line that stops waits afresh: the next byte takes its whole time.
    session.clock = null;
    if (session.writes.length === 0) settleDrains(session);
  } finally {
    session.pumping = false;
  }
}

function onTimer(session) {
  session.timer = null;
  pump(session);
}

function sendByte(session, byte) {
  const far = session.far;
  if (far) deliver(far, received(byte, session.settings, far.settings));
}

// A byte the receiver makes itself (XON, XOFF): it goes out at once, ahead
// of whatever the writes hold and whatever holds them.
function sendControl(session, byte) {
  sendByte(session, byte);
}

function settleDrains(session) {
  for (const callback of session.drains.splice(0)) later(callback, null);
}

// The far end may be held on this end's RTS: it is looked at again.
function linesChanged(session) {
  const far = session.far;
  if (far) pump(far);
}

// ---- receiving ----

function deliver(session, byte) {
  if (session.settings.xon && (byte === XON || byte === XOFF)) {
    const wasHeld = session.outputHeld;
    session.outputHeld = byte === XOFF;
    if (wasHeld && !session.outputHeld) pump(session);
    return;
  }
  if (!session.rx.push(byte)) {
    session.end.lost += 1;
    return;
  }
  if (session.rx.full && !session.inputHeld) {
    session.inputHeld = true;
    if (session.settings.xoff) sendControl(session, XOFF);
    linesChanged(session);
  }
  serveSoon(session);
}

function serveSoon(session) {
  if (session.serving || session.reads.length === 0 || session.rx.length === 0) return;
  session.serving = true;
  later(serve, session);
}

// Ends the oldest waiting read with what has arrived. One read an immediate:
// the next is served even if this callback throws.
function serve(session) {
  session.serving = false;
  if (!session.open || session.reads.length === 0 || session.rx.length === 0) return;
  const read = session.reads.shift();
  const count = session.rx.take(read.target, read.offset, read.length);
  drained(session);
  serveSoon(session);
  read.callback(null, count);
}

// Once a reader has taken the buffer down to half, RTS rises again and an
// XON goes out.
function drained(session) {
  if (!session.inputHeld || session.rx.length > session.rx.size / 2) return;
  session.inputHeld = false;
  if (session.settings.xoff) sendControl(session, XON);
  linesChanged(session);
}

// ---- the calls ----

function open(end, settings) {
  const session = new Session(end, settings, end.pair.bufferSize);
  end.session = session;
  linesChanged(session);
  return session;
}

function write(session, bytes, callback) {
  session.writes.push({ bytes, sent: 0, callback });
  if (session.writes.length === 1) linesChanged(session);
  pump(session);
}

function read(session, target, offset, length, callback) {
  session.reads.push({ target, offset, length, callback });
  serveSoon(session);
}

function drain(session, callback) {
  if (session.writes.length === 0) later(callback, null);
  else session.drains.push(callback);
}

// Sets RTS, DTR and break; a line the driver owns (RTS under a handshake or
// toggle) stays as it is. A break starting sends a NUL byte and holds the
// writes until it ends.
function setLines(session, { rts, dtr, brk }) {
  const { rtscts, rtsMode } = session.settings;
  if (!rtscts || rtsMode === 'enable') session.rts = rts;
  session.dtr = dtr;
  const far = session.far;
  if (brk && !session.brk && far) deliver(far, 0);
  session.brk = brk;
  linesChanged(session);
  pump(session);
}

// New line settings, from the next byte on. A flow control that changes
// lets go of what it held, or holds at once.
function changeSettings(session, line) {
  // RTS moves only when what drives it changes: a mode, or set() under none.
  const owner = ({ rtscts, rtsMode }) => (rtscts ? rtsMode : 'set');
  const before = owner(session.settings);
  Object.assign(session.settings, line);
  if (owner(line) !== before) session.rts = line.rtscts && line.rtsMode === 'enable';
  if (!line.xon) session.outputHeld = false;
  linesChanged(session);
  pump(session);
}

// Throws away the writes not yet sent, failing each with `error('write')`,
// and what has arrived; a pending read goes on waiting.
function flush(session, error) {
  clearTimeout(session.timer);
  session.timer = null;
  session.clock = null;
  for (const { callback } of session.writes.splice(0)) later(callback, error('write'));
  session.rx.clear();
  drained(session);
  linesChanged(session);
  settleDrains(session);
}

// Ends the session (a close, or the end unplugged): every call waiting on it
// fails with `error(what)`; the far end sees its lines drop.
function end(session, error) {
  if (!session.open) return;
  session.end.session = null;
  clearTimeout(session.timer);
  session.timer = null;
  for (const { callback } of session.reads.splice(0)) later(callback, error('read'));
  for (const { callback } of session.writes.splice(0)) later(callback, error('write'));
  for (const callback of session.drains.splice(0)) later(callback, error('drain'));
  session.rx.clear();
}

module.exports = {
  open, write, read, drain, setLines, changeSettings, flush, end,
};
