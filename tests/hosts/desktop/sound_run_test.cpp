// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's sound as a player hears it: dovu runs a script in a window
// that nobody sees (SDL's offscreen video) while SDL's disk audio driver
// writes what the device was given into a file, which the test reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

constexpr int RATE = 48000;
constexpr int WINDOW = 480;  // 10 ms
constexpr double FPS = 70;

// Player 1 joins in frame 10 and walks down from frame 54, in the walking
// picture's first phase, so that no footstep sounds; the 18th step touches
// the key two rows below in frame 71. Player 2 joins in frame 160.
constexpr const char* SCRIPT =
    "10 press p\n11 release p\n54 press s\n72 release s\n160 press del\n161 release del\n";
constexpr int EVENT_FRAMES[] = {10, 71, 160};
constexpr int FRAMES = 240;

struct Burst {
    double start;  // seconds into the file
    double length;
    double rms;  // of the burst, full scale 32768
};

// Stretches of sound, each after at least 100 ms of exact silence: the
// mixer writes zeros when nothing plays.
std::vector<Burst> bursts(const std::vector<std::uint8_t>& raw) {
    const std::size_t frames = raw.size() / 4;
    std::vector<Burst> found;
    int quiet = 10;
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t w = 0; w * WINDOW < frames; ++w) {
        double energy = 0;
        for (std::size_t i = w * WINDOW; i < std::min(frames, (w + 1) * WINDOW); ++i) {
            for (int side = 0; side < 2; ++side) {
                const auto s = static_cast<std::int16_t>(raw[4 * i + 2 * side] |
                                                         raw[4 * i + 2 * side + 1] << 8);
                energy += static_cast<double>(s) * s;
            }
        }
        const double t = static_cast<double>(w * WINDOW) / RATE;
        if (energy == 0) {
            if (quiet == 0 && !found.empty()) {
                found.back().length = t - found.back().start;
                found.back().rms = std::sqrt(sum / static_cast<double>(counted));
            }
            ++quiet;
            continue;
        }
        if (quiet >= 10) {
            found.push_back({t, 0, 0});
            sum = 0;
            counted = 0;
        }
        sum += energy;
        counted += 2 * WINDOW;
        quiet = 0;
    }
    return found;
}

class SoundRunTest : public ::testing::Test {
   protected:
    void SetUp() override {
        dir = freshDirectory("sound-run-" + std::to_string(getpid()));
        Level level = openLevel(100, 100);
        level.set(100, 102, 3);  // a key
        writeGameData(dir, level);
        writeFile(dir / "script.txt", std::vector<std::uint8_t>(SCRIPT, SCRIPT + strlen(SCRIPT)));
        // SDL's system libraries leave blocks behind at exit; in a sanitizer
        // build that is not the game's leak to report.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string leaks = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", leaks.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "sound.raw").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::error_code error;
        if (!HasFailure()) fs::remove_all(dir, error);
    }

    // The script in a window at 70 frames a second; the state dump at exit.
    DovuRun play(const std::string& extra, const std::string& stateName) {
        return runDovu("--data " + dir.string() + " --play " + (dir / "script.txt").string() +
                       " --frames " + std::to_string(FRAMES) + " --fps 70 --dump-state " +
                       (dir / stateName).string() + " " + extra);
    }

    // The same script headless: what every frame must be, sound or none.
    std::string headlessState() {
        const DovuRun run =
            runDovu("--headless --data " + dir.string() + " --play " +
                    (dir / "script.txt").string() + " --frames " + std::to_string(FRAMES) +
                    " --dump-state " + (dir / "headless.json").string());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readText(dir / "headless.json");
    }

    fs::path dir;
};

TEST_F(SoundRunTest, SoundRisesAtTheEventsAndIsSilentBetween) {
    const DovuRun run = play("", "window.json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readText(dir / "window.json"), headlessState());

    const std::vector<std::uint8_t> raw = readFile(dir / "sound.raw");
    // The device ran for about as long as the frames did (where the build
    // keeps the frames' pace; a late frame stretches both).
    if (DOVU_KEEPS_PACE) {
        EXPECT_NEAR(static_cast<double>(raw.size()) / 4 / RATE, FRAMES / FPS, 0.5);
    }
    const std::vector<Burst> heard = bursts(raw);
    ASSERT_EQ(heard.size(), std::size(EVENT_FRAMES));
    // The first sound starts within a few frames' time of the device; the
    // others follow it as their frames follow the first event's.
    if (DOVU_KEEPS_PACE) {
        EXPECT_LT(heard[0].start, 0.8);
    }
    for (std::size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        const double due = (EVENT_FRAMES[i] - EVENT_FRAMES[0]) / FPS;
        if (DOVU_KEEPS_PACE) {
            EXPECT_NEAR(heard[i].start - heard[0].start, due, 0.15);
        }
        EXPECT_GT(heard[i].rms, 1000.0);
    }
    // Join, key, join: about 390, 280 and 390 ms.
    EXPECT_NEAR(heard[0].length, 0.39, 0.05);
    EXPECT_NEAR(heard[1].length, 0.28, 0.05);
    EXPECT_NEAR(heard[2].length, 0.39, 0.05);
}

TEST_F(SoundRunTest, MuteGivesSilence) {
    const DovuRun run = play("--mute", "window.json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::uint8_t> raw = readFile(dir / "sound.raw");
    EXPECT_GT(raw.size(), 4U * RATE);
    EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SoundRunTest, WithoutAnAudioDeviceTheGamePlaysOnAndSaysSoOnce) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const DovuRun run = play("", "window.json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readText(dir / "window.json"), headlessState());
    const std::string note = "dovu: no sound";
    const auto first = run.err.find(note);
    ASSERT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note, first + 1), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "sound.raw"));
}

}  // namespace
