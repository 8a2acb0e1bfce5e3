// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window host's run, as its network adapter (net_window.cpp) lends it to
// a network match.
#pragma once

#include "run/hosts.h"

// Who paces the frames the window shows: the window itself, or the network
// match, which runs its own frame loop round the rollback session.
enum class FramePacing { Window, Match };

// The devices' input, through the session.
void deliverWindowInput();

// The one path of a frame shown in the window, local or network: the join
// line's fade, the picture with the overlay, the sound, the benchmark's
// timing; and with FramePacing::Window also the run's own frame work (the
// trace line and the --frames bound) and the wait for the frame's deadline,
// which in a match are the match's.
void windowFrameShown(FramePacing pacing);

void windowIdle();
void windowBeforeExit(int exitCode);
void setWindowStatusLine(const char* line);
void setWindowNetLine(const char* line);
// Lines ('\n' between them) in the middle of the window, drawn at once;
// "" takes them away.
void showWindowScreen(const char* lines);
// The same, with a last line that says a key closes, kept until a key is
// pressed, the window is closed or a stop signal comes.
void holdWindowMessage(const char* lines);

// What the window lends a network match.
const NetWindow& desktopNetWindow();
