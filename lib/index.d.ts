// Types of tarnwick: serial ports for Node.js. Local ports (COM3) need the
// addon, which runs on 64-bit Windows; the package loads on every system.
/// <reference types="node" />
import { EventEmitter } from 'node:events';
import { Duplex } from 'node:stream';

/** The port's Windows handle as a signed 32-bit number, as `open` answers it. */
export type Fd = number;

/** Any typed array or DataView; its bytes are its byte length. */
export type ByteBuffer = NodeJS.ArrayBufferView;

/** A text and every text it starts with: 'e' | 'ev' | 'eve' | 'even'. */
type Prefixes<K extends string> = K extends `${infer H}${infer T}` ? H | `${H}${Prefixes<T>}` : never;

/**
 * A keyword of `K`, or a prefix of one, in lower case, upper case or
 * capitalised: 'even', 'e', 'Even', 'EVEN'. Nothing else: a misspelt one
 * ('evn') does not compile.
 */
export type Keyword<K extends string> = Prefixes<K> | Uppercase<Prefixes<K>> | Capitalize<Prefixes<K>>;

export type Parity = 'none' | 'even' | 'odd' | 'mark' | 'space';
/** How RTS is driven under CTS flow control (`rtscts`). */
export type RtsMode = 'enable' | 'handshake' | 'toggle';
export type DataBits = 5 | 6 | 7 | 8;
export type StopBits = 1 | 1.5 | 2;

export interface OpenOptions {
  baudRate?: number;
  dataBits?: DataBits;
  /** Default none. */
  parity?: Keyword<Parity>;
  /** Default 1. */
  stopBits?: StopBits;
  /** CTS flow control, with RTS driven as `rtsMode` says. */
  rtscts?: boolean;
  /** Default handshake. */
  rtsMode?: Keyword<RtsMode>;
  /** XON/XOFF flow control of output. */
  xon?: boolean;
  /** XON/XOFF flow control of input. */
  xoff?: boolean;
  xany?: boolean;
  /** Raise DTR while the port is open. */
  hupcl?: boolean;
  /** Open the port for this process only. */
  lock?: boolean;
}

export interface UpdateOptions {
  baudRate: number;
}

export interface SetOptions {
  brk?: boolean;
  rts?: boolean;
  /** Put CTS changes into the port's event mask. */
  cts?: boolean;
  dtr?: boolean;
  /** Put DSR changes into the port's event mask. */
  dsr?: boolean;
  lowLatency?: boolean;
}

export interface ControlLines {
  cts: boolean;
  dsr: boolean;
  dcd: boolean;
  /** Always false. */
  lowLatency: boolean;
}

export interface BaudRate {
  baudRate: number;
}

export interface PortInfo {
  /** The port name, such as COM3. */
  path: string;
  manufacturer: string | undefined;
  serialNumber: string | undefined;
  pnpId: string | undefined;
  locationId: string | undefined;
  friendlyName: string | undefined;
  vendorId: string | undefined;
  productId: string | undefined;
}

/**
 * A port failure. Its message is the addon's text; `errno` is the Windows
 * code it names and `code` that code's name, such as "ERROR_FILE_NOT_FOUND"
 * (both missing when the text carries no code).
 */
export type SerialError = Error & { errno?: number; code?: string };

/**
 * What a call on a local port throws, or rejects with, on a system the addon
 * does not run on; the message names the system, `process.platform` and
 * `process.arch` joined by "-".
 */
export type LocalPortsError = Error & { code: 'ERR_LOCAL_PORTS_NEED_WINDOWS'; system: string };

/** Called with null on success, or with the Error alone. */
export type DoneCallback = (err: SerialError | null) => void;
/** Called with the Error alone, or with null and the result: checking `err` narrows the result. */
export type ResultCallback<T> = (...args: [err: SerialError, result: undefined] | [err: null, result: T]) => void;
/** Called with an Error and undefined, or with null and the count of bytes read. */
export type ReadCallback = ResultCallback<number>;

// The raw functions work on local ports, through the addon. Where it does
// not run (any system but 64-bit Windows), each but `list` throws a
// LocalPortsError at once, and `list` answers [].
//
// Each function that answers a result also takes a callback that reads `err`
// alone: the second overload of each. (The first must come first: a callback
// takes its parameters' types from the first overload it is checked against.)
export function open(path: string, options: OpenOptions, callback: ResultCallback<Fd>): void;
export function open(path: string, options: OpenOptions, callback: DoneCallback): void;
export function update(fd: Fd, options: UpdateOptions, callback: DoneCallback): void;
export function set(fd: Fd, options: SetOptions, callback: DoneCallback): void;
export function get(fd: Fd, callback: ResultCallback<ControlLines>): void;
export function get(fd: Fd, callback: DoneCallback): void;
export function getBaudRate(fd: Fd, callback: ResultCallback<BaudRate>): void;
export function getBaudRate(fd: Fd, callback: DoneCallback): void;
export function close(fd: Fd, callback: DoneCallback): void;
export function flush(fd: Fd, callback: DoneCallback): void;
export function drain(fd: Fd, callback: DoneCallback): void;
export function write(fd: Fd, buffer: ByteBuffer, callback: DoneCallback): null;
export function read(fd: Fd, buffer: ByteBuffer, offset: number, bytesToRead: number, callback: ReadCallback): null;
export function read(fd: Fd, buffer: ByteBuffer, offset: number, bytesToRead: number, callback: DoneCallback): null;
export function list(callback: ResultCallback<PortInfo[]>): void;
export function list(callback: DoneCallback): void;

/** The promise forms, also importable as `tarnwick/promises`. */
export * as promises from './promises-entry';

/** The options of openPort; each has a default, and an unknown key is refused. */
export interface PortOptions {
  /** Default 9600. */
  baudRate?: number;
  /** Default 8. */
  dataBits?: DataBits;
  /** Default none. */
  parity?: Keyword<Parity>;
  /** Default 1. */
  stopBits?: StopBits;
  rtscts?: boolean;
  /** Default handshake. */
  rtsMode?: Keyword<RtsMode>;
  xon?: boolean;
  xoff?: boolean;
  xany?: boolean;
  /** Raise DTR while open. Default true. */
  hupcl?: boolean;
  /** Open the port for this process only. Default true. */
  lock?: boolean;
  /** Bytes: the size of each read, and of the stream's read buffer. Default 65536. */
  highWaterMark?: number;
}

export interface ReadLimits {
  /** Milliseconds from the call; past them the read rejects with code ETIMEDOUT. */
  timeout?: number;
  /** An abort rejects with the signal's reason. */
  signal?: AbortSignal;
}

export interface ReadUntilOptions extends ReadLimits {
  /** Rejects with code ERR_MAX_BYTES when this many bytes hold no end. */
  maxBytes?: number;
}

/** A text (UTF-8), bytes, or one byte. */
export type Delimiter = string | Uint8Array | number;

/**
 * Where a read ends: up to and including a delimiter; up to the end of the
 * first match of a RegExp, matched against the bytes read as latin1 (one
 * character per byte, so `\xNN` matches the byte NN; flags g and y are
 * ignored); or where a function says. The function is called with all the
 * bytes so far, each time more arrive (first with what is there already,
 * perhaps none), and answers the count of them to take, or -1 for not yet;
 * any other answer rejects with a TypeError, and what it throws rejects too.
 */
export type Until = Delimiter | RegExp | ((bytes: Buffer) => number);

export type RequestOptions = ReadLimits & {
  /**
   * Throw away what has arrived before writing: once what was written
   * before is sent, what the driver and the stream hold. Every byte that
   * arrives after the write is kept. Default false.
   */
  discardInput?: boolean;
} & (
  | { until: Until; maxBytes?: number; bytes?: undefined }
  | { bytes: number; until?: undefined });

export interface LineOptions extends ReadLimits {
  /** Default '\n', after which a '\r' before it goes too. */
  delimiter?: string;
  /** Of the text and of a string delimiter. Default 'utf8'. */
  encoding?: BufferEncoding;
}

export interface InputLines {
  cts: boolean;
  dsr: boolean;
  dcd: boolean;
}

/** The output lines as the Port last set them (DTR and RTS as open left them). */
export interface OutputLines {
  dtr: boolean;
  rts: boolean;
  brk: boolean;
}

/** A change of the input lines, as the Port's 'modemLines' event gives it. */
export interface ModemLinesChange extends InputLines {
  /** The lines that differ from the reading before. */
  changed: Array<'cts' | 'dsr' | 'dcd'>;
}

/** The settings of PortOptions that an open port changes; the rest only open sets. */
export type LineSettings = Pick<PortOptions,
  'baudRate' | 'dataBits' | 'parity' | 'stopBits' | 'rtscts' | 'rtsMode' | 'xon' | 'xoff' | 'xany'>;

/** An open serial port as a Duplex stream of bytes. Made by openPort. */
export class Port extends Duplex {
  private constructor();
  readonly path: string;
  /** The raw fd, null once closed. */
  readonly fd: Fd | null;
  readonly isOpen: boolean;
  /** The rate the driver holds, read back after open and update(). */
  readonly baudRate: number;
  readonly outputs: OutputLines;
  /** Changes the lines named; the others stay as this Port last set them. */
  set(lines: SetOptions): Promise<void>;
  get(): Promise<InputLines>;
  /**
   * Changes the line settings given while the port stays open; the others
   * stay. A kind of port that cannot change one rejects with
   * ERR_NOT_SUPPORTED (or its own refusal) naming it.
   */
  update(options: LineSettings): Promise<void>;
  getBaudRate(): Promise<number>;
  flush(): Promise<void>;
  drain(): Promise<void>;
  close(): Promise<void>;
  readBytes(count: number, options?: ReadLimits): Promise<Buffer>;
  readUntil(until: Until, options?: ReadUntilOptions): Promise<Buffer>;
  request(data: string | Uint8Array, options: RequestOptions): Promise<Buffer>;
  /** `timeout` bounds the wait for each line, from when the loop asks for it. */
  lines(options?: LineOptions): AsyncGenerator<string, void, undefined>;
  /** The next line; null once the port has closed and every line is read. */
  readLine(options?: LineOptions): Promise<string | null>;
  // A failed read or write comes with the Windows code and its name. CTS,
  // DSR and DCD are polled every 100 ms while 'modemLines' has a listener;
  // 'modemLinesError' tells, once, that the port cannot report them.
  addListener(event: 'error', listener: (err: SerialError) => void): this;
  addListener(event: 'modemLines', listener: (change: ModemLinesChange) => void): this;
  addListener(event: 'modemLinesError', listener: (err: SerialError) => void): this;
  addListener(event: string | symbol, listener: (...args: any[]) => void): this;
  on(event: 'error', listener: (err: SerialError) => void): this;
  on(event: 'modemLines', listener: (change: ModemLinesChange) => void): this;
  on(event: 'modemLinesError', listener: (err: SerialError) => void): this;
  on(event: string | symbol, listener: (...args: any[]) => void): this;
  once(event: 'error', listener: (err: SerialError) => void): this;
  once(event: 'modemLines', listener: (change: ModemLinesChange) => void): this;
  once(event: 'modemLinesError', listener: (err: SerialError) => void): this;
  once(event: string | symbol, listener: (...args: any[]) => void): this;
  prependListener(event: 'error', listener: (err: SerialError) => void): this;
  prependListener(event: 'modemLines', listener: (change: ModemLinesChange) => void): this;
  prependListener(event: 'modemLinesError', listener: (err: SerialError) => void): this;
  prependListener(event: string | symbol, listener: (...args: any[]) => void): this;
  prependOnceListener(event: 'error', listener: (err: SerialError) => void): this;
  prependOnceListener(event: 'modemLines', listener: (change: ModemLinesChange) => void): this;
  prependOnceListener(event: 'modemLinesError', listener: (err: SerialError) => void): this;
  prependOnceListener(event: string | symbol, listener: (...args: any[]) => void): this;
}

/**
 * Opens a port: a local port's name (`COM3`, which needs the addon: it
 * rejects with a LocalPortsError elsewhere), a device server's
 * `rfc2217://host:port` or raw `socket://host:port` (either may end in
 * `?timeout=MS`), or an end of a virtual pair (`virtual://…`). A network
 * port refuses, with a TypeError, an option its transport cannot apply.
 */
export function openPort(path: string, options?: PortOptions): Promise<Port>;

export interface WatchOptions {
  /**
   * Milliseconds from the end of one list to the start of the next. Default
   * 500. Watchers share one list at a time, at the shortest of their intervals.
   */
  interval?: number;
}

/** One change as the async iterator of a PortWatcher gives it. */
export type PortChange =
  | { type: 'add'; port: PortInfo }
  | { type: 'remove'; port: PortInfo }
  | { type: 'change'; port: PortInfo; previous: PortInfo }
  | { type: 'error'; error: SerialError };

export interface PortWatcherEvents {
  /** The first list that succeeded: the ports there are at the start. */
  ready: [ports: PortInfo[]];
  add: [port: PortInfo];
  remove: [port: PortInfo];
  /** Same path, other attributes. */
  change: [port: PortInfo, previous: PortInfo];
  /** A list failed; watching goes on. Without a listener it is passed over. */
  error: [err: SerialError];
  close: [];
}

/**
 * The serial ports as devices come and go. Holds the process open until
 * unref() or close(), as a timer does.
 */
export interface PortWatcher extends EventEmitter<PortWatcherEvents>, AsyncIterable<PortChange> {
  /** The last list that succeeded, or null before the first. */
  readonly ports: PortInfo[] | null;
  readonly closed: boolean;
  ref(): this;
  unref(): this;
  /** Stops watching; resolves once no list this watcher asked for runs. */
  close(): Promise<void>;
  /** Changes from now on; ends at close(). Leaving the loop closes the watcher. */
  [Symbol.asyncIterator](): AsyncIterator<PortChange>;
}

export function watchPorts(options?: WatchOptions): PortWatcher;

/**
 * Attributes a port must have, all of them. path, vendorId, productId and
 * pnpId match in any case, as Windows compares them; serialNumber and
 * manufacturer match exactly.
 */
export interface PortMatch {
  path?: string;
  vendorId?: string;
  productId?: string;
  pnpId?: string;
  serialNumber?: string;
  manufacturer?: string;
}

export interface WaitForPortOptions extends WatchOptions {
  /** Milliseconds; past them it rejects with code ETIMEDOUT. */
  timeout?: number;
  /** An abort rejects with the signal's reason. */
  signal?: AbortSignal;
}

/** The first port that matches, there already or arriving later. */
export function waitForPort(match: PortMatch, options?: WaitForPortOptions): Promise<PortInfo>;

export interface VirtualPairOptions {
  /** Bytes each end's receive buffer holds; past them, without flow control, bytes are lost. Default 4096. */
  bufferSize?: number;
  /** Bytes move at the line rate of the writer's settings (10 bits a byte at 8N1). Default false. */
  paced?: boolean;
}

/** Two ports joined by a null-modem cable, made in JavaScript, for tests. */
export interface VirtualPair {
  /** The ends' paths, such as "virtual://1/a" and "virtual://1/b", that openPort takes. */
  readonly paths: readonly [string, string];
  /** Pulls out an end: an open Port on it emits 'error' (ERROR_DEVICE_NOT_CONNECTED), then 'close'. */
  unplug(path: string): void;
  /** Plugs an end back in: it opens and is listed again. */
  plug(path: string): void;
  /** Bytes lost at an end while its receive buffer was full, since the pair was made. */
  lostBytes(path: string): number;
  /** Unplugs both ends for good. */
  destroy(): void;
}

export function createVirtualPair(options?: VirtualPairOptions): VirtualPair;

export interface ServeOptions {
  /** Where to listen. Default "127.0.0.1": RFC 2217 has no authentication. */
  host?: string;
  /** The TCP port; 0 picks a free one. Default 2217. */
  port?: number;
  /**
   * Client addresses and subnets that may connect ("10.0.0.7", "10.0.0.0/8",
   * "fd00::/8"); everyone else is closed at once (the 'refuse' event).
   * Default: everyone who reaches the listening address.
   */
  allow?: string[];
  /** Milliseconds between reads of the modem lines while a client is connected. Default 100, at least 10. */
  pollInterval?: number;
  /**
   * Milliseconds with no byte from the client or the port after which the
   * client is closed (its 'leave' err has code "ERR_CLIENT_IDLE"). Default 0:
   * never.
   */
  idleTimeout?: number;
  /**
   * A client that comes while one is served takes the port over: the one
   * served is closed (its 'leave' err has code "ERR_CLIENT_TAKEN_OVER").
   * Default false: the newcomer is refused.
   */
  kickOld?: boolean;
}

/** A client of the server: where it connects from. */
export interface ServeClient {
  address: string;
  port: number;
}

/** An RFC 2217 server for one port, serving one client at a time. Made by serve. */
export interface SerialServer extends EventEmitter {
  /** The path of the port it serves. */
  readonly path: string;
  /** Where it listens. */
  address(): import('node:net').AddressInfo;
  /** Stops listening and ends the client's session; resolves once the port is closed. */
  close(): Promise<void>;
  on(event: 'client', listener: (client: ServeClient) => void): this;
  /**
   * The client left (err null), or its session ended with err: the port failed
   * to open, say, or the server closed it (code "ERR_CLIENT_IDLE",
   * "ERR_CLIENT_TAKEN_OVER" or "ERR_CLIENT_NOT_READING").
   */
  on(event: 'leave', listener: (client: ServeClient, err: Error | null) => void): this;
  on(event: 'refuse', listener: (client: ServeClient, reason: 'not allowed' | 'in use by another client') => void): this;
  on(event: string | symbol, listener: (...args: any[]) => void): this;
}

/**
 * Shares a port (any path openPort takes) as an RFC 2217 server. The port is
 * opened when a client connects and closed when it leaves. Resolves once it
 * listens; rejects with a TypeError for a wrong option, or with the listen
 * error (EADDRINUSE, say).
 */
export function serve(path: string, options?: ServeOptions): Promise<SerialServer>;
