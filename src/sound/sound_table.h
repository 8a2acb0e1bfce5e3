// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The sounds of the game's events, as parameters for the synthesiser in
// sound/synth.h: tune them here, no code changes needed. One row an event,
// in the order of SoundKind. A sound is up to four tones played one after
// the other; each tone sweeps from its start to its end frequency, fades in
// over `attack` and out over `release` (milliseconds), and mixes in as much
// noise as `noise` says (0 none, 1 noise alone). `loudness` is the sound's
// RMS level in dB below full scale after rendering, so every sound sits
// where it is meant to whatever its waveform.
#pragma once

#include <array>

enum class Wave { Sine, Triangle, Square };

struct Tone {
    Wave wave;
    float startHz;
    float endHz;
    float ms;
    float attack;
    float release;
    float noise;
};

struct SoundDesign {
    const char* name;
    float loudness;  // dBFS RMS
    int toneCount;
    std::array<Tone, 4> tones;
};

// Player 2 sounds a minor third higher than player 1, and each player is
// panned to their own side of the keyboard: player 1 (W A S D) left, player 2
// (the arrows) right.
constexpr float PLAYER_2_PITCH = 1.189207f;
constexpr float PLAYER_PAN = 0.35f;  // 0 centre, 1 hard to one side
// No sound peaks above this, whatever its loudness asks for.
constexpr float SOUND_PEAK_LIMIT = 0.7f;

// clang-format off
constexpr std::array<SoundDesign, 9> SOUND_TABLE = {{
    // A rising fanfare: C5 E5 G5 C6.
    {"join", -17.0f, 4, {{{Wave::Square, 523.3f, 523.3f, 70, 3, 20, 0},
                          {Wave::Square, 659.3f, 659.3f, 70, 3, 20, 0},
                          {Wave::Square, 784.0f, 784.0f, 70, 3, 20, 0},
                          {Wave::Square, 1046.5f, 1046.5f, 180, 3, 150, 0}}}},
    // A bright two-note chime.
    {"key", -18.0f, 2, {{{Wave::Triangle, 1318.5f, 1318.5f, 60, 2, 20, 0},
                         {Wave::Triangle, 1975.5f, 1975.5f, 220, 2, 200, 0}}}},
    // A low sliding thud with some grit: the door swings open.
    {"door", -17.0f, 2, {{{Wave::Square, 180.0f, 90.0f, 240, 5, 120, 0.35f},
                          {Wave::Triangle, 90.0f, 70.0f, 120, 2, 110, 0.2f}}}},
    // Vitality: one, two, three or four rising blips, the bigger the item.
    {"vital-small", -20.0f, 1, {{{Wave::Sine, 660.0f, 880.0f, 90, 3, 60, 0}}}},
    {"vital-medium", -19.5f, 2, {{{Wave::Sine, 660.0f, 880.0f, 70, 3, 30, 0},
                                  {Wave::Sine, 880.0f, 1100.0f, 100, 3, 70, 0}}}},
    {"vital-large", -19.0f, 3, {{{Wave::Sine, 660.0f, 880.0f, 60, 3, 25, 0},
                                 {Wave::Sine, 880.0f, 1100.0f, 60, 3, 25, 0},
                                 {Wave::Sine, 1100.0f, 1320.0f, 120, 3, 90, 0}}}},
    {"vital-huge", -18.0f, 4, {{{Wave::Triangle, 660.0f, 880.0f, 60, 3, 25, 0},
                                {Wave::Triangle, 880.0f, 1100.0f, 60, 3, 25, 0},
                                {Wave::Triangle, 1100.0f, 1320.0f, 60, 3, 25, 0},
                                {Wave::Triangle, 1320.0f, 1760.0f, 260, 3, 220, 0}}}},
    // A coin: B5 then E6.
    {"score", -19.0f, 2, {{{Wave::Square, 987.8f, 987.8f, 60, 2, 15, 0},
                           {Wave::Square, 1318.5f, 1318.5f, 200, 2, 180, 0}}}},
    // A soft footfall: a short dull tap, mostly noise.
    {"step", -33.0f, 1, {{{Wave::Sine, 140.0f, 90.0f, 35, 1, 30, 0.6f}}}},
}};
// clang-format on
