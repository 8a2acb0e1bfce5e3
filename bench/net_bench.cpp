// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// dovu_net_bench: what network play costs. A rollback of 8 frames on the
// real game (restore the snapshot, play the 8 frames again), one snapshot
// taken, a checkpoint frame's parts kept for a desync report, and the bytes
// a side sends each second at 70 frames a second, for the packets the
// rollback session writes (ENet's own headers come on top; the two-process
// test prints the totals ENet counted).
//
//   dovu_net_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "bench_game.h"
#include "game/game_memory.h"
#include "run/net/desync_report.h"
#include "run/net/handshake.h"
#include "run/net/live_game.h"
#include "run/net/rollback.h"
#include "run/options.h"
#include "testkit/no_game.h"

namespace {

constexpr std::uint32_t REPLAYED = 8;

struct GameUp {
    GameUp() {
        bench::startGame();
        bench::joinBothPlayers();
        for (std::uint32_t f = 0; f < 64; ++f) {
            bench::holdWalkKeys(f);
            bench::runFrame();
        }
    }
    ~GameUp() { bench::stopGame(); }
};

void rollbackOfEightFrames(benchmark::State& state) {
    GameUp up;
    LiveGame live;
    live.save(0);
    const std::array<std::uint8_t, 2> bytes = {0x20, 0x4D};
    std::uint32_t frame = 100;
    for (auto _ : state) {
        live.load(0);
        for (std::uint32_t i = 0; i < REPLAYED; ++i) {
            live.save(1 + i);  // a replay keeps its snapshots too
            live.play(frame + i, bytes.data(), i == 0 ? bytes.size() : 0, false);
        }
        benchmark::ClobberMemory();
    }
}

void snapshotCapture(benchmark::State& state) {
    GameUp up;
    LiveGame live;
    for (auto _ : state) {
        live.save(0);
        benchmark::ClobberMemory();
    }
}

// What a desync report costs while nothing is wrong: the state record, map
// and screen of a checkpoint frame copied aside, once every 8th frame.
void checkpointPartsTaken(benchmark::State& state) {
    GameUp up;
    CheckpointParts parts;
    std::uint32_t frame = 8;
    for (auto _ : state) {
        parts.take(frame);
        frame += 8;
        benchmark::ClobberMemory();
    }
}

// A game that costs nothing, so the session alone is measured.
using fixtures::NoGame;

// Two sessions at 70 frames a second with a one-way delay of `range(0)`
// milliseconds, both players pressing or letting go of a key every 12
// frames on average: the bytes a side sends each second.
void bytesPerSecondEachWay(benchmark::State& state) {
    const int delayTicks = static_cast<int>(state.range(0) * FRAMES_PER_SECOND / 1000);
    std::uint64_t sentBytes = 0;
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        NoGame games[2];
        RollbackSession a(RollbackConfig{1, 2, 42}, games[0]);
        RollbackSession b(RollbackConfig{2, 2, 42}, games[1]);
        RollbackSession* sides[2] = {&a, &b};
        std::deque<std::vector<std::uint8_t>> wires[2];
        std::mt19937 random(3);
        std::uint8_t packet[MAX_PACKET_BYTES];
        for (int t = 0; t < 7000; ++t) {
            for (int s = 0; s < 2; ++s) {
                if (static_cast<int>(wires[1 - s].size()) > delayTicks) {
                    sides[s]->receive(wires[1 - s].front().data(), wires[1 - s].front().size());
                    wires[1 - s].pop_front();
                }
                sides[s]->update();
                std::uint8_t key = 0;
                const bool press = random() % 12 == 0;
                if (press) key = static_cast<std::uint8_t>(0x11 | (random() % 2 ? 0x80 : 0));
                sides[s]->advance(&key, press ? 1 : 0, false);
                const std::size_t size = sides[s]->writePacket(packet);
                wires[s].emplace_back(packet, packet + size);
                if (s == 0) sentBytes += size;
            }
            ++ticks;
        }
    }
    state.counters["bytes_per_s"] = benchmark::Counter(
        static_cast<double>(sentBytes) * FRAMES_PER_SECOND / static_cast<double>(ticks));
}

// Notes the moment each frame is first played with a byte only the other
// side sends when it presses its key.
class ShowingGame final : public RollbackGame {
   public:
    static constexpr std::uint8_t MARKER = 0x2A;  // left shift, which the game ignores
    void save(std::size_t) override {}
    void load(std::size_t) override {}
    bool play(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count, bool) override {
        if (std::find(bytes, bytes + count, MARKER) != bytes + count && !shownAt.contains(frame))
            shownAt[frame] = now;
        return true;
    }
    void digest(std::array<std::uint8_t, 8>& out) override { out.fill(7); }
    void confirmed(std::uint32_t, const std::uint8_t*, std::size_t, bool) override {}
    std::map<std::uint32_t, double> shownAt;
    double now = 0;
};

// From a key press on one side to the first frame the other side plays
// (and so shows) with it, over a link of `range(0)` ms each way, on a
// simulated clock at 70 frames a second, the input delay chosen as the
// host does. The figure is the mean over 150 presses.
void keyToPeerLatency(benchmark::State& state) {
    const int oneWay = static_cast<int>(state.range(0));
    const std::uint32_t delay =
        inputDelayFor(static_cast<std::uint32_t>(2 * oneWay), FRAMES_PER_SECOND);
    double total = 0;
    int presses = 0;
    for (auto _ : state) {
        NoGame presser;
        ShowingGame viewer;
        RollbackSession a(RollbackConfig{1, delay, 9}, presser);
        RollbackSession b(RollbackConfig{2, delay, 9}, viewer);
        struct Wire {
            double due;
            std::vector<std::uint8_t> bytes;
        };
        std::deque<Wire> toB, toA;
        std::map<std::uint32_t, double> pressedAt;  // frame of the input -> time of the press
        std::uint8_t packet[MAX_PACKET_BYTES];
        const double period = 1000.0 / FRAMES_PER_SECOND;
        double nextA = 0, nextB = period / 2;
        for (double now = 0; now < 150 * 40 * period; now += 0.25) {
            viewer.now = now;
            while (!toB.empty() && toB.front().due <= now) {
                b.receive(toB.front().bytes.data(), toB.front().bytes.size());
                toB.pop_front();
            }
            while (!toA.empty() && toA.front().due <= now) {
                a.receive(toA.front().bytes.data(), toA.front().bytes.size());
                toA.pop_front();
            }
            if (now >= nextA) {
                a.update();
                if (a.canAdvance()) {
                    const bool press = a.currentFrame() % 40 == 5;
                    if (press) pressedAt[a.currentFrame() + 1 + delay] = now;
                    const std::uint8_t key = ShowingGame::MARKER;
                    a.advance(&key, press ? 1 : 0, false);
                }
                const std::size_t size = a.writePacket(packet);
                toB.push_back({now + oneWay, std::vector<std::uint8_t>(packet, packet + size)});
                nextA += period * a.paceFactor();
            }
            if (now >= nextB) {
                b.update();
                if (b.canAdvance()) b.advance(nullptr, 0, false);
                const std::size_t size = b.writePacket(packet);
                toA.push_back({now + oneWay, std::vector<std::uint8_t>(packet, packet + size)});
                nextB += period * b.paceFactor();
            }
        }
        for (const auto& [frame, at] : pressedAt) {
            const auto shown = viewer.shownAt.find(frame);
            if (shown == viewer.shownAt.end()) continue;
            total += shown->second - at;
            ++presses;
        }
    }
    state.counters["input_delay_frames"] = benchmark::Counter(delay);
    state.counters["key_to_peer_ms"] = benchmark::Counter(presses > 0 ? total / presses : -1);
}

}  // namespace

BENCHMARK(keyToPeerLatency)->Arg(0)->Arg(15)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(rollbackOfEightFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshotCapture)->Unit(benchmark::kMicrosecond);
BENCHMARK(checkpointPartsTaken)->Unit(benchmark::kMicrosecond);
BENCHMARK(bytesPerSecondEachWay)->Arg(0)->Arg(15)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::printf("%s\n", bench::prepareData("").c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
