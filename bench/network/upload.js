#!/usr/bin/env node
'use strict';
// node bench/network/upload.js [--rounds=N] [--bytes=N] [--chardelay]
//
// Upload through ser2net (`chardelay: false`, or its default with
// --chardelay) in front of a socat pty pair:
// seconds per MiB from "go" to the last byte at the far pty, for the
// rfc2217:// Port, pyserial's RFC 2217 client and a raw socket on the same
// accepter, and the socket:// Port and a raw socket on the raw accepter.
// The bytes are binary, IAC (255) among them every 97 bytes or so, as a
// firmware image has it. Every client runs in a process of its own and
// writes in 4 KiB writes, in another order each round. Writes
// bench/network/upload.md.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startSer2net, needsSer2net, pattern } = require('../../test/net_support');
const { median } = require('../stats');

const PYTHON = '/usr/bin/python3';
const CHUNK = 4 * 1024;
const option = (name, fallback) => {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  return arg ? Number(arg.split('=')[1]) : fallback;
};
const ROUNDS = option('rounds', 7);
const BYTES = option('bytes', 1024 * 1024);
const CHARDELAY = process.argv.includes('--chardelay');

// Resolves once the client at `url` is connected, with go() to start it
// and end() to let it leave.
async function startClient(kind, url, file) {
  const command = kind === 'pyserial'
    ? [PYTHON, [path.join(__dirname, 'pyserial_upload.py'), url, file, String(CHUNK)]]
    : [process.execPath, [path.join(__dirname, 'upload_client.js'), kind, url, file, String(CHUNK)]];
  const proc = spawn(...command, { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => { proc.once('exit', resolve); });
  await new Promise((resolve, reject) => {
    proc.stdout.once('data', resolve);
    proc.once('exit', (code) => reject(new Error(`${kind} client exited with ${code}`)));
  });
  return {
    go: () => proc.stdin.write('go\n'),
    end: async () => { proc.stdin.end(); await exited; },
  };
}

// Seconds from go() until the device has every byte, which it checks.
async function upload(device, kind, url, file, expected) {
  device.clear();
  const client = await startClient(kind, url, file);
  // What the server sent before data (nothing, on a pty) is not counted.
  device.clear();
  let seconds;
  await new Promise((resolve) => {
    device.onData = () => {
      if (device.length < BYTES) return;
      seconds = Number(process.hrtime.bigint() - start) / 1e9;
      device.onData = null;
      resolve();
    };
    const start = process.hrtime.bigint();
    client.go();
  });
  await client.end();
  if (!device.bytes().equals(expected)) throw new Error(`${kind} ${url}: the device got other bytes`);
  return seconds;
}

async function main() {
  if (needsSer2net) throw new Error(`cannot run: ${needsSer2net}`);
  if (spawnSync(PYTHON, ['-c', 'import serial'], { stdio: 'ignore' }).status !== 0) {
    throw new Error('cannot run: needs pyserial (python3-serial; bash scripts/setup.sh installs it)');
  }
  const cleanups = [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-upload-'));
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'payload');
  const expected = pattern(BYTES);
  fs.writeFileSync(file, expected);
  try {
    const ser2net = await startSer2net({ after: (fn) => cleanups.push(fn) }, { chardelay: CHARDELAY });
    const tcp = (which) => `tcp://127.0.0.1:${ser2net.ports[which]}`;
    const columns = [
      ['RFC 2217', 'Port rfc2217://', 'rfc2217', 'port', ser2net.rfc2217],
      ['RFC 2217', 'pyserial rfc2217://', 'rfc2217', 'pyserial', `rfc2217://127.0.0.1:${ser2net.ports.rfc2217}`],
      ['RFC 2217', 'raw socket', 'rfc2217', 'raw-telnet', tcp('rfc2217')],
      ['raw TCP', 'Port socket://', 'raw', 'port', ser2net.raw],
      ['raw TCP', 'raw socket', 'raw', 'raw', tcp('raw')],
    ];
    const runs = columns.map(() => []);
    for (let round = 0; round < ROUNDS; round += 1) {
      for (let k = 0; k < columns.length; k += 1) {
        const i = (k + round) % columns.length;
        const [, , which, kind, url] = columns[i];
        runs[i].push(await upload(ser2net.device(which), kind, url, file, expected));
        // ser2net frees the device 10-20 ms after a client leaves.
        await new Promise((resolve) => { setTimeout(resolve, 50); });
      }
    }
    report(columns, runs);
  } finally {
    for (const fn of cleanups.reverse()) await fn();
  }
}

function report(columns, runs) {
  const perMiB = (s) => s / (BYTES / (1024 * 1024));
  const f = (x) => x.toFixed(3);
  const ours = runs[0];
  const theirs = runs[1];
  const ratios = ours.map((s, round) => theirs[round] / s);
  const lines = [
    '# Upload through ser2net',
    '',
    `${new Date().toISOString().slice(0, 10)}, ${os.cpus().length} cores, node ${process.version}, ${ROUNDS} `
      + `rounds of ${BYTES / 1024} KiB in ${CHUNK / 1024} KiB writes, from "go" to the last byte at the far pty.`,
    '',
    '| ser2net accepter | client | s/MiB median | min | max |',
    '|---|---|---|---|---|',
    ...columns.map(([accepter, name], i) => {
      const s = runs[i].map(perMiB);
      return `| ${accepter} | ${name} | ${f(median(s))} | ${f(Math.min(...s))} | ${f(Math.max(...s))} |`;
    }),
    '',
    `Port rfc2217:// against pyserial, pyserial's time over ours within each round (above 1: ours is faster): `
      + `median ${ratios.length ? median(ratios).toFixed(2) : '–'} `
      + `(${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}).`,
    '',
  ];
  fs.writeFileSync(path.join(__dirname, 'upload.md'), lines.join('\n'));
  process.stdout.write(lines.join('\n'));
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
