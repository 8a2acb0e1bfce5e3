// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// A watcher of a match (dovu --spectate HOST[:PORT]/CODE over the match's
// own port, or dovu --online --spectate CODE through the meeting server,
// which passes the same stream): greets the host with the watch code, checks that it plays on the
// same program and data, then plays the confirmed frames the host sends on its own copy of the
// game, at full speed until it has caught up and at the match's pace after
// (headless: as they come). It sends the host nothing it waits for.
#pragma once

#include "run/hosts.h"

[[noreturn]] void runSpectator(const NetWindow* window);
