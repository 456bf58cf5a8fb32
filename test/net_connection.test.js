'use strict';
// The shared connection's two limits, on a stand-in socket whose writes
// complete only when the test says: it stops reading while 256 KiB wait
// unread, or while more than 64 KiB of its own answers wait unsent, and
// reads again once either goes below.
const assert = require('node:assert/strict');
const { it } = require('node:test');
const { Connection, MAX_QUEUED } = require('../lib/bindings/net/connection');

function standIn() {
  const socket = {
    paused: false,
    writes: [],
    pause() { socket.paused = true; },
    resume() { socket.paused = false; },
    write(bytes, callback) { socket.writes.push(callback); return true; },
  };
  const connection = new Connection({ label: 'test://x:1', timeout: 100 });
  connection.socket = socket;
  return { connection, socket };
}

it('stops reading while too much arrived unread, and reads on as it is read', () => {
  const { connection, socket } = standIn();
  const chunk = Buffer.alloc(64 * 1024, 1);
  for (let got = 0; got < MAX_QUEUED - chunk.length; got += chunk.length) connection.deliver(chunk);
  assert.equal(socket.paused, false);
  connection.deliver(chunk);
  assert.equal(socket.paused, true);
  const into = Buffer.alloc(1024);
  connection.take(into);
  assert.equal(socket.paused, false);
  assert.equal(connection.queued, MAX_QUEUED - into.length);
});

it('stops reading while its answers go unsent, and reads on once they leave', () => {
  const { connection, socket } = standIn();
  for (let i = 0; i < 21845; i += 1) connection.control(Buffer.alloc(3));
  assert.equal(socket.paused, false, 'at 64 KiB');
  connection.control(Buffer.alloc(3));
  assert.equal(socket.paused, true, 'past 64 KiB');
  // The peer takes the first ones: below the limit again.
  for (const done of socket.writes.splice(0, 2)) done();
  assert.equal(socket.paused, false);
});

it('reads on only when neither limit holds it', () => {
  const { connection, socket } = standIn();
  for (let i = 0; i < 21846; i += 1) connection.control(Buffer.alloc(3));
  connection.deliver(Buffer.alloc(MAX_QUEUED));
  connection.take(Buffer.alloc(16));
  assert.equal(socket.paused, true, 'the answers still hold it');
  for (const done of socket.writes.splice(0)) done();
  assert.equal(socket.paused, false);
});
