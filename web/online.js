// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The page's online play: the meeting server over a WebSocket (the meeting
// protocol of docs/online.md), two WebRTC data channels to the other player,
// and the path rule the desktop's link has: every candidate first, and when
// the game channel has not carried a ping both ways within 5 s, the host
// starts again relay-only with a new offer, which the joiner takes as the
// sign to do the same. The game's side (the hellos, the rollback session,
// the match's loop) is the WebAssembly's: the datagrams go in through
// Module._dovu_link_receive and out through Module.dovuLinkSend.
//
// The channels are the desktop's: negotiated, id 0 "control" reliable and
// in order, id 1 "game" unordered with no retransmits. The link's own pings
// ride the game channel: "DVLK", u8 kind (1 ping, 2 pong), u64 the pinging
// side's clock in microseconds, echoed by the pong.
//
// A watcher (watch(code)) opens only the WebSocket: after the server's
// "watching", each binary frame is one message of the host's watch stream,
// handed to Module._dovu_watch_online_receive, and what the WebAssembly
// sends goes back as a binary frame; the same worker's timer ticks it.
'use strict';

const DovuOnline = (() => {
  const MEET_VERSION = 1;
  const PROBE_WAIT_MS = 5000;
  const RELAY_WAIT_MS = 10000;
  const JOIN_WAIT_MS = 25000;
  const PING_PROBING_MS = 100;
  const PING_OPEN_MS = 500;
  const TICK_MS = 4;
  const PATH_READ_MS = 2000;
  const PROVEN_MS = 1500;
  const PONG_GAP_MS = 400;
  // The desktop's exit codes, for the same messages.
  const EXIT_USAGE = 64;
  const EXIT_NET_MISMATCH = 76;
  const EXIT_PEER_LOST = 75;
  const MAGIC = [0x44, 0x56, 0x4c, 0x4b];
  const PING = 1;
  const PONG = 2;

  // The desktop's words for the meeting server's refusals.
  const ERRORS = {
    'no-such-room': 'there is no room with that code (mistyped, or over)',
    'room-full': 'that room already has its two players',
    'room-expired': 'that room has expired; ask for a new code',
    'rate-limited': 'too many tries; wait a minute before trying again',
    'version': 'the meeting server speaks another version of its protocol',
  };

  let ui = null;  // the page's callbacks: room, status, problem
  let meetUrl = '';
  let host = false;
  let alwaysRelay = false;
  let room = '';
  let socket = null;
  let ice = {};
  let pc = null;
  let control = null;
  let game = null;
  let relayOnly = false;
  let attemptStarted = 0;
  let joinedAt = 0;
  let peerJoined = false;
  let haveRemote = false;
  let proven = false;    // a pong came back on this attempt's game channel
  let provenAt = 0;
  let lastPong = 0;
  let controlOpen = false;
  let started = false;   // the link is open both ways
  let linked = false;    // and the WebAssembly has it
  const held = [];       // what came before that
  let finished = false;
  let lastPing = 0;
  let lastPathRead = 0;
  let roundTripMs = null;
  let path = '';
  let candidates = 0;
  let worker = null;
  let queuedCandidates = [];
  const figures = { meetAt: 0, openAt: 0, bytesOut: 0, bytesIn: 0 };
  let watching = false;   // this page watches a match
  let watchOpen = false;  // and the server has let it
  // The desktop watcher's words for the server's refusals of a watch code,
  // and its wait for the server's answer.
  const WATCH_ERRORS = {
    'no-such-room': 'there is no online match to watch by that code (mistyped, or over)',
    'room-full': 'that match has all the watchers it takes',
  };
  const WATCH_ANSWER_MS = 12000;

  function meetAddress() {
    const given = new URLSearchParams(location.search).get('meet');
    if (given) return given;
    return (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/';
  }

  function toBuffer(text) {
    const bytes = new TextEncoder().encode(text);
    const size = Module._dovu_link_buffer_size();
    const at = Module._dovu_link_buffer();
    const length = Math.min(bytes.length, size);
    HEAPU8.set(bytes.subarray(0, length), at);
    return length;
  }

  // Before the match, the page says why it could not start; after it
  // starts, the WebAssembly's match decides.
  function fail(code, message) {
    if (finished) return;
    finished = true;
    stop();
    if (watching) Module._dovu_watch_online_fail(code, toBuffer(message));
    else Module._dovu_online_fail(code, toBuffer(message));
  }

  function stop() {
    if (worker) { worker.terminate(); worker = null; }
    if (socket) { try { socket.close(); } catch (e) {} socket = null; }
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function iceServers() {
    const servers = [];
    for (const url of ice.stun || []) servers.push({ urls: url });
    for (const turn of ice.turn || []) servers.push(turn);
    return servers;
  }

  function hasTurn() { return Array.isArray(ice.turn) && ice.turn.length > 0; }

  function closePeer() {
    if (!pc) return;
    for (const channel of [control, game]) if (channel) channel.onmessage = channel.onclose = null;
    pc.onicecandidate = pc.onicegatheringstatechange = null;
    pc.close();
    pc = control = game = null;
    controlOpen = false;
  }

  function startPeer(relay) {
    closePeer();
    relayOnly = relay;
    haveRemote = false;
    proven = false;
    candidates = 0;
    queuedCandidates = [];
    attemptStarted = performance.now();
    pc = new RTCPeerConnection({ iceServers: iceServers(),
                                 iceTransportPolicy: relay ? 'relay' : 'all' });
    const mine = pc;
    pc.onicecandidate = (event) => {
      if (pc !== mine || !event.candidate || !event.candidate.candidate) return;
      ++candidates;
      send({ type: 'signal', data: { candidate: event.candidate.candidate,
                                     mline: event.candidate.sdpMLineIndex || 0 } });
    };
    pc.onicegatheringstatechange = () => {
      // Relay-only and not one candidate: the relay refused this side.
      if (pc !== mine || pc.iceGatheringState !== 'complete' || !relayOnly || candidates > 0) return;
      fail(EXIT_PEER_LOST, hasTurn()
        ? 'the relay (TURN) refused this side\'s credentials (wrong or expired) or cannot be reached; no path to the other player'
        : 'relay-only, but the meeting server named no relay (TURN)');
    };
    control = pc.createDataChannel('control', { negotiated: true, id: 0, ordered: true });
    game = pc.createDataChannel('game', { negotiated: true, id: 1, ordered: false,
                                          maxRetransmits: 0 });
    for (const channel of [control, game]) channel.binaryType = 'arraybuffer';
    control.onopen = () => { if (pc === mine) controlOpen = true; };
    control.onmessage = (event) => deliver(0, event.data);
    game.onmessage = (event) => onGameData(event.data);
    for (const channel of [control, game]) {
      channel.onclose = () => { if (pc === mine && started) Module._dovu_online_peer_gone(); };
    }
    if (host) makeOffer(mine);
  }

  async function makeOffer(mine) {
    try {
      const offer = await mine.createOffer();
      if (pc !== mine) return;
      await mine.setLocalDescription(offer);
      send({ type: 'signal', data: { sdp_type: 'offer', sdp: offer.sdp } });
    } catch (error) {
      fail(EXIT_PEER_LOST, 'the browser made no offer (' + error + ')');
    }
  }

  async function onDescription(type, sdp) {
    if (type === 'offer') {
      if (host) return;
      // A second offer: the host found no working path and tries
      // relay-only; so does this side.
      if (haveRemote || !pc) startPeer(haveRemote || relayOnly || alwaysRelay);
    } else if (type !== 'answer' || !host || haveRemote || !pc) {
      return;
    }
    const mine = pc;
    haveRemote = true;
    try {
      await mine.setRemoteDescription({ type, sdp });
      for (const candidate of queuedCandidates) addCandidate(mine, candidate);
      queuedCandidates = [];
      if (type !== 'offer') return;
      const answer = await mine.createAnswer();
      if (pc !== mine) return;
      await mine.setLocalDescription(answer);
      send({ type: 'signal', data: { sdp_type: 'answer', sdp: answer.sdp } });
    } catch (error) {
      fail(EXIT_PEER_LOST, 'the other side\'s session description does not work here (' + error + ')');
    }
  }

  function addCandidate(mine, data) {
    mine.addIceCandidate({ candidate: data.candidate, sdpMLineIndex: data.mline || 0 })
      .catch(() => {});
  }

  function onMeet(text) {
    let message;
    try { message = JSON.parse(text); } catch { return; }
    if (!message || typeof message.type !== 'string') return;
    if (message.type === 'error') {
      const known = (watching && WATCH_ERRORS[message.code]) || ERRORS[message.code] ||
                    message.message || message.code;
      if (message.code === 'room-expired' && host) {
        fail(EXIT_PEER_LOST, 'the room expired: nobody joined it in time (the meeting server says: ' +
             message.message + ')');
        return;
      }
      const mismatch = ['no-such-room', 'room-full', 'room-expired'].includes(message.code);
      fail(mismatch ? EXIT_NET_MISMATCH : EXIT_PEER_LOST,
           'the meeting server says: ' + known + ' (' + message.code + ')');
    } else if (message.type === 'watching' && watching && !watchOpen) {
      // The code as typed: its proof is made from the code as the game
      // spells it, not as the server does.
      const code = room;
      const codeLength = toBuffer(code);
      const meet = new TextEncoder().encode(meetUrl).subarray(0, 1024);
      HEAPU8.set(meet, Module._dovu_link_buffer() + codeLength);
      if (!Module._dovu_watch_online_start(codeLength, meet.length)) {
        fail(EXIT_PEER_LOST, 'the page cannot watch a match now');
        return;
      }
      watchOpen = true;
      ui.status('Watching the match ' + code + ': waiting for the host ...');
    } else if (message.type === 'created') {
      ice = message.ice || {};
      room = message.room || '';
      ui.room(room);
      ui.status('Waiting for the other player: give them the code or the link');
    } else if (message.type === 'joined') {
      ice = message.ice || {};
      room = message.room || room;
      ui.room(room);
      peerJoined = true;
      joinedAt = performance.now();
      ui.status('Connecting to the other player ...');
      startPeer(alwaysRelay);
    } else if (message.type === 'peer-joined' && host && !peerJoined) {
      peerJoined = true;
      joinedAt = performance.now();
      ui.status('The other player is here; connecting ...');
      startPeer(alwaysRelay);
    } else if (message.type === 'peer-left') {
      if (!proven) fail(EXIT_PEER_LOST, 'the other player left the room before the match began');
    } else if (message.type === 'signal' && message.data && typeof message.data === 'object') {
      const data = message.data;
      if (typeof data.sdp_type === 'string' && typeof data.sdp === 'string') {
        onDescription(data.sdp_type, data.sdp);
      } else if (typeof data.candidate === 'string' && pc) {
        // TCP candidates are not gathered here, and not tried.
        if (/ tcp /i.test(data.candidate)) return;
        if (haveRemote) addCandidate(pc, data); else queuedCandidates.push(data);
      }
    }
  }

  function isLinkPing(bytes) {
    return bytes.length === 13 && MAGIC.every((b, i) => bytes[i] === b);
  }

  function sendPing() {
    if (!game || game.readyState !== 'open') return false;
    const ping = new Uint8Array(13);
    ping.set(MAGIC);
    ping[4] = PING;
    new DataView(ping.buffer).setBigUint64(5, BigInt(Math.round(performance.now() * 1000)), true);
    try { game.send(ping); } catch { return false; }
    return true;
  }

  function onGameData(data) {
    const bytes = new Uint8Array(data);
    if (isLinkPing(bytes)) {
      if (bytes[4] === PING) {
        const pong = bytes.slice();
        pong[4] = PONG;
        try { game.send(pong); } catch {}
      } else if (bytes[4] === PONG) {
        const sent = Number(new DataView(bytes.buffer, bytes.byteOffset).getBigUint64(5, true));
        roundTripMs = (performance.now() * 1000 - sent) / 1000;
        lastPong = performance.now();
        if (!proven) { proven = true; provenAt = lastPong; }
      }
      return;
    }
    figures.bytesIn += bytes.length;
    deliver(1, bytes);
  }

  function deliver(channel, data) {
    const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
    // What comes before the WebAssembly has the link (the other side's
    // hello may) waits for it, in order.
    if (!linked) {
      if (held.length < 64) held.push([channel, bytes]);
      return;
    }
    if (bytes.length > Module._dovu_link_buffer_size()) return;
    HEAPU8.set(bytes, Module._dovu_link_buffer());
    Module._dovu_link_receive(channel, bytes.length);
  }

  function linkSend(channel, bytes) {
    const target = channel === 0 ? control : game;
    if (!target || target.readyState !== 'open') return;
    if (channel === 1) figures.bytesOut += bytes.length;
    try { target.send(bytes); } catch {}
  }

  // The pair ICE chose, as the desktop names it: "srflx-srflx (local -
  // remote)", or "relay".
  async function readPath() {
    try {
      const stats = await pc.getStats();
      let pair = null;
      stats.forEach((report) => {
        if (report.type === 'transport' && report.selectedCandidatePairId) {
          pair = stats.get(report.selectedCandidatePairId);
        }
      });
      if (!pair) {
        stats.forEach((report) => {
          if (report.type === 'candidate-pair' && report.nominated && report.state === 'succeeded') pair = report;
        });
      }
      if (!pair) return relayOnly ? 'relay' : '?';
      const local = stats.get(pair.localCandidateId);
      const remote = stats.get(pair.remoteCandidateId);
      const where = (c) => (c ? `${c.address || c.ip}:${c.port}` : '?');
      return `${local ? local.candidateType : '?'}-${remote ? remote.candidateType : '?'} (${where(local)} - ${where(remote)})`;
    } catch {
      return relayOnly ? 'relay' : '?';
    }
  }

  function tick() {
    if (finished) return;
    const now = performance.now();
    if (watching) {
      if (watchOpen) Module._dovu_watch_online_tick();
      else if (now - figures.meetAt > WATCH_ANSWER_MS)
        fail(EXIT_PEER_LOST, 'the meeting server at ' + meetUrl + ' said nothing within 12 s');
      return;
    }
    if (started) {
      if (linked) Module._dovu_online_tick();
      if (now - lastPing >= PING_OPEN_MS && sendPing()) lastPing = now;
      // ICE may move to a better pair once more checks succeed: said when
      // it does.
      if (linked && !finished && now - lastPathRead >= PATH_READ_MS) {
        lastPathRead = now;
        readPath().then((found) => {
          if (found === path || finished) return;
          path = found;
          console.log('dovu: the path is now ' + path);
        });
      }
      return;
    }
    if (!peerJoined) return;
    if (now - lastPing >= PING_PROBING_MS && sendPing()) lastPing = now;
    // Behind NATs that map every destination apart, ICE can open on a pair
    // that carries a few datagrams and then nothing: the path counts once
    // the pongs have kept coming for PROVEN_MS. One that stops is no path.
    if (proven && now - lastPong > PONG_GAP_MS) {
      proven = false;
      if (host && !relayOnly && hasTurn()) {
        console.log(`dovu: the path found stopped carrying after ${Math.round(lastPong - provenAt)} ms; trying through the relay only`);
        ui.status('The path found stopped; trying through the relay ...');
        startPeer(true);
        return;
      }
    }
    if (proven && controlOpen && now - provenAt >= PROVEN_MS) {
      started = true;
      figures.openAt = now;
      readPath().then((found) => {
        path = found;
        ui.status('Connected over ' + path);
        const roomLength = toBuffer(room);
        const peer = new TextEncoder().encode(path);
        HEAPU8.set(peer.subarray(0, 200), Module._dovu_link_buffer() + roomLength);
        if (!Module._dovu_online_start(host ? 1 : 0, roomLength, Math.min(peer.length, 200))) {
          fail(EXIT_PEER_LOST, 'the page cannot start a match now');
          return;
        }
        linked = true;
        for (const [channel, bytes] of held.splice(0)) deliver(channel, bytes);
      });
      return;
    }
    if (host) {
      if (!relayOnly && now - attemptStarted > PROBE_WAIT_MS) {
        if (hasTurn()) {
          console.log('dovu: no direct path to the other player within 5 s; trying through the relay only');
          ui.status('No direct path within 5 s; trying through the relay ...');
          startPeer(true);
        } else {
          fail(EXIT_PEER_LOST, 'no path to the other player within 5 s, and the meeting server named no relay (TURN) to try');
        }
      } else if (relayOnly && now - attemptStarted > RELAY_WAIT_MS) {
        fail(EXIT_PEER_LOST, 'no path to the other player, not even through the relay: the relay (TURN) refused this side\'s credentials or cannot be reached');
      }
    } else if (now - joinedAt > JOIN_WAIT_MS) {
      fail(EXIT_PEER_LOST, relayOnly
        ? 'no path to the other player, not even through the relay: the relay (TURN) refused this side\'s credentials or cannot be reached'
        : 'no path to the other player within 25 s');
    }
  }

  // The loop's clock: a worker's timer, which a hidden tab does not slow to
  // once a second as it does the page's own timers.
  function startClock() {
    const source = `setInterval(() => postMessage(0), ${TICK_MS});`;
    try {
      worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      worker.onmessage = tick;
    } catch {
      setInterval(tick, TICK_MS);
    }
  }

  // Creates a room (`code` empty) or joins one.
  function begin(code, callbacks) {
    if (socket || finished) return;
    ui = callbacks;
    host = !code;
    room = code || '';
    meetUrl = meetAddress();
    alwaysRelay = new URLSearchParams(location.search).has('relay-only');
    Module.dovuLinkSend = linkSend;
    figures.meetAt = performance.now();
    if (!/^wss?:\/\//.test(meetUrl)) {
      fail(EXIT_USAGE, 'the meeting server\'s address ' + meetUrl + ' is not a ws:// or wss:// URL');
      return;
    }
    ui.status(host ? 'Asking the meeting server for a room ...' : 'Joining room ' + code + ' ...');
    try {
      socket = new WebSocket(meetUrl);
    } catch (error) {
      fail(EXIT_PEER_LOST, 'the meeting server at ' + meetUrl + ' cannot be reached (' + error.message + ')');
      return;
    }
    let opened = false;
    socket.onopen = () => {
      opened = true;
      send(host ? { type: 'create', version: MEET_VERSION }
                : { type: 'join', version: MEET_VERSION, room: code });
    };
    socket.onmessage = (event) => { if (typeof event.data === 'string') onMeet(event.data); };
    socket.onclose = () => {
      socket = null;
      if (!opened) fail(EXIT_PEER_LOST, 'the meeting server at ' + meetUrl + ' cannot be reached');
      else if (!started) fail(EXIT_PEER_LOST, 'the meeting server closed the connection before the match began');
    };
    startClock();
    // Closing the page tells the other side at once.
    window.addEventListener('pagehide', () => Module._dovu_online_quit());
  }

  // Watches the match of watch code `code` through the meeting server.
  function watch(code, callbacks) {
    if (socket || finished) return;
    ui = callbacks;
    watching = true;
    room = code;
    meetUrl = meetAddress();
    figures.meetAt = performance.now();
    Module.dovuLinkSend = (channel, bytes) => {
      if (socket && socket.readyState === WebSocket.OPEN) {
        figures.bytesOut += bytes.length;
        socket.send(bytes);
      }
    };
    if (!/^wss?:\/\//.test(meetUrl)) {
      fail(EXIT_USAGE, 'the meeting server\'s address ' + meetUrl + ' is not a ws:// or wss:// URL');
      return;
    }
    ui.status('Asking the meeting server for the match ' + code + ' ...');
    try {
      socket = new WebSocket(meetUrl);
    } catch (error) {
      fail(EXIT_PEER_LOST, 'the meeting server at ' + meetUrl + ' cannot be reached (' + error.message + ')');
      return;
    }
    socket.binaryType = 'arraybuffer';
    let opened = false;
    socket.onopen = () => {
      opened = true;
      send({ type: 'watch', version: MEET_VERSION, room: code });
    };
    socket.onmessage = (event) => {
      if (typeof event.data === 'string') {
        onMeet(event.data);
        return;
      }
      if (!watchOpen || finished) return;
      const bytes = new Uint8Array(event.data);
      figures.bytesIn += bytes.length;
      if (bytes.length > Module._dovu_link_buffer_size()) return;
      HEAPU8.set(bytes, Module._dovu_link_buffer());
      Module._dovu_watch_online_receive(bytes.length);
    };
    socket.onclose = () => {
      socket = null;
      if (!opened) fail(EXIT_PEER_LOST, 'the meeting server at ' + meetUrl + ' cannot be reached');
      else if (!watchOpen) fail(EXIT_PEER_LOST, 'the meeting server closed the connection before the watching began');
      else if (!finished) Module._dovu_watch_online_closed();
    };
    startClock();
  }

  // The match is over (the WebAssembly said so): the stops it sent go out,
  // then the channels close.
  function ended() {
    finished = true;
    stop();
    setTimeout(closePeer, 500);
  }

  return {
    begin, watch, ended,
    figures: () => ({ ...figures, roundTripMs, path, relayOnly }),
  };
})();
