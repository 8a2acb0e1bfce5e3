// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The sounds of the game's events, mixed for an audio device. The frame
// thread posts events; the device's thread renders. Between them is a ring
// of events with one writer and one reader, so neither ever waits for the
// other, and rendering allocates nothing: every sound is made once, when the
// mixer is.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "sound/sound_events.h"
#include "sound/synth.h"

class SoundMixer {
   public:
    static constexpr int RING = 64;    // events waiting; a frame makes a few
    static constexpr int VOICES = 16;  // sounds at once; the oldest gives way

    explicit SoundMixer(int sampleRate);

    // From the frame thread. False, and the event dropped, when the device
    // has fallen far behind.
    bool post(SoundEvent event);

    // From the device's thread: `frames` stereo frames, left then right.
    void render(std::int16_t* stereo, int frames);

    // Either thread. Volume is a percentage of full loudness, 0 to 100.
    void setVolume(int percent);
    int volume() const { return volume_.load(std::memory_order_relaxed); }
    void setMuted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
    bool muted() const { return muted_.load(std::memory_order_relaxed); }

    // The sound an event makes for a player (1 or 2).
    const RenderedSound& sound(SoundKind kind, std::uint8_t player) const;
    int sampleRate() const { return sampleRate_; }

   private:
    struct Voice {
        const float* samples = nullptr;
        int length = 0;
        int position = 0;
        float left = 0;
        float right = 0;
    };
    void start(const SoundEvent& event);

    int sampleRate_;
    std::array<std::array<RenderedSound, 2>, SOUND_KIND_COUNT> sounds_;
    std::array<SoundEvent, RING> ring_{};
    std::atomic<std::uint32_t> written_{0};  // only post() stores
    std::atomic<std::uint32_t> read_{0};     // only render() stores
    std::array<Voice, VOICES> voices_{};
    static constexpr int CHUNK = 512;
    std::array<float, 2 * CHUNK> mix_{};
    std::atomic<int> volume_{100};
    std::atomic<bool> muted_{false};
};
