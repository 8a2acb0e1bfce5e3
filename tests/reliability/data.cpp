// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "data.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace reliability {

// Prepares game data and input for long runs. prepareScriptedRun makes a fresh folder, fills its
// data subfolder through writeData and puts a random script beside it. The level and the script
// each draw from a seeded mt19937 in a fixed order, so adding, dropping or moving a draw changes
// what is generated after it for the same seed.
std::filesystem::path shippedDataDir() { return DOVU_SHIPPED_DATA_DIR; }

bool haveShippedData() { return std::filesystem::exists(shippedDataDir() / "dovu.fms"); }

fixtures::Level fencedLevel() {
    fixtures::Level level;
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 320; ++column) {
            const bool outside = column < 16 || column > 303 || row < 10 || row > 190;
            level.set(column, row, outside ? 1 : 2);
        }
    }
    // mt19937 is the same generator everywhere; only its raw output is used.
    std::mt19937 random(7);
    // Both ends are included: near(100, 60) takes a remainder by 121 and lands in 40 to 160,
    // inside the fence.
    auto near = [&](int centre, int spread) {
        return centre - spread + static_cast<int>(random() % static_cast<unsigned>(2 * spread + 1));
    };
    constexpr std::uint8_t ITEMS[] = {3, 3, 5, 6, 7, 8, 9, 10, 11, 48, 1, 12, 47, 49, 200, 255};
    for (int i = 0; i < 1500; ++i) {
        // Column and row are drawn in separate statements because C++ does not fix the order in
        // which call arguments are evaluated, and swapped draws would give another level.
        const int column = near(100, 60);
        const int row = near(100, 50);
        level.set(column, row, ITEMS[random() % sizeof ITEMS]);
    }
    for (int i = 0; i < 120; ++i) {  // doors two cells wide
        const int column = near(100, 60);
        const int row = near(100, 50);
        level.set(column, row, 4);
        level.set(column + 1, row, 4);
    }
    // Must follow the scattering, which may have covered these cells; the start is set last
    // because this square includes (100, 100).
    for (int column = 96; column <= 104; ++column) {  // a clear square round the start
        for (int row = 96; row <= 104; ++row) level.set(column, row, 2);
    }
    level.set(100, 100, 0);
    return level;
}

void writeData(const std::filesystem::path& dir, const fixtures::Level& level, bool preferShipped) {
    // On this path level goes unused, since levels.bmp is copied too.
    if (preferShipped && haveShippedData()) {
        for (const char* name : {"dovu.fmp", "dovu.fms", "levels.bmp"})
            std::filesystem::copy_file(shippedDataDir() / name, dir / name,
                                       std::filesystem::copy_options::overwrite_existing);
        return;
    }
    fixtures::writeGameData(dir, level);
}

std::string randomScript(std::uint32_t seed, std::int64_t frames) {
    std::mt19937 random(seed);
    // Player 1's W S A D, then player 2's arrows (E0h-prefixed).
    struct Key {
        std::uint8_t make;
        bool extended;
    };
    constexpr Key KEYS[] = {{0x11, false}, {0x1F, false}, {0x1E, false}, {0x20, false},
                            {0x48, true},  {0x50, true},  {0x4B, true},  {0x4D, true}};
    bool held[8] = {};
    std::string script = "# seeded random play, seed " + std::to_string(seed) + "\n";
    script += "1 press p\n1 press del\n2 release p\n2 release del\n";
    auto byte = [&](std::int64_t frame, unsigned value) {
        char line[48];
        std::snprintf(line, sizeof line, "%lld byte 0x%02X\n", static_cast<long long>(frame),
                      value);
        script += line;
    };
    // Frames 1 and 2 hold the joining keys, so play starts at 3; each step moves on by 1 to 40
    // frames.
    for (std::int64_t frame = 3; frame <= frames; frame += 1 + random() % 40) {
        const unsigned pick = random() % 64;
        // Picks below 56 flip a key, and 56 being 7 times 8 gives each key the same share. A pick
        // of 12 flips key 4: 0xE0 0x48 when it goes down, 0xE0 0xC8 when it next comes up.
        if (pick < 56) {
            const unsigned k = pick % 8;
            held[k] = !held[k];
            if (KEYS[k].extended) byte(frame, 0xE0);
            byte(frame, held[k] ? KEYS[k].make : KEYS[k].make | 0x80U);
        } else if (pick < 60) {
            byte(frame, random() % 256);  // noise; a stray start key changes nothing
        } else {
            // 1 is left out because the left button alone ends the game and would cut the run
            // short.
            constexpr unsigned NOT_LEFT_ALONE[] = {0, 2, 3, 4, 5, 7};
            script += std::to_string(frame) + " mouse " +
                      std::to_string(NOT_LEFT_ALONE[random() % 6]) + "\n";
        }
    }
    return script;
}

ScriptedRun prepareScriptedRun(const std::string& name, std::uint32_t seed, std::int64_t frames,
                               bool shipped) {
    ScriptedRun run{fixtures::freshDirectory(name), {}, {}};
    run.data = run.dir / "data";
    std::filesystem::create_directory(run.data);
    writeData(run.data, fencedLevel(), shipped);
    const std::string script = randomScript(seed, frames);
    run.script = run.dir / "play.txt";
    fixtures::writeFile(run.script, {script.begin(), script.end()});
    return run;
}

}  // namespace reliability
