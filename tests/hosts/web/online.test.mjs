// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The page playing online, in headless Chromium on 127.0.0.1: coturn and a
// dovu-meet of the test's own (which also serves the page, so the page
// meets on its own origin), pages and a desktop dovu meeting by room code,
// every path through the relay (Chromium gathers no loopback candidates).
// Each match ends with the same state on both sides and in a native replay
// of the page's recording. Servers, browsers and desktops are started and
// stopped by process id; every wait is bounded.
//
// DOVU_WEB_SITE     the built page
// DOVU_WEB_DATA     the data files the page packs (its dovu-data.js)
// DOVU_OTHER_DATA   other data files, for the refused match
// DOVU_NATIVE       the native dovu (with its WebRTC link beside it)
// DOVU_MEET         tools/meet/dovu-meet.js
// DOVU_WEB_OUT      where the screenshots go
// DOVU_TURNSERVER   coturn's turnserver (the tests skip without it)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { WAIT_MS, withTimeout, start, awaitOutput, freeUdpPort, findChromium, awaitLine, hold,
         matchPlaying, matchOver, comparable, nativeReplay, hiddenTabTimers,
         stopAll } from './online-support.mjs';

const env = {
  site: process.env.DOVU_WEB_SITE, data: process.env.DOVU_WEB_DATA,
  other: process.env.DOVU_OTHER_DATA, native: process.env.DOVU_NATIVE,
  meet: process.env.DOVU_MEET, out: process.env.DOVU_WEB_OUT,
};
for (const [name, value] of Object.entries(env)) assert.ok(value, `${name} is not set (see the top of this file)`);
const TURNSERVER = process.env.DOVU_TURNSERVER || '/usr/sbin/turnserver';
const haveTurn = existsSync(TURNSERVER) || existsSync('/usr/bin/turnserver');
const turnBinary = existsSync(TURNSERVER) ? TURNSERVER : '/usr/bin/turnserver';

const dir = mkdtempSync(path.join(tmpdir(), 'dovu-web-online-'));
env.dir = dir;

let browser;
let meetUrl;  // ws://127.0.0.1:PORT, the page's own origin too
let siteUrl;
let relayArgs;  // the meeting server's --turn options

before(async () => {
  mkdirSync(env.out, { recursive: true });
  if (!haveTurn) return;
  const turnPort = await freeUdpPort();
  const turn = start('coturn', turnBinary, [
    '-n', '--listening-ip=127.0.0.1', '--relay-ip=127.0.0.1', `--listening-port=${turnPort}`,
    '--use-auth-secret', '--static-auth-secret=web-secret', '--realm=dovu.test',
    '--allow-loopback-peers', '--no-cli', '--no-tls', '--no-dtls', '--no-tcp', '--no-tcp-relay',
    `--userdb=${dir}/turndb`, `--pidfile=${dir}/turn.pid`, '--log-file=stdout', '--simple-log']);
  await awaitOutput(turn, /Total General servers/, 'coturn to listen');
  writeFileSync(path.join(dir, 'secret'), 'web-secret\n', { mode: 0o600 });
  relayArgs = ['--turn', `turn:127.0.0.1:${turnPort}?transport=udp`,
               '--turn-secret-file', path.join(dir, 'secret')];
  const meet = start('dovu-meet', process.execPath, [
    env.meet, '--listen', '127.0.0.1:0', '--site', env.site, ...relayArgs]);
  meetUrl = (await awaitOutput(meet, /listening on (ws:\/\/127\.0\.0\.1:[0-9]+)/, 'dovu-meet'))[1];
  siteUrl = meetUrl.replace('ws://', 'http://');
  const args = ['--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
});

after(async () => {
  await browser?.close();
  await stopAll();
});

async function openPage(query, { hideable = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 900, height: 560 } });
  if (hideable) await page.addInitScript(hiddenTabTimers);
  const lines = [];
  page.on('console', (message) => lines.push(message.text()));
  page.on('pageerror', (error) => lines.push('page error: ' + error.message));
  await page.goto(siteUrl + '/' + query);
  await page.waitForFunction(() => document.body.dataset.game !== 'loading', null, { timeout: WAIT_MS });
  return { page, lines };
}

// The page's CPU time (its renderer's main thread) over a span, from the
// DevTools protocol's metrics.
async function cpuMeter(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  const read = async () => {
    const { metrics } = await session.send('Performance.getMetrics');
    const value = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
    return { task: value('TaskDuration'), at: value('Timestamp') };
  };
  const first = await read();
  return async () => {
    const last = await read();
    return (last.task - first.task) / Math.max(last.at - first.at, 0.001);
  };
}

function figures(name, values) {
  console.log(`# figures ${name}: ${JSON.stringify(values)}`);
}

test('two pages meet by room code and link, play one match with either key set, and end alike and as the native replay', { skip: !haveTurn && 'no coturn' }, async () => {
  const a = await openPage('?relay-only#online');
  await a.page.waitForFunction(() => document.getElementById('room-code').textContent !== '', null,
                               { timeout: WAIT_MS });
  const room = await a.page.locator('#room-code').textContent();
  assert.match(room, /^[0-9A-HJKMNP-TV-Z]{7}$/);
  assert.equal(await a.page.title(), `dovu · room ${room}`);
  const link = await a.page.locator('#room-link').getAttribute('href');
  assert.equal(link, `${siteUrl}/?relay-only#room=${room}`);
  await a.page.screenshot({ path: path.join(env.out, 'online-room.png') });

  // The link opened as a person might have typed it: lower case.
  const openedAt = Date.now();
  const b = await openPage(`?relay-only#room=${room.toLowerCase()}`);
  await Promise.all([matchPlaying(a.page), matchPlaying(b.page)]);
  const connectMs = Date.now() - openedAt;
  for (const side of [a, b]) {
    await awaitLine(side, `connected in room ${room} over relay-relay (127.0.0.1:`);
  }
  const cpu = await cpuMeter(a.page);
  // The host plays with the arrows and Delete, the joiner with W A S D and
  // P: each page's keys are its own player's, whichever set.
  await hold(a.page, 'Delete');
  await hold(b.page, 'p');
  await Promise.all([hold(a.page, 'ArrowRight', 1500), hold(b.page, 'a', 1500)]);
  await Promise.all([hold(a.page, 'ArrowDown', 800), hold(b.page, 's', 800)]);
  const status = await b.page.locator('#online-status').textContent();
  assert.match(status, /^Player 2 with 127\.0\.0\.1:[0-9]+ \/ round trip [0-9]+ ms \/ input delay [0-9]+/);
  await a.page.screenshot({ path: path.join(env.out, 'online-tab1.png') });
  await b.page.screenshot({ path: path.join(env.out, 'online-tab2.png') });
  const share = await cpu();
  const load = await a.page.evaluate(() => JSON.parse(UTF8ToString(Module._dovu_online_figures())));

  // The end question, then Enter: both sides end with the same frame.
  await a.page.keyboard.press('Escape');
  assert.equal(await a.page.locator('#ask').isHidden(), false);
  await a.page.keyboard.press('Enter');
  const [endA, endB] = await Promise.all([matchOver(a.page), matchOver(b.page)]);
  assert.match(endA.message, /^the game ended with frame [0-9]+$/);
  assert.equal(endB.message, endA.message);
  assert.equal(endA.exitCode, 0);
  assert.deepEqual(endA.state, endB.state);
  // Both players joined: each page's keys reached its own player.
  assert.ok(endA.state.players.every((p) => p.state !== 0), JSON.stringify(endA.state));
  assert.deepEqual(comparable(await nativeReplay(env, endA.recording, 'tabs')), endA.state);
  assert.equal(await a.page.locator('#replay').isVisible(), true);
  figures('page-page', { connect_ms: connectMs, page_cpu_share: Number(share.toFixed(3)),
                         bytes_per_second_out: Math.round(load.bytes_sent / load.seconds),
                         bytes_per_second_in: Math.round(load.bytes_received / load.seconds),
                         round_trip_ms: load.round_trip_ms });
  await a.page.close();
  await b.page.close();
});

test('a page joins a desktop by the typed code and both end alike and as the native replay', { skip: !haveTurn && 'no coturn' }, async () => {
  const script = ['5 byte 0x19', '20 byte 0x99', '40 byte 0x20', '160 byte 0xA0',
                  '170 byte 0x1F', '230 byte 0x9F'].join('\n') + '\n';
  writeFileSync(path.join(dir, 'desk.txt'), script);
  const dump = path.join(dir, 'desk.state.json');
  const desktop = start('desktop', env.native, ['--headless', '--data', env.data, '--frames', '420',
    '--online', '--meet', meetUrl, '--relay-only', '--play', path.join(dir, 'desk.txt'),
    '--dump-state', dump], { XDG_STATE_HOME: path.join(dir, 'state') });
  const room = (await awaitOutput(desktop, /room ([0-9A-Z]{7})/, 'the desktop\'s room'))[1];
  const p = await openPage('?relay-only');
  const typedAt = Date.now();
  await p.page.fill('#join-code', room.toLowerCase());
  await p.page.click('#join');
  await matchPlaying(p.page);
  const connectMs = Date.now() - typedAt;
  await hold(p.page, 'Delete');
  await hold(p.page, 'ArrowLeft', 1200);
  await p.page.screenshot({ path: path.join(env.out, 'online-tab-and-desktop.png') });
  const end = await matchOver(p.page);
  assert.equal(await withTimeout(desktop.exit, WAIT_MS, 'the desktop'), 0, desktop.output);
  assert.match(desktop.output, new RegExp(`connected in room ${room} over relay-relay`));
  assert.match(end.message, /^the game ended with frame [0-9]+$/);
  assert.match(desktop.output, new RegExp(end.message));
  const desk = JSON.parse(readFileSync(dump, 'utf8'));
  assert.deepEqual(comparable(desk), end.state);
  assert.ok(end.state.players.every((pl) => pl.state !== 0), JSON.stringify(end.state));
  assert.deepEqual(comparable(await nativeReplay(env, end.recording, 'desk')), end.state);
  figures('page-desktop', { connect_ms: connectMs });
  await p.page.close();
});

test('a desktop with other data files refuses the page\'s match, and both name the files', { skip: !haveTurn && 'no coturn' }, async () => {
  const p = await openPage('?relay-only#online');
  await p.page.waitForFunction(() => document.body.dataset.room, null, { timeout: WAIT_MS });
  const room = await p.page.evaluate(() => document.body.dataset.room);
  const desktop = start('refusing desktop', env.native, ['--headless', '--data', env.other,
    '--frames', '100', '--online', room, '--meet', meetUrl, '--relay-only'],
    { XDG_STATE_HOME: path.join(dir, 'state') });
  assert.equal(await withTimeout(desktop.exit, WAIT_MS, 'the desktop'), 76, desktop.output);
  assert.match(desktop.output, /the two sides do not match, nothing was started:\n\s+the data files? (dovu\.fmp|dovu\.fms|levels\.bmp)((, | and )(dovu\.fms|levels\.bmp))* differs? between the two sides/);
  const end = await matchOver(p.page);
  assert.equal(end.exitCode, 76);
  assert.match(end.shown, /^The match could not start: The two sides do not match, nothing was started:\n  the data files? (dovu\.fmp|dovu\.fms|levels\.bmp)((, | and )(dovu\.fms|levels\.bmp))* differs? between the two sides/);
  assert.equal(end.recording, '');
  await p.page.close();
});

test('when the other tab closes mid-match, the page says the other player left', { skip: !haveTurn && 'no coturn' }, async () => {
  const a = await openPage('?relay-only#online');
  await a.page.waitForFunction(() => document.body.dataset.room, null, { timeout: WAIT_MS });
  const room = await a.page.evaluate(() => document.body.dataset.room);
  const b = await openPage(`?relay-only#room=${room}`);
  await Promise.all([matchPlaying(a.page), matchPlaying(b.page)]);
  await hold(a.page, 'p');
  await b.page.close({ runBeforeUnload: true });
  const end = await matchOver(a.page);
  assert.equal(end.exitCode, 75);
  assert.match(end.message, /^the other player (ended the match at frame [0-9]+|was lost \(the connection closed\) at frame [0-9]+)/);
  assert.match(end.shown, /^The other player left \(/);
  // What it keeps is what both sides knew, and the native build replays it there.
  assert.deepEqual(comparable(await nativeReplay(env, end.recording, 'left')), end.state);
  await a.page.close();
});

// Two pages in a match, both players joined; for the tests of a tab that is
// hidden or stopped.
async function startMatch(hideable = false) {
  const a = await openPage('?relay-only#online');
  await a.page.waitForFunction(() => document.body.dataset.room, null, { timeout: WAIT_MS });
  const room = await a.page.evaluate(() => document.body.dataset.room);
  const b = await openPage(`?relay-only#room=${room}`, { hideable });
  await Promise.all([matchPlaying(a.page), matchPlaying(b.page)]);
  await Promise.all([hold(a.page, 'p'), hold(b.page, 'Delete')]);
  return { a, b };
}

const gameFrame = (page) => page.evaluate(() => Module._dovu_game_frame());

async function endAlike(a, b, name) {
  await a.page.keyboard.press('Escape');
  await a.page.keyboard.press('Enter');
  const [endA, endB] = await Promise.all([matchOver(a.page), matchOver(b.page)]);
  assert.match(endA.message, /^the game ended with frame [0-9]+$/);
  assert.deepEqual(endA.state, endB.state);
  assert.deepEqual(comparable(await nativeReplay(env, endB.recording, name)), endB.state);
  await a.page.close();
  await b.page.close();
}

// A hidden tab gets no animation frames and its timers fire once a second
// at most: the page's match runs on neither, so it goes on at full pace.
test('a tab with no animation frames and its timers slowed to 1 Hz keeps the match at full pace', { skip: !haveTurn && 'no coturn' }, async () => {
  const { a, b } = await startMatch(true);
  await b.page.evaluate(() => window.dovuTestHide(true));
  const before = await gameFrame(b.page);
  const startedAt = Date.now();
  await hold(b.page, 'ArrowUp', 3000);
  const frames = (await gameFrame(b.page)) - before;
  const seconds = (Date.now() - startedAt) / 1000;
  // 70 a second; the bound leaves room for a loaded machine, and a page
  // paced by its 1 Hz timers would reach a few frames.
  assert.ok(frames >= 0.6 * 70 * seconds, `${frames} frames in ${seconds} s`);
  const status = await a.page.locator('#online-status').textContent();
  assert.doesNotMatch(status, /waiting/);
  await b.page.evaluate(() => window.dovuTestHide(false));
  await endAlike(a, b, 'hidden');
});

// A tab that cannot run at all for a while (stopped by the browser; here
// its main thread kept busy, since headless Chromium does not freeze pages)
// cannot answer: the other side waits, and says so, and when it comes back
// within the grace time the match goes on and still ends alike.
test('while the other tab cannot run the page waits, saying so, and the match goes on after', { skip: !haveTurn && 'no coturn' }, async () => {
  const { a, b } = await startMatch();
  const stopped = b.page.evaluate(() => {
    const until = performance.now() + 2500;
    while (performance.now() < until) { /* the tab does not run */ }
  });
  await a.page.waitForFunction(() => / \/ waiting$/.test(document.getElementById('online-status').textContent),
                               null, { timeout: 4000 });
  await stopped;
  await awaitLine(a, 'the other side was silent for ');
  assert.ok(a.lines.some((line) => /the other side was silent for [0-9.]+ s, at frame [0-9]+; the match goes on/.test(line)));
  await a.page.waitForFunction(() => !/waiting/.test(document.getElementById('online-status').textContent),
                               null, { timeout: 4000 });
  await endAlike(a, b, 'stopped');
});

// What the page says when no match can start, in the desktop's words and
// with its exit codes.
test('a room that does not exist, a full room and a meeting server that cannot be reached are said on the page', { skip: !haveTurn && 'no coturn' }, async () => {
  // A meeting server of this test's own: its joins stay clear of the other
  // tests' join limit (ten a minute from one address).
  const meet = start('second dovu-meet', process.execPath, [env.meet, '--listen', '127.0.0.1:0', ...relayArgs]);
  const own = (await awaitOutput(meet, /listening on (ws:\/\/127\.0\.0\.1:[0-9]+)/, 'dovu-meet'))[1];
  const at = `?relay-only&meet=${encodeURIComponent(own)}`;
  const host = await openPage(`${at}#online`);
  await host.page.waitForFunction(() => document.body.dataset.room, null, { timeout: WAIT_MS });
  const room = await host.page.evaluate(() => document.body.dataset.room);
  const guest = await openPage(`${at}#room=${room}`);
  await Promise.all([matchPlaying(host.page), matchPlaying(guest.page)]);
  const cases = [
    { query: `${at}#room=ZZZZ999`, exitCode: 76,
      shown: /^The match could not start: The meeting server says: there is no room with that code \(mistyped, or over\) \(no-such-room\)/ },
    { query: `${at}#room=${room}`, exitCode: 76,
      shown: /^The match could not start: The meeting server says: that room already has its two players \(room-full\)/ },
    { query: `?meet=ws://127.0.0.1:1/#online`, exitCode: 75,
      shown: /^The match could not start: The meeting server at ws:\/\/127\.0\.0\.1:1\/ cannot be reached/ },
    { query: `?meet=http://127.0.0.1:1/#online`, exitCode: 64,
      shown: /^The match could not start: The meeting server's address http:\/\/127\.0\.0\.1:1\/ is not a ws:\/\/ or wss:\/\/ URL/ },
  ];
  for (const { query, exitCode, shown } of cases) {
    const side = await openPage(query);
    const end = await matchOver(side.page);
    assert.equal(end.exitCode, exitCode, query);
    assert.match(end.shown, shown, query);
    assert.equal(end.recording, '', query);
    await side.page.close();
  }
  await host.page.close();
  await guest.page.close();
});

// Pages watching a desktop match through the meeting server only: one from
// its first frame, by #watch=CODE as soon as the host says the match is
// watchable, one 5 s late by the typed code in a hidden tab (it catches up
// at full speed).
// Each ends with the match in the players' state. A wrong watch code is
// said on the page in the desktop watcher's words.
test('pages watch a desktop match by its watch code from the first frame and late, and end in the players\' state', { skip: !haveTurn && 'no coturn' }, async () => {
  // A meeting server of this test's own, for the join limit (as above).
  const meet = start('watched dovu-meet', process.execPath, [env.meet, '--listen', '127.0.0.1:0', ...relayArgs]);
  const own = (await awaitOutput(meet, /listening on (ws:\/\/127\.0\.0\.1:[0-9]+)/, 'dovu-meet'))[1];
  const FRAMES = 1050;
  const scripts = {
    host: ['5 byte 0x19', '12 byte 0x99', '40 byte 0x20', '300 byte 0xA0', '320 byte 0x1F',
           '500 byte 0x9F', '700 byte 0x1E', '900 byte 0x9E'],
    join: ['8 byte 0xE0', '8 byte 0x53', '15 byte 0xE0', '15 byte 0xD3', '50 byte 0xE0',
           '50 byte 0x4B', '400 byte 0xE0', '400 byte 0xCB', '450 byte 0xE0', '450 byte 0x50',
           '800 byte 0xE0', '800 byte 0xD0'],
  };
  const side = (name, frames, net) => {
    writeFileSync(path.join(dir, `watched-${name}.txt`), scripts[name].join('\n') + '\n');
    return start(`watched ${name}`, env.native, ['--headless', '--data', env.data, '--frames', String(frames),
      '--online', ...net, '--meet', own, '--relay-only', '--play', path.join(dir, `watched-${name}.txt`),
      '--dump-state', path.join(dir, `watched-${name}.json`)], { XDG_STATE_HOME: path.join(dir, 'state') });
  };
  const host = side('host', FRAMES, []);
  const room = (await awaitOutput(host, /room ([0-9A-Z]{7})/, 'the host\'s room'))[1];
  const joiner = side('join', FRAMES + 2000, [room]);
  const code = (await awaitOutput(host, /watchers type: dovu --online --spectate ([0-9A-Z]{5}-[0-9A-Z]{5}) --meet /,
                                  'the watch code'))[1];
  const at = `?meet=${encodeURIComponent(own)}`;
  const early = await openPage(`${at}#watch=${code}`);
  await awaitLine(early, `watching the match at ${own}; Player 1: `);
  await early.page.waitForTimeout(5000);
  // The late tab is hidden as it comes (no animation frames, its timers
  // at 1 Hz): it catches up and follows all the same.
  const late = await openPage(at, { hideable: true });
  await late.page.fill('#watch-code', code.toLowerCase());
  await late.page.click('#watch-match');
  await late.page.evaluate(() => window.dovuTestHide(true));
  // The status line names both players and the delay; the late page is
  // caught up within a few seconds. (Polled on a timer: a hidden tab has no
  // animation frames to poll on.)
  await late.page.waitForFunction(() => / \/ [0-2]\.[0-9] s behind live$/.test(document.getElementById('online-status').textContent),
                                  null, { timeout: WAIT_MS, polling: 100 });
  assert.match(await late.page.locator('#online-status').textContent(),
               /^Watching P1 online vs P2 .+ \/ [0-9]+\.[0-9] s behind live$/);
  await late.page.evaluate(() => window.dovuTestHide(false));
  await late.page.screenshot({ path: path.join(env.out, 'online-watching.png') });
  const [endEarly, endLate] = await Promise.all([matchOver(early.page), matchOver(late.page)]);
  assert.equal(await withTimeout(host.exit, WAIT_MS, 'the host'), 0, host.output);
  assert.equal(await withTimeout(joiner.exit, WAIT_MS, 'the joiner'), 0, joiner.output);
  const hostState = comparable(JSON.parse(readFileSync(path.join(dir, 'watched-host.json'), 'utf8')));
  const joinState = comparable(JSON.parse(readFileSync(path.join(dir, 'watched-join.json'), 'utf8')));
  assert.deepEqual(joinState, hostState);
  assert.equal(hostState.frame, FRAMES);
  assert.ok(hostState.players.every((p) => p.state !== 0), JSON.stringify(hostState));
  for (const [name, end] of [['early', endEarly], ['late', endLate]]) {
    assert.equal(end.exitCode, 0, name);
    assert.equal(end.message, `the match ended (the game ended with frame ${FRAMES}); watched to frame ${FRAMES}`, name);
    assert.ok(end.shown.startsWith(`The match has ended: the game ended with frame ${FRAMES}; watched to frame ${FRAMES}.`),
              `${name}: ${end.shown}`);
    assert.deepEqual(end.state, hostState, name);
  }
  assert.match(host.output, /watchers: 2 came, 0 dropped/);
  await early.page.close();
  await late.page.close();

  // The code with its last letter changed: no match has it.
  const wrongCode = code.slice(0, -1) + (code.endsWith('0') ? '1' : '0');
  const wrong = await openPage(`${at}#watch=${wrongCode}`);
  const refused = await matchOver(wrong.page);
  assert.equal(refused.exitCode, 76);
  assert.equal(refused.message, 'the meeting server says: there is no online match to watch by that code (mistyped, or over) (no-such-room)');
  assert.match(refused.shown, /^Nothing was watched: The meeting server says: there is no online match to watch by that code \(mistyped, or over\) \(no-such-room\)/);
  assert.equal(refused.state, null);
  await wrong.page.close();
});

// A match on other data files is refused by the watching page, which names
// the files; a host that goes mid-match is said on the page. Both in the
// desktop watcher's words and exit codes.
test('a page watching a match on other data names the files, and one whose host goes says so', { skip: !haveTurn && 'no coturn' }, async () => {
  const meet = start('refusing dovu-meet', process.execPath, [env.meet, '--listen', '127.0.0.1:0', ...relayArgs]);
  const own = (await awaitOutput(meet, /listening on (ws:\/\/127\.0\.0\.1:[0-9]+)/, 'dovu-meet'))[1];
  const at = `?meet=${encodeURIComponent(own)}`;
  const match = async (name, data, frames) => {
    const args = (net, count) => ['--headless', '--data', data, '--frames', String(count), '--online', ...net,
                                  '--meet', own, '--relay-only'];
    const stateHome = { XDG_STATE_HOME: path.join(dir, 'state') };
    const host = start(`${name} host`, env.native, args([], frames), stateHome);
    const room = (await awaitOutput(host, /room ([0-9A-Z]{7})/, `the ${name} host's room`))[1];
    const joiner = start(`${name} joiner`, env.native, args([room], frames + 2000), stateHome);
    const code = (await awaitOutput(host, /watchers type: dovu --online --spectate ([0-9A-Z]{5}-[0-9A-Z]{5}) /,
                                    `the ${name} watch code`))[1];
    return { host, joiner, code };
  };

  const other = await match('other-data', env.other, 400);
  const refused = await openPage(`${at}#watch=${other.code}`);
  const end = await matchOver(refused.page);
  assert.equal(end.exitCode, 76);
  assert.match(end.message, /^this watcher and the host do not match, nothing was watched:(\n {2}the data file (dovu\.fmp|dovu\.fms|levels\.bmp) differs from the host's)+$/);
  assert.match(end.shown, /^Nothing was watched: This watcher and the host do not match, nothing was watched:\n {2}the data file /);
  assert.equal(end.state, null);
  await refused.page.close();
  for (const side of [other.host, other.joiner])
    assert.equal(await withTimeout(side.exit, WAIT_MS, side.name), 0, side.output);

  const gone = await match('gone', env.data, 5000);
  const watcher = await openPage(`${at}#watch=${gone.code}`);
  await matchPlaying(watcher.page);
  await watcher.page.waitForFunction(() => Module._dovu_game_frame() > 100, null, { timeout: WAIT_MS });
  process.kill(gone.host.child.pid, 'SIGKILL');
  const left = await matchOver(watcher.page);
  assert.equal(left.exitCode, 75);
  assert.match(left.message, /^the host closed the connection at frame [0-9]+, before the match ended$/);
  assert.match(left.shown, /^The watching has ended: The host closed the connection at frame [0-9]+, before the match ended/);
  // It had played on past frame 100 when the host went.
  assert.ok(Number(/at frame ([0-9]+)/.exec(left.message)[1]) > 100, left.message);
  process.kill(gone.joiner.child.pid, 'SIGTERM');
  await watcher.page.close();
});
