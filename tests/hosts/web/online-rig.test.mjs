// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The page playing online between two homes behind NATs, in the namespace
// rig of the desktop's online suite (tests/online/rig.sh; needs root, and
// skips without it): coturn and a dovu-meet serving the page in the
// "internet", a headless Chromium in each home. Plain NATs give a direct
// (server-reflexive) path; NATs that map every destination apart give
// none, and the page's host retries relay-only, as the desktop's does.
// Page and page, then page and desktop; each match ends with the same
// state on both sides and in a native replay of the page's recording.
//
// DOVU_RIG_NAT      plain or random
// DOVU_RIG          tests/online/rig.sh
// DOVU_RIG_TURN_CONF tests/online/turnserver-rig.conf
// and DOVU_WEB_SITE, DOVU_WEB_DATA, DOVU_NATIVE, DOVU_MEET, DOVU_WEB_OUT as
// for online.test.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { WAIT_MS, withTimeout, start, awaitOutput, findChromium, awaitLine, hold, matchPlaying,
         matchOver, comparable, nativeReplay, stopAll } from './online-support.mjs';

const env = {
  site: process.env.DOVU_WEB_SITE, data: process.env.DOVU_WEB_DATA,
  native: process.env.DOVU_NATIVE, meet: process.env.DOVU_MEET, out: process.env.DOVU_WEB_OUT,
  rig: process.env.DOVU_RIG, turnConf: process.env.DOVU_RIG_TURN_CONF,
};
for (const [name, value] of Object.entries(env)) assert.ok(value, `${name} is not set (see the top of this file)`);
const nat = process.env.DOVU_RIG_NAT || 'plain';
assert.ok(nat === 'plain' || nat === 'random', `DOVU_RIG_NAT is plain or random, not ${nat}`);
const turnserver = ['/usr/bin/turnserver', '/usr/sbin/turnserver'].find((p) => existsSync(p));
const rigWorks = spawnSync(env.rig, ['check'], { stdio: 'ignore' }).status === 0;
const skip = !rigWorks ? 'the namespace rig cannot be made here (needs root)'
           : !turnserver ? 'no coturn' : false;

const dir = mkdtempSync(path.join(tmpdir(), `dovu-web-rig-${nat}-`));
env.dir = dir;
const name = `w${process.pid % 100000}${nat}`;
let rigUp = false;
let siteUrl;
let meetUrl;
const browsers = {};

const rig = (...args) => spawnSync(env.rig, args, { encoding: 'utf8' });
const addr = (what) => rig('addr', what).stdout.trim();

// Chromium in a home's namespace: playwright talks to it over its pipes,
// which a namespace does not part. Host candidates are offered as plain
// addresses (not .local names), as a browser with a LAN would.
async function browserAt(home) {
  const wrapper = path.join(dir, `chromium-${home}`);
  writeFileSync(wrapper, `#!/bin/sh\nexec ${env.rig} exec ${name} ${home} ${findChromium()} "$@"\n`);
  chmodSync(wrapper, 0o755);
  return chromium.launch({
    executablePath: wrapper, headless: true,
    args: ['--disable-dev-shm-usage', '--no-sandbox',
           '--disable-features=WebRtcHideLocalIpsWithMdns'],
  });
}

before(async () => {
  if (skip) return;
  mkdirSync(env.out, { recursive: true });
  const up = rig('up', name, nat);
  assert.equal(up.status, 0, up.stderr + up.stdout);
  rigUp = true;
  const turn = addr('turn');
  const secret = `rig-web-secret-${process.pid}`;
  writeFileSync(path.join(dir, 'secret'), secret, { mode: 0o600 });
  writeFileSync(path.join(dir, 'turnserver.conf'), readFileSync(env.turnConf, 'utf8') +
    `static-auth-secret=${secret}\npidfile=${dir}/turn.pid\nuserdb=${dir}/turndb\n`);
  const coturn = start('coturn', env.rig, ['exec', name, 'inet', turnserver, '-c',
    path.join(dir, 'turnserver.conf'), '--log-file=stdout', '--simple-log']);
  await awaitOutput(coturn, /Total General servers/, 'coturn to listen');
  const meet = start('dovu-meet', env.rig, ['exec', name, 'inet', process.execPath, env.meet,
    '--listen', `${addr('meet')}:8737`, '--site', env.site, '--stun', `stun:${turn}:3478`,
    '--turn', `turn:${turn}:3478?transport=udp`, '--turn-secret-file', path.join(dir, 'secret')]);
  meetUrl = (await awaitOutput(meet, /listening on (ws:\/\/[0-9.:]+)/, 'dovu-meet'))[1];
  siteUrl = meetUrl.replace('ws://', 'http://');
  browsers.home1 = await browserAt('home1');
  browsers.home2 = await browserAt('home2');
});

after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  await stopAll();
  if (rigUp) rig('down', name);
});

async function openPage(home, query) {
  const page = await browsers[home].newPage({ viewport: { width: 900, height: 560 } });
  const lines = [];
  page.on('console', (message) => lines.push(message.text()));
  page.on('pageerror', (error) => lines.push('page error: ' + error.message));
  await page.goto(siteUrl + '/' + query);
  await page.waitForFunction(() => document.body.dataset.game !== 'loading', null, { timeout: WAIT_MS });
  return { page, lines };
}

// The path each side names: direct through plain NATs, the relay through
// per-destination ones.
function checkPath(text) {
  const pair = /(host|srflx|prflx|relay)-(host|srflx|prflx|relay) \(/.exec(text);
  assert.ok(pair, `no path named in: ${text}`);
  if (nat === 'plain') assert.doesNotMatch(pair[0], /relay/, text);
  else assert.match(pair[0], /relay/, text);
  return pair[0].slice(0, -2);
}

const PATH_LINE = /connected in room [0-9A-Z]{7} over (.*), round trip/;
// The path a page's match ended on: ICE may start on one pair and move to
// a better one once more checks succeed, and the page says so.
function lastPath(side) {
  let found = null;
  for (const line of side.lines) {
    const match = PATH_LINE.exec(line) || /the path is now (.*)$/.exec(line);
    if (match) found = match[1];
  }
  return found ?? side.lines.join('\n');
}

test(`two pages in two homes behind ${nat} NATs play one match and end alike and as the native replay`, { skip }, async () => {
  const a = await openPage('home1', '#online');
  await a.page.waitForFunction(() => document.body.dataset.room, null, { timeout: WAIT_MS });
  const room = await a.page.evaluate(() => document.body.dataset.room);
  const openedAt = Date.now();
  const b = await openPage('home2', `#room=${room}`);
  await Promise.all([matchPlaying(a.page), matchPlaying(b.page)]).catch((error) => {
    throw new Error(`${error.message}\nhost page:\n${a.lines.join('\n')}\njoining page:\n${b.lines.join('\n')}`);
  });
  const connectMs = Date.now() - openedAt;
  const paths = [];
  for (const side of [a, b]) {
    await awaitLine(side, `connected in room ${room} over `);
    paths.push(side);
  }
  if (nat === 'random') {
    // No pair carried the pings, or one did for a moment and stopped:
    // either way the host tried again through the relay only.
    assert.ok(a.lines.some((l) => /^dovu: (no direct path to the other player within 5 s|the path found stopped carrying after [0-9]+ ms); trying through the relay only$/.test(l)),
              a.lines.join('\n'));
  }
  await Promise.all([hold(a.page, 'p'), hold(b.page, 'Delete')]);
  await Promise.all([hold(a.page, 'd', 1200), hold(b.page, 'ArrowLeft', 1200)]);
  await a.page.keyboard.press('Escape');
  await a.page.keyboard.press('Enter');
  const [endA, endB] = await Promise.all([matchOver(a.page), matchOver(b.page)]);
  assert.match(endA.message, /^the game ended with frame [0-9]+$/);
  assert.deepEqual(endA.state, endB.state);
  assert.ok(endA.state.players.every((p) => p.state !== 0), JSON.stringify(endA.state));
  assert.deepEqual(comparable(await nativeReplay(env, endA.recording, 'rig-tabs')), endA.state);
  const ended = paths.map((side) => checkPath(lastPath(side)));
  console.log(`# figures rig ${nat} page-page: ${JSON.stringify({ connect_ms: connectMs, paths: ended })}`);
  await a.page.close();
  await b.page.close();
});

// The page in home1 and the desktop in home2, the room made by either.
for (const pageHosts of [true, false]) {
  const roles = pageHosts ? 'the page makes the room' : 'the desktop makes the room';
  test(`a page and a desktop in two homes behind ${nat} NATs (${roles}) play one match and end alike and as the native replay`, { skip }, async () => {
    const script = pageHosts ? ['5 byte 0x19', '20 byte 0x99', '40 byte 0x1E', '160 byte 0x9E']
                             : ['5 byte 0x53', '20 byte 0xD3', '40 byte 0x4B', '160 byte 0xCB'];
    const tag = pageHosts ? 'join' : 'host';
    writeFileSync(path.join(dir, `desk-${tag}.txt`), script.join('\n') + '\n');
    const dump = path.join(dir, `desk-${tag}.state.json`);
    const deskArgs = (online) => ['exec', name, 'home2', env.native, '--headless', '--data', env.data,
      '--frames', '420', ...online, '--meet', meetUrl, '--play', path.join(dir, `desk-${tag}.txt`),
      '--dump-state', dump];
    let p;
    let desktop;
    let room;
    if (pageHosts) {
      p = await openPage('home1', '#online');
      await p.page.waitForFunction(() => document.body.dataset.room, null, { timeout: WAIT_MS });
      room = await p.page.evaluate(() => document.body.dataset.room);
    } else {
      desktop = start('hosting desktop', env.rig, deskArgs(['--online']),
                      { XDG_STATE_HOME: path.join(dir, 'state') });
      room = (await awaitOutput(desktop, /room ([0-9A-Z]{7})/, 'the desktop\'s room'))[1];
    }
    const joinedAt = Date.now();
    if (pageHosts) {
      desktop = start('joining desktop', env.rig, deskArgs(['--online', room]),
                      { XDG_STATE_HOME: path.join(dir, 'state') });
    } else {
      p = await openPage('home1', `#room=${room}`);
    }
    await matchPlaying(p.page).catch((error) => {
      throw new Error(`${error.message}\ndesktop:\n${desktop.output}\npage:\n${p.lines.join('\n')}`);
    });
    const connectMs = Date.now() - joinedAt;
    // The page's player joins with its own key set's join key and walks.
    await hold(p.page, pageHosts ? 'p' : 'Delete');
    await hold(p.page, pageHosts ? 's' : 'ArrowDown', 1200);
    if (nat === 'plain' && pageHosts) await p.page.screenshot({ path: path.join(env.out, 'online-rig-tab-and-desktop.png') });
    const end = await matchOver(p.page);
    assert.equal(await withTimeout(desktop.exit, WAIT_MS, 'the desktop'), 0,
                 `${desktop.output}\npage:\n${p.lines.join('\n')}`);
    await awaitLine(p, `connected in room ${room} over `);
    const pagePath = checkPath(lastPath(p));
    // The desktop names the pair it started on.
    const deskPath = /connected in room [0-9A-Z]{7} over ([a-z]+-[a-z]+) /.exec(desktop.output)?.[1];
    assert.ok(deskPath, desktop.output);
    assert.match(end.message, /^the game ended with frame [0-9]+$/);
    assert.deepEqual(comparable(JSON.parse(readFileSync(dump, 'utf8'))), end.state);
    assert.ok(end.state.players.every((pl) => pl.state !== 0), JSON.stringify(end.state));
    assert.deepEqual(comparable(await nativeReplay(env, end.recording, `rig-desk-${tag}`)), end.state);
    console.log(`# figures rig ${nat} page-desktop (${roles}): ${JSON.stringify({ connect_ms: connectMs, paths: [pagePath, deskPath] })}`);
    await p.page.close();
  });
}
