// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Every file a run reads from outside the game (the settings, the window's
// state, an input script, a saved game), given as something that is not a
// file of that kind: each run ends in bounded time, with one line naming
// the file and what is there instead, and the exit code of its kind. A FIFO
// with no writer is refused at once, never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "run/options.h"
#include "run/saved_game.h"
#include "settings/config.h"
#include "support/fixtures.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Long past any run here; reached only by a run that waits.
constexpr int LIMIT_SECONDS = 20;

struct Kind {
    const char* name;  // as the refusal says: "not a settings file"
    std::size_t cap;
    int exitCode;
    // The arguments that make dovu read `path`; `data` holds the game's files.
    std::function<std::string(const fs::path& path, const fs::path& data)> arguments;
    // The line that refuses `path` for `why`; empty when nothing is said.
    std::function<std::string(const fs::path& path, const std::string& why)> line;
    // Read at a fixed name under the test's folder (the window's state, the
    // settings in a window run): the case is put there. Empty: any name.
    const char* fixedName = "";
};

const Kind SETTINGS{"a settings file", MAX_SETTINGS_BYTES, 64,
                    [](const fs::path& path, const fs::path&) {
                        return "--check-config --config " + path.string();
                    },
                    [](const fs::path& path, const std::string& why) {
                        return "dovu: " + path.string() + ": " + why + "; using the defaults";
                    }};
const Kind SCRIPT{"an input script", MAX_SCRIPT_BYTES, 64,
                  [](const fs::path& path, const fs::path& data) {
                      return "--headless --frames 3 --data " + data.string() + " --play " +
                             path.string();
                  },
                  [](const fs::path& path, const std::string& why) {
                      return "dovu: cannot read the input script " + path.string() + ": " + why;
                  }};
const Kind SAVE{
    "a saved game", MAX_SAVE_BYTES, EXIT_SAVE_REFUSED,
    [](const fs::path& path, const fs::path& data) {
        return "--headless --frames 3 --data " + data.string() + " --resume " + path.string();
    },
    [](const fs::path& path, const std::string& why) {
        return "dovu: cannot resume " + path.string() + ": " + why + "; the game does not start";
    }};
// The window's state is the window's own: a bad one is named and the game
// plays on in a window of the usual size (SDL's offscreen video, no X).
const Kind WINDOW_STATE{"a window-state file",
                        MAX_WINDOW_STATE_BYTES,
                        0,
                        [](const fs::path&, const fs::path& data) {
                            return "--frames 3 --fps 70 --data " + data.string();
                        },
                        [](const fs::path& path, const std::string& why) {
                            if (why.starts_with("No such file")) return std::string();
                            return "dovu: " + path.string() + ": " + why +
                                   "; the window opens at its usual size";
                        },
                        "state/dovu/window.toml"};
// The settings at their usual name in a window run: named, and the game
// plays with the defaults; none there is the first run's case.
const Kind SETTINGS_IN_WINDOW{"a settings file",
                              MAX_SETTINGS_BYTES,
                              0,
                              [](const fs::path&, const fs::path& data) {
                                  return "--frames 3 --fps 70 --data " + data.string();
                              },
                              [](const fs::path& path, const std::string& why) {
                                  if (why.starts_with("No such file")) return std::string();
                                  return "dovu: " + path.string() + ": " + why +
                                         "; using the defaults";
                              },
                              "config/dovu/dovu.toml"};

std::vector<const Kind*> kinds() {
    std::vector<const Kind*> all = {&SETTINGS, &SCRIPT, &SAVE};
#if DOVU_HAVE_WINDOW
    all.push_back(&WINDOW_STATE);
    all.push_back(&SETTINGS_IN_WINDOW);
#endif
    return all;
}

struct Case {
    const char* name;
    // Puts the case at `path` (or names another path); returns the name the
    // run is given and the reason it must give.
    std::function<std::pair<fs::path, std::string>(const fs::path& path, const Kind& kind)> make;
};

// A device is named straight, or (for a fixed name) through a link there.
std::pair<fs::path, std::string> device(const fs::path& path, const Kind& kind,
                                        const char* device) {
    if (*kind.fixedName == '\0')
        return {device, std::string("a character device, not ") + kind.name};
    fs::create_symlink(device, path);
    return {path, std::string("a character device, not ") + kind.name};
}

const Case CASES[] = {
    {"directory",
     [](const fs::path& path, const Kind& kind) {
         fs::create_directory(path);
         return std::pair(path, std::string("a directory, not ") + kind.name);
     }},
    {"FIFO",
     [](const fs::path& path, const Kind& kind) {
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return std::pair(path, std::string("a FIFO, not ") + kind.name);
     }},
    {"/dev/zero",
     [](const fs::path& path, const Kind& kind) { return device(path, kind, "/dev/zero"); }},
    {"/dev/null",
     [](const fs::path& path, const Kind& kind) { return device(path, kind, "/dev/null"); }},
    {"missing",
     [](const fs::path& path, const Kind&) {
         return std::pair(path, std::string("No such file or directory"));
     }},
    {"over the cap",
     [](const fs::path& path, const Kind& kind) {
         writeFile(path, {'#'});
         fs::resize_file(path, kind.cap + 1);
         return std::pair(path, "larger than " + std::to_string(kind.cap) +
                                    " bytes, too large for " + kind.name);
     }},
};

class ReadFiles : public ::testing::Test {
   protected:
    void SetUp() override {
        dir = freshDirectory("read-files");
        data = dir / "data";
        fs::create_directories(data);
        writeGameData(data, openLevel());
        // A window run reads the settings and the window's state from here;
        // SDL's libraries leave blocks at exit that are not the game's leak.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        savedAsan = asan != nullptr ? asan : "";
        setenv("ASAN_OPTIONS", (savedAsan + ":detect_leaks=0").c_str(), 1);
    }
    void TearDown() override {
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"})
            unsetenv(name);
        setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    }

    // Where a case for `kind` goes, fresh for each run.
    fs::path placeFor(const Kind& kind, const std::string& label) {
        if (*kind.fixedName == '\0') return dir / label;
        for (const char* folder : {"state", "config"}) fs::remove_all(dir / folder);
        const fs::path path = dir / kind.fixedName;
        fs::create_directories(path.parent_path());
        return path;
    }

    // Runs dovu on `path` as `kind`; checks the exit code and the one line.
    void expectRefusal(const Kind& kind, const fs::path& path, const std::string& why, bool timed) {
        const auto start = std::chrono::steady_clock::now();
        const DovuRun run = runDovu(kind.arguments(path, data), LIMIT_SECONDS);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_NE(run.exitCode, RUN_KILLED) << "still running after " << LIMIT_SECONDS << " s";
        EXPECT_EQ(run.exitCode, kind.exitCode) << run.err;
        const std::string line = kind.line(path, why);
        if (line.empty()) {
            EXPECT_EQ(run.err.find(path.string()), std::string::npos) << run.err;
        } else if (*kind.fixedName != '\0') {
            // The window may have its own notes (no sound, no pads); the
            // file's is one line, once.
            const std::size_t at = run.err.find(line + "\n");
            ASSERT_NE(at, std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(path.string(), at + line.size()), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, line + "\n");
        }
        // No writer ever comes: the refusal is at once, not at a limit.
        if (timed) {
            EXPECT_LT(seconds, 2.0);
        }
    }

    fs::path dir;
    fs::path data;
    std::string savedAsan;
};

TEST_F(ReadFiles, EachKindRefusesWhatIsNotAFileOfItsKindInOneLine) {
    int n = 0;
    for (const Kind* kind : kinds()) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(kind->name) + ", " + c.name);
            const fs::path place = placeFor(*kind, "case" + std::to_string(++n));
            const auto [path, why] = c.make(place, *kind);
            expectRefusal(*kind, path, why, std::string(c.name) == "FIFO");
        }
    }
}

// Root reads a file whatever its permissions say.
TEST_F(ReadFiles, AnUnreadableFileIsRefusedInOneLine) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    int n = 0;
    for (const Kind* kind : kinds()) {
        SCOPED_TRACE(kind->name);
        const fs::path path = placeFor(*kind, "unreadable" + std::to_string(++n));
        writeFile(path, {'#', '\n'});
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        expectRefusal(*kind, path, "Permission denied", false);
    }
}

}  // namespace
