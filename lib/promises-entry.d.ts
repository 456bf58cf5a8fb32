// Types of `tarnwick/promises`: the promise forms of the eleven functions.
// Each rejects with what the callback would get as its error: a TypeError
// for a wrong argument, a SerialError for a port failure.
/// <reference types="node" />
import type {
  BaudRate, ByteBuffer, ControlLines, Fd, OpenOptions, PortInfo, SetOptions, UpdateOptions,
} from './index';

export function open(path: string, options: OpenOptions): Promise<Fd>;
export function update(fd: Fd, options: UpdateOptions): Promise<void>;
export function set(fd: Fd, options: SetOptions): Promise<void>;
export function get(fd: Fd): Promise<ControlLines>;
export function getBaudRate(fd: Fd): Promise<BaudRate>;
export function close(fd: Fd): Promise<void>;
export function flush(fd: Fd): Promise<void>;
export function drain(fd: Fd): Promise<void>;
export function write(fd: Fd, buffer: ByteBuffer): Promise<void>;
export function read(fd: Fd, buffer: ByteBuffer, offset: number, bytesToRead: number): Promise<number>;
export function list(): Promise<PortInfo[]>;
