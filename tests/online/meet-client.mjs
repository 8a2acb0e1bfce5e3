// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// One player of the meeting protocol, for the rig's tests: prints every
// message it receives as one JSON line on stdout.
//   node meet-client.mjs host URL        create a room, offer once the guest is in,
//                                        end on the answer
//   node meet-client.mjs guest URL CODE [LOCAL-ADDRESS]
//                                        join (from LOCAL-ADDRESS, e.g.
//                                        127.0.0.2), answer the offer, end
// Exits 0 when its part is done, 1 on an error message, a close or 10 s.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
let WebSocket;
try {
  WebSocket = require('ws');
} catch {
  WebSocket = require('/usr/share/nodejs/ws');
}

const [role, url, code, localAddress] = process.argv.slice(2);
if (!['host', 'guest'].includes(role) || !url || (role === 'guest' && !code)) {
  process.stderr.write('usage: meet-client.mjs host URL | guest URL CODE\n');
  process.exit(2);
}
setTimeout(() => {
  process.stderr.write('meet-client: no end within 10 s\n');
  process.exit(1);
}, 10000);

const ws = new WebSocket(url, localAddress ? { localAddress } : {});
const send = (message) => ws.send(JSON.stringify(message));
ws.on('open', () => {
  send(role === 'host' ? { type: 'create', version: 1 } : { type: 'join', version: 1, room: code });
});
ws.on('message', (data) => {
  const message = JSON.parse(data.toString('utf8'));
  process.stdout.write(JSON.stringify(message) + '\n');
  if (message.type === 'error') process.exit(1);
  if (role === 'host' && message.type === 'peer-joined')
    send({ type: 'signal', data: { sdp_type: 'offer', sdp: `v=0\r\ns=from ${role}\r\n` } });
  if (role === 'guest' && message.type === 'signal' && message.data.sdp_type === 'offer') {
    send({ type: 'signal', data: { sdp_type: 'answer', sdp: 'v=0\r\ns=from guest\r\n' } });
    // The host reads the answer before the guest goes.
    setTimeout(() => process.exit(0), 200);
  }
  if (role === 'host' && message.type === 'signal' && message.data.sdp_type === 'answer') process.exit(0);
});
ws.on('close', (closeCode) => {
  process.stderr.write(`meet-client: closed (${closeCode})\n`);
  process.exit(1);
});
ws.on('error', (error) => {
  process.stderr.write(`meet-client: ${error.message}\n`);
  process.exit(1);
});
