// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Saved games: a game saved at any frame and resumed plays the same frames,
// frame for frame, as the game that was never stopped; a save that is cut,
// damaged, of another version or for other data is refused before the game
// starts, and nothing of that run is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/game_state.h"
#include "data.h"
#include "game/game_memory.h"
#include "run/digest.h"
#include "run/saved_game.h"

using namespace fixtures;
using namespace reliability;

namespace {

std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

using Game = ScriptedRun;

Game prepare(const std::string& name, bool shipped) {
    return prepareScriptedRun(name, 314, 300, shipped);
}

DovuRun play(const Game& g, std::int64_t frames, const std::string& more) {
    return runDovu("--headless --data " + g.data.string() + " --play " + g.script.string() +
                   " --frames " + std::to_string(frames) + " " + more);
}

}  // namespace

// Cut at the first frame, in the middle and one before the end, on our
// fixture data and on the shipped data: the trace of the run up to the save
// and the trace of the resumed run, end to end, are the trace of the whole.
TEST(SavedGames, AResumedGamePlaysTheSameFramesAsTheWholeGame) {
    for (const bool shipped : {false, true}) {
        if (shipped && !haveShippedData()) continue;
        const Game g = prepare(shipped ? "resume-shipped" : "resume-fixture", shipped);
        const DovuRun whole = play(g, 300,
                                   "--trace " + (g.dir / "whole.trace").string() +
                                       " --dump-state " + (g.dir / "whole.json").string());
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        const std::vector<std::string> wholeTrace = textLines(readText(g.dir / "whole.trace"));
        ASSERT_EQ(wholeTrace.size(), 300U);
        for (const int cut : {1, 37, 150, 299}) {
            const std::string what =
                (shipped ? "shipped data, cut at " : "fixture data, cut at ") + std::to_string(cut);
            const auto save = g.dir / ("at-" + std::to_string(cut) + ".dovusave");
            const DovuRun first = play(
                g, cut, "--trace " + (g.dir / "first.trace").string() + " --save " + save.string());
            ASSERT_EQ(first.exitCode, 0) << what << ": " << first.err;
            const DovuRun rest =
                play(g, 300,
                     "--resume " + save.string() + " --trace " + (g.dir / "rest.trace").string() +
                         " --dump-state " + (g.dir / "rest.json").string());
            ASSERT_EQ(rest.exitCode, 0) << what << ": " << rest.err;
            std::vector<std::string> joined = textLines(readText(g.dir / "first.trace"));
            const std::vector<std::string> tail = textLines(readText(g.dir / "rest.trace"));
            EXPECT_EQ(joined.size(), static_cast<std::size_t>(cut)) << what;
            EXPECT_EQ(tail.size(), static_cast<std::size_t>(300 - cut)) << what;
            joined.insert(joined.end(), tail.begin(), tail.end());
            EXPECT_EQ(joined, wholeTrace) << what;
            EXPECT_EQ(readText(g.dir / "rest.json"), readText(g.dir / "whole.json")) << what;
        }
    }
}

namespace {

struct Refusal {
    const char* name;
    std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t> save);
    const char* message;  // part of the line on standard error
};

std::vector<std::uint8_t> cutTo(std::vector<std::uint8_t> save, std::size_t size) {
    save.resize(size);
    return save;
}

// A save as this dovu would write it for `snapshot` on the data in the
// current directory.
std::vector<std::uint8_t> wrapped(const std::filesystem::path& data,
                                  const std::vector<std::uint8_t>& snapshot) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(data);
    const DataDigest digest = currentDataDigest();
    std::filesystem::current_path(here);
    return encodeSave(GameSnapshot{snapshot}, digest);
}

}  // namespace

TEST(SavedGames, DamagedCutForeignAndOtherVersionSavesAreRefusedBeforeTheGame) {
    const Game g = prepare("refusals", false);
    const auto good = g.dir / "good.dovusave";
    ASSERT_EQ(play(g, 50, "--save " + good.string()).exitCode, 0);
    const std::vector<std::uint8_t> saved = readFile(good);
    ASSERT_GT(saved.size(), 1000U);
    const std::vector<Refusal> cases = {
        {"empty", [](auto s) { return cutTo(s, 0); }, "not a dovu saved game"},
        {"cut in the magic", [](auto s) { return cutTo(s, 5); }, "not a dovu saved game"},
        {"cut in the header", [](auto s) { return cutTo(s, 40); }, "cut short"},
        {"cut in the snapshot", [](auto s) { return cutTo(s, s.size() / 2); }, "cut short"},
        {"last byte missing", [](auto s) { return cutTo(s, s.size() - 1); }, "cut short"},
        {"a byte more",
         [](auto s) {
             s.push_back(0);
             return s;
         },
         "bytes after its end"},
        {"a byte of the display changed",
         [](auto s) {
             s[1000] ^= 0x01;
             return s;
         },
         "damaged"},
        {"a byte of the checksum changed",
         [](auto s) {
             s.back() ^= 0x80;
             return s;
         },
         "damaged"},
        {"version 3",
         [](auto s) {
             s[8] = 3;
             return s;
         },
         "version 3"},
        {"another file",
         [](auto) {
             return std::vector<std::uint8_t>{'P', 'K', 3, 4, 0};
         },
         "not a dovu saved game"},
    };
    const auto check = [&g](const std::string& what, const std::string& resume,
                            const std::string& message) {
        const auto dump = g.dir / "refused.json";
        const auto trace = g.dir / "refused.trace";
        const DovuRun run = play(
            g, 100,
            "--resume " + resume + " --dump-state " + dump.string() + " --trace " + trace.string());
        EXPECT_EQ(run.exitCode, EXIT_SAVE_REFUSED) << what << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << what << ": " << run.err;
        EXPECT_NE(run.err.find("does not start"), std::string::npos) << what << ": " << run.err;
        EXPECT_EQ(run.out, "") << what;
        EXPECT_FALSE(std::filesystem::exists(dump)) << what;
        EXPECT_FALSE(std::filesystem::exists(trace)) << what;
        for (const auto& entry : std::filesystem::directory_iterator(g.dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << what << ": " << entry.path();
    };
    for (const Refusal& c : cases) {
        const auto file = g.dir / "damaged.dovusave";
        writeFile(file, c.damage(saved));
        check(c.name, file.string(), c.message);
    }
    // A version field changed and the checksum made right again is still
    // refused for its version, not taken for damage.
    {
        std::vector<std::uint8_t> other = saved;
        other[8] = 7;
        const std::string sum = sha256Hex(other.data(), other.size() - 32);
        for (std::size_t i = 0; i < 32; ++i)
            other[other.size() - 32 + i] =
                static_cast<std::uint8_t>(std::stoi(sum.substr(2 * i, 2), nullptr, 16));
        const auto file = g.dir / "v7.dovusave";
        writeFile(file, other);
        check("version 7", file.string(), "version 7");
    }
    // Whole and checksummed, but not a game snapshot inside.
    {
        const auto file = g.dir / "junk.dovusave";
        writeFile(file, wrapped(g.data, std::vector<std::uint8_t>(5000, 0xAB)));
        check("junk snapshot", file.string(), "not a game of this version");
    }
    // The same save on other data: the shipped data, or the fixture data
    // with one level cell changed.
    {
        const Game other = prepare("refusals-other-data", false);
        std::vector<std::uint8_t> level = readFile(other.data / "levels.bmp");
        level[level.size() - 1] ^= 0x01;
        writeFile(other.data / "levels.bmp", level);
        const DovuRun run = play(other, 100, "--resume " + good.string());
        EXPECT_EQ(run.exitCode, EXIT_SAVE_REFUSED) << run.err;
        EXPECT_NE(run.err.find("other data files"), std::string::npos) << run.err;
    }
    // Not a regular file: refused at once, never waited on.
    {
        const auto fifo = g.dir / "fifo.dovusave";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        check("a FIFO", fifo.string(), "a FIFO, not a saved game");
        std::filesystem::remove(fifo);
    }
    check("missing", (g.dir / "missing.dovusave").string(), "No such file");
    // --resume alone reads the window's automatic save.
    {
        const auto stateHome = g.dir / "state-home";
        ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        const DovuRun none = play(g, 100, "--resume");
        EXPECT_EQ(none.exitCode, EXIT_SAVE_REFUSED) << none.err;
        EXPECT_NE(none.err.find((stateHome / "dovu" / "autosave.dovusave").string()),
                  std::string::npos)
            << none.err;
        std::filesystem::create_directories(stateHome / "dovu");
        std::filesystem::copy_file(good, stateHome / "dovu" / "autosave.dovusave");
        const auto resumed = g.dir / "autosave-resumed.json";
        const DovuRun some = play(g, 60, "--resume --dump-state " + resumed.string());
        ::unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(some.exitCode, 0) << some.err;
        EXPECT_NE(readText(resumed).find("\"frame\": 60"), std::string::npos);
    }
    // The good save still resumes, and a bound not past it is a usage error.
    EXPECT_EQ(play(g, 100, "--resume " + good.string()).exitCode, 0);
    const DovuRun early = play(g, 50, "--resume " + good.string());
    EXPECT_EQ(early.exitCode, 64) << early.err;
    EXPECT_NE(early.err.find("not past the saved game's frame 50"), std::string::npos) << early.err;
}

namespace {

// --resume where the data files are not: said so, with where dovu looked,
// rather than taken for a save made on other data. Played from `from`,
// the folder dovu starts in.
TEST(SavedGames, ResumeWithoutDataFilesSaysNoneWereFoundAndWhere) {
    const Game g = prepare("resume-no-data", false);
    const auto good = g.dir / "good.dovusave";
    ASSERT_EQ(play(g, 50, "--save " + good.string()).exitCode, 0);
    const auto empty = g.dir / "empty";
    const auto partial = g.dir / "partial";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(partial);
    std::filesystem::copy_file(g.data / "levels.bmp", partial / "levels.bmp");
    const auto besideBinary = [](const char* relative) {
        const auto binary = std::filesystem::weakly_canonical(DOVU_BINARY);
        return (binary.parent_path() / relative).lexically_normal().string();
    };
    const struct {
        const char* what;
        std::filesystem::path from;
        std::string data;               // --data, or none
        std::vector<std::string> says;  // each in the message
    } cases[] = {
        {"nowhere",
         empty,
         "",
         {"no data files (dovu.fmp, dovu.fms, levels.bmp) were found; dovu looked in " +
              empty.string() + ", ",
          besideBinary("../share/dovu") + ", ", besideBinary("../share/games/dovu"), "--data DIR"}},
        {"not in the --data folder",
         empty,
         empty.string(),
         {"no data files (dovu.fmp, dovu.fms, levels.bmp) were found in " + empty.string()}},
        {"one of three in the --data folder",
         empty,
         partial.string(),
         {"the data file dovu.fmp cannot be read in " + partial.string()}},
        {"one of three in the current folder",
         partial,
         "",
         {"the data file dovu.fmp cannot be read in " + partial.string()}},
    };
    const auto here = std::filesystem::current_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dump = g.dir / "refused.json";
        std::filesystem::current_path(c.from);
        const DovuRun run =
            runDovu("--headless --frames 100 --resume " + good.string() + " --dump-state " +
                    dump.string() + (c.data.empty() ? "" : " --data " + c.data));
        std::filesystem::current_path(here);
        EXPECT_EQ(run.exitCode, EXIT_SAVE_REFUSED) << run.err;
        EXPECT_TRUE(run.err.starts_with("dovu: cannot resume " + good.string() + ": ")) << run.err;
        for (const std::string& part : c.says)
            EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
        EXPECT_NE(run.err.find("; the game does not start\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("other data files"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dump));
    }
}

}  // namespace
