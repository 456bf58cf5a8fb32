// Must not compile: each line below misuses the API in a way the types catch.
import * as tarnwick from 'tarnwick';
import * as promises from 'tarnwick/promises';

tarnwick.open(3, {}, () => {});
tarnwick.update(3, {}, () => {});
tarnwick.write(3, 'text', () => {});
tarnwick.read(3, Buffer.alloc(1), 0, 1, (err, bytesRead: string) => {});
tarnwick.close(3);
tarnwick.open('COM3', {}, (err, fd) => { const n: number = fd; });
promises.open('COM3');
tarnwick.open('COM3', {}, (err) => { const code: number = err!.code; });
tarnwick.serve('COM3', { port: '2217' });
tarnwick.serve('COM3', { idleTimeout: '60s', kickOld: 1 });
