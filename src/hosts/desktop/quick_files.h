// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What the window's keys write and read between frames: F5's quick save,
// F9's load of it, F12's screenshots. Each says on stderr what it did.
#pragma once

// Only while the game goes on (not in its final wait), and never in network
// play, where the session refuses both. True when the game was loaded.
void quickSave();
bool quickLoad();

// Into the directory dovu was started in, not --data's.
void takeScreenshot();
