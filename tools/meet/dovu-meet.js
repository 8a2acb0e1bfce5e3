#!/usr/bin/env node
// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// dovu-meet: the meeting server of online play. Two players find each other
// by a short room code; the server passes the WebRTC offer, answer and
// candidates between them and hands out time-limited TURN credentials. It
// never carries the players' game traffic. The protocol is docs/online.md's
// "meeting protocol"; every message is one JSON object in a text frame, but
// for the watch stream: the host's watchers of a match are fanned out here,
// in binary frames, so that they never load the players' own link.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');

// Debian's node-ws lives in /usr/share/nodejs, which Debian's own node
// searches and other builds of node (NodeSource's) do not.
function loadWs() {
  try {
    return require('ws');
  } catch (first) {
    try {
      return require('/usr/share/nodejs/ws');
    } catch {
      throw first;
    }
  }
}

const PROTOCOL_VERSION = 1;
const MAX_MESSAGE = 16 * 1024;
// A watch stream frame's payload, host to watcher (the host's catch-up
// messages reach about 50 KiB), and watcher to host.
const MAX_WATCH_PAYLOAD = 64 * 1024;
const MAX_WATCHER_PAYLOAD = 1024;
// Text frames up to this size are read and refused with 1008; ws itself
// closes larger ones with 1009 before they are buffered whole. A host's
// binary frame is a u16 watcher id and a payload.
const MAX_FRAME = 2 + MAX_WATCH_PAYLOAD;
// A watcher with more than this unsent has fallen behind and is closed:
// the host never waits for one, and the server holds no more for it.
const MAX_WATCHER_BUFFER = 1024 * 1024;
const WATCHERS_PER_ROOM = 64;
// Watcher ids are u16 on the wire and never reused while a room lives.
const MAX_WATCHER_ID = 65535;
const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
const CODE_LENGTH = 7;
// A watch code is the game's watchCodeFor(room code): as long as a join
// code of the game's own, and harder to guess than a room code, since
// nothing else stands between a stranger and the match's stream.
const WATCH_CODE_LENGTH = 10;
const RATE_WINDOW_MS = 60 * 1000;
const JOINS_PER_WINDOW = 10;
const CREATES_PER_WINDOW = 10;
// A socket must be in a room this soon after it connects.
const HELLO_MS = 30 * 1000;
// Dead sockets are found by ping; two missed pongs end them.
const PING_MS = 30 * 1000;
// A room with both players ends after this even if both stay connected:
// signalling takes seconds, and the bound keeps the table finite.
const FULL_ROOM_MS = 6 * 60 * 60 * 1000;
// An expired code answers room-expired for this long, then no-such-room.
const EXPIRED_MEMORY_MS = 60 * 60 * 1000;

const HELP = `Usage: dovu-meet [options]

The meeting server of dovu's online play: rooms by short code, at most two
players a room, relaying only the WebRTC offer, answer and candidates, and
handing out time-limited TURN credentials (coturn's use-auth-secret). A
match's host may also let up to ${WATCHERS_PER_ROOM} watchers follow it by a watch code; their
stream goes through this server, never through the players' link.

Options:
  --listen HOST:PORT      address to listen on (default 127.0.0.1:8737; port 0
                          picks a free port). Plain ws://; put a TLS reverse
                          proxy in front for wss://.
  --stun URL              a STUN server given to clients, e.g.
                          stun:turn.example.org:3478 (repeatable)
  --turn URL              a TURN server given to clients with fresh
                          credentials, e.g.
                          turn:turn.example.org:3478?transport=udp (repeatable;
                          needs --turn-secret-file)
  --turn-secret-file FILE the file holding coturn's static-auth-secret (its
                          first line). The secret is never logged or echoed.
  --room-ttl S            seconds a room waits for its second player
                          (default 600)
  --turn-ttl S            seconds TURN credentials stay valid (default 3600)
  --max-rooms N           rooms open at once (default 10000)
  --turn-per-room         with --turn URLs for several relays (hosts), give
                          both players of a room the URLs of one relay,
                          picked by the room code, in place of all of them
  --trust-proxy           behind a reverse proxy on this machine: take the
                          client address for the join limit from the last
                          X-Forwarded-For entry of connections from loopback
  --site DIR              also serve the files of DIR (the browser build's
                          site folder) over plain HTTP, so that its page
                          meets on its own origin; nothing outside DIR is
                          served, symbolic links leading out included
  --help                  this text

Joins and creates are each limited to ${JOINS_PER_WINDOW} a minute per client address
(per /64 for IPv6).
Prints "dovu-meet: listening on ws://HOST:PORT" on stderr once it listens;
SIGTERM or SIGINT closes every socket and exits.
`;

class UsageError extends Error {}

function parseSeconds(name, text) {
  if (!/^[0-9]+(\.[0-9]+)?$/.test(text) || !(Number(text) > 0) || Number(text) > 366 * 86400)
    throw new UsageError(`${name} wants a number of seconds above 0, not '${text}'`);
  return Number(text);
}

function parseListen(text) {
  const match = /^(?:\[([0-9A-Fa-f:.]+)\]|([^:\[\]]+)):([0-9]{1,5})$/.exec(text);
  const port = match ? Number(match[3]) : -1;
  if (!match || port > 65535)
    throw new UsageError(`--listen wants HOST:PORT (IPv6 as [ADDR]:PORT), not '${text}'`);
  return { host: match[1] ?? match[2], port };
}

const SITE_TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.txt': 'text/plain; charset=utf-8',
};

// A file of the site folder `site` (its real path), or 404: the request's
// path is decoded once, may not name a parent or hidden entry, and must
// resolve (symbolic links followed) to a regular file inside the folder.
function serveSiteFile(site, request, response) {
  const notFound = () => {
    response.writeHead(404, { 'content-type': 'text/plain' });
    response.end('not found\n');
  };
  let relative;
  try {
    relative = decodeURIComponent(new URL(request.url, 'http://site').pathname);
  } catch {
    notFound();
    return;
  }
  const parts = relative.split('/').filter((part) => part !== '');
  if (parts.some((part) => part.startsWith('.') || part.includes('\\') || part.includes('\0'))) {
    notFound();
    return;
  }
  if (parts.length === 0) parts.push('index.html');
  let real;
  try {
    real = fs.realpathSync(require('node:path').join(site, ...parts));
  } catch {
    notFound();
    return;
  }
  if (!real.startsWith(site + '/')) {
    notFound();
    return;
  }
  fs.stat(real, (error, stat) => {
    if (error || !stat.isFile()) {
      notFound();
      return;
    }
    const type = SITE_TYPES[require('node:path').extname(real)] || 'application/octet-stream';
    response.writeHead(200, { 'content-type': type, 'content-length': stat.size });
    if (request.method === 'HEAD') {
      response.end();
      return;
    }
    fs.createReadStream(real).pipe(response);
  });
}

function parseArgs(argv) {
  const options = {
    listen: { host: '127.0.0.1', port: 8737 },
    stun: [],
    turn: [],
    secretFile: null,
    roomTtl: 600,
    turnTtl: 3600,
    maxRooms: 10000,
    trustProxy: false,
    turnPerRoom: false,
    site: null,
    help: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const flag = arg.includes('=') ? arg.slice(0, arg.indexOf('=')) : arg;
    const inline = arg.includes('=') ? arg.slice(arg.indexOf('=') + 1) : undefined;
    const value = () => {
      if (inline !== undefined) return inline;
      if (i + 1 >= argv.length) throw new UsageError(`${flag} needs a value`);
      return argv[++i];
    };
    switch (flag) {
      case '--help':
      case '-h':
        options.help = true;
        break;
      case '--listen':
        options.listen = parseListen(value());
        break;
      case '--stun': {
        const url = value();
        if (!/^stuns?:[^\s]+$/.test(url)) throw new UsageError(`--stun wants a stun: URL, not '${url}'`);
        options.stun.push(url);
        break;
      }
      case '--turn': {
        const url = value();
        if (!/^turns?:[^\s]+$/.test(url)) throw new UsageError(`--turn wants a turn: URL, not '${url}'`);
        options.turn.push(url);
        break;
      }
      case '--turn-secret-file':
        options.secretFile = value();
        break;
      case '--room-ttl':
        options.roomTtl = parseSeconds(flag, value());
        break;
      case '--turn-ttl':
        options.turnTtl = parseSeconds(flag, value());
        break;
      case '--max-rooms': {
        const text = value();
        if (!/^[0-9]+$/.test(text) || Number(text) < 1 || Number(text) > 10000000)
          throw new UsageError(`--max-rooms wants a whole number from 1, not '${text}'`);
        options.maxRooms = Number(text);
        break;
      }
      case '--trust-proxy':
        options.trustProxy = true;
        break;
      case '--turn-per-room':
        options.turnPerRoom = true;
        break;
      case '--site':
        options.site = value();
        break;
      default:
        throw new UsageError(`unknown option '${flag}' (see --help)`);
    }
  }
  if (options.site !== null && !(fs.statSync(options.site, { throwIfNoEntry: false })?.isDirectory()))
    throw new UsageError(`--site wants a folder, not '${options.site}'`);
  if (options.turn.length > 0 && options.secretFile === null)
    throw new UsageError('--turn needs --turn-secret-file for the credentials');
  if (options.secretFile !== null && options.turn.length === 0)
    throw new UsageError('--turn-secret-file is given but no --turn server to use it for');
  return options;
}

// The secret is the file's first line. Messages name the file, never what
// is in it.
function readSecret(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    throw new UsageError(`cannot read the TURN secret file ${file}: ${error.code ?? 'error'}`);
  }
  const secret = text.split(/\r?\n/)[0].trim();
  if (secret.length === 0) throw new UsageError(`the TURN secret file ${file} has no secret on its first line`);
  try {
    if ((fs.statSync(file).mode & 0o004) !== 0)
      process.stderr.write(`dovu-meet: warning: ${file} can be read by every user\n`);
  } catch {
    // Read a moment ago; a stat that fails now changes nothing.
  }
  return secret;
}

function makeCode() {
  let code = '';
  for (let i = 0; i < CODE_LENGTH; i++) code += ALPHABET[crypto.randomInt(ALPHABET.length)];
  return code;
}

// What a person typed, as a code: case and the look-alikes O, I and L do
// not matter, and spaces or dashes between groups are dropped.
function normaliseCode(text, length = CODE_LENGTH) {
  const code = text
    .toUpperCase()
    .replace(/[\s-]/g, '')
    .replace(/O/g, '0')
    .replace(/[IL]/g, '1');
  if (code.length !== length) return null;
  for (const c of code) if (!ALPHABET.includes(c)) return null;
  return code;
}

// coturn's use-auth-secret: the user name is "expiry:name", the password
// base64(HMAC-SHA1(secret, user name)).
function turnCredentials(secret, ttlSeconds, urls) {
  const expiry = Math.floor(Date.now() / 1000) + Math.floor(ttlSeconds);
  const username = `${expiry}:dovu-${crypto.randomBytes(6).toString('hex')}`;
  const credential = crypto.createHmac('sha1', secret).update(username).digest('base64');
  return urls.map((url) => ({ urls: url, username, credential }));
}

// The --turn URLs by relay: URLs naming one host and port (the same relay
// over UDP and TCP, say) stay together.
function relayGroups(urls) {
  const groups = new Map();
  for (const url of urls) {
    const relay = url.replace(/^turns?:/, '').replace(/\?.*$/, '');
    if (!groups.has(relay)) groups.set(relay, []);
    groups.get(relay).push(url);
  }
  return [...groups.values()];
}

// A room's relay under --turn-per-room: the code read as a base-32 number,
// modulo the relays. Codes are uniformly random, so rooms spread evenly,
// and both players of a room reach the same relay.
function relayOfRoom(code, groups) {
  let value = 0;
  for (const c of code) value = (value * ALPHABET.length + ALPHABET.indexOf(c)) % groups.length;
  return groups[value];
}

// What the limits count: an IPv4 address, or an IPv6 address's /64, which
// one home or phone is given whole and can pick addresses from at will.
function limitKey(address) {
  const mapped = /^::ffff:([0-9.]+)$/i.exec(address);
  if (mapped) return mapped[1];
  if (!net.isIPv6(address)) return address;
  const [head, tail = ''] = address.toLowerCase().split('::');
  const left = head === '' ? [] : head.split(':');
  const right = tail === '' ? [] : tail.split(':');
  const groups = [...left, ...Array(8 - left.length - right.length).fill('0'), ...right];
  return groups.slice(0, 4).map((g) => g.replace(/^0+(?=.)/, '')).join(':') + '::/64';
}

// Joins (and creates) per address in a sliding minute.
class RateLimiter {
  constructor(limit) {
    this.limit = limit;
    this.times = new Map();
  }
  allow(address, now) {
    const recent = (this.times.get(address) ?? []).filter((t) => now - t < RATE_WINDOW_MS);
    if (recent.length >= this.limit) {
      this.times.set(address, recent);
      return false;
    }
    recent.push(now);
    this.times.set(address, recent);
    return true;
  }
  sweep(now) {
    for (const [address, times] of this.times)
      if (times.every((t) => now - t >= RATE_WINDOW_MS)) this.times.delete(address);
  }
}

function isSignalData(data) {
  if (data === null || typeof data !== 'object' || Array.isArray(data)) return false;
  const keys = Object.keys(data).sort().join(',');
  if (keys === 'sdp,sdp_type')
    return (data.sdp_type === 'offer' || data.sdp_type === 'answer') && typeof data.sdp === 'string';
  if (keys === 'candidate,mline')
    return typeof data.candidate === 'string' && Number.isInteger(data.mline) && data.mline >= 0 && data.mline < 256;
  return false;
}

function startServer(options, secret) {
  const { WebSocketServer } = loadWs();
  // code -> { code, host, players: [ws, ws?], wasFull, reopened, timer, watch, watchers, nextWatcher }
  const rooms = new Map();
  const watchCodes = new Map(); // watch code -> room
  const expired = new Map(); // code -> time it expired
  const joinLimit = new RateLimiter(JOINS_PER_WINDOW);
  const createLimit = new RateLimiter(CREATES_PER_WINDOW);
  const log = (text) => process.stderr.write(`dovu-meet: ${text}\n`);

  const relays = relayGroups(options.turn);
  const ice = (code) => ({
    stun: options.stun.slice(),
    turn:
      secret === null
        ? []
        : turnCredentials(secret, options.turnTtl, options.turnPerRoom ? relayOfRoom(code, relays) : options.turn),
  });

  const send = (ws, message) => {
    if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message));
  };
  const fail = (ws, code, message) => {
    send(ws, { type: 'error', code, message });
    ws.close(code === 'bad-request' || code === 'version' ? 1008 : 1000, code);
  };

  const endWatching = (room) => {
    if (room.watch !== null && watchCodes.get(room.watch) === room) watchCodes.delete(room.watch);
    room.watch = null;
    // ws sends what is queued before the close frame.
    for (const watcher of room.watchers.values()) watcher.close(1000, 'the match is over');
  };

  const endRoom = (room) => {
    clearTimeout(room.timer);
    if (rooms.get(room.code) === room) rooms.delete(room.code);
    endWatching(room);
  };

  const leave = (ws) => {
    const watching = ws.dovu.watching;
    if (watching !== null) {
      ws.dovu.watching = null;
      if (watching.room.watchers.get(watching.id) === ws) {
        watching.room.watchers.delete(watching.id);
        if (watching.room.host.readyState === ws.OPEN) send(watching.room.host, { type: 'watcher-left', id: watching.id });
      }
      return;
    }
    const room = ws.dovu.room;
    if (room === null) return;
    ws.dovu.room = null;
    if (room.host === ws) endWatching(room);
    room.players = room.players.filter((p) => p !== ws);
    for (const other of room.players) send(other, { type: 'peer-left' });
    if (room.players.length === 0) endRoom(room);
  };

  const expire = (room) => {
    endRoom(room);
    expired.set(room.code, Date.now());
    for (const player of room.players) {
      player.dovu.room = null;
      fail(player, 'room-expired', `no second player came within ${options.roomTtl} s`);
    }
  };

  const onCreate = (ws) => {
    if (!createLimit.allow(ws.dovu.address, Date.now()))
      return fail(ws, 'rate-limited', 'too many rooms made from this address; wait a minute');
    if (rooms.size >= options.maxRooms)
      return fail(ws, 'rate-limited', 'the meeting server is full; try again later');
    let code = makeCode();
    // One in 32^7 (3.4e10) is taken per open room; ten tries never all fail
    // while the table is bounded by --max-rooms.
    for (let tries = 0; (rooms.has(code) || expired.has(code)) && tries < 10; tries++) code = makeCode();
    if (rooms.has(code) || expired.has(code)) return fail(ws, 'rate-limited', 'no free room code; try again');
    const room = { code, host: ws, players: [ws], wasFull: false, reopened: false, timer: null, watch: null, watchers: new Map(), nextWatcher: 1 };
    room.timer = setTimeout(() => expire(room), options.roomTtl * 1000);
    rooms.set(code, room);
    ws.dovu.room = room;
    send(ws, { type: 'created', room: code, ice: ice(code), expires_in: Math.round(options.roomTtl) });
  };

  const onJoin = (ws, message) => {
    if (typeof message.room !== 'string' || message.room.length > 64)
      return fail(ws, 'bad-request', 'join wants a room code');
    if (!joinLimit.allow(ws.dovu.address, Date.now()))
      return fail(ws, 'rate-limited', 'too many join attempts from this address; wait a minute');
    const code = normaliseCode(message.room);
    if (code === null) return fail(ws, 'no-such-room', 'that is not a room code (7 letters and digits)');
    const room = rooms.get(code);
    if (room === undefined) {
      if (expired.has(code)) return fail(ws, 'room-expired', `room ${code} has expired`);
      return fail(ws, 'no-such-room', `there is no room ${code}`);
    }
    const seatOffered = room.reopened && room.players.length === 1 && room.players[0] === room.host;
    if ((room.wasFull && !seatOffered) || room.players.length >= 2)
      return fail(ws, 'room-full', `room ${code} already has two players`);
    room.players.push(ws);
    room.wasFull = true;
    room.reopened = false;
    ws.dovu.room = room;
    clearTimeout(room.timer);
    room.timer = setTimeout(() => {
      endRoom(room);
      for (const player of room.players) player.close(1001, 'room lifetime over');
    }, FULL_ROOM_MS);
    send(ws, { type: 'joined', room: code, ice: ice(code) });
    send(room.players[0], { type: 'peer-joined' });
  };

  // The host offers its second seat again, for the player who left to come
  // back in a new connection; whoever still holds the seat is the one the
  // host says is gone. The server cannot tell who may come back: the host
  // checks that over the new link.
  const onReopen = (ws) => {
    const room = ws.dovu.room;
    if (room === null || room.host !== ws || !room.wasFull)
      return fail(ws, 'bad-request', 'reopen is for the host of a room that has had its two players');
    for (const other of room.players.filter((p) => p !== ws)) {
      // Out of the room before its socket closes: the host hears no
      // peer-left for a player it replaced.
      other.dovu.room = null;
      other.close(1000, 'replaced');
    }
    room.players = [ws];
    room.reopened = true;
    send(ws, { type: 'reopened', room: room.code });
  };

  const onSignal = (ws, message) => {
    const room = ws.dovu.room;
    if (room === null || !room.wasFull) return fail(ws, 'bad-request', 'signal before the other player is in the room');
    if (!isSignalData(message.data)) return fail(ws, 'bad-request', 'signal data is an offer, an answer or a candidate');
    // After the other player has left, their signals have nowhere to go.
    for (const other of room.players) if (other !== ws) send(other, { type: 'signal', data: message.data });
  };

  // The host's room, when `ws` is a host that made its match watchable.
  const watchedRoomOf = (ws) => {
    const room = ws.dovu.room;
    return room !== null && room.host === ws && room.watch !== null ? room : null;
  };

  const onWatchable = (ws, message) => {
    const room = ws.dovu.room;
    if (room === null || room.host !== ws || !room.wasFull)
      return fail(ws, 'bad-request', 'watchable is for the host of a room whose match has started');
    const code =
      typeof message.watch === 'string' && message.watch.length <= 64 ? normaliseCode(message.watch, WATCH_CODE_LENGTH) : null;
    if (code === null)
      return fail(ws, 'bad-request', `watchable wants a watch code (${WATCH_CODE_LENGTH} letters and digits)`);
    const holder = watchCodes.get(code);
    if ((holder !== undefined && holder !== room) || (room.watch !== null && room.watch !== code))
      return fail(ws, 'bad-request', 'that watch code is taken');
    room.watch = code;
    watchCodes.set(code, room);
    send(ws, { type: 'watchable' });
  };

  const onWatch = (ws, message) => {
    if (typeof message.room !== 'string' || message.room.length > 64)
      return fail(ws, 'bad-request', 'watch wants a watch code');
    if (!joinLimit.allow(ws.dovu.address, Date.now()))
      return fail(ws, 'rate-limited', 'too many join attempts from this address; wait a minute');
    const code = normaliseCode(message.room, WATCH_CODE_LENGTH);
    const room = code === null ? undefined : watchCodes.get(code);
    if (room === undefined) return fail(ws, 'no-such-room', 'there is no match to watch by that code');
    if (room.watchers.size >= WATCHERS_PER_ROOM || room.nextWatcher > MAX_WATCHER_ID)
      return fail(ws, 'room-full', `that match already has ${room.watchers.size} watchers`);
    const id = room.nextWatcher++;
    room.watchers.set(id, ws);
    ws.dovu.watching = { room, id };
    send(ws, { type: 'watching', room: code });
    send(room.host, { type: 'watcher-joined', id });
  };

  const onDropWatcher = (ws, message) => {
    const room = watchedRoomOf(ws);
    if (room === null || !Number.isInteger(message.id))
      return fail(ws, 'bad-request', 'drop-watcher is for the host of a watchable match, with an id');
    // Gone already: nothing to do.
    room.watchers.get(message.id)?.close(1000, 'dropped by the host');
  };

  // A host's frame goes to one of its watchers, a watcher's to its host;
  // nobody else sends binary frames.
  const onBinary = (ws, bytes) => {
    const room = watchedRoomOf(ws);
    if (room !== null) {
      if (bytes.length < 2 || bytes.length > MAX_FRAME)
        return fail(ws, 'bad-request', `a watch frame is a u16 id and at most ${MAX_WATCH_PAYLOAD} bytes`);
      const watcher = room.watchers.get(bytes.readUInt16LE(0));
      if (watcher === undefined || watcher.readyState !== ws.OPEN) return;
      watcher.send(bytes.subarray(2), { binary: true });
      // Closed at once, not after what it cannot take.
      if (watcher.bufferedAmount > MAX_WATCHER_BUFFER) watcher.terminate();
      return;
    }
    const watching = ws.dovu.watching;
    if (watching === null) return fail(ws, 'bad-request', 'messages are JSON text');
    if (bytes.length > MAX_WATCHER_PAYLOAD)
      return fail(ws, 'bad-request', `a watcher's frames are at most ${MAX_WATCHER_PAYLOAD} bytes`);
    const header = Buffer.alloc(2);
    header.writeUInt16LE(watching.id, 0);
    if (watching.room.host.readyState === ws.OPEN) watching.room.host.send(Buffer.concat([header, bytes]), { binary: true });
  };

  const onMessage = (ws, bytes, isBinary) => {
    if (isBinary) return onBinary(ws, bytes);
    if (bytes.length > MAX_MESSAGE) return fail(ws, 'bad-request', `messages are at most ${MAX_MESSAGE} bytes`);
    let message;
    try {
      message = JSON.parse(bytes.toString('utf8'));
    } catch {
      return fail(ws, 'bad-request', 'messages are JSON');
    }
    if (message === null || typeof message !== 'object' || Array.isArray(message))
      return fail(ws, 'bad-request', 'messages are JSON objects');
    switch (message.type) {
      case 'create':
      case 'join':
      case 'watch':
        if (message.version !== PROTOCOL_VERSION)
          return fail(ws, 'version', `this meeting server speaks version ${PROTOCOL_VERSION}`);
        if (ws.dovu.room !== null || ws.dovu.joined) return fail(ws, 'bad-request', 'already in a room');
        ws.dovu.joined = true;
        clearTimeout(ws.dovu.hello);
        if (message.type === 'watch') return onWatch(ws, message);
        return message.type === 'create' ? onCreate(ws) : onJoin(ws, message);
      case 'watchable':
        return onWatchable(ws, message);
      case 'drop-watcher':
        return onDropWatcher(ws, message);
      case 'signal':
        return onSignal(ws, message);
      case 'reopen':
        return onReopen(ws);
      default:
        return fail(ws, 'bad-request', 'unknown message type');
    }
  };

  const clientAddress = (request) => {
    const peer = request.socket.remoteAddress ?? '';
    const forwarded = request.headers['x-forwarded-for'];
    const loopback = peer === '::1' || peer.startsWith('127.') || peer.startsWith('::ffff:127.');
    if (options.trustProxy && loopback && typeof forwarded === 'string') {
      const last = forwarded.split(',').pop().trim();
      if (net.isIP(last)) return limitKey(last);
    }
    return limitKey(peer);
  };

  const site = options.site === null ? null : fs.realpathSync(options.site);
  const server = http.createServer((request, response) => {
    if (site !== null && (request.method === 'GET' || request.method === 'HEAD')) {
      serveSiteFile(site, request, response);
      return;
    }
    response.writeHead(426, { 'content-type': 'text/plain' });
    response.end('dovu-meet speaks WebSocket\n');
  });
  const wss = new WebSocketServer({ server, maxPayload: MAX_FRAME, perMessageDeflate: false });
  wss.on('connection', (ws, request) => {
    ws.dovu = { address: clientAddress(request), room: null, watching: null, joined: false, alive: true, hello: null };
    ws.dovu.hello = setTimeout(() => ws.close(1008, 'no create or join'), HELLO_MS);
    ws.on('message', (bytes, isBinary) => onMessage(ws, bytes, isBinary));
    ws.on('pong', () => {
      ws.dovu.alive = true;
    });
    ws.on('close', () => {
      clearTimeout(ws.dovu.hello);
      leave(ws);
    });
    ws.on('error', () => {
      // ws closes the socket itself; 'close' follows.
    });
  });

  const sweep = setInterval(() => {
    const now = Date.now();
    joinLimit.sweep(now);
    createLimit.sweep(now);
    for (const [code, when] of expired) if (now - when >= EXPIRED_MEMORY_MS) expired.delete(code);
    for (const ws of wss.clients) {
      if (!ws.dovu.alive) {
        ws.terminate();
        continue;
      }
      ws.dovu.alive = false;
      ws.ping();
    }
  }, PING_MS);

  const stop = () => {
    clearInterval(sweep);
    for (const room of rooms.values()) clearTimeout(room.timer);
    for (const ws of wss.clients) ws.close(1001, 'server stopping');
    wss.close();
    server.close(() => process.exit(0));
    // Sockets that do not finish their closing handshake are not waited for.
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);

  server.on('error', (error) => {
    log(`cannot listen on ${options.listen.host}:${options.listen.port}: ${error.code ?? error.message}`);
    process.exit(1);
  });
  server.listen(options.listen.port, options.listen.host, () => {
    const { address, port } = server.address();
    const host = net.isIPv6(address) ? `[${address}]` : address;
    log(`listening on ws://${host}:${port}`);
  });
}

function main() {
  let options;
  let secret = null;
  try {
    options = parseArgs(process.argv.slice(2));
    if (options.help) {
      process.stdout.write(HELP);
      return;
    }
    if (options.secretFile !== null) secret = readSecret(options.secretFile);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`dovu-meet: ${error.message}\n`);
    process.exit(2);
  }
  startServer(options, secret);
}

main();
