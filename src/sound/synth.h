// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A small synthesiser: oscillators, envelopes and a little noise, rendering
// the sounds of sound/sound_table.h. Pure code: the same design always gives
// the same samples, on every machine and in every host.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/sound_table.h"

// Samples the design lasts at `sampleRate`.
int soundLength(const SoundDesign& design, int sampleRate);

// Renders the design, every frequency times `pitch`, into `out` (mono, full
// scale 1), as it stands in the table: not yet brought to its loudness.
// Writes min(capacity, soundLength) samples and returns how many.
int renderTones(const SoundDesign& design, float pitch, int sampleRate, float* out, int capacity);

// A rendered sound, brought to its loudness and kept under the peak limit.
struct RenderedSound {
    std::vector<float> samples;
    float peak;     // largest magnitude, full scale 1
    float rmsDbfs;  // RMS over the whole sound, dB below full scale
};

RenderedSound renderSound(const SoundDesign& design, float pitch, int sampleRate);

// RMS level of `count` samples in dB below full scale; -inf for silence.
float rmsDbfs(const float* samples, int count);
