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
            for (; next < events.size() && events[next].frame == frame; ++next) {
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

}  // namespace
