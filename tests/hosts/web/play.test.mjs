// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The browser build played in headless Chromium: the page is served from
// 127.0.0.1 with the test's own data package, and what the game does is read
// back from the canvas pixels.
//
// DOVU_WEB_SITE    the built page (index.html, dovu.js, dovu.wasm)
// DOVU_WEB_PACKS   folders of data packages (dovu-data.js + dovu.data):
//                  play/ (the test level), nopalette/ (dovu.fmp left out)
//                  and edge/ (a start too near the edge for the view)
// DOVU_WEB_DATA    the test level's data files, for its palette
// DOVU_WEB_OUT     where the screenshots go
// DOVU_WEB_WATCH_DATA, DOVU_WEB_RECORDING, DOVU_NATIVE
//                  the data of the watch/ package (a fenced level with keys
//                  and doors), a recording played on it, and the native
//                  dovu that seeks in it headless for the viewer's test
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync, existsSync, mkdirSync, mkdtempSync, accessSync, constants } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createHash } from 'node:crypto';
import { chromium } from 'playwright-core';

const site = process.env.DOVU_WEB_SITE;
const packs = process.env.DOVU_WEB_PACKS;
const data = process.env.DOVU_WEB_DATA;
const out = process.env.DOVU_WEB_OUT;
for (const [name, value] of Object.entries({ site, packs, data, out })) {
  assert.ok(value, `DOVU_WEB_${name.toUpperCase()} is not set`);
}
const watchData = process.env.DOVU_WEB_WATCH_DATA;
const recording = process.env.DOVU_WEB_RECORDING;
const native = process.env.DOVU_NATIVE;
for (const [name, value] of Object.entries({ watchData, recording, native })) {
  assert.ok(value, `${name} is not set (see the top of this file)`);
}

const WIDTH = 320;
const HEIGHT = 200;
// Below the status line and its key picture.
const MAP_TOP = 24;

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

// /PACK/FILE: the data package's files from PACK, everything else from the
// built page. A page asked for with ?isolated is served cross-origin
// isolated, which gives its clock microseconds in place of Chromium's
// coarser steps.
function serve(request, response) {
  const url = new URL(request.url, 'http://x');
  const parts = url.pathname.split('/').filter(Boolean);
  const [pack, file = 'index.html'] = parts;
  const fromPack = file === 'dovu-data.js' || file === 'dovu.data';
  const full = path.join(fromPack ? path.join(packs, pack) : site, path.basename(file));
  if (parts.length > 2 || !existsSync(full)) {
    response.writeHead(404).end();
    return;
  }
  const headers = { 'Content-Type': types[path.extname(full)] || 'text/plain' };
  if (url.searchParams.has('isolated')) {
    headers['Cross-Origin-Opener-Policy'] = 'same-origin';
    headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
  }
  response.writeHead(200, headers);
  response.end(readFileSync(full));
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error('chromium is not on PATH (scripts/install-deps web installs it)');
}

let server;
let base;
let browser;

before(async () => {
  mkdirSync(out, { recursive: true });
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  // Containers give /dev/shm little room; root may not use the sandbox.
  const args = ['--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server.close(resolve));
});

async function openGame(pack, query = '') {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${base}/${pack}/${query}`);
  await page.waitForFunction(() => document.body.dataset.game !== 'loading', null,
                             { timeout: 20000 });
  return { page, problems };
}

async function canvasPixels(page) {
  const rgba = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, 320, 200).data);
  });
  return Uint8Array.from(rgba);
}

// Palette register r as the canvas shows it. The palette file is shifted by
// one register: entry r + 1 of the file sets register r.
function registerColour(register) {
  const palette = readFileSync(path.join(data, 'dovu.fmp'));
  const entry = (register + 1) % 256;
  return [0, 1, 2].map((c) => {
    const six = palette[entry * 3 + c] & 0x3f;
    return (six << 2) | (six >> 4);
  });
}

function countColour(pixels, [r, g, b]) {
  let count = 0;
  for (let i = MAP_TOP * WIDTH * 4; i < pixels.length; i += 4) {
    if (pixels[i] === r && pixels[i + 1] === g && pixels[i + 2] === b) ++count;
  }
  return count;
}

// The share of the map area of `later` that equals `earlier` moved by
// (-dx, -dy): how well "the view moved dx right and dy down" explains it.
function matchShare(earlier, later, dx, dy) {
  let same = 0;
  let total = 0;
  for (let y = MAP_TOP; y < HEIGHT; ++y) {
    const ey = y + dy;
    if (ey < MAP_TOP || ey >= HEIGHT) continue;
    for (let x = 0; x < WIDTH; ++x) {
      const ex = x + dx;
      if (ex < 0 || ex >= WIDTH) continue;
      const a = (y * WIDTH + x) * 4;
      const e = (ey * WIDTH + ex) * 4;
      ++total;
      if (later[a] === earlier[e] && later[a + 1] === earlier[e + 1] &&
          later[a + 2] === earlier[e + 2]) ++same;
    }
  }
  return same / total;
}

function bestShift(earlier, later) {
  let best = { dx: 0, dy: 0, share: -1 };
  for (let dy = -8; dy <= 8; ++dy) {
    for (let dx = -40; dx <= 200; ++dx) {
      const share = matchShare(earlier, later, dx, dy);
      if (share > best.share) best = { dx, dy, share };
    }
  }
  return best;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Held for a few frames: the game samples its keys once a frame, and a
// press and release between two samples is never seen.
async function tap(page, key) {
  await page.keyboard.down(key);
  await pause(100);
  await page.keyboard.up(key);
}

// A click over the game, held for a few frames.
async function click(page) {
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await pause(100);
  await page.mouse.up();
}

const asking = (page) => page.locator('#ask').isVisible();

// The left button asks (after the first click, which only gives the page
// its focus), and Enter says yes; waits until the page says it has ended.
async function endWithLeftButton(page) {
  await click(page);
  await pause(300);
  if (!(await asking(page))) await click(page);
  assert.equal(await asking(page), true, 'the click asks');
  await tap(page, 'Enter');
  await page.waitForFunction(() => document.body.dataset.game === 'ended', null,
                             { timeout: 5000 });
}

test('player 1 joins with P, walks right with D, and the view follows', async (t) => {
  const { page, problems } = await openGame('play');
  assert.equal(await page.evaluate(() => document.body.dataset.game), 'running');
  const player1 = registerColour(3);
  const player2 = registerColour(1);

  await pause(300);
  const before = await canvasPixels(page);
  assert.ok(countColour(before, player1) < 20, 'player 1 is not there before P');

  await tap(page, 'KeyP');
  await pause(400);
  const joined = await canvasPixels(page);
  const shown = countColour(joined, player1);
  assert.ok(shown >= 150, `player 1 shows after P (${shown} pixels in its colour)`);

  await page.keyboard.down('KeyD');
  await pause(1500);
  await page.keyboard.up('KeyD');
  await pause(200);
  const walked = await canvasPixels(page);
  assert.ok(countColour(walked, player1) >= 150, 'player 1 is still in view');
  const shift = bestShift(joined, walked);
  assert.ok(shift.share > 0.97, `the later view is the earlier one moved (${shift.share})`);
  // 1.5 s at 70 frames a second is some 105 frames of one pixel each.
  assert.ok(shift.dx >= 50 && shift.dx <= 200, `the view scrolled right by ${shift.dx} pixels`);
  t.diagnostic(`D held 1.5 s: the view scrolled ${shift.dx} pixels right, ${shift.dy} down`);
  assert.ok(matchShare(joined, walked, 0, 0) < 0.9, 'the view did not stay put');
  await page.screenshot({ path: path.join(out, 'walked.png') });

  // Player 2 comes in on the grey Delete key, E0h 53h. It joins where
  // player 1 stands, hidden under it (sprite 1 is drawn on top), until
  // player 1 walks on.
  assert.ok(countColour(walked, player2) < 20, 'player 2 is not there before Delete');
  await tap(page, 'Delete');
  await page.keyboard.down('KeyD');
  await pause(600);
  await page.keyboard.up('KeyD');
  await pause(100);
  const both = await canvasPixels(page);
  assert.ok(countColour(both, player2) >= 150, 'player 2 shows after Delete');

  // Keys that would scroll the page, or take the focus away, are the game's.
  const seenPromise = page.evaluate(() => new Promise((resolve) => {
    const seen = {};
    window.addEventListener('keydown', (event) => {
      seen[event.code] = event.defaultPrevented;
      if (event.code === 'Tab') resolve(seen);
    });
  }));
  await pause(50);
  for (const key of ['ArrowDown', 'Space', 'PageDown', 'End', 'Tab']) await page.keyboard.press(key);
  const seen = await seenPromise;
  for (const key of ['ArrowDown', 'Space', 'PageDown', 'End', 'Tab']) {
    assert.equal(seen[key], true, `${key} is kept from the page`);
  }

  // The left button ends the game at the end of a frame; the last frame
  // stays, with a line saying so.
  await endWithLeftButton(page);
  assert.equal(await page.evaluate(() => document.body.dataset.exitCode), '0');
  const line = await page.locator('#message').innerText();
  assert.match(line, /The game has ended\./);
  assert.match(line, /Reload the page/);
  const last = await canvasPixels(page);
  await pause(300);
  assert.deepEqual(await canvasPixels(page), last, 'nothing runs after the end');
  assert.ok(countColour(last, player1) >= 150, 'the last frame is still shown');
  await page.screenshot({ path: path.join(out, 'ended.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('keys held when the window loses the focus are let go', async () => {
  const { page, problems } = await openGame('play');
  await tap(page, 'KeyP');
  await page.keyboard.down('KeyD');
  await pause(400);
  await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
  await pause(100);
  const stopped = await canvasPixels(page);
  await pause(400);
  const later = await canvasPixels(page);
  await page.keyboard.up('KeyD');
  assert.ok(matchShare(stopped, later, 0, 0) > 0.99, 'the view stands still after the blur');
  assert.ok(countColour(later, registerColour(3)) >= 150, 'player 1 is still there');
  assert.deepEqual(problems, []);
  await page.close();
});

// Beside the pace, the page's own frame time: the mean time of a game frame
// and of putting a picture on the canvas, for reading, and the figure of it
// the page shows, which must be a plausible one.
test('frames run 70 a second, paced from the animation frames', async (t) => {
  const { page } = await openGame('play', '?isolated');
  const { rate, frames, frameMs, pictures, pictureMs, isolated, shown } = await page.evaluate(
    () => new Promise((resolve) => {
      const start = performance.now();
      const first = Module._dovu_frames_run();
      const firstFrameMs = Module._dovu_frame_ms();
      const firstPictureMs = Module._dovu_picture_ms();
      const firstPictures = Module._dovu_pictures_shown();
      setTimeout(() => {
        const frames = Module._dovu_frames_run() - first;
        resolve({
          rate: frames * 1000 / (performance.now() - start),
          frames,
          frameMs: Module._dovu_frame_ms() - firstFrameMs,
          pictures: Module._dovu_pictures_shown() - firstPictures,
          pictureMs: Module._dovu_picture_ms() - firstPictureMs,
          isolated: crossOriginIsolated,
          shown: document.getElementById('frame-time').textContent,
        });
      }, 2000);
    }));
  t.diagnostic(`${rate.toFixed(1)} frames a second`);
  t.diagnostic(`page frame time: ${(frameMs / frames).toFixed(4)} ms a game frame ` +
               `(${frames} frames), ${(pictureMs / pictures).toFixed(4)} ms a picture ` +
               `(${pictures} pictures)` +
               (isolated ? '' : ' (coarse clock: the page is not cross-origin isolated)'));
  assert.ok(rate > 64 && rate < 76, `${rate} frames a second`);
  // The page shows its frame time beside the game, refreshed each second: a
  // frame that took more than its share of a second could not keep the pace.
  const figure = /^Frame time (\d+\.\d{3}) ms$/.exec(shown);
  assert.ok(figure, `the page shows "${shown}"`);
  const shownMs = Number(figure[1]);
  assert.ok(shownMs > 0 && shownMs < 1000 / 64, `a frame time of ${shownMs} ms`);
  t.diagnostic(`the page shows: ${shown}`);
  await page.close();
});

test('a click asks as Esc does, and the left button never reaches the game', async () => {
  const { page, problems } = await openGame('play');
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.move(box.x + 10, box.y + 10);
  // The first click gives the page its focus, though it focused itself.
  await click(page);
  await pause(300);
  assert.equal(await asking(page), false, 'the first click asks nothing');
  await page.mouse.down({ button: 'right' });
  await page.mouse.down({ button: 'left' });
  await pause(300);
  assert.equal(await asking(page), true, 'the question shows');
  await page.mouse.up({ button: 'right' });
  await pause(300);
  await page.mouse.up({ button: 'left' });
  assert.equal(await page.evaluate(() => document.body.dataset.game), 'running',
               'the left button alone did not end it');
  await tap(page, 'Escape');
  assert.equal(await asking(page), false, 'Esc plays on');
  await pause(200);
  assert.equal(await page.evaluate(() => document.body.dataset.game), 'running');
  await endWithLeftButton(page);
  assert.equal(await page.evaluate(() => document.body.dataset.exitCode), '0');
  assert.deepEqual(problems, []);
  await page.close();
});

// Pause holds the frames, and the page says so; Pause again plays on.
test('Pause pauses the page and says so', async () => {
  const { page, problems } = await openGame('play');
  await tap(page, 'Pause');
  await pause(100);
  assert.equal(await page.locator('#paused').isVisible(), true, 'the page says paused');
  const held = await page.evaluate(() => Module._dovu_frames_run());
  await pause(400);
  assert.equal(await page.evaluate(() => Module._dovu_frames_run()), held, 'no frame ran');
  await page.screenshot({ path: path.join(out, 'paused.png') });
  await tap(page, 'Pause');
  await pause(300);
  assert.equal(await page.locator('#paused').isVisible(), false);
  const after = await page.evaluate(() => Module._dovu_frames_run());
  assert.ok(after > held + 10, `the frames go on (${after - held} more)`);
  assert.ok(after < held + 40, 'the frames of the pause are not run afterwards');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a missing palette file stops with run-time error 2, shown on the page', async () => {
  const { page, problems } = await openGame('nopalette');
  await page.waitForFunction(() => document.body.dataset.game === 'ended', null,
                             { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.body.dataset.exitCode), '2');
  const line = await page.locator('#message').innerText();
  assert.match(line, /Runtime error 002 at [^.]+\./);
  assert.match(line, /Reload the page/);
  assert.deepEqual(problems, []);
  await page.screenshot({ path: path.join(out, 'nopalette.png') });
  await page.close();
});

test('a view outside the maze stops the game with exit code 1, said on the page', async () => {
  const { page, problems } = await openGame('edge');
  await page.waitForFunction(() => document.body.dataset.game === 'ended', null,
                             { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.body.dataset.exitCode), '1');
  assert.match(await page.locator('#message').innerText(), /view left the maze \(exit code 1\)/);
  assert.equal(await page.evaluate(() => Module._dovu_frames_run()), 1);
  assert.deepEqual(problems, []);
  await page.close();
});

// The page's sound: nothing before the first key (browsers refuse it), the
// audio context and all eighteen sounds once a key is pressed, a sound for
// each event, and M, which the page keeps for itself, muting and unmuting.
test('sound starts on the first key press, plays the events, and M mutes it', async () => {
  const { page, problems } = await openGame('play');
  await pause(300);
  assert.equal(await page.evaluate(() => Module.dovuAudio), undefined, 'no sound before a key');
  await tap(page, 'KeyP');
  await pause(300);
  const sound = () => page.evaluate(() => ({
    made: Boolean(Module.dovuAudio),
    buffers: Module.dovuBuffers ? Module.dovuBuffers.length : 0,
    events: Module.dovuSoundEvents || 0,
    muted: Boolean(Module.dovuMuted),
    gain: Module.dovuGain ? Module.dovuGain.gain.value : -1,
  }));
  const joined = await sound();
  assert.ok(joined.made, 'the first key made the audio context');
  assert.equal(joined.buffers, 18);
  assert.equal(joined.events, 1, 'player 1 joining is one sound');
  assert.ok(joined.gain > 0.5 && !joined.muted);

  assert.equal(await page.locator('#muted').isVisible(), false);
  await tap(page, 'KeyM');
  await pause(100);
  const muted = await sound();
  assert.ok(muted.muted);
  assert.equal(muted.gain, 0);
  assert.equal(await page.locator('#muted').isVisible(), true, 'the page says the sound is off');
  assert.match(await page.locator('#note').innerText(), /Sound off/);
  await page.screenshot({ path: path.join(out, 'muted.png') });
  await tap(page, 'Delete');
  await pause(300);
  assert.equal((await sound()).events, 2, 'player 2 joining is heard, muted or not');
  await tap(page, 'KeyM');
  await pause(100);
  const again = await sound();
  assert.ok(!again.muted);
  assert.equal(await page.locator('#muted').isVisible(), false);
  assert.match(await page.locator('#note').innerText(), /Sound on/);
  assert.ok(Math.abs(again.gain - joined.gain) < 1e-6);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the page says what the game is and its keys, beside the game', async () => {
  const { page, problems } = await openGame('play');
  const help = page.locator('#help');
  assert.equal(await help.locator('h1').innerText(), 'dovu');
  const text = await help.innerText();
  for (const words of ['one keyboard', 'P joins', 'W A S D', 'Delete joins', 'arrow keys', 'Esc',
                       'F2 saves', 'F4 loads']) {
    assert.ok(text.includes(words), `the help says "${words}"`);
  }
  const canvas = await page.locator('#screen').boundingBox();
  const aside = await help.boundingBox();
  assert.ok(aside.x >= canvas.x + canvas.width, 'the help stands beside the game, not over it');
  await page.screenshot({ path: path.join(out, 'help.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('Esc asks before ending: Enter ends with exit code 0, Esc plays on', async () => {
  for (const [answer, ends] of [['Enter', true], ['Escape', false]]) {
    const { page, problems } = await openGame('play');
    await tap(page, 'Escape');
    assert.equal(await page.locator('#ask').isVisible(), true, 'the question shows');
    await tap(page, answer);
    await pause(300);
    assert.equal(await page.locator('#ask').isVisible(), false, `${answer} answers it`);
    assert.equal(await page.evaluate(() => document.body.dataset.game), ends ? 'ended' : 'running');
    if (ends) assert.equal(await page.evaluate(() => document.body.dataset.exitCode), '0');
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('the click that gives the page its focus is not passed on, on load or later', async () => {
  const { page, problems } = await openGame('play');
  const box = await page.locator('#screen').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  // On load the page has focused itself: the player's first click is still
  // the one that gives it.
  await click(page);
  await pause(300);
  assert.equal(await asking(page), false, 'the first click after the load');
  await click(page);
  await pause(200);
  assert.equal(await asking(page), true, 'a click once the page is in front asks');
  await tap(page, 'Escape');
  await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
  await page.mouse.down();
  await pause(300);
  await page.mouse.up();
  assert.equal(await asking(page), false, 'a click while the page is in the background');
  await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
  await page.mouse.down();
  await pause(300);
  await page.mouse.up();
  assert.equal(await asking(page), false, 'the click that comes with the focus');
  assert.equal(await page.evaluate(() => document.body.dataset.game), 'running');
  await pause(300);
  await endWithLeftButton(page);
  assert.equal(await page.evaluate(() => document.body.dataset.exitCode), '0');
  assert.deepEqual(problems, []);
  await page.close();
});

// ---------------------------------------------------------------- saves

const QUICK_SAVE = 'dovu.quicksave';
const AUTOMATIC_SAVE = 'dovu.autosave';

// Every line the page shows about a save, with what the canvas showed and
// the game's frame at that moment: the host tells the page within the same
// callback as the save or load, between two frames.
async function watchNotes(page) {
  await page.evaluate(() => {
    window.dovuNotes = [];
    const show = Module.onNote;
    Module.onNote = (text, problem) => {
      const canvas = document.getElementById('screen');
      window.dovuNotes.push({
        text, problem, frame: Module._dovu_game_frame(),
        pixels: Array.from(canvas.getContext('2d').getImageData(0, 0, 320, 200).data),
      });
      show(text, problem);
    };
  });
}

// Presses `key` and waits for the line it brings.
async function noteAfter(page, key) {
  await page.evaluate(() => { window.dovuNotes = []; });
  await page.keyboard.press(key);
  await page.waitForFunction(() => window.dovuNotes.length > 0, null, { timeout: 5000 });
  const [note] = await page.evaluate(() => window.dovuNotes);
  note.pixels = Uint8Array.from(note.pixels);
  return note;
}

const gameFrame = (page) => page.evaluate(() => Module._dovu_game_frame());
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

// Player 1 joins and walks right for `ms`, then stands.
async function joinAndWalk(page, ms) {
  await tap(page, 'KeyP');
  await page.keyboard.down('KeyD');
  await pause(ms);
  await page.keyboard.up('KeyD');
  await pause(200);
}

test('F2 saves and F4 loads: the saved picture comes back and the frames go on from it', async (t) => {
  const { page, problems } = await openGame('play');
  await watchNotes(page);
  const keysSeen = page.evaluate(() => new Promise((resolve) => {
    const seen = {};
    window.addEventListener('keydown', (event) => {
      seen[event.code] = event.defaultPrevented;
      if (seen.F2 !== undefined && seen.F4 !== undefined) resolve(seen);
    });
  }));
  await joinAndWalk(page, 700);

  const saved = await noteAfter(page, 'F2');
  const savedFrame = Number(saved.text.match(/^Saved at frame (\d+)\.$/)?.[1]);
  assert.equal(saved.problem, false);
  assert.equal(savedFrame, saved.frame, `"${saved.text}" names the game's frame`);
  assert.ok(countColour(saved.pixels, registerColour(3)) >= 150, 'player 1 is in the saved picture');
  assert.equal(await page.locator('#note').innerText(), saved.text, 'the page shows the line');
  // The text is the save file's bytes in base64: "DOVUSAVE", version 2,
  // the data digest, then the frame in 64 bits.
  const bytes = Buffer.from(await stored(page, QUICK_SAVE), 'base64');
  assert.equal(bytes.subarray(0, 10).toString('latin1'), 'DOVUSAVE\x02\x00');
  assert.equal(bytes.readBigUInt64LE(42), BigInt(savedFrame));
  await page.screenshot({ path: path.join(out, 'saved.png') });

  await page.keyboard.down('KeyD');
  await pause(700);
  await page.keyboard.up('KeyD');
  await pause(200);
  const walkedOn = await canvasPixels(page);
  assert.ok(matchShare(saved.pixels, walkedOn, 0, 0) < 0.9, 'the view moved on after the save');
  const framesBefore = await page.evaluate(() => Module._dovu_frames_run());

  const loaded = await noteAfter(page, 'F4');
  assert.equal(loaded.text, `Loaded the game saved at frame ${savedFrame}.`);
  assert.equal(loaded.problem, false);
  assert.equal(loaded.frame, savedFrame);
  assert.deepEqual(loaded.pixels, saved.pixels, 'the canvas shows what it showed at the save');
  await pause(300);
  const later = await gameFrame(page);
  assert.ok(later > savedFrame + 5, `the game goes on from frame ${savedFrame} (now ${later})`);
  assert.ok(await page.evaluate(() => Module._dovu_frames_run()) > framesBefore);
  // Nobody walks: the loaded game stands where it was saved.
  assert.ok(matchShare(saved.pixels, await canvasPixels(page), 0, 0) > 0.99);
  t.diagnostic(`saved at frame ${savedFrame}, ${bytes.length} bytes; loaded, frame ${later} 0.3 s on`);

  const seen = await keysSeen;
  assert.deepEqual(seen, { ...seen, F2: true, F4: true }, 'F2 and F4 are kept from the browser');

  // The save is the browser's, not the page's: it outlives a reload.
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.game === 'running', null,
                             { timeout: 20000 });
  await watchNotes(page);
  await pause(200);
  assert.ok(countColour(await canvasPixels(page), registerColour(3)) < 20, 'a new game after the reload');
  const again = await noteAfter(page, 'F4');
  assert.equal(again.text, `Loaded the game saved at frame ${savedFrame}.`);
  assert.deepEqual(again.pixels, saved.pixels, 'the reloaded page shows the saved picture');
  assert.equal(await page.evaluate(() => document.body.dataset.game), 'running');
  assert.deepEqual(problems, []);
  await page.close();
});

// A save with its checksum made anew over the changed bytes, so that only
// the check after the checksum can find what is wrong.
function resealed(bytes) {
  const body = bytes.subarray(0, bytes.length - 32);
  return Buffer.concat([body, createHash('sha256').update(body).digest()]);
}

test('a save that is missing, damaged, cut or for other data is refused, and the game goes on', async () => {
  const { page, problems } = await openGame('play');
  const warnings = [];
  page.on('console', (message) => { if (message.type() === 'warning') warnings.push(message.text()); });
  await watchNotes(page);
  await joinAndWalk(page, 500);

  const missing = await noteAfter(page, 'F4');
  assert.equal(missing.text, 'Cannot load: nothing is saved yet (F2 saves); the game goes on.');
  assert.equal(missing.problem, true);

  await noteAfter(page, 'F2');
  const good = Buffer.from(await stored(page, QUICK_SAVE), 'base64');
  const flipped = Buffer.from(good);
  flipped[good.length >> 1] ^= 0x40;
  const otherVersion = Buffer.from(good);
  otherVersion.writeUInt16LE(3, 8);
  const otherData = Buffer.from(good);
  otherData[10] ^= 1;
  const cases = [
    ['text that is not base64', '#not base64#', /not a dovu saved game \(the stored text is not base64\)/],
    ['another file', Buffer.from('PNG and more').toString('base64'), /not a dovu saved game/],
    ['a byte changed', flipped.toString('base64'), /damaged \(its checksum does not match\)/],
    ['the end cut off', good.subarray(0, good.length - 1000).toString('base64'), /cut short/],
    ['another format version', otherVersion.toString('base64'), /format version 3/],
    ['other data files', resealed(otherData).toString('base64'), /made with other data files/],
  ];
  for (const [what, text, reason] of cases) {
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [QUICK_SAVE, text]);
    const before = await canvasPixels(page);
    const frameBefore = await gameFrame(page);
    const refused = await noteAfter(page, 'F4');
    assert.equal(refused.problem, true, what);
    assert.match(refused.text, /^Cannot load: .*; the game goes on\.$/, what);
    assert.match(refused.text, reason, what);
    assert.ok(warnings.includes(refused.text), `${what}: the console says it too`);
    assert.ok(refused.frame >= frameBefore, `${what}: the game was not put back`);
    assert.equal(await page.locator('#note').innerText(), refused.text);
    assert.ok(await page.locator('#note').evaluate((e) => e.hasAttribute('data-problem')));
    await pause(150);
    assert.equal(await page.evaluate(() => document.body.dataset.game), 'running', what);
    assert.ok(await gameFrame(page) > refused.frame, `${what}: the frames go on`);
    const after = await canvasPixels(page);
    assert.ok(matchShare(before, after, 0, 0) > 0.99, `${what}: the game is as it was`);
    assert.ok(countColour(after, registerColour(3)) >= 150, `${what}: player 1 is still there`);
  }
  await page.screenshot({ path: path.join(out, 'refused.png') });
  // The game still plays: player 1 walks on.
  const still = await canvasPixels(page);
  await page.keyboard.down('KeyD');
  await pause(500);
  await page.keyboard.up('KeyD');
  await pause(100);
  const shift = bestShift(still, await canvasPixels(page));
  assert.ok(shift.dx > 10 && shift.share > 0.97, `the view follows player 1 (${shift.dx})`);
  assert.deepEqual(problems, []);
  await page.close();
});

// Hiding a page is faked by saying it is hidden and sending the event;
// closing it, by a reload, which sends the old page pagehide.
async function hidePage(page) {
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    delete document.visibilityState;
  });
}

test('hiding or closing the page keeps an automatic save; the next visit resumes it', async (t) => {
  const { page, problems } = await openGame('play');
  await hidePage(page);
  assert.equal(await stored(page, AUTOMATIC_SAVE), null, 'an untouched game is not saved');

  await joinAndWalk(page, 600);
  await hidePage(page);
  const hidden = Buffer.from(await stored(page, AUTOMATIC_SAVE) ?? '', 'base64');
  assert.equal(hidden.subarray(0, 8).toString('latin1'), 'DOVUSAVE', 'hiding the page saved it');
  assert.equal(await stored(page, QUICK_SAVE), null, 'the F2 save is another');

  // Played on, and closed: the page keeps the game as it was at the close.
  await page.keyboard.down('KeyD');
  await pause(400);
  await page.keyboard.up('KeyD');
  await pause(200);
  const left = await canvasPixels(page);
  const leftFrame = await gameFrame(page);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.game === 'running', null,
                             { timeout: 20000 });
  const closed = Buffer.from(await stored(page, AUTOMATIC_SAVE), 'base64');
  const closedFrame = closed.readUInt32LE(42);
  assert.ok(closedFrame > hidden.readUInt32LE(42) && closedFrame >= leftFrame,
            `the close saved frame ${closedFrame} (frame ${leftFrame} before the reload)`);
  const resume = page.locator('#resume');
  assert.equal(await resume.isVisible(), true, 'the page offers the last game');
  assert.equal(await resume.innerText(), `Resume the last game (frame ${closedFrame})`);
  await page.screenshot({ path: path.join(out, 'resume.png') });

  // Hidden again before the button is used, the new untouched game does not
  // write over the one offered.
  await hidePage(page);
  assert.equal(await stored(page, AUTOMATIC_SAVE), closed.toString('base64'));

  await watchNotes(page);
  await resume.click();
  await page.waitForFunction(() => window.dovuNotes.length > 0, null, { timeout: 5000 });
  const [note] = await page.evaluate(() => window.dovuNotes);
  assert.equal(note.text, `Resumed the last game at frame ${closedFrame}.`);
  assert.equal(await resume.isVisible(), false, 'offered once');
  await pause(300);
  assert.equal(await page.evaluate(() => document.body.dataset.game), 'running',
               'the click on the button is not the game\'s left button');
  assert.ok(await gameFrame(page) > closedFrame);
  const resumed = await canvasPixels(page);
  assert.ok(matchShare(left, resumed, 0, 0) > 0.99, 'the game is where it was left');
  assert.ok(countColour(resumed, registerColour(3)) >= 150, 'player 1 is there again');
  t.diagnostic(`left at frame ${leftFrame}, saved at the close at ${closedFrame}, resumed`);

  // A game that ends is kept as it was before its ending frame, and the
  // next visit offers it again.
  await watchNotes(page);
  await endWithLeftButton(page);
  const endedAt = await gameFrame(page);
  const kept = Buffer.from(await stored(page, AUTOMATIC_SAVE) ?? '', 'base64');
  assert.equal(kept.subarray(0, 8).toString('latin1'), 'DOVUSAVE', 'the ended game is kept');
  assert.equal(kept.readUInt32LE(42), endedAt - 1, 'as it was before the ending frame');
  const [keptNote] = await page.evaluate(() => window.dovuNotes);
  assert.equal(keptNote.text, `The game is kept as it was at frame ${endedAt - 1}: ` +
                              'reload the page and Resume goes on from there.');
  await page.screenshot({ path: path.join(out, 'ended-kept.png') });
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.game === 'running', null,
                             { timeout: 20000 });
  assert.equal(await resume.innerText(), `Resume the last game (frame ${endedAt - 1})`);
  await resume.click();
  await pause(300);
  assert.equal(await page.evaluate(() => document.body.dataset.game), 'running');
  assert.ok(await gameFrame(page) > endedAt, 'the resumed game plays on');
  assert.ok(countColour(await canvasPixels(page), registerColour(3)) >= 150, 'player 1 is back');
  assert.deepEqual(problems, []);
  await page.close();
});

// Local storage full (filled by the test in ever smaller pieces until it
// refuses even a short one), or refused altogether as when a browser blocks
// the site's storage.
test('a full or missing local storage is said on the page, and the game goes on', async () => {
  const blocked = () => {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
    });
  };
  for (const [what, reason] of [['full', /local storage for this page is full/],
                                ['blocked', /this browser gives the page no local storage/]]) {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    if (what === 'blocked') await page.addInitScript(blocked);
    await page.goto(`${base}/play/`);
    await page.waitForFunction(() => document.body.dataset.game === 'running', null,
                               { timeout: 20000 });
    if (what === 'full') {
      const pieces = await page.evaluate(() => {
        let count = 0;
        for (let size = 1 << 20; size >= 16; size >>= 2) {
          for (let tries = 0; tries < 64; ++tries) {
            try {
              localStorage.setItem(`fill${count}`, 'x'.repeat(size));
              ++count;
            } catch {
              break;
            }
          }
        }
        return count;
      });
      assert.ok(pieces > 0, 'the test filled the storage');
    }
    await watchNotes(page);
    await joinAndWalk(page, 300);
    const refused = await noteAfter(page, 'F2');
    assert.equal(refused.problem, true, what);
    assert.match(refused.text, /^Cannot save: .*; the game goes on\.$/, what);
    assert.match(refused.text, reason, what);
    if (what === 'blocked') {
      assert.match((await noteAfter(page, 'F4')).text, reason);
      await hidePage(page);
      assert.match(await page.locator('#note').innerText(), /Cannot keep the automatic save/);
    }
    const frame = await gameFrame(page);
    await pause(200);
    assert.ok(await gameFrame(page) > frame, `${what}: the game goes on`);
    assert.equal(await page.evaluate(() => document.body.dataset.game), 'running');
    assert.deepEqual(problems, [], what);
    await page.close();
  }
});

// The native headless dovu at frame `frame` of the recording, through its
// own seeking: the frame and the display's digest its state dump gives.
const nativeDumps = mkdtempSync(path.join(tmpdir(), 'dovu-watch-'));
function nativeSeek(frame) {
  const dump = path.join(nativeDumps, `seek-${frame}.json`);
  execFileSync(native, ['--headless', '--data', watchData, '--play', recording,
                        '--seek', String(frame), '--dump-state', dump]);
  const state = JSON.parse(readFileSync(dump, 'utf8'));
  return { frame: state.frame, screen: state.screenSha256 };
}

async function watchShows(page) {
  const frame = await page.evaluate(() => Module._dovu_watch_report());
  return { frame, screen: await page.evaluate(() => document.body.dataset.watchScreen) };
}

// The timeline canvas's pixels of colour 0xRRGGBB, by column.
async function timelineColumns(page, rgb) {
  return page.evaluate((colour) => {
    const canvas = document.getElementById('timeline');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const columns = new Set();
    for (let i = 0; i < pixels.length; i += 4) {
      const here = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
      if (here === colour) columns.add((i / 4) % canvas.width);
    }
    return [...columns];
  }, rgb);
}

test('a recording opened on the page plays in the viewer: its keys seek to the frames the native dovu seeks to', async () => {
  const { page, problems } = await openGame('watch');
  await page.locator('#watch-file').setInputFiles(recording);
  await page.waitForFunction(() => document.body.dataset.watching !== undefined, null,
                             { timeout: 20000 });
  const length = Number(await page.evaluate(() => document.body.dataset.watching));
  assert.equal(length, 2000, 'the recording ends with its left button at frame 2000');
  assert.equal(await page.locator('#watch').isVisible(), true);
  // Played at 1x from frame 1 until paused.
  await pause(300);
  await page.keyboard.press('Space');
  const pausedAt = (await watchShows(page)).frame;
  assert.ok(pausedAt > 1 && pausedAt < 200, `played on before the pause (frame ${pausedAt})`);
  await pause(200);
  assert.equal((await watchShows(page)).frame, pausedAt, 'paused, no frame plays');

  // Each row: the keys, then the frame they reach. Backwards and forwards,
  // across keyframes and between them, and clamped at both ends.
  const steps = [
    [['Home'], 1],
    [['ArrowRight', 'ArrowRight', 'ArrowRight'], 211],
    [['Period', 'Period', 'Comma'], 212],
    [['ArrowUp'], 912],
    [['PageUp', 'ArrowDown'], 912],
    [['ArrowLeft', 'Comma'], 841],
    [['End'], 2000],
    [['Period'], 2000],
    [['PageDown', 'PageDown'], 600],
    [['Home', 'Comma'], 1],
  ];
  for (const [keys, frame] of steps) {
    for (const key of keys) await page.keyboard.press(key);
    const shown = await watchShows(page);
    const expected = nativeSeek(frame);
    assert.equal(shown.frame, frame, `${keys.join(' ')}`);
    assert.equal(expected.frame, frame);
    assert.equal(shown.screen, expected.screen, `${keys.join(' ')}: the frame --seek ${frame} shows`);
  }
  // The line says where the viewer stands; the marks are on the timeline,
  // in the colours of joins, keys and doors, and the game's canvas keeps
  // the game's picture alone.
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowDown');
  for (let i = 0; i < 4; ++i) await page.keyboard.press('BracketRight');
  // The line follows at the next animation frame.
  await page.waitForFunction(
    () => document.getElementById('watch-line').textContent.endsWith('8x'), null,
    { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.body.dataset.watchFrame), '1300');
  const line = await page.locator('#watch-line').innerText();
  assert.match(line, /^paused {2}0:18\.5 \/ 0:28\.5 {2}frame 1300\/2000 {2}8x$/);
  for (const [what, colour] of [['join', 0x40e040], ['key', 0xf0d020], ['door', 0xc06030]]) {
    assert.ok((await timelineColumns(page, colour)).length > 0, `a ${what} mark`);
  }
  await page.waitForFunction(() => document.getElementById('note').hidden, null,
                             { timeout: 10000 });
  await page.screenshot({ path: path.join(out, 'watch-paused-8x.png') });

  // At 8x, a second of the page's clock plays about eight of the recording.
  await page.keyboard.press('Space');
  await pause(500);
  await page.keyboard.press('Space');
  const played = (await watchShows(page)).frame - 1300;
  assert.ok(played > 4 * 35 && played < 12 * 35, `8x: ${played} frames in 0.5 s`);

  // The pointer on the timeline seeks to the frame under it.
  const box = await page.locator('#timeline').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const middle = (await watchShows(page)).frame;
  assert.ok(Math.abs(middle - 1000) < 20, `the middle of the timeline is frame ${middle}`);
  assert.equal((await watchShows(page)).screen, nativeSeek(middle).screen);
  assert.equal(await asking(page), false, 'the timeline never asks to end the game');
  assert.deepEqual(problems, []);
  await page.close();
});
