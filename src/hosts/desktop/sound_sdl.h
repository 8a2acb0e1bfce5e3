// The window's sound: SDL audio at 48 kHz playing the game's events. Without
// an audio device the game plays on in silence, and says so once.
#pragma once

// Opens the audio device (after SDL_Init), with --volume and --mute.
void startSound();

// After each frame is shown: names the frame's events and hands them to the
// device's thread. Never waits for it.
void soundFrameShown();

// The M key: sound off, or back on. Says which on stderr.
void toggleSoundMute();

// Closes the device, before SDL_Quit.
void stopSound();
