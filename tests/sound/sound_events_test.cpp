// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The event detector on the game's own frames: a fixture level, input as a
// script, and what the players would hear after each frame.
#include "sound/sound_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/game_memory.h"
#include "input/input.h"
#include "machine/machine.h"
#include "run/script.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

struct Cell {
    int column, row;
    TileCode code;
};

// Players join at the start cell (100, 100): their centre is world
// (1608, 1608), and a step to the right touches column 102 from the 19th
// step on, a step down row 102 from the 18th.
fixtures::Level levelWith(const std::vector<Cell>& cells) {
    fixtures::Level level = fixtures::openLevel(100, 100);
    for (const Cell& c : cells) level.set(c.column, c.row, c.code);
    return level;
}

class SoundEventsTest : public ::testing::Test {
   protected:
    void TearDown() override {
        if (keyboardTakenOver) restoreKeyboard();
        releaseGameMemory();
        if (!previous_.empty()) fs::current_path(previous_);
    }

    // Plays `frames` frames of `script` on `level`, naming each frame's
    // events; `withSteps` false leaves footsteps out.
    std::string play(const fixtures::Level& level, const std::string& script, int frames,
                     bool withSteps = false, int giveKeysAtFrame = 0) {
        const fs::path dir = fixtures::freshDirectory("sound-events");
        fixtures::writeGameData(dir, level);
        previous_ = fs::current_path();
        fs::current_path(dir);
        std::vector<ScriptEvent> events;
        ScriptError error;
        EXPECT_TRUE(parseScript(script, events, error)) << error.line << ": " << error.message;
        powerOnGame();
        // As the hosts do: the first look is before start-up.
        auto watch = std::make_unique<SoundWatch>();
        watch->frameShown();
        startUp();
        beginGameRun();
        std::string heard;
        std::size_t next = 0;
        for (int frame = 1; frame <= frames; ++frame) {
            for (; next < events.size() && events[next].frame == static_cast<std::uint64_t>(frame);
                 ++next) {
                if (events[next].mouse)
                    machine.mouseButtons = events[next].value;
                else
                    deliverKeyboardByte(static_cast<std::uint8_t>(events[next].value));
            }
            if (frame == giveKeysAtFrame) {
                game.playerKeys[1] = 255;
                watch->frameShown();  // the test's own change is no event
            }
            EXPECT_TRUE(playFrame());
            SoundEvents shown = watch->frameShown();
            if (!withSteps) {
                SoundEvents kept;
                for (const SoundEvent& e : shown)
                    if (e.kind != SoundKind::Step) kept.add(e.kind, e.player);
                shown = kept;
            }
            heard += formatSoundEvents(frame, shown);
        }
        return heard;
    }

   private:
    fs::path previous_;
};

// A right walk from frame 3 touches column 102 in frame 21 and column 104
// in frame 53; a walk down touches row 102 in frame 20.
TEST_F(SoundEventsTest, EachKindOfEventOnTheFramesThatMakeIt) {
    const std::string joinAndRight = "1 press p\n2 release p\n3 press d\n";
    const struct Case {
        const char* name;
        std::vector<Cell> cells;
        std::string script;
        int frames;
        const char* heard;
        int giveKeysAtFrame = 0;  // player 1 then holds 255 keys
    } cases[] = {
        {"player 1 joins", {}, "1 press p\n", 5, "1 p1 join\n"},
        {"player 2 joins", {}, "4 press del\n", 5, "4 p2 join\n"},
        {"both join in one frame", {}, "2 press p\n2 press del\n", 3, "2 p1 join\n2 p2 join\n"},
        {"a key", {{102, 100, TILE_KEY}}, joinAndRight, 40, "1 p1 join\n21 p1 key\n"},
        {"a door with no key stays shut and silent",
         {{102, 100, TILE_DOOR}},
         joinAndRight,
         40,
         "1 p1 join\n"},
        {"a key, then the door it opens",
         {{102, 100, TILE_KEY}, {104, 100, TILE_DOOR}},
         joinAndRight,
         70,
         "1 p1 join\n21 p1 key\n53 p1 door\n"},
        {"a small vitality item",
         {{102, 100, TILE_VITAL_SMALL}},
         joinAndRight,
         30,
         "1 p1 join\n21 p1 vital-small\n"},
        {"a medium one",
         {{102, 100, TILE_VITAL_MEDIUM}},
         joinAndRight,
         30,
         "1 p1 join\n21 p1 vital-medium\n"},
        {"a large one",
         {{102, 100, TILE_VITAL_LARGE}},
         joinAndRight,
         30,
         "1 p1 join\n21 p1 vital-large\n"},
        {"a huge one",
         {{102, 100, TILE_VITAL_HUGE}},
         joinAndRight,
         30,
         "1 p1 join\n21 p1 vital-huge\n"},
        {"a score item", {{102, 100, TILE_SCORE}}, joinAndRight, 30, "1 p1 join\n21 p1 score\n"},
        {"three score cells in a row are one item",
         {{102, 100, TILE_SCORE}, {103, 100, TILE_SCORE}, {104, 100, TILE_SCORE}},
         joinAndRight,
         70,
         "1 p1 join\n21 p1 score\n"},
        {"scenery, walls and unknown codes say nothing",
         {{102, 100, TILE_SCENERY_9}, {102, 101, 200}, {100, 102, TILE_WALL}},
         "1 press p\n2 release p\n3 press d\n3 press s\n",
         40,
         "1 p1 join\n"},
        {"player 2 walking down onto a key",
         {{100, 102, TILE_KEY}},
         "1 press del\n2 release del\n3 press down\n",
         30,
         "1 p2 join\n20 p2 key\n"},
        {"a key taken down and a door opened right in one frame",
         {{101, 102, TILE_KEY}, {102, 101, TILE_DOOR}},
         // One step right first, so that both probes reach their cells in
         // frame 22, the key first: the key count ends as it began.
         "1 press p\n2 release p\n3 press d\n4 release d\n5 press d\n5 press s\n",
         40,
         "1 p1 join\n22 p1 key\n22 p1 door\n"},
        {"the 256th key wraps the count to 0 and is heard all the same",
         {{102, 100, TILE_KEY}},
         joinAndRight,
         30,
         "1 p1 join\n21 p1 key\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(levelWith(c.cells), c.script, c.frames, false, c.giveKeysAtFrame), c.heard);
        TearDown();
    }
}

// The level of the golden script: player 1's row of one item each, and the
// bars player 2 walks down through.
fixtures::Level soundLevel() {
    std::vector<Cell> cells = {{102, 100, TILE_KEY},         {104, 100, TILE_DOOR},
                               {106, 100, TILE_VITAL_SMALL}, {108, 100, TILE_VITAL_MEDIUM},
                               {110, 100, TILE_VITAL_LARGE}, {112, 100, TILE_VITAL_HUGE},
                               {114, 100, TILE_SCORE}};
    for (int column = 105; column <= 125; ++column) {
        cells.push_back({column, 103, TILE_KEY});
        cells.push_back({column, 105, TILE_DOOR});
        cells.push_back({column, 106, TILE_DOOR});
        cells.push_back({column, 108, TILE_VITAL_HUGE});
    }
    return levelWith(cells);
}

TEST_F(SoundEventsTest, TheGoldenScriptMakesEveryEventOnItsFrames) {
    const fs::path golden = fs::path(DOVU_TESTS_DIR) / "golden" / "sound";
    const std::string heard =
        play(soundLevel(), fixtures::readText(golden / "every-event.txt"), 420, true);
    if (std::getenv("DOVU_UPDATE_GOLDEN") != nullptr)
        std::ofstream(golden / "every-event.events") << heard;
    EXPECT_EQ(heard, fixtures::readText(golden / "every-event.events"));
    for (const char* kind : {"p1 join", "p2 join", "p1 key", "p2 key", "p1 door", "p2 door",
                             "vital-small", "vital-medium", "vital-large", "p1 vital-huge",
                             "p2 vital-huge", "score", "p1 step", "p2 step"})
        EXPECT_NE(heard.find(kind), std::string::npos) << kind;
}

// The map is rows of 320 cells one after another, so a column left of 0 or
// right of 319 would be the end of the row above or the start of the row
// below. What a player at the left or right edge takes is heard; what
// vanishes at the far end of the next or previous row is not, however near
// it lies in memory (the column just past the edge is the nearest).
TEST(SoundEventsAtTheEdges, ColumnsDoNotWrapIntoTheNextRow) {
    constexpr int ROW = 50;
    constexpr std::int32_t LEFT = 8;              // column 0's centre
    constexpr std::int32_t RIGHT = 319 * 16 + 8;  // column 319's centre
    const struct Case {
        const char* what;
        std::int32_t centreX;
        int centreRow;
        std::vector<Cell> taken;  // cells that turn to floor in the frame
        std::int32_t gain;        // vitality gained
        const char* heard;
    } cases[] = {
        // A key and a door both gone while the key count stands still:
        // heard only when the two lay round the player.
        {"key and door beside the left edge",
         LEFT,
         ROW,
         {{0, ROW, TILE_KEY}, {1, ROW, TILE_DOOR}},
         0,
         "1 p1 key\n1 p1 door\n"},
        {"key and door at the end of the row above",
         LEFT,
         ROW,
         {{319, ROW - 1, TILE_KEY}, {319, ROW - 2, TILE_DOOR}},
         0,
         ""},
        {"key and door beside the right edge",
         RIGHT,
         ROW,
         {{319, ROW, TILE_KEY}, {318, ROW, TILE_DOOR}},
         0,
         "1 p1 key\n1 p1 door\n"},
        {"key and door at the start of the row below",
         RIGHT,
         ROW,
         {{0, ROW + 1, TILE_KEY}, {0, ROW + 2, TILE_DOOR}},
         0,
         ""},
        // 20000 of vitality is a large item, or two medium ones seen gone.
        {"two medium items at the left edge",
         LEFT,
         ROW,
         {{0, ROW, TILE_VITAL_MEDIUM}, {1, ROW + 1, TILE_VITAL_MEDIUM}},
         20000,
         "1 p1 vital-medium\n1 p1 vital-medium\n"},
        {"a medium item at the end of the row above",
         LEFT,
         ROW,
         {{319, ROW - 1, TILE_VITAL_MEDIUM}},
         20000,
         "1 p1 vital-large\n"},
        {"two medium items at the right edge",
         RIGHT,
         ROW,
         {{319, ROW, TILE_VITAL_MEDIUM}, {318, ROW - 1, TILE_VITAL_MEDIUM}},
         20000,
         "1 p1 vital-medium\n1 p1 vital-medium\n"},
        {"a medium item at the start of the row below",
         RIGHT,
         ROW,
         {{0, ROW + 1, TILE_VITAL_MEDIUM}},
         20000,
         "1 p1 vital-large\n"},
        // The corners: the rows above the first and below the last are not
        // the map's either.
        {"key and door in the top-left corner",
         LEFT,
         0,
         {{0, 0, TILE_KEY}, {1, 1, TILE_DOOR}},
         0,
         "1 p1 key\n1 p1 door\n"},
        {"key and door in the bottom-right corner",
         RIGHT,
         199,
         {{319, 199, TILE_KEY}, {318, 198, TILE_DOOR}},
         0,
         "1 p1 key\n1 p1 door\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = std::make_unique<SoundFrame>();
        before->speed = 1;
        before->map.fill(TILE_FLOOR);
        SoundPlayer& player = before->players[1];
        player = SoundPlayer{1, 3, 1000, 40000, c.centreX, c.centreRow * 16 + 8, 1};
        for (const Cell& cell : c.taken)
            before->map[static_cast<std::size_t>(cell.row * 320 + cell.column)] = cell.code;
        auto after = std::make_unique<SoundFrame>(*before);
        for (const Cell& cell : c.taken)
            after->map[static_cast<std::size_t>(cell.row * 320 + cell.column)] = TILE_FLOOR;
        after->players[1].vitality = player.vitality - before->speed + c.gain;
        SoundEvents events;
        detectSoundEvents(*before, *after, events);
        EXPECT_EQ(formatSoundEvents(1, events), c.heard);
    }
}

}  // namespace
