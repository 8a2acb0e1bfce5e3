// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's sound: the same events and sounds as the window's, played
// through Web Audio. Browsers keep sound off until the page has been used,
// so the audio context is made on the first key press.
#pragma once

#include <string_view>

// Renders every sound once and hands the samples to the page.
void webSoundStart();

// After each frame: names its events and plays them.
void webSoundFrameShown();

// A key went down: the first one starts the sound. True when the key was
// the host's own (M: sound off and on), and the game must not see it.
bool webSoundKey(std::string_view code, bool pressed, bool repeat);
