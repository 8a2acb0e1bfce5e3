// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// How long the desktop's sides of a match (players and watchers) wait for
// each other before it begins.
#pragma once

#include <chrono>

// From connecting to the other side's hello.
inline constexpr auto HELLO_WAIT = std::chrono::seconds(10);
// How long a joiner or a watcher tries to reach a host that is not up yet.
inline constexpr auto JOIN_WAIT = std::chrono::seconds(20);
// How long a host waits for its joiner, and a watcher for the match to
// begin.
inline constexpr auto HOST_WAIT = std::chrono::seconds(300);
