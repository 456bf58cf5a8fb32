// Must not compile as an ES module: each line misuses an import.
import { open, nothingOfThat } from 'tarnwick';
import { read } from 'tarnwick/promises';

open('COM3', {}, (err, fd) => { const n: number = fd; });
const text: string = await read(1, Buffer.alloc(1), 0, 1);
