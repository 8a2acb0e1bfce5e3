// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Saved games of a released format must load in every later dovu: a save
// made by the build of its day is kept as a fixture, on data that never
// changes, with the script it was played from.
#include "run/saved_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

const fs::path TESTS = DOVU_TESTS_DIR;
const fs::path FIXTURES = TESTS / "run" / "fixtures";

// One save of each released format, of the same game; `frameBytes` is the
// width of the header's frame, at offset 42.
struct Released {
    fs::path file;
    int frameBytes;
};
const Released RELEASED[] = {
    {FIXTURES / "fixture-join-and-walk-600.dovusave", 4},
    {FIXTURES / "fixture-join-and-walk-600-v2.dovusave", 8},
};
const fs::path DATA = TESTS / "golden" / "data-fixture";
const fs::path SCRIPT = TESTS / "reliability" / "scripts" / "join-and-walk.txt";
const fs::path GOLDEN = TESTS / "golden" / "traces" / "fixture-join-and-walk.trace";
constexpr int SAVED_AT = 600;
constexpr int PLAYED_TO = 900;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ReleasedSave, DecodesOnItsDataAtItsFrame) {
    const fs::path previous = fs::current_path();
    fs::current_path(DATA);
    const DataDigest data = currentDataDigest();
    fs::current_path(previous);
    // A number of `size` bytes, little-endian.
    const auto number = [](const std::uint8_t* at, int size) {
        std::uint64_t value = 0;
        for (int i = size; i-- > 0;) value = value << 8 | at[i];
        return value;
    };
    std::vector<std::vector<std::uint8_t>> snapshots;
    for (const Released& released : RELEASED) {
        const std::vector<std::uint8_t> bytes = fixtures::readFile(released.file);
        GameSnapshot snapshot;
        std::string why;
        ASSERT_TRUE(decodeSave(bytes, data, snapshot, why)) << released.file << ": " << why;
        // The header's frame, then the snapshot's own frameCounter: the state
        // record follows "DOVS", its layout, the machine and the keyboard.
        EXPECT_EQ(number(bytes.data() + 42, released.frameBytes), SAVED_AT) << released.file;
        constexpr std::size_t FRAME_COUNTER =
            4 + 2 + (64000 + 768 + 1 + 1 + 1 + 4 + 256 + 2 + 1) + (128 + 1 + 1) + 1;
        ASSERT_GT(snapshot.bytes.size(), FRAME_COUNTER + 4);
        EXPECT_EQ(number(snapshot.bytes.data() + FRAME_COUNTER, 4), SAVED_AT) << released.file;
        snapshots.push_back(snapshot.bytes);
    }
    // The formats differ in their headers only.
    EXPECT_EQ(snapshots.front(), snapshots.back());
}

// Resumed with the script it was played from, it plays on to the very
// frames the recorded golden run has after frame 600.
TEST(ReleasedSave, ResumesOnToTheGoldenRunsFrames) {
    const fs::path dir = fixtures::freshDirectory("released-save");
    const fs::path trace = dir / "resumed.trace";
    const std::vector<std::string> golden = linesOf(fixtures::readText(GOLDEN));
    ASSERT_GE(golden.size(), static_cast<std::size_t>(PLAYED_TO));
    for (const Released& released : RELEASED) {
        const fixtures::DovuRun run =
            fixtures::runDovu("--headless --data " + DATA.string() + " --resume " +
                              released.file.string() + " --play " + SCRIPT.string() + " --frames " +
                              std::to_string(PLAYED_TO) + " --trace " + trace.string());
        ASSERT_EQ(run.exitCode, 0) << released.file << ": " << run.err;
        const std::vector<std::string> resumed = linesOf(fixtures::readText(trace));
        ASSERT_EQ(resumed.size(), static_cast<std::size_t>(PLAYED_TO - SAVED_AT));
        for (std::size_t i = 0; i < resumed.size(); ++i)
            ASSERT_EQ(resumed[i], golden[SAVED_AT + i])
                << released.file << ": frame " << SAVED_AT + 1 + i;
    }
}

}  // namespace
