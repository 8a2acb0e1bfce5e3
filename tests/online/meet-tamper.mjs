// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// A meeting server in the middle, for the test of the DTLS fingerprint
// check: it passes every message between its clients and a real dovu-meet,
// but changes the SHA-256 fingerprint in every session description it hands
// its clients (the first byte of it), as someone holding the meeting server
// and wanting to sit in the match would. With "old", it changes nothing but
// answers a host's "watchable" as a server from before the watchers did
// (bad-request, and the socket closed).
//   node meet-tamper.mjs UPSTREAM_URL [old]
// Prints "meet-tamper: listening on ws://127.0.0.1:PORT" on stderr.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
let ws;
try {
  ws = require('ws');
} catch {
  ws = require('/usr/share/nodejs/ws');
}

const upstream = process.argv[2];
const old = process.argv[3] === 'old';
const server = new ws.WebSocketServer({ host: '127.0.0.1', port: 0 });
server.on('listening', () =>
  console.error(`meet-tamper: listening on ws://127.0.0.1:${server.address().port}`));
server.on('connection', (client) => {
  const up = new ws.WebSocket(upstream);
  const waiting = [];
  up.on('open', () => waiting.splice(0).forEach((text) => up.send(text)));
  client.on('message', (data) => {
    const text = data.toString();
    if (old && JSON.parse(text).type === 'watchable') {
      client.send(JSON.stringify({ type: 'error', code: 'bad-request', message: 'unknown message type' }));
      client.close(1008, 'bad-request');
      return;
    }
    if (up.readyState === ws.WebSocket.OPEN) up.send(text);
    else waiting.push(text);
  });
  up.on('message', (data) => {
    if (old) return client.send(data.toString());
    const text = data.toString().replace(/(a=fingerprint:sha-256 )([0-9A-Fa-f]{2})/gi,
      (_, head, byte) => head + (byte.toUpperCase() === '00' ? '01' : '00'));
    client.send(text);
  });
  up.on('close', () => client.close());
  client.on('close', () => up.close());
});
process.on('SIGTERM', () => process.exit(0));
