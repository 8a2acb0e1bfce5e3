// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// What a match leaves behind: the replay's text reads back as the script
// of exactly the confirmed input, the folder keeps only the newest replays
// and nothing else of the player's is touched, and the pieces a desync
// report is made of (the last equal checkpoint, both sides' digests, the
// parts of a checkpoint frame) are the ones of the frame asked for.
#include "run/net/match_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "game/game_memory.h"
#include "machine/machine.h"
#include "run/net/checkpoints.h"
#include "run/net/desync_report.h"
#include "run/script.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Builds one small archive of four confirmed frames, checks the replay text and files written from
// it, then drives the checkpoint tables of a desync report by hand. The script text is fed back
// through the script parser, so writer and reader are held to each other, and the folder test
// compares the files with that same text. The folder names are worked out from the process
// environment, which that test changes and puts back. The last test works on the global machine
// and game, which have to be powered on before parts are taken.
MatchArchive sampleArchive(std::time_t date) {
    MatchInfo info;
    info.programVersion = "0.1.0";
    info.dataDigest.fill(0xAB);
    info.playerNames[0] = "this machine";
    info.playerNames[1] = "127.0.0.1:4000";
    info.localPlayer = 1;
    info.date = date;
    MatchArchive archive(info);
    const std::uint8_t start[] = {0x19, 0xE0, 0x53};
    archive.confirmed(1, start, 3, false);
    archive.confirmed(2, nullptr, 0, false);
    const std::uint8_t release[] = {0x99};
    archive.confirmed(40, release, 1, false);
    archive.confirmed(41, nullptr, 0, true);
    return archive;
}

std::vector<ScriptEvent> parsed(const std::string& text) {
    std::vector<ScriptEvent> events;
    ScriptError error{};
    EXPECT_TRUE(parseScript(text, events, error)) << error.line << ": " << error.message;
    return events;
}

TEST(MatchArchive, TheReplayIsAScriptOfTheConfirmedInputUnderItsHeader) {
    const MatchArchive archive = sampleArchive(1798230600);  // 2026-12-25 20:30:00 UTC
    const std::string text = archive.scriptText("the game ended with frame 41 (exit 0)", 41);
    // Each expected line carries its newline, so extra text after a value fails too: "--frames 41"
    // alone would also match "--frames 410". The order of the lines is not checked.
    for (const char* line :
         {"# version: 0.1.0\n",
          "# data digest: abababababababababababababababababababababababababababababababab\n",
          "# player 1: this machine\n", "# player 2: 127.0.0.1:4000\n", "# this side: player 1\n",
          "# date: 2026-12-25 20:30:00 UTC\n",
          "# ended: the game ended with frame 41 (exit 0), last confirmed frame 41\n",
          "# replay: dovu --headless --frames 41 --play FILE\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    const auto events = parsed(text);
    // Frame 1 gives an event for each of its three bytes, frame 2 gives none, and the release and
    // the button give one each: 3 + 0 + 1 + 1 = 5. This has to be an ASSERT, as the loop below
    // indexes `expected` by the number of events.
    ASSERT_EQ(events.size(), 5U);
    const struct {
        std::uint64_t frame;
        bool mouse;
        std::uint16_t value;
    } expected[] = {
        {1, false, 0x19}, {1, false, 0xE0}, {1, false, 0x53}, {40, false, 0x99}, {41, true, 1}};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].frame, expected[i].frame) << i;
        EXPECT_EQ(events[i].mouse, expected[i].mouse) << i;
        EXPECT_EQ(events[i].value, expected[i].value) << i;
    }
    // Up to a frame (a desync report's): the later events are left out.
    EXPECT_EQ(parsed(archive.scriptText("", 39)).size(), 3U);
    EXPECT_EQ(matchDateStamp(1798230600), "2026-12-25_20-30-00");
}

TEST(MatchArchive, TheFolderKeepsTheNewestReplaysAndLeavesOtherFilesAlone) {
    const fs::path dir = fixtures::freshDirectory("match-archive") / "matches";
    fs::create_directories(dir);
    // Older replays (by their names), and files that are not replays.
    for (int day = 1; day <= 6; ++day)
        std::ofstream(dir / ("2020-01-0" + std::to_string(day) + "_10-00-00_player2.txt")) << "#\n";
    // The player3 name has the date form and would sort among the oldest, so it would be gone if
    // it were taken for a replay.
    for (const char* other : {"notes.txt", "2020-01-01_10-00-00_player3.txt", "replay.txt"})
        std::ofstream(dir / other) << "mine\n";

    const MatchArchive archive = sampleArchive(1798230600);
    // With a limit of 5, the six old replays and the two written here come to eight, so days 1 to
    // 3 go and days 4 to 6 stay.
    const std::string first = writeMatchReplay(archive, dir.string(), "ended", 5);
    EXPECT_EQ(fs::path(first).filename(), "2026-12-25_20-30-00_player1.txt");
    EXPECT_EQ(fixtures::readText(first), archive.scriptText("ended", 41));
    // The same second and player again: another name, never over the first.
    const std::string second = writeMatchReplay(archive, dir.string(), "again", 5);
    EXPECT_EQ(fs::path(second).filename(), "2026-12-25_20-30-00_player1-2.txt");
    EXPECT_EQ(fixtures::readText(first), archive.scriptText("ended", 41));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no set order. Sorted, "player1-2.txt" comes before "player1.txt",
    // because '-' is below '.' in ASCII.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"2020-01-01_10-00-00_player3.txt",
                                               "2020-01-04_10-00-00_player2.txt",
                                               "2020-01-05_10-00-00_player2.txt",
                                               "2020-01-06_10-00-00_player2.txt",
                                               "2026-12-25_20-30-00_player1-2.txt",
                                               "2026-12-25_20-30-00_player1.txt",
                                               "notes.txt",
                                               "replay.txt"};
    EXPECT_EQ(names, expected);
}

TEST(MatchArchive, TheStateFolderIsXdgStateHomeOrHome) {
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied before the first setenv, which may invalidate what getenv returned; after this the
    // two pointers only tell whether a variable was set.
    const std::string oldState = savedState ? savedState : "", oldHome = savedHome ? savedHome : "";
    setenv("XDG_STATE_HOME", "/state", 1);
    setenv("HOME", "/home/p", 1);
    EXPECT_EQ(matchesFolder(), "/state/dovu/matches");
    EXPECT_EQ(desyncFolder(), "/state/dovu/desyncs");
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(matchesFolder(), "/home/p/.local/state/dovu/matches");
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
    // With neither variable there is no folder to name, and the result is empty.
    EXPECT_EQ(matchesFolder(), "");
    // A variable that was not set at the start stays unset, as left above, so later tests in this
    // process see the environment they would have had.
    if (savedState) setenv("XDG_STATE_HOME", oldState.c_str(), 1);
    if (savedHome) setenv("HOME", oldHome.c_str(), 1);
}

TEST(DesyncReport, CheckpointsKeepTheLastEqualFrameAndBothDigestsOfTheFirstDiffering) {
    Checkpoints checks;
    const Checkpoint same{8, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The local digest is written through the returned reference first; confirming the frame then
    // makes it ready to compare.
    checks.digestOf(8) = same.digest;
    EXPECT_EQ(checks.lastSame(), nullptr);
    EXPECT_EQ(checks.confirmed(8), CheckResult::Pending);
    EXPECT_EQ(checks.received(same), CheckResult::Same);
    checks.digestOf(16) = {9, 9, 9, 9, 9, 9, 9, 9};
    // The peer's checkpoint first this time.
    EXPECT_EQ(checks.received(Checkpoint{16, {7, 7, 7, 7, 7, 7, 7, 7}}), CheckResult::Pending);
    // Whichever half comes second makes the comparison: the peer's packet for frame 8, the local
    // confirmation here. A difference leaves the last equal frame at 8.
    EXPECT_EQ(checks.confirmed(16), CheckResult::Differ);
    ASSERT_NE(checks.lastSame(), nullptr);
    EXPECT_EQ(checks.lastSame()->frame, 8U);
    EXPECT_EQ(checks.lastSame()->digest, same.digest);
    ASSERT_NE(checks.localOf(16), nullptr);
    ASSERT_NE(checks.remoteOf(16), nullptr);
    EXPECT_EQ(checks.localOf(16)->digest[0], 9);
    EXPECT_EQ(checks.remoteOf(16)->digest[0], 7);
    // A frame that was never stored gives null, not another frame's digest.
    EXPECT_EQ(checks.localOf(24), nullptr);
    EXPECT_EQ(checks.remoteOf(0), nullptr);
}

TEST(DesyncReport, APartsSlotHoldsItsFrameUntilAFrameSixteenCheckpointsLaterTakesIt) {
    powerOnGame();
    CheckpointParts parts;
    // One pixel marks each take, so the checks below can tell which one a slot holds.
    machine.display[5] = 9;
    parts.take(8);
    machine.display[5] = 1;
    parts.take(16);
    parts.take(8);  // a replay of frame 8: the last play stands
    machine.display[5] = 4;
    parts.take(8);
    ASSERT_NE(parts.of(8), nullptr);
    EXPECT_EQ(parts.of(8)->screen[5], 4);
    // Still 1 although the display has since become 4: a slot keeps its own copy of the screen.
    EXPECT_EQ(parts.of(16)->screen[5], 1);
    EXPECT_EQ(parts.of(8)->map, std::vector<std::uint8_t>(64000, 0));  // no level yet
    EXPECT_EQ(parts.of(8)->state.size(), STATE_RECORD_BYTES);
    // Checkpoints are 8 frames apart, so this one is SLOTS checkpoints after frame 8 and lands in
    // the same slot. Asking for frame 8 then gives null, not the newer frame's parts.
    parts.take(8 + 8 * CheckpointParts::SLOTS);
    EXPECT_EQ(parts.of(8), nullptr);
    EXPECT_EQ(parts.of(24), nullptr);
}

}  // namespace
