// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// dovu_bench: every step of a frame beside the memory floor it cannot beat,
// measured in one run, and the ratios between them printed at the end.
//
//   dovu_bench [--data=DIR] [--busy=N] [--extra=FILE] [Google Benchmark flags]
//
// --extra=FILE adds to the table at the end the rows bench/extra-rows wrote
// there: the share of a core the window takes at each size, and the browser
// build's frame against the native one's.
//
// --busy=N adds busy/paired/frame_and_floor: the frame and the floor timed
// in turn, as paired/frame_and_floor does, with N threads spinning beside
// them from before the timed loop to after, the load of other work on a
// shared machine. Under such load only the ratio of times taken in turn is
// worth reading: the frame and the floor timed one after the other, each by
// its own benchmark, meet different loads.
//
// Each benchmark brings the game up as the program does (startUp and
// beginGameRun on the chosen data) before its timed loop and gives it all
// back afterwards, so only the step itself is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_game.h"
#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "gfx/display.h"
#include "gfx/sprites.h"
#include "hosts/convert.h"
#include "level/map_render.h"
#include "machine/machine.h"
#include "players/players.h"
#include "players/status.h"
#include "testkit/heap_counter.h"

namespace {

// ---------------------------------------------------------------- load

int busyThreads = 0;    // --busy=N
std::string extraRows;  // --extra=FILE

// The machine's load averages (1, 5 and 15 minutes), for the table: on a
// shared machine every figure depends on them.
std::string loadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " / " + five + " / " + fifteen;
}
std::string loadAtStart;

// `count` threads spinning on arithmetic of their own while it lives.
class BusyLoad {
   public:
    explicit BusyLoad(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, i] {
                std::uint64_t x = 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(i);
                while (!stop_.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 1000; ++k) x = x * 6364136223846793005ULL + 1;
                    benchmark::DoNotOptimize(x);
                }
            });
    }
    ~BusyLoad() {
        stop_.store(true);
        for (std::thread& t : threads_) t.join();
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

   private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------- floor

// Four whole-frame copies: what a frame's memory traffic costs at the least
// (the map drawn, two copies in presentFrame, and the host's conversion).
void floorFourFrameCopies(benchmark::State& state) {
    std::vector<std::uint8_t> a(DISPLAY_BYTES, 1), b(DISPLAY_BYTES, 2), c(DISPLAY_BYTES, 3);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), DISPLAY_BYTES);
        std::memcpy(c.data(), b.data(), DISPLAY_BYTES);
        std::memcpy(a.data(), c.data(), DISPLAY_BYTES);
        std::memcpy(b.data(), a.data(), DISPLAY_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * DISPLAY_BYTES);
}

void floorFrameCopy(benchmark::State& state) {
    std::vector<std::uint8_t> a(DISPLAY_BYTES, 1), b(DISPLAY_BYTES, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), DISPLAY_BYTES);
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------- drawImage

constexpr std::uint16_t OPAQUE_TILE = 990;
constexpr std::uint16_t TRANSPARENT_TILE = 991;

// A 16 x 16 picture of seeded random colours; with `holes`, about half its
// pixels are 0, scattered so that no branch can guess them.
void putRandomTile(std::uint16_t image, bool holes, std::uint32_t seed) {
    std::mt19937 random(seed);
    Block block = allocateBlock(IMAGE_HEADER_BYTES + 256);
    block->bytes[4] = 16;
    block->bytes[5] = 16;
    for (int i = 0; i < 256; ++i) {
        const auto r = static_cast<std::uint32_t>(random());
        const auto colour = static_cast<std::uint8_t>(1 + r % 255);
        block->bytes[IMAGE_HEADER_BYTES + i] = holes && (r >> 16) % 2 == 0 ? 0 : colour;
    }
    ImageTable[image] = block;
}

void startWithTiles() {
    bench::startGame();
    putRandomTile(OPAQUE_TILE, false, 1);
    putRandomTile(TRANSPARENT_TILE, true, 2);
}

// The opaque 16 x 16 copy: sixteen 16-byte rows into the frame.
void floorTileCopy(benchmark::State& state) {
    startWithTiles();
    const std::uint8_t* source = ImageTable[OPAQUE_TILE]->bytes + IMAGE_HEADER_BYTES;
    for (auto _ : state) {
        std::uint8_t* target = backBuffer->bytes + 50 * DISPLAY_WIDTH + 100;
        benchmark::DoNotOptimize(source);
        for (int row = 0; row < 16; ++row)
            std::memcpy(target + row * DISPLAY_WIDTH, source + row * 16, 16);
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

// 64 tile positions spread over the frame, all wholly inside it.
constexpr int PASS_TILES = 64;

constexpr std::int16_t passX(int n) { return static_cast<std::int16_t>(8 + 38 * (n % 8)); }
constexpr std::int16_t passY(int n) { return static_cast<std::int16_t>(4 + 23 * (n / 8)); }

// The opaque copy at each of the 64 positions in turn.
void floorTilePass(benchmark::State& state) {
    startWithTiles();
    const std::uint8_t* source = ImageTable[OPAQUE_TILE]->bytes + IMAGE_HEADER_BYTES;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        for (int n = 0; n < PASS_TILES; ++n) {
            std::uint8_t* target = backBuffer->bytes + passY(n) * DISPLAY_WIDTH + passX(n);
            for (int row = 0; row < 16; ++row)
                std::memcpy(target + row * DISPLAY_WIDTH, source + row * 16, 16);
        }
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

// drawImage at each of the 64 positions in turn, as drawMap calls it.
void drawPass(benchmark::State& state, std::uint16_t image) {
    startWithTiles();
    for (auto _ : state) {
        for (int n = 0; n < PASS_TILES; ++n) drawImage(backBuffer, image, passX(n), passY(n));
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

struct DrawCase {
    const char* name;
    std::uint16_t image;
    std::int16_t x;
    std::int16_t y;
    bool reference;
};

constexpr DrawCase DRAW_CASES[] = {
    {"drawImage/opaque_16x16", OPAQUE_TILE, 100, 50, false},
    {"drawImage/transparent_16x16", TRANSPARENT_TILE, 100, 50, false},
    {"drawImage/clipped_top_left", TRANSPARENT_TILE, -5, -9, false},
    {"drawImage/clipped_bottom_right", TRANSPARENT_TILE, 311, 193, false},
    {"drawImage/clipped_one_column", TRANSPARENT_TILE, -15, 100, false},
    {"drawImage/outside", TRANSPARENT_TILE, -16, 100, false},
    {"drawImageReference/transparent_16x16", TRANSPARENT_TILE, 100, 50, true},
};

void drawOne(benchmark::State& state, const DrawCase& c) {
    startWithTiles();
    for (auto _ : state) {
        if (c.reference)
            drawImageReference(backBuffer, c.image, c.x, c.y);
        else
            drawImage(backBuffer, c.image, c.x, c.y);
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

// ---------------------------------------------------------------- frame steps

struct CameraCase {
    const char* name;
    std::int32_t dx;  // from the start camera, when `fromStart`
    std::int32_t dy;
    bool fromStart;
    bool reference;   // drawMapReference: what any picture that is not a cell picture costs
    bool narrow;      // whole cells 16 bytes at a time, as without AVX2
    bool laidAfresh;  // every cell laid every frame, without the view's cache
};

constexpr CameraCase CAMERA_CASES[] = {
    {"drawMap/start", 0, 0, true, false, false, false},
    {"drawMap/start_plus_7_9", 7, 9, true, false, false, false},
    {"drawMap/top_left_16_16", CAMERA_MIN, CAMERA_MIN, false, false, false, false},
    {"drawMap/bottom_right_5104_3184", CAMERA_MAX_X, CAMERA_MAX_Y, false, false, false, false},
    {"drawMap16/start_plus_7_9", 7, 9, true, false, true, false},
    {"drawMapAfresh/start_plus_7_9", 7, 9, true, false, false, true},
    {"drawMapReference/start_plus_7_9", 7, 9, true, true, false, false},
};

void drawMapAt(benchmark::State& state, const CameraCase& c) {
    bench::startGame();
    game.cameraX = c.fromStart ? game.cameraX + c.dx : c.dx;
    game.cameraY = c.fromStart ? game.cameraY + c.dy : c.dy;
    if (game.cameraX < CAMERA_MIN || game.cameraX > CAMERA_MAX_X || game.cameraY < CAMERA_MIN ||
        game.cameraY > CAMERA_MAX_Y) {
        state.SkipWithError("camera out of range on this maze");
        bench::stopGame();
        return;
    }
    setMapWideGroups(!c.narrow);
    setMapViewCache(!c.laidAfresh);
    for (auto _ : state) {
        if (c.reference)
            drawMapReference();
        else
            drawMap();
        benchmark::ClobberMemory();
    }
    setMapWideGroups(true);
    setMapViewCache(true);
    bench::stopGame();
}

// drawStatus with nothing changed between calls, as in nearly every frame;
// with `reference`, drawStatusReference, which draws every glyph each call.
void drawStatusStep(benchmark::State& state, bool reference) {
    bench::startGame();
    bench::joinBothPlayers();
    for (auto _ : state) {
        if (reference)
            drawStatusReference();
        else
            drawStatus();
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

// drawStatus with player 1's score changed before each call: the line drawn
// afresh every time, what a frame that changes it pays.
void drawStatusChanging(benchmark::State& state) {
    bench::startGame();
    bench::joinBothPlayers();
    for (auto _ : state) {
        ++game.playerScore[1];
        drawStatus();
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

void presentFrameStep(benchmark::State& state) {
    bench::startGame();
    bench::joinBothPlayers();
    for (auto _ : state) {
        presentFrame();
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

constexpr std::uint32_t WALK_FRAMES = 256;

// The walk from the snapshot once without the clock, so that a maze on which
// it would leave the camera range is reported instead of ending the program.
bool walkStaysInRange(const GameSnapshot& start) {
    for (std::uint32_t f = 0; f < WALK_FRAMES; ++f) {
        bench::holdWalkKeys(f);
        updatePlayers();
        if (game.cameraX < CAMERA_MIN || game.cameraX > CAMERA_MAX_X || game.cameraY < CAMERA_MIN ||
            game.cameraY > CAMERA_MAX_Y)
            return false;
    }
    restoreGame(start);
    return true;
}

// updatePlayers, drawMap, drawStatus and presentFrame with both players
// walking. Every 256 frames the game goes back to where the walk began (off
// the clock), so the players stay in the part of the maze around the start.
// With `laidAfresh`, the map lays every cell every frame, without the view's
// cache: the frame as it was before the cache.
void wholeFrame(benchmark::State& state, bool laidAfresh) {
    setMapViewCache(!laidAfresh);
    bench::startGame();
    bench::joinBothPlayers();
    GameSnapshot start;
    captureGame(start);
    if (!walkStaysInRange(start)) {
        state.SkipWithError("the walk leaves the camera range on this maze");
        bench::stopGame();
        return;
    }
    std::uint32_t frame = 0;
    std::uint64_t heapCalls = 0;
    for (auto _ : state) {
        bench::holdWalkKeys(frame);
        const std::uint64_t before = fixtures::heapCalls();
        bench::runFrame();
        heapCalls += fixtures::heapCalls() - before;
        benchmark::ClobberMemory();
        if (++frame == WALK_FRAMES) {
            state.PauseTiming();
            restoreGame(start);
            frame = 0;
            state.ResumeTiming();
        }
    }
    state.counters["heap_calls"] =
        benchmark::Counter(static_cast<double>(heapCalls), benchmark::Counter::kAvgIterations);
    if (heapCalls != 0) state.SkipWithError("the frame loop called the heap");
    bench::stopGame();
    setMapViewCache(true);
}

// updatePlayers alone with both players walking, as in the whole frame.
void updatePlayersWalking(benchmark::State& state) {
    bench::startGame();
    bench::joinBothPlayers();
    GameSnapshot start;
    captureGame(start);
    if (!walkStaysInRange(start)) {
        state.SkipWithError("the walk leaves the camera range on this maze");
        bench::stopGame();
        return;
    }
    std::uint32_t frame = 0;
    for (auto _ : state) {
        bench::holdWalkKeys(frame);
        updatePlayers();
        benchmark::ClobberMemory();
        if (++frame == WALK_FRAMES) {
            state.PauseTiming();
            restoreGame(start);
            frame = 0;
            state.ResumeTiming();
        }
    }
    bench::stopGame();
}

// The frame and the floor in turn, eight of each an iteration, each eight
// timed on the steady clock: both see the same load, which on a shared
// machine changes faster than one benchmark follows another. The counters
// give each one's mean time, the ratio of those means (ratio_of_means),
// and the ratio: the median of the iterations' own ratios, which an
// iteration that another process broke into, in its frames or in its
// floor, moves no more than any other; the iteration's time is both.
void pairedFrameAndFloor(benchmark::State& state) {
    bench::startGame();
    bench::joinBothPlayers();
    GameSnapshot start;
    captureGame(start);
    if (!walkStaysInRange(start)) {
        state.SkipWithError("the walk leaves the camera range on this maze");
        bench::stopGame();
        return;
    }
    std::vector<std::uint8_t> a(DISPLAY_BYTES, 1), b(DISPLAY_BYTES, 2), c(DISPLAY_BYTES, 3);
    using Clock = std::chrono::steady_clock;
    constexpr int EACH = 8;
    std::uint32_t frame = 0;
    double floorNs = 0;
    double frameNs = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int k = 0; k < EACH; ++k) {
            std::memcpy(b.data(), a.data(), DISPLAY_BYTES);
            std::memcpy(c.data(), b.data(), DISPLAY_BYTES);
            std::memcpy(a.data(), c.data(), DISPLAY_BYTES);
            std::memcpy(b.data(), a.data(), DISPLAY_BYTES);
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        // The walk's return to where it began is no part of a frame: off the
        // frame's time, as frame/two_players_walking leaves it.
        Clock::duration back{};
        for (int k = 0; k < EACH; ++k) {
            bench::holdWalkKeys(frame);
            bench::runFrame();
            benchmark::ClobberMemory();
            if (++frame == WALK_FRAMES) {
                const Clock::time_point r = Clock::now();
                restoreGame(start);
                frame = 0;
                back += Clock::now() - r;
            }
        }
        const Clock::time_point t2 = Clock::now();
        const double f = std::chrono::duration<double, std::nano>(t1 - t0).count();
        const double g = std::chrono::duration<double, std::nano>(t2 - t1 - back).count();
        floorNs += f;
        frameNs += g;
        if (f > 0) ratios.push_back(g / f);
        state.SetIterationTime((f + g) * 1e-9);
    }
    const auto n = static_cast<double>(state.iterations()) * EACH;
    state.counters["floor_ns"] = floorNs / n;
    state.counters["frame_ns"] = frameNs / n;
    state.counters["ratio_of_means"] = floorNs > 0 ? frameNs / floorNs : 0;
    double median = 0;
    if (!ratios.empty()) {
        const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
        std::nth_element(ratios.begin(), middle, ratios.end());
        median = *middle;
    }
    state.counters["ratio"] = median;
    bench::stopGame();
}

void busyPaired(benchmark::State& state) {
    BusyLoad load(busyThreads);
    pairedFrameAndFloor(state);
}

// The view's scroll under all 100 sprites, one step right and one back, the
// way the frame does it and by the plain rule.
void shiftStep(benchmark::State& state, bool reference) {
    bench::startGame();
    bench::joinBothPlayers();
    for (auto _ : state) {
        if (reference) {
            shiftSpritesReference(SPRITE_X, 1);
            shiftSpritesReference(SPRITE_X, -1);
        } else {
            shiftSprites(SPRITE_X, 1);
            shiftSprites(SPRITE_X, -1);
        }
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

// The game's whole memory copied out, or put back, as rollback and saved
// games do every time; the snapshot's size is a counter.
void snapshotStep(benchmark::State& state, bool restore) {
    bench::startGame();
    bench::joinBothPlayers();
    GameSnapshot snapshot;
    captureGame(snapshot);
    const std::uint64_t before = fixtures::heapCalls();
    bool refused = false;
    for (auto _ : state) {
        if (restore)
            refused |= !restoreGame(snapshot);
        else
            captureGame(snapshot);
        benchmark::ClobberMemory();
    }
    const std::uint64_t heapCalls = fixtures::heapCalls() - before;
    state.counters["bytes"] = static_cast<double>(snapshot.bytes.size());
    if (refused) state.SkipWithError("restore refused its own snapshot");
    if (heapCalls != 0) state.SkipWithError("the snapshot called the heap");
    bench::stopGame();
}

// A rollback of eight frames: back to a snapshot, then the eight frames
// played again with both players walking.
void rollbackEightFrames(benchmark::State& state) {
    bench::startGame();
    bench::joinBothPlayers();
    GameSnapshot snapshot;
    captureGame(snapshot);
    std::uint32_t frame = 0;
    for (auto _ : state) {
        restoreGame(snapshot);
        for (int f = 0; f < 8; ++f) {
            bench::holdWalkKeys(frame + static_cast<std::uint32_t>(f));
            bench::runFrame();
        }
        benchmark::ClobberMemory();
    }
    bench::stopGame();
}

// The host's side: the 8-bit display into 32-bit pixels.
void paletteConversion(benchmark::State& state, bool reference) {
    bench::startGame();
    bench::joinBothPlayers();
    std::array<std::uint32_t, 256> palette{};
    paletteToArgb(palette);
    std::vector<std::uint32_t> out(DISPLAY_BYTES);
    for (auto _ : state) {
        if (reference)
            convertIndexedToArgbReference(machine.display.data(), palette, out.data(),
                                          DISPLAY_BYTES);
        else
            convertIndexedToArgb(machine.display.data(), palette, out.data(), DISPLAY_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DISPLAY_BYTES);
    bench::stopGame();
}

// Program start to the first frame shown: startUp reads the palette and the
// pictures, beginGameRun the level, then one frame.
void startUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        bench::startGame();
        playFrame();
        state.PauseTiming();
        bench::stopGame();
        state.ResumeTiming();
    }
}

// ---------------------------------------------------------------- ratios

// Shows the usual table and keeps each benchmark's time (the median when
// there are repetitions) for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double ns =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            const auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end() &&
                (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median"))
                pairedRatios_[run.run_name.str()] = ratio->second.value;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[run.run_name.str()] = ns;
            } else {
                // Repetitions: keep the last; a median, when there is one, wins.
                singles_[run.run_name.str()] = ns;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (%s times):\n", medians_.empty() ? "single-run" : "median");
        std::printf("  %-46s %s\n", "load average (1/5/15 min) at the start", loadAtStart.c_str());
        std::printf("  %-46s %s\n", "load average at the end", loadAverages().c_str());
        std::printf("  %-46s %d threads spinning\n", "--busy", busyThreads);
        ratio("frame / four 64,000-byte copies", "frame/two_players_walking",
              "floor/memcpy_64000_x4", 1.2);
        paired("frame / floor, timed in turn", "paired/frame_and_floor/manual_time", 1.2);
        paired("the same, --busy threads spinning", "busy/paired/frame_and_floor/manual_time", 1.3);
        ratio("transparent tile / opaque 16x16 copy", "drawImage/transparent_16x16",
              "floor/tile_copy_16x16", 1.3);
        ratio("transparent tile / opaque tile, both drawImage", "drawImage/transparent_16x16",
              "drawImage/opaque_16x16", 0.0);
        ratio("opaque tile / opaque 16x16 copy", "drawImage/opaque_16x16", "floor/tile_copy_16x16",
              0.0);
        ratio("the same over 64 places: transparent / copy", "drawImage/transparent_16x16_x64",
              "floor/tile_copy_16x16_x64", 1.3);
        ratio("the same over 64 places: opaque / copy", "drawImage/opaque_16x16_x64",
              "floor/tile_copy_16x16_x64", 0.0);
        ratio("drawMap (start) / four 64,000-byte copies", "drawMap/start", "floor/memcpy_64000_x4",
              0.0);
        ratio("presentFrame / one 64,000-byte copy", "presentFrame", "floor/memcpy_64000", 0.0);
        ratio("drawStatus / one 64,000-byte copy", "drawStatus", "floor/memcpy_64000", 0.0);
        ratio("reference / fast transparent tile", "drawImageReference/transparent_16x16",
              "drawImage/transparent_16x16", 0.0);
        double conversion = 0;
        if (find("host/convertIndexedToArgb", conversion)) {
            const double perPixel = conversion / DISPLAY_BYTES;
            std::printf("  %-46s %8.3f ns  goal <= 0.7 ns: %s\n", "palette conversion per pixel",
                        perPixel, perPixel <= 0.7 ? "met" : "MISSED");
        }
        double reference = 0;
        if (find("host/convertIndexedToArgbReference", reference))
            std::printf("  %-46s %8.3f ns\n", "plain conversion per pixel",
                        reference / DISPLAY_BYTES);
        std::printf("\nThe frame's parts (ns; the plain way beside the frame's own):\n");
        part("map, camera at start + (7, 9)", "drawMapAfresh/start_plus_7_9", "laid afresh",
             "drawMap/start_plus_7_9");
        part("map, 16-byte groups only", "drawMapAfresh/start_plus_7_9", "laid afresh",
             "drawMap16/start_plus_7_9");
        part("status line, unchanged", "drawStatusReference", "every glyph", "drawStatus");
        part("status line, changed every call", "drawStatusReference", "every glyph",
             "drawStatus/changing");
        part("view scroll under 100 sprites, twice", "sprites/shift_100_twice_reference",
             "plain rule", "sprites/shift_100_twice");
        part("updatePlayers, two walking", "", "", "updatePlayers/two_walking");
        part("presentFrame (two copies, sprites)", "floor/memcpy_64000", "one copy",
             "presentFrame");
        part("whole frame", "frame/two_players_walking/laid_afresh", "map afresh",
             "frame/two_players_walking");
        part("whole frame against the floor", "floor/memcpy_64000_x4", "four copies",
             "frame/two_players_walking");
        if (!extraRows.empty()) printExtraRows();
    }

   private:
    // bench/extra-rows' lines: "window WxH PERCENT", "wasm_native RATIO",
    // "wasm_spread TEXT", "skipped WHAT REASON", "load_before" and
    // "load_after".
    static void printExtraRows() {
        std::ifstream in(extraRows);
        if (!in) {
            std::printf("\n(no %s: the window and browser rows were not measured)\n",
                        extraRows.c_str());
            return;
        }
        std::printf("\nMeasured beside this run (bench/extra-rows):\n");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            std::string rest;
            std::getline(words, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            if (kind == "window") {
                std::string size;
                double share = 0;
                std::istringstream(rest) >> size >> share;
                std::printf("  %-46s %8.1f %%\n", ("window's share of a core, " + size).c_str(),
                            share);
            } else if (kind == "wasm_native") {
                const double ratio = std::stod(rest);
                std::printf("  %-46s %8.2f x  goal <= 1.3: %s\n", "wasm / native frame, same run",
                            ratio, ratio <= 1.3 ? "met" : "MISSED");
            } else if (kind == "wasm_spread") {
                std::printf("  %-46s %s\n", "  its rounds", rest.c_str());
            } else if (kind == "skipped") {
                std::printf("  %-46s skipped: %s\n", rest.substr(0, rest.find(' ')).c_str(),
                            rest.substr(rest.find(' ') + 1).c_str());
            } else if (kind == "load_before" || kind == "load_after") {
                std::printf("  %-46s %s\n",
                            (kind == "load_before" ? "load average before them"
                                                   : "load average after them"),
                            rest.c_str());
            }
        }
    }

    bool find(const std::string& name, double& ns) const {
        auto it = medians_.find(name);
        if (it == medians_.end()) it = singles_.find(name);
        if (it == singles_.end()) return false;
        ns = it->second;
        return true;
    }

    void ratio(const char* label, const std::string& top, const std::string& bottom,
               double goal) const {
        double a = 0;
        double b = 0;
        if (!find(top, a) || !find(bottom, b) || b <= 0) return;
        if (goal > 0)
            std::printf("  %-46s %8.2f x  goal <= %.1f: %s\n", label, a / b, goal,
                        a / b <= goal ? "met" : "MISSED");
        else
            std::printf("  %-46s %8.2f x\n", label, a / b);
    }

    // One row of the parts table: `now` beside `before`, when both ran.
    void part(const char* label, const std::string& before, const char* beforeName,
              const std::string& now) const {
        double b = 0;
        double n = 0;
        if (!find(now, n)) return;
        if (before.empty() || !find(before, b))
            std::printf("  %-40s %22s %9.0f\n", label, "", n);
        else
            std::printf("  %-40s %12s %9.0f %9.0f  %5.2f x\n", label, beforeName, b, n, n / b);
    }

    void paired(const char* label, const std::string& name, double goal) const {
        const auto it = pairedRatios_.find(name);
        if (it == pairedRatios_.end()) return;
        std::printf("  %-46s %8.2f x  goal <= %.1f: %s\n", label, it->second, goal,
                    it->second <= goal ? "met" : "MISSED");
    }

    std::map<std::string, double> pairedRatios_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

void registerAll() {
    benchmark::RegisterBenchmark("floor/memcpy_64000_x4", floorFourFrameCopies);
    benchmark::RegisterBenchmark("floor/memcpy_64000", floorFrameCopy);
    benchmark::RegisterBenchmark("floor/tile_copy_16x16", floorTileCopy);
    benchmark::RegisterBenchmark("floor/tile_copy_16x16_x64", floorTilePass);
    for (const DrawCase& c : DRAW_CASES) benchmark::RegisterBenchmark(c.name, drawOne, c);
    benchmark::RegisterBenchmark("drawImage/opaque_16x16_x64", drawPass, OPAQUE_TILE);
    benchmark::RegisterBenchmark("drawImage/transparent_16x16_x64", drawPass, TRANSPARENT_TILE);
    for (const CameraCase& c : CAMERA_CASES) benchmark::RegisterBenchmark(c.name, drawMapAt, c);
    benchmark::RegisterBenchmark("drawStatus", drawStatusStep, false);
    benchmark::RegisterBenchmark("drawStatus/changing", drawStatusChanging);
    benchmark::RegisterBenchmark("drawStatusReference", drawStatusStep, true);
    benchmark::RegisterBenchmark("updatePlayers/two_walking", updatePlayersWalking);
    benchmark::RegisterBenchmark("presentFrame", presentFrameStep);
    benchmark::RegisterBenchmark("frame/two_players_walking", wholeFrame, false);
    benchmark::RegisterBenchmark("frame/two_players_walking/laid_afresh", wholeFrame, true);
    benchmark::RegisterBenchmark("sprites/shift_100_twice", shiftStep, false);
    benchmark::RegisterBenchmark("sprites/shift_100_twice_reference", shiftStep, true);
    benchmark::RegisterBenchmark("paired/frame_and_floor", pairedFrameAndFloor)->UseManualTime();
    if (busyThreads > 0) {
        benchmark::RegisterBenchmark("busy/paired/frame_and_floor", busyPaired)->UseManualTime();
    }
    benchmark::RegisterBenchmark("snapshot/capture", snapshotStep, false);
    benchmark::RegisterBenchmark("snapshot/restore", snapshotStep, true);
    benchmark::RegisterBenchmark("snapshot/rollback_8_frames", rollbackEightFrames);
    benchmark::RegisterBenchmark("host/convertIndexedToArgb", paletteConversion, false);
    benchmark::RegisterBenchmark("host/convertIndexedToArgbReference", paletteConversion, true);
    benchmark::RegisterBenchmark("startup/to_first_frame", startUpToFirstFrame)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--data=", 0) == 0)
            data = arg.substr(7);
        else if (arg.rfind("--busy=", 0) == 0)
            busyThreads = std::stoi(arg.substr(7));
        else if (arg.rfind("--extra=", 0) == 0)
            // Absolute: each benchmark starts the game in its data folder.
            extraRows = std::filesystem::absolute(arg.substr(8)).string();
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 64;
    std::printf("%s\n", bench::prepareData(data).c_str());
    registerAll();
    loadAtStart = loadAverages();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
