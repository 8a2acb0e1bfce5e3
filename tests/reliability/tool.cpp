// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Writes what the reliability runs outside CTest need:
//   dovu_reliability_tool data DIR               the game data (shipped or fenced fixture)
//   dovu_reliability_tool fixture DIR            the fenced fixture data, never the shipped
//   dovu_reliability_tool script SEED FRAMES FILE  a seeded random input script
//   dovu_reliability_tool corpus DIR             the fuzz targets' seeds (fuzz/corpus)
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(const std::filesystem::path& dir, const std::string& target, const std::string& name,
         const Bytes& bytes) {
    std::filesystem::create_directories(dir / target);
    fixtures::writeFile(dir / target / name, bytes);
}

Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

// Seeds for the fuzz targets: whole files of each kind and a few damaged
// ones, small enough to keep in the repository.
int writeCorpus(const std::filesystem::path& dir) {
    using namespace fixtures;
    put(dir, "palette", "fixture", palette());
    Bytes shortPalette = palette();
    shortPalette.resize(767);
    put(dir, "palette", "one-short", shortPalette);

    put(dir, "library", "fixture", library(gamePictures()));
    Picture wide = solid(7, 255, 3);
    wide.hotspotX = 200;
    wide.hotspotY = 250;
    put(dir, "library", "odd-pictures", library({wide, solid(1, 0, 9), solid(2, 1, 1)}));
    put(dir, "library", "loops-back", {0, 0, 11, 0, 0, 0, 0, 0, 1, 1, 5, 0, 0, 0, 0, 1, 1, 6});
    put(dir, "library", "wraps", {1, 0, 12, 0, 0, 0, 0, 0, 1, 1, 5});

    // Bytes after the level drive the players (see fuzz_level.cpp).
    Bytes level = bitmap(reliability::fencedLevel());
    for (int i = 0; i < 240; ++i) level.push_back(static_cast<std::uint8_t>(i < 120 ? 0x88 : 0x44));
    put(dir, "level", "fenced-walk", level);
    Level open = openLevel(5, 3);
    put(dir, "level", "start-near-edge", bitmap(open));
    Level keys;
    keys.cells.assign(64000, 3);
    keys.set(50, 50, 0);
    Bytes allKeys = bitmap(keys);
    allKeys.insert(allKeys.end(), {0x08, 0x08, 0x88});
    put(dir, "level", "all-keys", allKeys);

    put(dir, "script", "example",
        text("# player 1 joins and walks right for a second\n1   press p\n2   release p\n"
             "2   press d\n72  release d\n"));
    put(dir, "script", "random", text(reliability::randomScript(3, 400)));
    put(dir, "script", "every-event",
        text("1 press DEL\n1 byte 0xE0\n2 mouse 0x3\n2 release kp5\n3 press 0x7f\n9 mouse 1\n"));
    put(dir, "script", "refused", text("5 press p\n4 release p\n"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "data" || command == "fixture") && argc == 3) {
        std::filesystem::create_directories(argv[2]);
        reliability::writeData(argv[2], reliability::fencedLevel(), command == "data");
        return 0;
    }
    if (command == "script" && argc == 5) {
        std::ofstream out(argv[4]);
        out << reliability::randomScript(static_cast<std::uint32_t>(std::stoul(argv[2])),
                                         std::stoll(argv[3]));
        return out ? 0 : 1;
    }
    if (command == "corpus" && argc == 3) return writeCorpus(argv[2]);
    std::cerr << "usage: dovu_reliability_tool data DIR | fixture DIR | script SEED FRAMES FILE\n";
    return 64;
}
