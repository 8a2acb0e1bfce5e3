// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// What the game asks of the WebRTC link library (libdovu_webrtc.so), which
// it loads with dlopen only when online play is asked for: the base game
// then installs and starts without GStreamer. C entry points, so that
// finding them needs no mangled name; what one hands back is a Link
// (link.h) already open to the other player (or, for a watcher, to the
// match's meeting), made and freed inside the library.
#pragma once

#include <cstddef>

#include "hosts/net/link.h"

struct OnlineRequest {
    const char* meetUrl;  // ws:// or wss://
    const char* room;     // empty: create a room (player 1); else join it
    // Called often, on the calling thread, while the room fills and the
    // channels open: the window's input, a stop signal. May end the process.
    void (*pump)(void* context);
    // The room is made: its code, to show the player (create only).
    void (*roomCreated)(void* context, const char* room);
    void* context;
    // Only through the relay (TURN), from the start: the other player never
    // learns this machine's addresses.
    bool relayOnly;
};

struct OnlineResult {
    Link* link = nullptr;  // null when it could not be opened
    int exitCode = 0;      // then: 64 usage, 75 no path or no server, 76 refused
    char message[512] = {};
    char room[16] = {};  // the room's code as the server spells it
};

using OpenOnlineLink = void(const OnlineRequest* request, OnlineResult* result);
// The second entry point: a watcher's connection to an online match, only a
// WebSocket to the meeting server (no WebRTC); `room` is the watch code. The
// Link's Control channel carries the watch stream both ways (what is sent
// on either channel goes the same way). Same result codes.
constexpr const char* WATCH_LINK_ENTRY = "dovu_open_watch_link";
constexpr const char* ONLINE_LINK_LIBRARY = "libdovu_webrtc.so";
constexpr const char* LEAN_ONLINE_LINK_LIBRARY = "libdovu_webrtc_lean.so";
constexpr const char* ONLINE_LINK_ENTRY = "dovu_open_online_link";
// What to install when the library or its GStreamer plugins are missing.
constexpr const char* ONLINE_PACKAGES = "gstreamer1.0-plugins-bad gstreamer1.0-nice";
