// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Game data and input for the reliability suites: the shipped data when the
// build has made it, our own fixture data otherwise, and seeded random play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace reliability {

// Where the build puts the shipped data; it counts only once dovu.fms is there.
std::filesystem::path shippedDataDir();
bool haveShippedData();

// A level for long runs: a ring of wall well inside the map, so that no walk
// can take the camera out of its allowed range, and the start at (100, 100)
// amid keys, doors two cells wide, every bonus item, blocks, scenery and
// codes without a meaning, scattered from a fixed seed.
fixtures::Level fencedLevel();

// Writes the game's three files into `dir`: copies of the shipped data when
// there is some and `preferShipped`, else the fixture palette and pictures
// with `level`.
void writeData(const std::filesystem::path& dir, const fixtures::Level& level,
               bool preferShipped = true);

// An input script of `frames` frames: both players join, then their eight
// direction keys go down and up at random moments drawn from `seed`, with now
// and then a stray keyboard byte or mouse word that is not the left button
// alone. The same seed gives the same script on every machine.
std::string randomScript(std::uint32_t seed, std::int64_t frames);

// A run's folder of its own: the fenced level's data (the shipped palette
// and pictures when `shipped`) in dir/data, and a seeded random script of
// `frames` frames in dir/play.txt.
struct ScriptedRun {
    std::filesystem::path dir;
    std::filesystem::path data;
    std::filesystem::path script;
};
ScriptedRun prepareScriptedRun(const std::string& name, std::uint32_t seed, std::int64_t frames,
                               bool shipped);

}  // namespace reliability
