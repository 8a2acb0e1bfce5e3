// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's sound: what it costs the audio thread to fill one buffer,
// and the frame thread to name a frame's events. Registered beside the
// frame's own steps, so their cost can be read against a frame's.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "bench_game.h"
#include "sound/sound_events.h"
#include "sound/sound_mixer.h"

namespace {

constexpr int BUFFER_FRAMES = 480;  // the desktop host's 10 ms

// One device buffer with `range(0)` sounds playing all along: new ones are
// posted as fast as the longest sound ends.
void soundCallback(benchmark::State& state) {
    SoundMixer mixer(48000);
    const int voices = static_cast<int>(state.range(0));
    const int length = static_cast<int>(mixer.sound(SoundKind::VitalHuge, 1).samples.size());
    const int refill = length / BUFFER_FRAMES;
    std::array<std::int16_t, 2 * BUFFER_FRAMES> buffer{};
    int buffers = 0;
    for (auto _ : state) {
        if (buffers++ % refill == 0) {
            for (int v = 0; v < voices; ++v)
                mixer.post({SoundKind::VitalHuge, static_cast<std::uint8_t>(1 + v % 2)});
        }
        mixer.render(buffer.data(), BUFFER_FRAMES);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(soundCallback)->Name("sound/callback_480_frames")->Arg(0)->Arg(1)->Arg(4)->Arg(16);

// What a host does after each frame: read the game, compare with the frame
// before, name the events. Both players are in the game and walking.
void soundFrameShown(benchmark::State& state) {
    bench::startGame();
    bench::joinBothPlayers();
    bench::holdWalkKeys(0);
    bench::runFrame();
    auto watch = std::make_unique<SoundWatch>();
    watch->frameShown();
    for (auto _ : state) {
        benchmark::DoNotOptimize(watch->frameShown().count);
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}
BENCHMARK(soundFrameShown)->Name("sound/frame_events_capture_and_detect");

// The comparison alone, on two frames a real frame apart.
void soundDetect(benchmark::State& state) {
    bench::startGame();
    bench::joinBothPlayers();
    bench::holdWalkKeys(0);
    auto before = std::make_unique<SoundFrame>();
    auto after = std::make_unique<SoundFrame>();
    captureSoundFrame(*before);
    bench::runFrame();
    captureSoundFrame(*after);
    SoundEvents events;
    for (auto _ : state) {
        detectSoundEvents(*before, *after, events);
        benchmark::DoNotOptimize(events.count);
    }
    bench::stopGame();
}
BENCHMARK(soundDetect)->Name("sound/frame_events_detect_only");

}  // namespace
