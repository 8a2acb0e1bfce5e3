// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "sound/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Turns a row of tones into finished samples: soundLength sizes the buffer, renderTones fills it
// at its raw level, rmsDbfs measures that, and renderSound scales the whole by one gain and
// measures again. Sizing and filling both take their lengths from toneSamples, so they agree.
// Phase, noise and filter are locals, so no call affects the next.
constexpr double TAU = 6.283185307179586;

// Each tone is rounded on its own: 35 ms at 44100 Hz is 1543.5, so 1544 samples.
int toneSamples(const Tone& tone, int sampleRate) {
    return static_cast<int>(std::lround(static_cast<double>(tone.ms) * sampleRate / 1000.0));
}

double oscillator(Wave wave, double phase) {  // phase in [0, 1)
    switch (wave) {
        case Wave::Sine: return std::sin(TAU * phase);
        case Wave::Triangle: return phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase;
        case Wave::Square: return phase < 0.5 ? 1.0 : -1.0;
    }
    return 0;
}

// Linear fade in, flat, linear fade out; never longer than the tone.
double envelope(int i, int length, const Tone& tone, int sampleRate) {
    // At least one sample, so a fade of 0 ms does not divide by zero. At 48000 Hz, 3 ms is 144
    // samples and the first stands at 1/144.
    const double attack = std::max(1.0, static_cast<double>(tone.attack) * sampleRate / 1000.0);
    const double release = std::max(1.0, static_cast<double>(tone.release) * sampleRate / 1000.0);
    const double in = std::min(1.0, (i + 1) / attack);
    const double out = std::min(1.0, (length - i) / release);
    return std::min(in, out);
}

}  // namespace

int soundLength(const SoundDesign& design, int sampleRate) {
    int total = 0;
    for (int t = 0; t < design.toneCount; ++t)
        total += toneSamples(design.tones[static_cast<std::size_t>(t)], sampleRate);
    return total;
}

int renderTones(const SoundDesign& design, float pitch, int sampleRate, float* out, int capacity) {
    int written = 0;
    // A fixed seed: the noise is the same every time the sound is made.
    std::uint32_t seed = 0x2545F491u;
    // Kept across tones, as the seed is, so the noise runs on without a jump.
    double filtered = 0;
    for (int t = 0; t < design.toneCount && written < capacity; ++t) {
        const Tone& tone = design.tones[static_cast<std::size_t>(t)];
        const int length = toneSamples(tone, sampleRate);
        // Must not be 0, as the sweep divides by it. Halfway from 180 to 90 Hz it passes 127.3,
        // not 135.
        const double start = static_cast<double>(tone.startHz) * pitch;
        const double end = static_cast<double>(tone.endHz) * pitch;
        double phase = 0;
        for (int i = 0; i < length && written < capacity; ++i) {
            // An exponential sweep sounds even across octaves.
            const double f = start * std::pow(end / start, static_cast<double>(i) / length);
            phase += f / sampleRate;
            // Back into [0, 1), the range oscillator needs.
            phase -= std::floor(phase);
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits, scaled to [-1, 1).
            const double white = static_cast<double>(seed >> 8) / (1 << 23) - 1.0;
            // Lowpassed, so the noise rumbles rather than hisses.
            filtered += 0.3 * (white - filtered);
            // With noise 0.35 this can near 0.65 + 0.7 = 1.35, past full scale; renderSound sets
            // the level afterwards.
            const double mix = (1.0 - tone.noise) * oscillator(tone.wave, phase) +
                               static_cast<double>(tone.noise) * filtered * 2.0;
            out[written++] = static_cast<float>(mix * envelope(i, length, tone, sampleRate));
        }
    }
    return written;
}

float rmsDbfs(const float* samples, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    if (count == 0 || sum == 0) return -std::numeric_limits<float>::infinity();
    // The mean square needs 10, not 20: samples all at 0.5 give 0.25, about -6 dB.
    return static_cast<float>(10.0 * std::log10(sum / count));
}

RenderedSound renderSound(const SoundDesign& design, float pitch, int sampleRate) {
    RenderedSound sound;
    sound.samples.resize(static_cast<std::size_t>(soundLength(design, sampleRate)));
    const int n = renderTones(design, pitch, sampleRate, sound.samples.data(),
                              static_cast<int>(sound.samples.size()));
    const float level = rmsDbfs(sound.samples.data(), n);
    float gain = 0;
    // Silence measures -inf, which would make the gain infinite and the samples NaN; it keeps gain
    // 0.
    if (std::isfinite(level)) gain = std::pow(10.0f, (design.loudness - level) / 20.0f);
    float peak = 0;
    for (float s : sound.samples) peak = std::max(peak, std::abs(s) * gain);
    // Turns the whole sound down rather than clipping it, so a spiky one ends below its loudness:
    // a peak of 1.4 halves the gain.
    if (peak > SOUND_PEAK_LIMIT) gain *= SOUND_PEAK_LIMIT / peak;
    peak = 0;
    for (float& s : sound.samples) {
        s *= gain;
        peak = std::max(peak, std::abs(s));
    }
    sound.peak = peak;
    sound.rmsDbfs = rmsDbfs(sound.samples.data(), n);
    return sound;
}
