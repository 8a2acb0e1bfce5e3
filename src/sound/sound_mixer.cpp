// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "sound/sound_mixer.h"

#include <algorithm>
#include <cmath>

SoundMixer::SoundMixer(int sampleRate) : sampleRate_(sampleRate) {
    for (int k = 0; k < SOUND_KIND_COUNT; ++k) {
        const SoundDesign& design = SOUND_TABLE[static_cast<std::size_t>(k)];
        sounds_[static_cast<std::size_t>(k)][0] = renderSound(design, 1.0f, sampleRate);
        sounds_[static_cast<std::size_t>(k)][1] = renderSound(design, PLAYER_2_PITCH, sampleRate);
    }
}

const RenderedSound& SoundMixer::sound(SoundKind kind, std::uint8_t player) const {
    return sounds_[static_cast<std::size_t>(kind)][player == 2 ? 1 : 0];
}

bool SoundMixer::post(SoundEvent event) {
    const std::uint32_t w = written_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= RING) return false;
    ring_[w % RING] = event;
    written_.store(w + 1, std::memory_order_release);
    return true;
}

void SoundMixer::setVolume(int percent) {
    volume_.store(std::clamp(percent, 0, 100), std::memory_order_relaxed);
}

void SoundMixer::start(const SoundEvent& event) {
    // A free voice, else the one that has played longest.
    Voice* voice = &voices_[0];
    for (Voice& v : voices_) {
        if (v.samples == nullptr) {
            voice = &v;
            break;
        }
        if (v.position > voice->position) voice = &v;
    }
    const RenderedSound& s = sound(event.kind, event.player);
    // Constant power: the two sides add up to the same loudness at any pan.
    const float pan = event.player == 2 ? PLAYER_PAN : -PLAYER_PAN;
    const float angle = (pan + 1.0f) * 0.25f * 3.14159265f;
    *voice = Voice{s.samples.data(), static_cast<int>(s.samples.size()), 0,
                   std::cos(angle) * 1.41421356f, std::sin(angle) * 1.41421356f};
}

void SoundMixer::render(std::int16_t* stereo, int frames) {
    const std::uint32_t w = written_.load(std::memory_order_acquire);
    std::uint32_t r = read_.load(std::memory_order_relaxed);
    for (; r != w; ++r) start(ring_[r % RING]);
    read_.store(r, std::memory_order_release);

    // Perceived loudness follows the square of the setting more closely
    // than the setting itself.
    const float setting = static_cast<float>(volume()) / 100.0f;
    const float gain = muted() ? 0.0f : setting * setting;
    bool playing = false;
    for (const Voice& v : voices_) playing = playing || v.samples != nullptr;
    if (!playing) {
        std::fill(stereo, stereo + 2 * frames, std::int16_t{0});
        return;
    }
    // In chunks through a float buffer of the mixer's own: the sum is made
    // once and rounded once, whatever the device asks for at a time.
    for (int done = 0; done < frames; done += CHUNK) {
        const int n = std::min(CHUNK, frames - done);
        mix_.fill(0.0f);
        for (Voice& v : voices_) {
            if (v.samples == nullptr) continue;
            const int m = std::min(n, v.length - v.position);
            if (gain > 0) {
                const float* from = v.samples + v.position;
                const float lg = v.left * gain;
                const float rg = v.right * gain;
                for (int i = 0; i < m; ++i) {
                    mix_[static_cast<std::size_t>(2 * i)] += from[i] * lg;
                    mix_[static_cast<std::size_t>(2 * i + 1)] += from[i] * rg;
                }
            }
            v.position += m;
            if (v.position >= v.length) v = Voice{};
        }
        std::int16_t* out = stereo + 2 * done;
        for (int i = 0; i < 2 * n; ++i) {
            const float s = std::clamp(mix_[static_cast<std::size_t>(i)], -1.0f, 1.0f);
            out[i] = static_cast<std::int16_t>(s * 32767.0f);
        }
    }
}
