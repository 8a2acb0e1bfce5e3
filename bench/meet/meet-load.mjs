// SPDX-License-Identifier: GPL-2.0-or-later
// The meeting server under load, for docs/online.md's sizing: starts
// dovu-meet on 127.0.0.1 (port 0), plays MATCHES meetings through it (create,
// join, offer, answer, 8 candidates each way), BATCH at once, keeps every
// socket open as clients do during a match, and prints the server's CPU
// time, its memory before and after, and the bytes each match cost.
//   node bench/meet/meet-load.mjs [MATCHES] [BATCH]     (default 2000 50)
// Joins and creates are limited per address, so the players come from
// many loopback addresses (127.0.x.y).
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';

const require = createRequire(import.meta.url);
let WebSocket;
try {
  WebSocket = require('ws');
} catch {
  WebSocket = require('/usr/share/nodejs/ws');
}
const MEET = process.env.DOVU_MEET ?? new URL('../../tools/meet/dovu-meet.js', import.meta.url).pathname;
const matches = Number(process.argv[2] ?? 2000);
const batch = Number(process.argv[3] ?? 50);

const child = spawn(process.execPath, [MEET, '--listen', '127.0.0.1:0', '--max-rooms', String(matches + 10)], {
  stdio: ['ignore', 'ignore', 'pipe'],
});
const url = await new Promise((resolve, reject) => {
  let text = '';
  child.stderr.on('data', (d) => {
    text += d;
    const m = /listening on (ws:\/\/\S+)/.exec(text);
    if (m) resolve(m[1]);
  });
  child.on('exit', () => reject(new Error(text)));
  setTimeout(() => reject(new Error('no listening line in 10 s')), 10000);
});
const proc = (field) => {
  const status = fs.readFileSync(`/proc/${child.pid}/status`, 'utf8');
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]);
};
const cpu = () => {
  const fields = fs.readFileSync(`/proc/${child.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, clock ticks of 1/100 s
};

let address = 0;
const nextAddress = () => {
  // Five a minute from each address keeps well under the limit of ten.
  const n = Math.floor(address++ / 5);
  return `127.0.${Math.floor(n / 250) + 1}.${(n % 250) + 1}`;
};
const open = (localAddress) =>
  new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { localAddress });
    const queue = [];
    const waiters = [];
    ws.on('message', (d) => {
      const m = JSON.parse(d);
      const w = waiters.shift();
      if (w) w(m);
      else queue.push(m);
    });
    ws.next = () => new Promise((r) => (queue.length ? r(queue.shift()) : waiters.push(r)));
    ws.sendJson = (m) => ws.send(JSON.stringify(m));
    ws.once('open', () => resolve(ws));
    ws.once('error', reject);
  });
const sdp = 'v=0\r\n' + 'a=x:'.padEnd(880, 'y') + '\r\n';
const candidate = (i) => ({ candidate: `candidate:${i} 1 UDP 2015363327 172.31.237.2 ${40000 + i} typ host`, mline: 0 });
const sockets = [];
const meet = async () => {
  const host = await open(nextAddress());
  host.sendJson({ type: 'create', version: 1 });
  const created = await host.next();
  const guest = await open(nextAddress());
  guest.sendJson({ type: 'join', version: 1, room: created.room });
  if ((await guest.next()).type !== 'joined') throw new Error('join failed');
  await host.next();
  host.sendJson({ type: 'signal', data: { sdp_type: 'offer', sdp } });
  await guest.next();
  guest.sendJson({ type: 'signal', data: { sdp_type: 'answer', sdp } });
  await host.next();
  for (let i = 0; i < 8; i++) {
    host.sendJson({ type: 'signal', data: candidate(i) });
    guest.sendJson({ type: 'signal', data: candidate(i + 8) });
  }
  for (let i = 0; i < 8; i++) {
    await guest.next();
    await host.next();
  }
  sockets.push(host, guest);
};

const rssBefore = proc('VmRSS');
const cpuBefore = cpu();
const started = process.hrtime.bigint();
for (let done = 0; done < matches; done += batch) {
  await Promise.all(Array.from({ length: Math.min(batch, matches - done) }, meet));
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
const cpuUsed = cpu() - cpuBefore;
const rssAfter = proc('VmRSS');
let bytes = 0;
for (const ws of sockets) bytes += ws._socket.bytesRead + ws._socket.bytesWritten;
console.log(`${matches} matches in ${seconds.toFixed(2)} s (${(matches / seconds).toFixed(0)} a second), ` +
  `server CPU ${cpuUsed.toFixed(2)} s (${((cpuUsed / matches) * 1e6).toFixed(0)} µs a match)`);
console.log(`server memory ${(rssBefore / 1024).toFixed(1)} MB before, ${(rssAfter / 1024).toFixed(1)} MB with ` +
  `${sockets.length} sockets open (${(((rssAfter - rssBefore) * 1024) / sockets.length / 1024).toFixed(1)} KB a socket)`);
console.log(`bytes on the wire: ${(bytes / matches).toFixed(0)} a match (both players, WebSocket upgrade and frames, no TLS)`);
for (const ws of sockets) ws.terminate();
process.kill(child.pid, 'SIGTERM');
