// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's sound: SDL audio at 48 kHz playing the game's events. Without
// an audio device the game plays on in silence, and says so once.
#pragma once

#include <string>

// Makes the sounds and opens the audio device, with --volume and --mute.
// Called before the window opens, so that the first frame follows the
// window's appearing as closely as it did without sound.
void startSound();

// After each frame is shown: names the frame's events and hands them to the
// device's thread. Never waits for it. With the first frame, says once if
// there is no sound.
void soundFrameShown();

// The game was put back to another frame (a rewind): what it holds now is
// not the frame after the one last heard, so nothing is heard of the jump.
void soundGameJumped();

// The M key: sound off, or back on. Says which on stderr, and returns the
// line the window shows for it.
std::string toggleSoundMute();

// The menu's volume (0..100) and sound on or off, at once.
void setSoundVolume(int percent);
void setSoundMuted(bool muted);
bool soundMuted();

// Closes the device, before SDL_Quit.
void stopSound();
