// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// What a run reads before the game starts, at its size limits: an input
// script (--play) and a saved game (--resume) of exactly the largest size
// read are taken, one byte more is refused with the documented message and
// exit code, before anything is played.
#include "run/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "run/options.h"
#include "run/saved_game.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

const fs::path TESTS = DOVU_TESTS_DIR;
const fs::path DATA = TESTS / "golden" / "data-fixture";
const fs::path RELEASED_SAVE = TESTS / "run" / "fixtures" / "fixture-join-and-walk-600.dovusave";

// A script of exactly `size` bytes: player 1 joins, and a comment fills the rest.
std::vector<std::uint8_t> scriptOfSize(std::size_t size) {
    const std::string head = "1 press p\n2 release p\n# ";
    std::string text = head + std::string(size - head.size() - 1, 'x') + "\n";
    return {text.begin(), text.end()};
}

// The fixture save made into a save of exactly `size` bytes, still whole
// and for the same data: empty picture slots (which the game never draws
// from) take blocks of zeros until the file has its size. No game holds
// such pictures, so once read its contents are refused: the limit is the
// reader's, and a save at it gets past the reader to the check of its
// contents.
std::vector<std::uint8_t> saveOfSize(std::size_t size) {
    const fs::path previous = fs::current_path();
    fs::current_path(DATA);
    const DataDigest data = currentDataDigest();
    fs::current_path(previous);
    GameSnapshot snapshot;
    std::string why;
    EXPECT_TRUE(decodeSave(fixtures::readFile(RELEASED_SAVE), data, snapshot, why)) << why;
    const std::vector<std::uint8_t>& bytes = snapshot.bytes;
    // The snapshot's slots follow its fixed part: a u16 size, then the bytes.
    constexpr std::size_t FIXED = 4 + 2 + (64000 + 768 + 1 + 1 + 1 + 4 + 256 + 2 + 1) +
                                  (128 + 1 + 1) + (1 + 4 + 4 + 4 + 1 + 2 * 11);
    struct Slot {
        std::size_t at;
        std::uint16_t size;
    };
    std::vector<Slot> slots;
    for (std::size_t at = FIXED; at + 2 <= bytes.size();) {
        const auto slotSize = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
        slots.push_back({at, slotSize});
        at += 2 + slotSize;
    }
    EXPECT_EQ(slots.size(), 3U + SPRITE_COUNT + IMAGE_COUNT);
    const std::size_t saveOverhead = encodeSave(GameSnapshot{}, data).size();
    std::size_t missing = size - saveOverhead - bytes.size();
    std::vector<std::uint8_t> grown(bytes.begin(), bytes.begin() + FIXED);
    // The last slots first: pictures far above any the game loads.
    std::vector<std::uint16_t> extra(slots.size(), 0);
    for (std::size_t i = slots.size(); i-- > 3 + SPRITE_COUNT && missing > 0;) {
        if (slots[i].size != 0) continue;
        extra[i] = static_cast<std::uint16_t>(std::min<std::size_t>(missing, 0xFFFF));
        missing -= extra[i];
    }
    EXPECT_EQ(missing, 0U);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::uint16_t slotSize = slots[i].size + extra[i];
        grown.push_back(static_cast<std::uint8_t>(slotSize));
        grown.push_back(static_cast<std::uint8_t>(slotSize >> 8));
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(slots[i].at + 2);
        grown.insert(grown.end(), from, from + slots[i].size);
        grown.insert(grown.end(), extra[i], 0);
    }
    // The header's frame is the game's frame counter as the save is made.
    const std::int32_t frame = game.frameCounter;
    game.frameCounter = 600;
    std::vector<std::uint8_t> file = encodeSave(GameSnapshot{grown}, data);
    game.frameCounter = frame;
    return file;
}

TEST(SessionInputs, ScriptsAndSavesAtTheirSizeLimits) {
    const fs::path dir = fixtures::freshDirectory("size-limits");
    const std::string run = "--headless --data " + DATA.string() + " --frames 610 ";
    ASSERT_EQ(MAX_SCRIPT_BYTES, 16U * 1024 * 1024);
    ASSERT_EQ(MAX_SAVE_BYTES, 16U * 1024 * 1024);
    const struct Case {
        const char* what;
        const char* option;
        std::vector<std::uint8_t> (*make)(std::size_t);
        std::size_t size;
        int exitCode;
        const char* message;             // on standard error; nullptr: none from the file
        const char* contents = nullptr;  // the refusal of what was read, if any
    } cases[] = {
        {"a script at the limit", "--play", scriptOfSize, MAX_SCRIPT_BYTES, 0, nullptr},
        {"a script a byte over", "--play", scriptOfSize, MAX_SCRIPT_BYTES + 1, EXIT_USAGE,
         "cannot read the input script"},
        {"a save at the limit", "--resume", saveOfSize, MAX_SAVE_BYTES, EXIT_SAVE_REFUSED, nullptr,
         "is not the one dovu.fms makes"},
        {"a save a byte over", "--resume", saveOfSize, MAX_SAVE_BYTES + 1, EXIT_SAVE_REFUSED,
         "cannot resume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "input";
        const std::vector<std::uint8_t> bytes = c.make(c.size);
        ASSERT_EQ(bytes.size(), c.size);
        fixtures::writeFile(file, bytes);
        const fs::path state = dir / "state.json";
        fs::remove(state);
        const fixtures::DovuRun result = fixtures::runDovu(run + c.option + " " + file.string() +
                                                           " --dump-state " + state.string());
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        const std::string tooLarge =
            file.string() + ": larger than " + std::to_string(c.size - 1) + " bytes";
        if (c.contents != nullptr) {
            EXPECT_EQ(result.err.find("larger than"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(c.contents), std::string::npos) << result.err;
            EXPECT_FALSE(fs::exists(state)) << "a refused input must stop the run before the game";
        } else if (c.message == nullptr) {
            EXPECT_EQ(result.err.find("larger than"), std::string::npos) << result.err;
            // The game was played, from the start or from the save.
            EXPECT_TRUE(fs::exists(state)) << result.err;
        } else {
            EXPECT_NE(result.err.find(std::string(c.message) + " " + tooLarge), std::string::npos)
                << result.err;
            EXPECT_FALSE(fs::exists(state)) << "a refused input must stop the run before the game";
        }
        fs::remove(file);
    }
}

}  // namespace
