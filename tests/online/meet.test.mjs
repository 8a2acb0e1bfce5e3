// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The meeting server on 127.0.0.1, through its protocol: rooms, the relay of
// signals, the refusals, the join limit, and the TURN credentials. Every
// server is started on port 0 and stopped by its process id; every wait is
// bounded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const MEET = process.env.DOVU_MEET ?? new URL('../../tools/meet/dovu-meet.js', import.meta.url).pathname;
let WebSocket;
try {
  WebSocket = require('ws');
} catch {
  WebSocket = require('/usr/share/nodejs/ws');
}

const WAIT_MS = 10000;
const CODE = /^[0-9A-HJKMNP-TV-Z]{7}$/;

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// A server of its own for each test; its output is kept to search for the
// secret.
async function startMeet(args = []) {
  const child = spawn(process.execPath, [MEET, '--listen', '127.0.0.1:0', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const server = { child, output: '', exited: null };
  child.stdout.on('data', (d) => (server.output += d));
  child.stderr.on('data', (d) => (server.output += d));
  server.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const url = await withTimeout(
    new Promise((resolve, reject) => {
      const look = () => {
        const match = /dovu-meet: listening on (ws:\/\/127\.0\.0\.1:[0-9]+)\n/.exec(server.output);
        if (match) resolve(match[1]);
      };
      child.stderr.on('data', look);
      child.on('exit', () => reject(new Error(`dovu-meet exited before listening:\n${server.output}`)));
    }),
    WAIT_MS,
    'the listening line',
  );
  server.url = url;
  return server;
}

async function stopMeet(server) {
  process.kill(server.child.pid, 'SIGTERM');
  try {
    const { code, signal } = await withTimeout(server.exited, WAIT_MS, 'dovu-meet to exit');
    assert.equal(signal, null, 'dovu-meet ends by itself on SIGTERM');
    assert.equal(code, 0, 'dovu-meet exits 0 on SIGTERM');
  } catch (error) {
    process.kill(server.child.pid, 'SIGKILL');
    throw error;
  }
}

// A client that queues what it receives; next() returns the next message,
// or {closed: code} once the server has closed the socket.
async function connect(url, localAddress = '127.0.0.1', headers = {}) {
  const ws = new WebSocket(url, { localAddress, headers });
  const client = { ws, queue: [], waiters: [], received: [] };
  const deliver = (item) => {
    const waiter = client.waiters.shift();
    if (waiter) waiter(item);
    else client.queue.push(item);
  };
  ws.on('message', (data, isBinary) => {
    const text = data.toString('utf8');
    client.received.push(text);
    deliver(isBinary ? { binary: Buffer.from(data) } : JSON.parse(text));
  });
  ws.on('close', (code) => deliver({ closed: code }));
  ws.on('error', () => {});
  await withTimeout(
    new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    }),
    WAIT_MS,
    'the WebSocket to open',
  );
  client.send = (message) => ws.send(typeof message === 'string' ? message : JSON.stringify(message));
  client.next = (what = 'a message') =>
    withTimeout(
      new Promise((resolve) => {
        if (client.queue.length > 0) resolve(client.queue.shift());
        else client.waiters.push(resolve);
      }),
      WAIT_MS,
      what,
    );
  client.close = () => ws.close();
  return client;
}

async function expectError(client, code, received) {
  const message = received ?? (await client.next(`error ${code}`));
  assert.equal(message.type, 'error', JSON.stringify(message));
  assert.equal(message.code, code, JSON.stringify(message));
  assert.equal(typeof message.message, 'string');
  assert.ok(message.message.length > 0);
  assert.ok('closed' in (await client.next('the close after the error')), 'the server closes after an error');
  return message;
}

async function create(url, localAddress) {
  const host = await connect(url, localAddress);
  host.send({ type: 'create', version: 1 });
  const created = await host.next('created');
  assert.equal(created.type, 'created', JSON.stringify(created));
  assert.match(created.room, CODE);
  return { host, created };
}

async function join(url, room, localAddress) {
  const guest = await connect(url, localAddress);
  guest.send({ type: 'join', version: 1, room });
  return { guest, reply: await guest.next('the join reply') };
}

async function refusedJoin(url, room, code, localAddress) {
  const { guest, reply } = await join(url, room, localAddress);
  return expectError(guest, code, reply);
}

// The size of what webrtcbin sends for a data-channel-only session: an
// offer and an answer of about 900 bytes, and a handful of candidates.
function fakeSdp(kind) {
  const lines = [
    'v=0',
    `o=- ${crypto.randomInt(1e9)} 0 IN IP4 0.0.0.0`,
    's=-',
    't=0 0',
    'a=ice-options:trickle',
    'a=group:BUNDLE application0',
    'm=application 9 UDP/DTLS/SCTP webrtc-datachannel',
    'c=IN IP4 0.0.0.0',
    'a=setup:' + (kind === 'offer' ? 'actpass' : 'active'),
    'a=ice-ufrag:' + crypto.randomBytes(16).toString('base64url'),
    'a=ice-pwd:' + crypto.randomBytes(24).toString('base64url'),
    'a=mid:application0',
    'a=sctp-port:5000',
    'a=max-message-size:262144',
    'a=fingerprint:sha-256 ' + [...crypto.randomBytes(32)].map((b) => b.toString(16).padStart(2, '0')).join(':').toUpperCase(),
  ];
  return lines.join('\r\n') + '\r\n';
}
const fakeCandidate = (i) =>
  `candidate:${i} 1 UDP ${2015363327 - i} 10.237.0.${i + 2} ${40000 + i} typ ${['host', 'srflx', 'relay'][i % 3]}`;

test('two players meet in a room and their signals pass both ways, verbatim', async (t) => {
  const server = await startMeet(['--stun', 'stun:127.0.0.1:3478', '--stun', 'stun:[::1]:3478', '--room-ttl', '45']);
  try {
    const { host, created } = await create(server.url);
    assert.deepEqual(created.ice, { stun: ['stun:127.0.0.1:3478', 'stun:[::1]:3478'], turn: [] });
    assert.equal(created.expires_in, 45);

    // Lower case is how a person types it.
    const { guest, reply } = await join(server.url, created.room.toLowerCase());
    assert.deepEqual(reply, { type: 'joined', room: created.room, ice: created.ice });
    assert.deepEqual(await host.next('peer-joined'), { type: 'peer-joined' });

    const offer = { sdp_type: 'offer', sdp: fakeSdp('offer') };
    const answer = { sdp_type: 'answer', sdp: fakeSdp('answer') };
    host.send({ type: 'signal', data: offer });
    assert.deepEqual(await guest.next('the offer'), { type: 'signal', data: offer });
    guest.send({ type: 'signal', data: answer });
    assert.deepEqual(await host.next('the answer'), { type: 'signal', data: answer });
    for (let i = 0; i < 8; i++) {
      const fromHost = { candidate: fakeCandidate(i), mline: 0 };
      const fromGuest = { candidate: fakeCandidate(i + 8), mline: 0 };
      host.send({ type: 'signal', data: fromHost });
      guest.send({ type: 'signal', data: fromGuest });
      assert.deepEqual(await guest.next('a candidate'), { type: 'signal', data: fromHost });
      assert.deepEqual(await host.next('a candidate'), { type: 'signal', data: fromGuest });
    }
    // The end-of-candidates mark is an empty candidate.
    host.send({ type: 'signal', data: { candidate: '', mline: 0 } });
    assert.deepEqual(await guest.next('the last candidate'), { type: 'signal', data: { candidate: '', mline: 0 } });

    guest.close();
    assert.deepEqual(await host.next('peer-left'), { type: 'peer-left' });
    assert.ok('closed' in (await guest.next('the guest closed')));
    host.close();
    assert.ok('closed' in (await host.next('the host closed')));
    // Everything each player's connection carried, upgrade and frames.
    const bytes = (c) => c.ws._socket.bytesRead + c.ws._socket.bytesWritten;
    t.diagnostic(`bytes on the wire for one match: host ${bytes(host)}, guest ${bytes(guest)}`);
    assert.ok(bytes(host) > 0 && bytes(guest) > 0);
  } finally {
    await stopMeet(server);
  }
});

test('the guest leaving first, the host leaving first: the other hears peer-left', async () => {
  const server = await startMeet();
  try {
    for (const hostLeaves of [true, false]) {
      const { host, created } = await create(server.url);
      const { guest } = await join(server.url, created.room);
      assert.equal((await host.next('peer-joined')).type, 'peer-joined');
      const [leaving, staying] = hostLeaves ? [host, guest] : [guest, host];
      leaving.close();
      assert.deepEqual(await staying.next('peer-left'), { type: 'peer-left' });
      // A signal towards nobody is dropped, not an error.
      staying.send({ type: 'signal', data: { candidate: fakeCandidate(1), mline: 0 } });
      staying.close();
      assert.ok('closed' in (await staying.next('closed')));
    }
  } finally {
    await stopMeet(server);
  }
});

test('a code without a room, a full room, and a room its host has left', async () => {
  const server = await startMeet();
  try {
    // Made with the code alphabet but never handed out; 2e-10 to be taken.
    const { host, created } = await create(server.url);
    let missing = created.room.split('').reverse().join('');
    if (missing === created.room) missing = '0000000';
    const error = await refusedJoin(server.url, missing, 'no-such-room');
    assert.match(error.message, new RegExp(missing));
    // Not a code at all: too short, a letter outside the alphabet.
    for (const text of ['ABC', 'ABCDEFGHJ', 'UUUUUUU', '']) {
      const { guest, reply } = await join(server.url, text);
      assert.equal(reply.code, 'no-such-room', text);
      assert.ok('closed' in (await guest.next()));
    }

    const { guest } = await join(server.url, created.room);
    assert.equal((await host.next()).type, 'peer-joined');
    await refusedJoin(server.url, created.room, 'room-full');
    // A room that has had its two players takes no third even after one left.
    guest.close();
    assert.equal((await host.next()).type, 'peer-left');
    await refusedJoin(server.url, created.room, 'room-full');
    host.close();
    assert.ok('closed' in (await host.next()));

    // Once both have left the room is gone.
    const deadline = Date.now() + WAIT_MS;
    let reply;
    do {
      const attempt = await join(server.url, created.room, '127.0.0.2');
      reply = attempt.reply;
      attempt.guest.close();
    } while (reply.code === 'room-full' && Date.now() < deadline);
    assert.equal(reply.code, 'no-such-room');

    // A room whose host left before anyone came is gone too.
    const second = await create(server.url);
    second.host.close();
    assert.ok('closed' in (await second.host.next()));
    await refusedJoin(server.url, second.created.room, 'no-such-room', '127.0.0.2');
  } finally {
    await stopMeet(server);
  }
});

test('reopen: the host offers the seat again, once, to one new join; nobody else can', async () => {
  const server = await startMeet();
  try {
    // Before the room was full, and from a joiner: refused.
    const early = await create(server.url);
    early.host.send({ type: 'reopen' });
    await expectError(early.host, 'bad-request');
    const { host, created } = await create(server.url);
    const { guest } = await join(server.url, created.room);
    assert.equal((await host.next('peer-joined')).type, 'peer-joined');
    guest.send({ type: 'reopen' });
    await expectError(guest, 'bad-request');
    assert.deepEqual(await host.next('peer-left'), { type: 'peer-left' });
    // Left, but not reopened: the room is still full.
    await refusedJoin(server.url, created.room, 'room-full');

    host.send({ type: 'reopen' });
    assert.deepEqual(await host.next('reopened'), { type: 'reopened', room: created.room });
    const back = await join(server.url, created.room.toLowerCase());
    assert.equal(back.reply.type, 'joined', JSON.stringify(back.reply));
    assert.equal(back.reply.room, created.room);
    assert.deepEqual(await host.next('peer-joined'), { type: 'peer-joined' });
    // The seat was offered once.
    await refusedJoin(server.url, created.room, 'room-full');
    const offer = { sdp_type: 'offer', sdp: fakeSdp('offer') };
    host.send({ type: 'signal', data: offer });
    assert.deepEqual(await back.guest.next('the offer'), { type: 'signal', data: offer });

    // Reopened again while that newcomer is still connected: it is closed
    // as replaced, the host hears no peer-left for it, and a next join gets in.
    host.send({ type: 'reopen' });
    assert.deepEqual(await host.next('reopened'), { type: 'reopened', room: created.room });
    assert.deepEqual(await back.guest.next('the close'), { closed: 1000 });
    const third = await join(server.url, created.room);
    assert.equal(third.reply.type, 'joined', JSON.stringify(third.reply));
    assert.deepEqual(await host.next('peer-joined'), { type: 'peer-joined' });
    third.guest.close();
    assert.deepEqual(await host.next('peer-left'), { type: 'peer-left' });
    host.close();
    assert.ok('closed' in (await host.next()));
  } finally {
    await stopMeet(server);
  }
});

test('a room nobody joins expires: its host is told, and a late join hears room-expired', async () => {
  const server = await startMeet(['--room-ttl', '0.4']);
  try {
    const started = Date.now();
    const { host, created } = await create(server.url);
    assert.equal(created.expires_in, 0);
    await expectError(host, 'room-expired');
    assert.ok(Date.now() - started >= 350, 'the room lived its lifetime');
    await refusedJoin(server.url, created.room, 'room-expired');
    await refusedJoin(server.url, created.room.toLowerCase(), 'room-expired');
  } finally {
    await stopMeet(server);
  }
});

test('joins and creates are limited to ten a minute for each address', async () => {
  const server = await startMeet();
  try {
    for (let i = 0; i < 10; i++) await refusedJoin(server.url, '0000000', 'no-such-room');
    const limited = await refusedJoin(server.url, '0000000', 'rate-limited');
    assert.match(limited.message, /minute/);
    // Even the right code is refused now, or guessing would go on.
    const { host, created } = await create(server.url);
    await refusedJoin(server.url, created.room, 'rate-limited');
    // Another address is counted apart and gets in.
    const { reply } = await join(server.url, created.room, '127.0.0.3');
    assert.equal(reply.type, 'joined');
    assert.equal((await host.next()).type, 'peer-joined');

    const hosts = [host];
    for (let i = 1; i < 10; i++) hosts.push((await create(server.url)).host);
    const refused = await connect(server.url);
    refused.send({ type: 'create', version: 1 });
    await expectError(refused, 'rate-limited');
    for (const h of hosts) h.close();
  } finally {
    await stopMeet(server);
  }
});

test('behind a proxy (--trust-proxy) the limit counts the forwarded address, and only then', async () => {
  const joinVia = async (server, forwarded) => {
    const client = await connect(server.url, '127.0.0.1', { 'x-forwarded-for': forwarded });
    client.send({ type: 'join', version: 1, room: '0000000' });
    const reply = await client.next();
    assert.ok('closed' in (await client.next()));
    return reply.code;
  };
  for (const trusted of [true, false]) {
    const server = await startMeet(trusted ? ['--trust-proxy'] : []);
    try {
      // A client may put its own entries first; the proxy's is the last.
      for (let i = 0; i < 10; i++) assert.equal(await joinVia(server, `192.0.2.${i}, 198.51.100.1`), 'no-such-room');
      assert.equal(await joinVia(server, '198.51.100.1'), 'rate-limited');
      assert.equal(await joinVia(server, '198.51.100.2'), trusted ? 'no-such-room' : 'rate-limited');
      if (!trusted) continue;
      // An IPv6 client is counted by its /64, however it writes it.
      const spellings = ['2001:db8:1:2::1', '2001:DB8:1:2:0:0:0:2', '2001:0db8:0001:0002::ffff', '2001:db8:1:2:a:b:c:d'];
      for (let i = 0; i < 10; i++) assert.equal(await joinVia(server, spellings[i % 4]), 'no-such-room');
      assert.equal(await joinVia(server, '2001:db8:1:2:ffff::9'), 'rate-limited');
      assert.equal(await joinVia(server, '2001:db8:1:3::1'), 'no-such-room');
      for (let i = 0; i < 10; i++) assert.equal(await joinVia(server, '::ffff:198.51.100.3'), 'no-such-room');
      assert.equal(await joinVia(server, '198.51.100.3'), 'rate-limited', 'an IPv4-mapped address is its IPv4 one');
    } finally {
      await stopMeet(server);
    }
  }
});

test('--max-rooms bounds the rooms open at once', async () => {
  const server = await startMeet(['--max-rooms', '2']);
  try {
    await create(server.url);
    await create(server.url);
    const third = await connect(server.url);
    third.send({ type: 'create', version: 1 });
    assert.match((await expectError(third, 'rate-limited')).message, /full/);
  } finally {
    await stopMeet(server);
  }
});

test('malformed, oversized and out-of-turn messages close the socket with 1008', async () => {
  const server = await startMeet();
  try {
    const big = JSON.stringify({ type: 'create', version: 1, pad: 'x'.repeat(16 * 1024) });
    const cases = [
      ['not JSON', [], 'hello', 'bad-request'],
      ['a JSON array', [], '[1,2]', 'bad-request'],
      ['JSON null', [], 'null', 'bad-request'],
      ['no type', [], { version: 1 }, 'bad-request'],
      ['an unknown type', [], { type: 'relay', version: 1 }, 'bad-request'],
      ['a create without a version', [], { type: 'create' }, 'version'],
      ['another version', [], { type: 'join', version: 2, room: '0000000' }, 'version'],
      ['a join without a code', [], { type: 'join', version: 1 }, 'bad-request'],
      ['a code that is not text', [], { type: 'join', version: 1, room: 1234567 }, 'bad-request'],
      ['a signal outside a room', [], { type: 'signal', data: { candidate: 'x', mline: 0 } }, 'bad-request'],
      ['over 16 KiB', [], big, 'bad-request'],
      ['a second create', [{ type: 'create', version: 1 }], { type: 'create', version: 1 }, 'bad-request'],
      ['a signal before the guest', [{ type: 'create', version: 1 }], { type: 'signal', data: { candidate: 'x', mline: 0 } }, 'bad-request'],
    ];
    for (const [what, before, message, code] of cases) {
      const client = await connect(server.url, '127.0.0.4');
      for (const m of before) {
        client.send(m);
        assert.equal((await client.next()).type, 'created', what);
      }
      client.send(message);
      const error = await client.next(what);
      assert.equal(error.code, code, `${what}: ${JSON.stringify(error)}`);
      assert.deepEqual(await client.next(what), { closed: 1008 }, what);
    }

    const binary = await connect(server.url);
    binary.ws.send(Buffer.from('{"type":"create","version":1}'));
    assert.equal((await binary.next()).code, 'bad-request');
    assert.deepEqual(await binary.next(), { closed: 1008 });
    // Past what the server reads at all, the WebSocket layer closes it.
    const huge = await connect(server.url);
    huge.send('x'.repeat(200 * 1024));
    assert.deepEqual(await huge.next(), { closed: 1009 });

    // Signals that are not an offer, an answer or a candidate.
    const badSignals = [
      { sdp_type: 'pranswer', sdp: 'v=0' },
      { sdp_type: 'offer' },
      { sdp_type: 'offer', sdp: 5 },
      { candidate: 'x' },
      { candidate: 'x', mline: -1 },
      { candidate: 'x', mline: 0.5 },
      { candidate: 'x', mline: 0, game: 'frames' },
      'candidate',
      null,
      [1],
    ];
    for (const data of badSignals) {
      const { host, created } = await create(server.url, '127.0.0.5');
      const { guest } = await join(server.url, created.room, '127.0.0.6');
      assert.equal((await host.next()).type, 'peer-joined');
      guest.send({ type: 'signal', data });
      const error = await guest.next(JSON.stringify(data));
      assert.equal(error.code, 'bad-request', JSON.stringify(data));
      assert.deepEqual(await guest.next(), { closed: 1008 });
      // The host hears the guest leave and nothing of what it sent.
      assert.deepEqual(await host.next(), { type: 'peer-left' });
      host.close();
    }
  } finally {
    await stopMeet(server);
  }
});

test('codes are case-insensitive and O, I and L read as 0, 1 and 1', async () => {
  const server = await startMeet();
  try {
    // Codes with a 0 and with a 1, from addresses of their own so that
    // the create limit does not stop the search; 60 tries all without a 0
    // happen once in 1e12.
    let withZero = null;
    let withOne = null;
    const hosts = [];
    for (let i = 0; i < 60 && (withZero === null || withOne === null); i++) {
      const made = await create(server.url, `127.0.1.${Math.floor(i / 10) + 1}`);
      hosts.push(made.host);
      if (withZero === null && made.created.room.includes('0')) withZero = made;
      else if (withOne === null && made.created.room.includes('1')) withOne = made;
    }
    assert.ok(withZero && withOne, 'rooms with a 0 and with a 1 were made');

    // The first spelling gets in; the second finds the same room, now full,
    // where a code that read differently would find no room at all.
    const spellings = [
      [withZero, (c) => c.replace(/0/g, 'O'), (c) => c.toLowerCase().replace(/0/g, 'o')],
      [withOne, (c) => c.toLowerCase().replace(/1/g, 'i'), (c) => c.replace(/1/g, 'L')],
    ];
    for (const [made, first, second] of spellings) {
      const code = made.created.room;
      const { reply } = await join(server.url, first(code), '127.0.2.1');
      assert.deepEqual([reply.type, reply.room], ['joined', code], first(code));
      assert.equal((await made.host.next()).type, 'peer-joined');
      await refusedJoin(server.url, ` ${second(code).slice(0, 3)}-${second(code).slice(3)} `, 'room-full', '127.0.2.2');
    }
    for (const h of hosts) h.close();
  } finally {
    await stopMeet(server);
  }
});

test('TURN credentials are coturn\'s time-limited kind, fresh for each player, and the secret stays secret', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dovu-meet-test-'));
  const secret = `s3cret-${crypto.randomBytes(12).toString('hex')}`;
  const secretFile = path.join(dir, 'secret');
  fs.writeFileSync(secretFile, `${secret}\nignored second line\n`, { mode: 0o600 });
  const turn = ['turn:127.0.0.1:3478?transport=udp', 'turn:127.0.0.1:3478?transport=tcp'];
  const args = ['--stun', 'stun:127.0.0.1:3478', '--turn-ttl', '120', '--turn-secret-file', secretFile];
  for (const url of turn) args.push('--turn', url);
  const server = await startMeet(args);
  const everything = [];
  try {
    const before = Math.floor(Date.now() / 1000);
    const { host, created } = await create(server.url);
    const { guest, reply } = await join(server.url, created.room);
    const after = Math.floor(Date.now() / 1000);
    const usernames = [];
    for (const ice of [created.ice, reply.ice]) {
      assert.deepEqual(ice.stun, ['stun:127.0.0.1:3478']);
      assert.deepEqual(ice.turn.map((s) => s.urls), turn);
      for (const server of ice.turn) {
        const match = /^([0-9]+):dovu-[0-9a-f]{12}$/.exec(server.username);
        assert.ok(match, server.username);
        const expiry = Number(match[1]);
        assert.ok(expiry >= before + 120 && expiry <= after + 120, `expiry ${expiry} is now + 120 s`);
        const expected = crypto.createHmac('sha1', secret).update(server.username).digest('base64');
        assert.equal(server.credential, expected);
        usernames.push(server.username);
      }
    }
    assert.equal(new Set(usernames).size, 2, 'one user name for each player, shared by its servers');

    // Errors of every kind, and a match's worth of signals.
    assert.equal((await host.next()).type, 'peer-joined');
    guest.send({ type: 'signal', data: { candidate: secret.slice(0, 6), mline: 0 } });
    await host.next();
    for (const message of ['{', { type: 'join', version: 1, room: 'zzzzzzz' }, { type: 'join', version: 9 }]) {
      const c = await connect(server.url);
      c.send(message);
      await c.next();
      await c.next();
      everything.push(...c.received);
    }
    host.close();
    guest.close();
    await guest.next();
    everything.push(...host.received, ...guest.received);
    assert.ok(!fs.readFileSync(`/proc/${server.child.pid}/cmdline`, 'utf8').includes(secret));
  } finally {
    await stopMeet(server);
  }
  everything.push(server.output);
  for (const text of everything) assert.ok(!text.includes(secret), `the secret appears in: ${text}`);

  // Refusals at start name the file and not what is in it.
  const refusals = [
    [['--turn', turn[0], '--turn-secret-file', path.join(dir, 'missing')], /cannot read the TURN secret file .*missing/],
    [['--turn', turn[0]], /needs --turn-secret-file/],
    [['--turn-secret-file', secretFile], /no --turn server/],
    [['--turn', 'http://x', '--turn-secret-file', secretFile], /--turn wants a turn: URL/],
    [['--room-ttl', '-1'], /--room-ttl wants/],
    [['--listen', 'nowhere'], /--listen wants HOST:PORT/],
    [['--bogus'], /unknown option/],
  ];
  for (const [args, expected] of refusals) {
    const child = spawn(process.execPath, [MEET, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const code = await withTimeout(new Promise((resolve) => child.on('exit', resolve)), WAIT_MS, 'a refusal');
    assert.equal(code, 2, `${args.join(' ')}: ${output}`);
    assert.match(output, expected);
    assert.ok(!output.includes(secret));
  }
  fs.rmSync(dir, { recursive: true });
});

test('--turn-per-room gives both players of a room one relay, and rooms go to every relay', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dovu-meet-test-'));
  fs.writeFileSync(path.join(dir, 'secret'), 'per-room-secret\n', { mode: 0o600 });
  const relays = [
    ['turn:127.0.0.1:3478?transport=udp', 'turn:127.0.0.1:3478?transport=tcp'],
    ['turn:127.0.0.2:3478?transport=udp'],
    ['turns:127.0.0.3:5349?transport=tcp'],
  ];
  const args = ['--turn-secret-file', path.join(dir, 'secret')];
  for (const url of relays.flat()) args.push('--turn', url);
  for (const perRoom of [true, false]) {
    const server = await startMeet(perRoom ? [...args, '--turn-per-room'] : args);
    try {
      const used = new Set();
      // Twelve rooms all on one of three relays happen once in 1.8e5.
      for (let i = 0; i < 12; i++) {
        const address = `127.0.3.${Math.floor(i / 5) + 1}`;
        const { host, created } = await create(server.url, address);
        const { reply } = await join(server.url, created.room, address);
        const hostUrls = created.ice.turn.map((t) => t.urls);
        assert.deepEqual(reply.ice.turn.map((t) => t.urls), hostUrls, 'both players get the same relay');
        if (perRoom) {
          assert.ok(relays.some((r) => JSON.stringify(r) === JSON.stringify(hostUrls)), hostUrls.join(' '));
          used.add(hostUrls[0]);
        } else {
          assert.deepEqual(hostUrls, relays.flat());
        }
        host.close();
      }
      if (perRoom) assert.ok(used.size >= 2, `rooms went to ${used.size} relay`);
    } finally {
      await stopMeet(server);
    }
  }
  fs.rmSync(dir, { recursive: true });
});

// A started match of its own (both players in the room), made watchable
// with a fresh watch code: the host, the guest and the code as the server
// spells it.
const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
// Ten characters, as the game's watch codes are.
const watchCode = () => [...crypto.randomBytes(10)].map((b) => ALPHABET[b % 32]).join('');

async function startedMatch(url, address) {
  const { host, created } = await create(url, address);
  const { guest, reply } = await join(url, created.room, address);
  assert.equal(reply.type, 'joined');
  assert.deepEqual(await host.next('peer-joined'), { type: 'peer-joined' });
  return { host, guest, room: created.room };
}

async function watchableMatch(url, address) {
  const match = await startedMatch(url, address);
  match.watch = watchCode();
  // As the host's dovu spells it: a dash in the middle, any case.
  match.host.send({ type: 'watchable', watch: `${match.watch.slice(0, 5)}-${match.watch.slice(5)}`.toLowerCase() });
  assert.deepEqual(await match.host.next('watchable'), { type: 'watchable' });
  return match;
}

async function watch(url, code, address) {
  const watcher = await connect(url, address);
  watcher.send({ type: 'watch', version: 1, room: code });
  return { watcher, reply: await watcher.next('the watch reply') };
}

// A host frame: the u16 watcher id (little-endian), then the payload.
const toWatcher = (id, payload) => Buffer.concat([Buffer.from([id & 0xff, id >> 8]), payload]);

test('watchers of a started match: ids, binary frames both ways, leaving, dropping, the host going', async () => {
  const server = await startMeet();
  try {
    const { host, guest, watch: code } = await watchableMatch(server.url);
    const watchers = [];
    for (let i = 1; i <= 3; i++) {
      const { watcher, reply } = await watch(server.url, code.toLowerCase());
      assert.deepEqual(reply, { type: 'watching', room: code });
      assert.deepEqual(await host.next('watcher-joined'), { type: 'watcher-joined', id: i });
      watchers.push(watcher);
    }
    // Each frame reaches its own watcher only, as the payload alone; the
    // largest payload a catch-up message may be passes whole.
    const payloads = [Buffer.from('DVNW\x01first'), crypto.randomBytes(64 * 1024), Buffer.from([0])];
    payloads.forEach((payload, i) => host.ws.send(toWatcher(i + 1, payload)));
    for (let i = 0; i < 3; i++) assert.deepEqual(await watchers[i].next('its frame'), { binary: payloads[i] });
    // A watcher's frame reaches the host behind its id; so does the largest.
    watchers[1].ws.send(Buffer.from('DVNW\x05played'));
    watchers[2].ws.send(Buffer.alloc(1024, 7));
    assert.deepEqual(await host.next('from watcher 2'), { binary: toWatcher(2, Buffer.from('DVNW\x05played')) });
    assert.deepEqual(await host.next('from watcher 3'), { binary: toWatcher(3, Buffer.alloc(1024, 7)) });
    // A frame for nobody is dropped, and the host's socket stays.
    host.ws.send(toWatcher(77, Buffer.from('nobody')));
    // Nothing but payloads on a watcher's socket: the players' signals
    // never reach it.
    guest.send({ type: 'signal', data: { candidate: fakeCandidate(1), mline: 0 } });
    assert.equal((await host.next('the candidate')).type, 'signal');

    // Leaving, and dropped by the host after its last frame is delivered.
    watchers[0].close();
    assert.deepEqual(await host.next('watcher-left'), { type: 'watcher-left', id: 1 });
    host.ws.send(toWatcher(2, Buffer.from('last words')));
    host.send({ type: 'drop-watcher', id: 2 });
    assert.deepEqual(await watchers[1].next('the last frame'), { binary: Buffer.from('last words') });
    assert.deepEqual(await watchers[1].next('the close'), { closed: 1000 });
    assert.deepEqual(await host.next('watcher-left'), { type: 'watcher-left', id: 2 });
    // Ids are never reused in a room.
    const { watcher: fourth } = await watch(server.url, code);
    assert.deepEqual(await host.next('watcher-joined'), { type: 'watcher-joined', id: 4 });

    // The host going closes its watchers after what was queued for them.
    host.ws.send(toWatcher(3, Buffer.from('bye 3')));
    host.ws.send(toWatcher(4, Buffer.from('bye 4')));
    host.close();
    for (const [watcher, text] of [[watchers[2], 'bye 3'], [fourth, 'bye 4']]) {
      assert.deepEqual(await watcher.next(text), { binary: Buffer.from(text) });
      assert.deepEqual(await watcher.next('the close'), { closed: 1000 });
    }
    assert.deepEqual(await guest.next('peer-left'), { type: 'peer-left' });
    // The code ends with its host.
    const { watcher: late, reply } = await watch(server.url, code);
    await expectError(late, 'no-such-room', reply);
    guest.close();
  } finally {
    await stopMeet(server);
  }
});

test('watch refusals: unknown code, out-of-turn watchable and binary frames, oversized frames', async () => {
  const server = await startMeet();
  try {
    const { watcher: lost, reply } = await watch(server.url, watchCode(), '127.0.5.1');
    await expectError(lost, 'no-such-room', reply);
    const { watcher: nonsense, reply: nonsenseReply } = await watch(server.url, 'not a code', '127.0.5.1');
    await expectError(nonsense, 'no-such-room', nonsenseReply);

    // Each case: a fresh watchable match, then one socket of it (or a new
    // watcher of it) sends something it may not; it is closed with 1008 (or
    // by ws at its frame limit, 1009) and the match's host is not.
    const taken = await watchableMatch(server.url, '127.0.5.2');
    // A room's own code lets nobody watch it.
    const { watcher: byRoom, reply: byRoomReply } = await watch(server.url, taken.room, '127.0.5.1');
    await expectError(byRoom, 'no-such-room', byRoomReply);
    const cases = [
      ['the guest says watchable', 'guest', { type: 'watchable', watch: watchCode() }, 'bad-request'],
      ['a watch code that is not one', 'host', { type: 'watchable', watch: 'ABC' }, 'bad-request'],
      ['a room code for a watch code', 'host', { type: 'watchable', watch: watchCode().slice(0, 7) }, 'bad-request'],
      ['another room\'s watch code', 'host', { type: 'watchable', watch: taken.watch }, 'bad-request'],
      ['a second, other watch code', 'host', { type: 'watchable', watch: watchCode() }, 'bad-request'],
      ['the guest drops a watcher', 'guest', { type: 'drop-watcher', id: 1 }, 'bad-request'],
      ['drop-watcher without an id', 'host', { type: 'drop-watcher' }, 'bad-request'],
      ['a binary frame from the guest', 'guest', Buffer.from([1, 0, 1]), 'bad-request'],
      ['a host frame without an id', 'host', Buffer.from([1]), 'bad-request'],
      ['a host payload over 64 KiB', 'host', toWatcher(1, Buffer.alloc(64 * 1024 + 1)), 1009],
      ['a watcher frame over 1 KiB', 'watcher', Buffer.alloc(1025), 'bad-request'],
      ['a watcher says anything', 'watcher', { type: 'signal', data: { candidate: 'x', mline: 0 } }, 'bad-request'],
      ['a watcher watches again', 'watcher', { type: 'watch', version: 1, room: taken.watch }, 'bad-request'],
    ];
    for (const [index, [what, who, message, code]] of cases.entries()) {
      // An address a case: the create and join limits count ten a minute.
      const match = await watchableMatch(server.url, `127.0.5.${10 + index}`);
      const { watcher } = await watch(server.url, match.watch, `127.0.5.${10 + index}`);
      assert.equal((await match.host.next(what)).type, 'watcher-joined', what);
      const sender = { host: match.host, guest: match.guest, watcher }[who];
      if (Buffer.isBuffer(message)) sender.ws.send(message);
      else sender.send(message);
      if (code === 1009) {
        assert.deepEqual(await sender.next(what), { closed: 1009 }, what);
      } else {
        const error = await sender.next(what);
        assert.equal(error.code, code, `${what}: ${JSON.stringify(error)}`);
        assert.deepEqual(await sender.next(what), { closed: 1008 }, what);
      }
      for (const c of [match.host, match.guest, watcher]) c.close();
    }
    // A host whose match was not made watchable may send no binary frame,
    // and cannot make a match watchable before its guest is in.
    const plain = await startedMatch(server.url, '127.0.5.5');
    plain.host.ws.send(toWatcher(1, Buffer.from('x')));
    assert.equal((await plain.host.next()).code, 'bad-request');
    assert.deepEqual(await plain.host.next(), { closed: 1008 });
    const { host: early } = await create(server.url, '127.0.5.5');
    early.send({ type: 'watchable', watch: watchCode() });
    await expectError(early, 'bad-request');
    taken.host.close();
    taken.guest.close();
  } finally {
    await stopMeet(server);
  }
});

test('a match takes 64 watchers at once, and closes one that leaves 1 MiB unread', async () => {
  const server = await startMeet();
  try {
    const { host, guest, watch: code } = await watchableMatch(server.url);
    // Ten joins a minute an address: from seven addresses.
    const watchers = [];
    for (let i = 0; i < 64; i++) {
      const { watcher, reply } = await watch(server.url, code, `127.0.6.${Math.floor(i / 10) + 1}`);
      assert.equal(reply.type, 'watching', `watcher ${i + 1}: ${JSON.stringify(reply)}`);
      watchers.push(watcher);
      assert.deepEqual(await host.next(), { type: 'watcher-joined', id: i + 1 });
    }
    const { watcher: extra, reply } = await watch(server.url, code, '127.0.6.8');
    await expectError(extra, 'room-full', reply);
    watchers.pop().close();
    assert.deepEqual(await host.next(), { type: 'watcher-left', id: 64 });
    const { watcher: again } = await watch(server.url, code, '127.0.6.8');
    assert.deepEqual(await host.next(), { type: 'watcher-joined', id: 65 });
    watchers.push(again);

    // Watcher 1 stops reading. The host sends it 64 KiB frames (at most
    // 400: 25 MiB) until the server has let it go; past the kernel's
    // buffers, the server holds at most 1 MiB for it. Watcher 2 gets a
    // frame after each while that goes on.
    watchers[0].ws.pause();
    const big = crypto.randomBytes(64 * 1024);
    let left = null;
    let sent = 0;
    for (; sent < 400 && left === null; sent++) {
      host.ws.send(toWatcher(1, big));
      host.ws.send(toWatcher(2, Buffer.from([sent & 0xff])));
      assert.deepEqual(await watchers[1].next('watcher 2 keeps up'), { binary: Buffer.from([sent & 0xff]) });
      if (host.queue.length > 0) left = host.queue.shift();
    }
    assert.deepEqual(left, { type: 'watcher-left', id: 1 }, `after ${sent} frames of 64 KiB`);
    assert.ok(sent > 16, `more than 1 MiB was sent before (${sent} frames)`);
    watchers[0].ws.resume();
    for (const w of watchers) w.close();
    host.close();
    guest.close();
  } finally {
    await stopMeet(server);
  }
});

test('--help names every option the server takes', async () => {
  const child = spawn(process.execPath, [MEET, '--help'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  const code = await withTimeout(new Promise((resolve) => child.on('exit', resolve)), WAIT_MS, '--help');
  assert.equal(code, 0);
  for (const option of ['--listen', '--stun', '--turn', '--turn-secret-file', '--room-ttl', '--turn-ttl', '--max-rooms', '--trust-proxy', '--turn-per-room', '--site', '--help'])
    assert.match(output, new RegExp(`^  ${option} `, 'm'), option);
  // And the defaults it states are the ones it uses.
  assert.match(output, /default 127\.0\.0\.1:8737/);
  const server = await startMeet();
  try {
    const { created } = await create(server.url);
    assert.equal(created.expires_in, 600);
    assert.match(output, /default 600/);
  } finally {
    await stopMeet(server);
  }
});

// --site serves the page's folder beside the meeting, and nothing outside
// it: no parent paths however spelled, no hidden files, no symbolic link
// leading out, no folder listing; the WebSocket still meets on the same port.
test('--site serves the folder\'s files and nothing outside it', async () => {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'dovu-site-'));
  const site = path.join(top, 'site');
  fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(site, 'index.html'), '<p>page</p>');
  fs.writeFileSync(path.join(site, 'sub', 'online.js'), 'ok();');
  fs.writeFileSync(path.join(site, '.hidden'), 'hidden');
  fs.writeFileSync(path.join(top, 'secret.txt'), 'secret');
  fs.symlinkSync(path.join(top, 'secret.txt'), path.join(site, 'out.txt'));
  fs.symlinkSync(path.join(site, 'index.html'), path.join(site, 'in.html'));
  const server = await startMeet(['--site', site]);
  const base = server.url.replace('ws://', 'http://');
  const get = async (where) => {
    const response = await fetch(base + where);
    return { status: response.status, type: response.headers.get('content-type'), body: await response.text() };
  };
  try {
    assert.deepEqual(await get('/'), { status: 200, type: 'text/html; charset=utf-8', body: '<p>page</p>' });
    assert.deepEqual(await get('/?meet=x#online'), await get('/index.html'));
    assert.equal((await get('/sub/online.js')).type, 'text/javascript');
    assert.equal((await get('/in.html')).body, '<p>page</p>');
    for (const where of ['/../secret.txt', '/%2e%2e/secret.txt', '/sub/%2E%2E/%2E%2E/secret.txt',
                         '/..%2fsecret.txt', '/out.txt', '/.hidden', '/sub', '/sub/', '/missing',
                         '/%00', '/%zz']) {
      const answer = await get(where);
      assert.equal(answer.status, 404, where);
      assert.doesNotMatch(answer.body, /secret|hidden/, where);
    }
    const { created } = await create(server.url);
    assert.match(created.room, CODE);
  } finally {
    await stopMeet(server);
    fs.rmSync(top, { recursive: true, force: true });
  }
});
