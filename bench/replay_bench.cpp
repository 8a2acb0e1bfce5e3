// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// dovu_replay_bench: the compact snapshot beside the whole one (bytes,
// capture, restore, at the start and after a long run), a network rollback
// of 8 frames with each against 8 plain frames, and seeking in recordings
// of two-player play of 1 minute, 10 minutes and 1 hour.
//
//   dovu_replay_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_game.h"
#include "core/game_state.h"
#include "game/compact_snapshot.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "input/input.h"
#include "run/options.h"
#include "run/rewind.h"
#include "run/script.h"
#include "run/seek.h"

namespace {

// Ten minutes of the walk at 70 frames a second: the players have taken
// what the walk reaches, so the map has its differences.
constexpr std::uint32_t LONG_RUN_FRAMES = 10 * 60 * FRAMES_PER_SECOND;

std::uint32_t frameNumber = 0;

// Two players' play as a recording: both join, then each holds one of its
// four walking keys, or none, for a second or so at a time, from a seeded
// draw, over the grey arrows and W A S D; the left button ends it.
std::vector<ScriptEvent> twoPlayerRecording(std::uint64_t frames) {
    static constexpr std::uint8_t ONE[] = {0x11, 0x1F, 0x1E, 0x20};  // W S A D
    static constexpr std::uint8_t TWO[] = {0x48, 0x50, 0x4B, 0x4D};  // the arrows
    std::vector<ScriptEvent> events = {
        {1, false, 0x19}, {1, false, 0x53}, {2, false, 0x99}, {2, false, 0xD3}};
    std::mt19937 random(1);
    int held[2] = {-1, -1};
    for (std::uint64_t f = 3; f < frames; f += 20 + random() % 60) {
        for (int p = 0; p < 2; ++p) {
            const std::uint8_t* keys = p == 0 ? ONE : TWO;
            const bool grey = p == 1;
            if (held[p] >= 0) {
                if (grey) events.push_back({f, false, 0xE0});
                events.push_back({f, false, static_cast<std::uint16_t>(keys[held[p]] | 0x80)});
            }
            held[p] = static_cast<int>(random() % 5) - 1;
            if (held[p] >= 0) {
                if (grey) events.push_back({f, false, 0xE0});
                events.push_back({f, false, keys[held[p]]});
            }
        }
    }
    events.push_back({frames, true, 1});
    return events;
}

void startPlaying(bool longRun) {
    bench::startGame();
    if (longRun) {
        // Ten minutes of two players' play: the map has its differences.
        ReplaySeeker play(twoPlayerRecording(LONG_RUN_FRAMES + 1));
        play.playTo(LONG_RUN_FRAMES);
        frameNumber = LONG_RUN_FRAMES;
        KeyTable.fill(0);
        return;
    }
    takeCompactBase();
    bench::joinBothPlayers();
    for (frameNumber = 0; frameNumber < 64; ++frameNumber) {
        bench::holdWalkKeys(frameNumber);
        bench::runFrame();
    }
}

void compactCapture(benchmark::State& state) {
    startPlaying(state.range(0) != 0);
    CompactSnapshot snapshot;
    captureCompact(snapshot);
    for (auto _ : state) {
        captureCompact(snapshot);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(snapshot.bytes.size());
    bench::stopGame();
}

void compactRestore(benchmark::State& state) {
    startPlaying(state.range(0) != 0);
    CompactSnapshot snapshot;
    captureCompact(snapshot);
    bool refused = false;
    for (auto _ : state) {
        refused |= !restoreCompact(snapshot);
        benchmark::ClobberMemory();
    }
    if (refused) state.SkipWithError("restore refused its own snapshot");
    bench::stopGame();
}

void wholeCapture(benchmark::State& state) {
    startPlaying(state.range(0) != 0);
    GameSnapshot snapshot;
    captureGame(snapshot);
    for (auto _ : state) {
        captureGame(snapshot);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(snapshot.bytes.size());
    bench::stopGame();
}

void wholeRestore(benchmark::State& state) {
    startPlaying(state.range(0) != 0);
    GameSnapshot snapshot;
    captureGame(snapshot);
    for (auto _ : state) {
        restoreGame(snapshot);
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

// What a rollback session does when a late input proves 8 frames wrong: back
// to the snapshot before the first, then each frame again, a snapshot
// before each (LiveGame::save), as network play does.
template <typename Snapshot, bool (*capture)(Snapshot&), bool (*restore)(const Snapshot&)>
void rollbackWith(std::vector<Snapshot>& slots) {
    restore(slots[0]);
    for (std::uint32_t f = 0; f < 8; ++f) {
        capture(slots[1 + f]);
        bench::holdWalkKeys(frameNumber + f);
        bench::runFrame();
    }
}

bool captureWhole(GameSnapshot& s) {
    captureGame(s);
    return true;
}

void eightPlainFrames() {
    for (std::uint32_t f = 0; f < 8; ++f) {
        bench::holdWalkKeys(frameNumber + f);
        bench::runFrame();
    }
}

double nanosecondsOf(void (*step)(void*), void* with) {
    const auto start = std::chrono::steady_clock::now();
    step(with);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

// As a match meets it: the game goes on, a snapshot before each frame; now
// and then a late input sends it back 8 frames, which are played again, a
// snapshot before each. Timed in turn, that rollback and the 8 plain frames
// that follow it, so both meet the same load on a shared machine; the ratio
// of their sums is the counter `x_plain`. The game moves on every time, so
// the status line's numbers turn over (and its layer is drawn again) as
// often in the one as in the other. range(0): 0 the whole snapshot, 1 the
// compact one.
void rollbackOfEightFrames(benchmark::State& state) {
    startPlaying(true);
    const bool compact = state.range(0) != 0;
    std::vector<GameSnapshot> whole(9);
    std::vector<CompactSnapshot> small(9);
    for (auto& s : whole) captureGame(s);
    for (auto& s : small) captureCompact(s);
    double rollbackNs = 0;
    double plainNs = 0;
    for (auto _ : state) {
        // The first play of the 8 frames.
        compact ? (void)captureCompact(small[0]) : captureGame(whole[0]);
        eightPlainFrames();
        const double r =
            compact ? nanosecondsOf(
                          [](void* s) {
                              rollbackWith<CompactSnapshot, captureCompact, restoreCompact>(
                                  *static_cast<std::vector<CompactSnapshot>*>(s));
                          },
                          &small)
                    : nanosecondsOf(
                          [](void* s) {
                              rollbackWith<GameSnapshot, captureWhole, restoreGame>(
                                  *static_cast<std::vector<GameSnapshot>*>(s));
                          },
                          &whole);
        frameNumber += 8;
        const double p = nanosecondsOf([](void*) { eightPlainFrames(); }, nullptr);
        frameNumber += 8;
        rollbackNs += r;
        plainNs += p;
        state.SetIterationTime(r * 1e-9);
    }
    state.counters["plain_8_frames_ns"] =
        benchmark::Counter(plainNs / static_cast<double>(state.iterations()));
    state.counters["x_plain"] = benchmark::Counter(rollbackNs / plainNs);
    bench::stopGame();
}

// Seeking in a recording of `range(0)` minutes of two players' play, its
// keyframes all made (as the viewer makes them when it opens one): from
// one random frame to another, the re-simulation included.
void seekInRecording(benchmark::State& state) {
    const auto frames = static_cast<std::uint64_t>(state.range(0)) * 60 * FRAMES_PER_SECOND;
    bench::startGame();
    ReplaySeeker seeker(twoPlayerRecording(frames));
    const auto indexStart = std::chrono::steady_clock::now();
    seeker.playTo(frames);
    const double indexSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - indexStart).count();
    std::mt19937_64 random(7);
    double slowest = 0;
    for (auto _ : state) {
        const std::uint64_t target = 1 + random() % frames;
        const auto start = std::chrono::steady_clock::now();
        seeker.seek(target);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        slowest = took > slowest ? took : slowest;
        state.SetIterationTime(took);
    }
    CompactSnapshot last;
    captureCompact(last);
    state.counters["keyframes"] = static_cast<double>(seeker.keyframeCount());
    state.counters["keyframe_MB"] = static_cast<double>(seeker.keyframeBytes()) / 1e6;
    state.counters["interval"] = static_cast<double>(seeker.interval());
    state.counters["slowest_ms"] = slowest * 1e3;
    state.counters["index_s"] = indexSeconds;
    state.counters["compact_bytes_now"] = static_cast<double>(last.bytes.size());
    bench::stopGame();
}

// The rewind ring after a minute and more of two players' play, full: its
// memory, and one step back (restore and redraw), as the held key takes it.
void rewindStep(benchmark::State& state) {
    bench::startGame();
    const std::uint64_t frames = 2 * REWIND_FRAMES;
    ReplaySeeker play(twoPlayerRecording(frames + 1));
    RewindRing ring(0);
    for (std::uint64_t f = 1; f <= frames; ++f) {
        play.step();
        ring.kept(f);
    }
    for (auto _ : state) {
        if (!ring.stepBack()) {
            state.PauseTiming();
            // Played forward again (no input: the keys stay as they are) to
            // refill the ring.
            for (std::uint64_t f = ring.frame() + 1; f <= frames; ++f) {
                playFrame();
                ring.kept(f);
            }
            state.ResumeTiming();
        }
    }
    state.counters["ring_frames"] = static_cast<double>(ring.capacity());
    state.counters["ring_MB"] = static_cast<double>(ring.bytes()) / 1e6;
    bench::stopGame();
}

}  // namespace

BENCHMARK(rewindStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(seekInRecording)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(compactCapture)->ArgName("long_run")->Arg(0)->Arg(1);
BENCHMARK(compactRestore)->ArgName("long_run")->Arg(0)->Arg(1);
BENCHMARK(wholeCapture)->ArgName("long_run")->Arg(0)->Arg(1);
BENCHMARK(wholeRestore)->ArgName("long_run")->Arg(0)->Arg(1);
BENCHMARK(rollbackOfEightFrames)
    ->ArgName("compact")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    std::printf("%s\n", bench::prepareData("").c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
