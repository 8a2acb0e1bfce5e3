// dovu_net_bench: what network play costs. A rollback of 8 frames on the
// real game (restore the snapshot, play the 8 frames again), one snapshot
// taken, and the bytes a side sends each second at 70 frames a second, for
// the packets the rollback session writes (ENet's own headers come on top;
// the two-process test prints the totals ENet counted).
//
//   dovu_net_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <array>
#include <deque>
#include <random>
#include <vector>

#include "bench_game.h"
#include "game/game_memory.h"
#include "run/net/live_game.h"
#include "run/net/rollback.h"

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

// A game that costs nothing, so the session alone is measured.
class NoGame final : public RollbackGame {
   public:
    void save(std::size_t) override {}
    void load(std::size_t) override {}
    bool play(std::uint32_t, const std::uint8_t*, std::size_t, bool) override { return true; }
    void digest(std::array<std::uint8_t, 8>& out) override { out.fill(7); }
    void confirmed(std::uint32_t, const std::uint8_t*, std::size_t, bool) override {}
};

// Two sessions at 70 frames a second with a one-way delay of `range(0)`
// milliseconds, both players pressing or letting go of a key every 12
// frames on average: the bytes a side sends each second.
void bytesPerSecondEachWay(benchmark::State& state) {
    const int delayTicks = static_cast<int>(state.range(0) * 70 / 1000);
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
    state.counters["bytes_per_s"] =
        benchmark::Counter(static_cast<double>(sentBytes) * 70.0 / static_cast<double>(ticks));
}

}  // namespace

BENCHMARK(rollbackOfEightFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshotCapture)->Unit(benchmark::kMicrosecond);
BENCHMARK(bytesPerSecondEachWay)->Arg(0)->Arg(15)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::printf("%s\n", bench::prepareData("").c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
