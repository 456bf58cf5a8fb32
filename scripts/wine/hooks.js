'use strict';
// What the Wine-lane tests ask of the Linux side while they run, over HTTP on
// the loopback interface (TARNWICK_RUNNER holds the address):
//
//   GET  /pty-fds?port=COM10   {count}: the file descriptors open on the pty
//                              behind the port, in every process but socat's
//                              (that is, Wine's server and its programs)
//   GET  /stty?port=COM10      {text}: the termios of the pty behind the
//                              port, as `stty -a` prints it
//   POST /hang-up?port=COM10   pulls the cable of the port's pair and plugs
//                              in a new one; answers once it is in place
//   POST /pyserial?port=COM10  runs pyserial's client on the Linux side
//                              (test/fixtures/pyserial_client.py) with the
//                              JSON requests of the body, one after another,
//                              the port's pty at hand for its termios;
//                              answers {answers}
//
// Wine answers GetProcessHandleCount with 0 whatever a process holds, so a
// handle leak under Wine shows as descriptors left open on the pty instead.
const { execFile } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');

const root = path.join(__dirname, '..', '..');

// Open descriptors that refer to `device`, in every process but `except`.
function descriptorsOn(device, except) {
  let count = 0;
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || except.includes(Number(pid))) continue;
    let fds;
    try {
      fds = fs.readdirSync(path.join('/proc', pid, 'fd'));
    } catch {
      continue;  // gone, or not ours to look at
    }
    for (const fd of fds) {
      try {
        if (fs.readlinkSync(path.join('/proc', pid, 'fd', fd)) === device) count += 1;
      } catch {
        // closed while we looked
      }
    }
  }
  return count;
}

// Debian's pyserial is seen by /usr/bin/python3 alone.
function pyserial(pty, requests) {
  return new Promise((resolve, reject) => {
    const child = execFile('/usr/bin/python3', [path.join(root, 'test', 'fixtures', 'pyserial_client.py')],
      { env: { ...process.env, TARNWICK_PTY: pty }, timeout: 60000 }, (err, stdout, stderr) => {
        if (err) reject(new Error(`pyserial: ${err.message} ${stderr}`));
        else resolve({ answers: stdout.trim().split('\n').map((line) => JSON.parse(line)) });
      });
    child.stdin.end(requests.map((r) => `${JSON.stringify(r)}\n`).join(''));
  });
}

// Starts the server; resolves with { url, close() }.
function startHooks(cables) {
  const routes = {
    'GET /pty-fds': async (port) => ({ count: descriptorsOn(cables.ptyOf(port), cables.socatPids()) }),
    'GET /stty': (port) => new Promise((resolve, reject) => {
      execFile('stty', ['-F', cables.ptyOf(port), '-a'], (err, stdout, stderr) => {
        if (err) reject(new Error(`stty: ${err.message} ${stderr}`));
        else resolve({ text: stdout });
      });
    }),
    'POST /hang-up': async (port) => {
      await cables.hangUp(port);
      return {};
    },
    'POST /pyserial': (port, body) => pyserial(cables.ptyOf(port), JSON.parse(body).requests),
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const route = routes[`${req.method} ${url.pathname}`];
    const answer = (status, body) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (!route) return answer(404, { error: `no hook ${req.method} ${url.pathname}` });
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (d) => { body += d; });
    return req.on('end', () => Promise.resolve().then(() => route(url.searchParams.get('port'), body)).then(
      (result) => answer(200, result),
      (e) => answer(500, { error: e.message }),
    ));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

module.exports = { startHooks };
