// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the browser's online tests share: processes started and stopped by
// id, bounded waits, a page's match from the outside, and the native
// replay of its recording.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync, accessSync, constants } from 'node:fs';
import { createSocket } from 'node:dgram';
import path from 'node:path';

export const WAIT_MS = 20000;
export const children = [];

export function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export function start(name, command, args, extraEnv = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'],
                                       env: { ...process.env, ...extraEnv } });
  const proc = { name, child, output: '', exit: null };
  child.stdout.on('data', (d) => (proc.output += d));
  child.stderr.on('data', (d) => (proc.output += d));
  proc.exit = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  children.push(proc);
  return proc;
}

export async function awaitOutput(proc, pattern, what, ms = WAIT_MS) {
  return withTimeout(new Promise((resolve, reject) => {
    const look = () => {
      const match = pattern.exec(proc.output);
      if (match) resolve(match);
    };
    proc.child.stdout.on('data', look);
    proc.child.stderr.on('data', look);
    proc.child.on('exit', () => { look(); reject(new Error(`${proc.name} exited:\n${proc.output}`)); });
    look();
  }), ms, what);
}

export async function freeUdpPort() {
  const socket = createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const { port } = socket.address();
  await new Promise((resolve) => socket.close(resolve));
  return port;
}

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error('chromium is not on PATH (scripts/install-deps web installs it)');
}

// The console's line holding `text`, which reaches the test a little
// after the page has written it.
export async function awaitLine(side, text) {
  const until = Date.now() + 5000;
  while (!side.lines.some((line) => line.includes(text))) {
    assert.ok(Date.now() < until, `no line with "${text}" in:\n${side.lines.join('\n')}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A key held for `ms`, so that at least one frame starts with it down.
export async function hold(page, key, ms = 250) {
  await page.keyboard.down(key);
  await page.waitForTimeout(ms);
  await page.keyboard.up(key);
}

export async function matchPlaying(page) {
  await page.waitForFunction(() => document.body.dataset.match === 'playing', null, { timeout: WAIT_MS });
}

export async function matchOver(page) {
  await page.waitForFunction(() => document.body.dataset.matchMessage !== undefined, null,
                             { timeout: WAIT_MS });
  return page.evaluate(() => ({
    message: document.body.dataset.matchMessage,
    exitCode: Number(document.body.dataset.exitCode),
    state: document.body.dataset.endState ? JSON.parse(document.body.dataset.endState) : null,
    recording: Module.dovuRecording || '',
    shown: document.getElementById('message').textContent,
  }));
}

// The fields of a --dump-state the page also gives.
export function comparable(state) {
  return {
    frame: state.frame, screenSha256: state.screenSha256, levelMapSha256: state.levelMapSha256,
    cameraX: state.cameraX, cameraY: state.cameraY,
    players: state.players.map(({ state: s, keys, score, vitality }) => ({ state: s, keys, score, vitality })),
  };
}

// The native build replays the page's recording headless to the page's
// end state.
export async function nativeReplay({ native, data, dir }, recording, name) {
  const file = path.join(dir, `${name}.txt`);
  writeFileSync(file, recording);
  const frames = /^# replay: dovu --headless --frames ([0-9]+) --play FILE$/m.exec(recording);
  assert.ok(frames, 'the recording names its replay:\n' + recording.slice(0, 600));
  const dump = path.join(dir, `${name}.replay.json`);
  const replay = start(`${name} replay`, native, ['--headless', '--data', data,
    '--frames', frames[1], '--play', file, '--dump-state', dump]);
  assert.equal(await withTimeout(replay.exit, WAIT_MS, 'the replay'), 0, replay.output);
  return JSON.parse(readFileSync(dump, 'utf8'));
}

// What a hidden tab's page gets, from the moment dovuTestHide(true) is
// called: no animation frames, and its own timers at most once a second.
// Installed before the page's scripts, so every timer the page makes is
// one of these.
export function hiddenTabTimers() {
  let hidden = false;
  window.dovuTestHide = (on) => { hidden = on; };
  const realTimeout = window.setTimeout.bind(window);
  const realInterval = window.setInterval.bind(window);
  const realFrame = window.requestAnimationFrame.bind(window);
  window.setInterval = (callback, ms, ...rest) => {
    let last = 0;
    return realInterval(() => {
      const now = performance.now();
      if (hidden && now - last < 1000) return;
      last = now;
      callback(...rest);
    }, ms);
  };
  window.setTimeout = (callback, ms, ...rest) =>
    realTimeout(() => (hidden ? realTimeout(() => callback(...rest), 1000) : callback(...rest)), ms);
  window.requestAnimationFrame = (callback) => realFrame(function shown(time) {
    if (hidden) realTimeout(() => realFrame(shown), 50);
    else callback(time);
  });
}


// Every process still running ends by its id: SIGTERM, then SIGKILL.
export async function stopAll() {
  for (const proc of children.splice(0)) {
    if (proc.child.exitCode === null && proc.child.signalCode === null) {
      process.kill(proc.child.pid, 'SIGTERM');
      await withTimeout(proc.exit, 5000, `${proc.name} to stop`).catch(() => process.kill(proc.child.pid, 'SIGKILL'));
    }
  }
}
