// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// dovu in a real window on an Xvfb server of the tests' own, played with
// xdotool the way a person would: keys to the focused window, clicks on it.
// What the game made of it is read from the state dump at exit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/desktop/overlay.h"
#include "hosts/desktop/save_slots.h"
#include "hosts/desktop/scaler.h"
#include "hosts/desktop/scaling.h"
#include "support/fixtures.h"
#include "x11_helpers.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace fixtures;

namespace {

pid_t xvfb = -1;
std::string display;  // ":N" once Xvfb runs

// Xvfb picks a free display itself (-displayfd) and says which once it
// accepts connections, so parallel test runs never collide.
void startXvfb() {
    int ready[2];
    if (pipe(ready) != 0) return;
    xvfb = fork();
    if (xvfb == 0) {
        close(ready[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char number[16] = {};
    if (poll(&wait, 1, 15000) == 1 && read(ready[0], number, sizeof number - 1) > 0 &&
        waitForServer(":" + std::to_string(std::atoi(number)), 10)) {
        display = ":" + std::to_string(std::atoi(number));
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The window plays sounds; a test run should not be heard.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    close(ready[0]);
}

void stopXvfb() {
    if (xvfb <= 0) return;
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    xvfb = -1;
}

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> shell(const std::string& command) {
    const CommandRun run = runCommand(command);
    if (run.exitCode != 0) return std::nullopt;
    return run.output;
}

void xdotool(const std::string& arguments) {
    ASSERT_TRUE(shell("xdotool " + arguments)) << "xdotool " << arguments;
}

struct Dovu {
    pid_t pid = -1;
    fs::path err;
};

// `ownGroup`: the run leads a process group of its own, as one to be
// stopped must (in the test's group, which a runner may have left orphaned,
// a stopped member is sent SIGHUP when any process of the group exits).
Dovu spawnDovu(const std::vector<std::string>& arguments, const fs::path& cwd,
               bool withDisplay = true, bool ownGroup = false) {
    Dovu run;
    run.err = cwd / "stderr.txt";
    run.pid = fork();
    if (run.pid == 0) {
        if (ownGroup) setpgid(0, 0);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // SDL's system libraries (D-Bus, the GL driver) leave blocks behind
        // at exit; in a sanitizer build that is not the game's leak to report.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string leaks = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", leaks.c_str(), 1);
        // The player's own settings and remembered window stay out of it.
        setenv("XDG_CONFIG_HOME", (cwd / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (cwd / "state").c_str(), 1);
        setenv("XDG_PICTURES_DIR", (cwd / "pictures").c_str(), 1);
        if (!withDisplay) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(DOVU_BINARY));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(DOVU_BINARY, argv.data());
        _exit(127);
    }
    return run;
}

// The exit code, or -1 after killing a run that did not end in time.
int waitExit(const Dovu& run, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(run.pid, &status, WNOHANG) == run.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &status, 0);
    return -1;
}

// The run's window once it is on the screen, or 0.
unsigned long windowOf(const Dovu& run) {
    const auto found = shell("timeout 20 xdotool search --sync --onlyvisible --pid " +
                             std::to_string(run.pid) + " 2>/dev/null");
    return found ? std::stoul(*found) : 0;
}

std::string windowSize(unsigned long window) {
    const auto out = shell("xdotool getwindowgeometry " + std::to_string(window));
    if (!out) return "";
    const auto at = out->find("Geometry: ");
    return at == std::string::npos ? "" : out->substr(at + 10, out->find('\n', at) - at - 10);
}

json readJson(const fs::path& path) {
    const std::string text = readText(path);
    return text.empty() ? json() : json::parse(text);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class WindowTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { startXvfb(); }
    static void TearDownTestSuite() { stopXvfb(); }

    void SetUp() override {
        ASSERT_FALSE(display.empty())
            << "Xvfb did not start; scripts/install-deps test installs it";
        dir = freshDirectory("window");
        writeGameData(dir, openLevel());
        state = dir / "state.json";
        recording = dir / "recording.txt";
    }

    // A passing test's files are of no more use; a failing one's are kept
    // to look at.
    void TearDown() override {
        std::error_code error;
        if (!HasFailure()) fs::remove_all(dir, error);
    }

    // Starts dovu in a window with a state dump and a recording, and gives
    // its window the keyboard focus.
    void start(std::vector<std::string> extra = {}, const fs::path& cwd = {}) {
        std::vector<std::string> arguments = {"--data",       dir.string(), "--dump-state",
                                              state.string(), "--record",   recording.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        run = spawnDovu(arguments, cwd.empty() ? dir : cwd);
        window = windowOf(run);
        ASSERT_NE(window, 0UL) << "no window appeared";
        xdotool("windowfocus --sync " + std::to_string(window));
    }

    // The left button alone, held long enough for a frame to see it: it
    // asks first, and Enter says yes.
    void clickToEnd() {
        click();
        xdotool("sleep 0.2 key Return");
    }

    void click() {
        xdotool("mousemove --window " + std::to_string(window) +
                " 40 40 mousedown 1 sleep 0.3 mouseup 1");
    }

    // Where the camera stands before anyone moves.
    json startingState() {
        const fs::path first = dir / "first.json";
        EXPECT_EQ(runDovu("--headless --data " + dir.string() + " --frames 1 --dump-state " +
                          first.string())
                      .exitCode,
                  0);
        return readJson(first);
    }

    fs::path dir;
    fs::path state;
    fs::path recording;
    Dovu run;
    unsigned long window = 0;
};

// Pixels of the host's overlay ink in rows [top, bottom) of a capture,
// within a few steps a channel, as the GPU's linear step may leave them.
int inkIn(const WindowCapture& capture, double top, double bottom) {
    int count = 0;
    const int from = static_cast<int>(capture.height * top);
    const int to = static_cast<int>(capture.height * bottom);
    for (int row = from; row < to; ++row)
        for (int col = 0; col < capture.width; ++col) {
            const std::uint32_t p =
                capture.pixels[static_cast<std::size_t>(row) * capture.width + col];
            bool near = true;
            for (int shift = 0; shift < 24; shift += 8)
                near = near && std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                        static_cast<int>((OVERLAY_INK >> shift) & 0xFF)) <= 4;
            if (near) ++count;
        }
    return count;
}

bool stillRunning(const Dovu& run) { return waitpid(run.pid, nullptr, WNOHANG) == 0; }

// The captures are kept beside the test's files, and copied to
// DOVU_CAPTURE_DIR when it is set, for a person to look at.
WindowCapture capture(const std::string& name, unsigned long window, const fs::path& dir) {
    WindowCapture shot = captureWindow(display, window);
    writePpm(shot, (dir / (name + ".ppm")).string());
    if (const char* keep = std::getenv("DOVU_CAPTURE_DIR"); keep != nullptr)
        writePpm(shot, (fs::path(keep) / (name + ".ppm")).string());
    return shot;
}

TEST_F(WindowTest, KeysJoinAndWalkPlayerOneAndTheRecordingPlaysBack) {
    const json before = startingState();
    start();
    EXPECT_EQ(*shell("xdotool getwindowname " + std::to_string(window)), "dovu\n");
    xdotool("keydown p sleep 0.3 keyup p sleep 0.1 keydown d sleep 0.8 keyup d sleep 0.2");
    clickToEnd();
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);

    const json after = readJson(state);
    EXPECT_EQ(after["players"][0]["state"], 1);
    EXPECT_EQ(after["players"][1]["state"], 0);
    // Walking right keeps the player in the middle and moves the view.
    const int walked = after["cameraX"].get<int>() - before["cameraX"].get<int>();
    EXPECT_GT(walked, 20);
    EXPECT_EQ(after["cameraY"], before["cameraY"]);
    EXPECT_EQ(after["keysHeld"], json::array());
    EXPECT_EQ(after["keyboardGivenBack"], true);
    EXPECT_EQ(after["mouseButtons"], 1);

    const std::string recorded = readText(recording);
    for (const char* line : {"byte 0x19", "byte 0x99", "byte 0x20", "byte 0xA0", "mouse 1"})
        EXPECT_TRUE(contains(recorded, line)) << line << " missing from\n" << recorded;

    const fs::path replayed = dir / "replayed.json";
    const auto frames = std::to_string(after["frame"].get<int>() + 100);
    const DovuRun replay =
        runDovu("--headless --data " + dir.string() + " --play " + recording.string() +
                " --frames " + frames + " --dump-state " + replayed.string());
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(readJson(replayed), after);
}

// Backspace held runs the game back; let go, play goes on from there. The
// frames rewound are cut from the recording, which then plays back to the
// end the window came to.
TEST_F(WindowTest, RewindGoesBackAndTheRecordingPlaysBackWhatWasKept) {
    start();
    xdotool(
        "keydown p sleep 0.3 keyup p sleep 0.1 keydown d sleep 1.0 keyup d sleep 0.1 "
        "keydown BackSpace sleep 0.6 keyup BackSpace sleep 0.3 keydown s sleep 0.5 keyup s "
        "sleep 0.2");
    clickToEnd();
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    const std::string err = readText(run.err);
    const auto said = err.find("rewound to frame ");
    ASSERT_NE(said, std::string::npos) << err;
    const int rewoundTo = std::stoi(err.substr(said + 17));

    // The game never heard the rewind key (0Eh); d's release came after the
    // frame rewound to, so it is gone, and the let-go at the next frame
    // stands in its place.
    const std::string recorded = readText(recording);
    EXPECT_FALSE(contains(recorded, "byte 0x0E")) << recorded;
    std::vector<std::string> releases;
    std::istringstream lines(recorded);
    for (std::string line; std::getline(lines, line);)
        if (contains(line, "byte 0xA0")) releases.push_back(line);
    ASSERT_EQ(releases.size(), 1U) << recorded;
    EXPECT_EQ(std::stoi(releases[0]), rewoundTo + 1) << recorded;

    const json after = readJson(state);
    const fs::path replayed = dir / "replayed.json";
    const auto frames = std::to_string(after["frame"].get<int>() + 100);
    const DovuRun replay =
        runDovu("--headless --data " + dir.string() + " --play " + recording.string() +
                " --frames " + frames + " --dump-state " + replayed.string());
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_EQ(readJson(replayed), after);
}

TEST_F(WindowTest, LosingFocusReleasesTheKeysStillHeld) {
    const json before = startingState();
    start();
    xdotool("keydown p sleep 0.3 keyup p sleep 0.1 keydown d sleep 0.6");
    // D is still down when the focus goes elsewhere, and stays down until
    // the run is over.
    ASSERT_TRUE(focusAnotherWindow(display));
    xdotool("sleep 0.5 keyup d");
    // A click on a window without the focus would only bring it forward.
    closeAnotherWindow();
    xdotool("windowfocus --sync " + std::to_string(window) + " sleep 0.5");
    clickToEnd();
    const int exitCode = waitExit(run, 20);
    ASSERT_EQ(exitCode, 0) << readText(run.err);

    const json after = readJson(state);
    const std::string recorded = readText(recording);
    EXPECT_EQ(after["players"][0]["state"], 1) << recorded;
    EXPECT_GT(after["cameraX"].get<int>(), before["cameraX"].get<int>()) << recorded;
    EXPECT_EQ(after["keysHeld"], json::array()) << recorded;
    const auto released = recorded.find("byte 0xA0");
    ASSERT_NE(released, std::string::npos) << recorded;
    EXPECT_LT(released, recorded.find("mouse 1"));
}

TEST_F(WindowTest, ClosingTheWindowEndsAtOnceWithExitCodeZero) {
    start();
    xdotool("key --delay 200 p sleep 0.3");
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    const json after = readJson(state);
    EXPECT_EQ(after["exitCode"], 0);
    EXPECT_EQ(after["players"][0]["state"], 1);
    EXPECT_EQ(after["keyboardGivenBack"], true);
    EXPECT_EQ(after["typeAhead"], 0);
    // It ended without the mouse button.
    EXPECT_EQ(after["mouseButtons"], 0);
}

// F12 writes into the player's pictures folder (spawnDovu points
// XDG_PICTURES_DIR into the launch folder), named by the date and the frame,
// never into the folder dovu was started from; the window says where.
TEST_F(WindowTest, F12SavesScreenshotsIntoThePicturesFolder) {
    const fs::path launch = freshDirectory("window-launch");
    start({}, launch);
    xdotool("key F12 sleep 0.3 key F12 sleep 0.3");
    const WindowCapture said = capture("notice-screenshot", window, dir);
    EXPECT_GT(inkIn(said, 0.0, 0.2), 200);
    clickToEnd();
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    const fs::path folder = launch / "pictures" / "dovu";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 4U) << folder;
    // dovu-YYYY-MM-DD-HHMMSS-frame-N.png, and its -4x3 copy.
    for (const std::string& name : names) {
        EXPECT_EQ(name.rfind("dovu-20", 0), 0U) << name;
        EXPECT_TRUE(contains(name, "-frame-")) << name;
    }
    const std::string err = readText(run.err);
    for (const std::string& name : names) {
        if (!contains(name, "-4x3")) {
            EXPECT_TRUE(contains(err, (folder / name).string())) << err;
        }
    }
    for (const auto& entry : fs::directory_iterator(launch))
        EXPECT_NE(entry.path().extension(), ".png") << entry.path();
    // F12 is the host's: the game never got its bytes.
    const std::string recorded = readText(recording);
    EXPECT_FALSE(contains(recorded, "0x58")) << recorded;
    EXPECT_FALSE(contains(recorded, "0xD8")) << recorded;
    std::error_code error;
    if (!HasFailure()) fs::remove_all(launch, error);
}

// Alt+Enter toggles fullscreen (pressed twice here, the window ends as it
// began); the game gets the Alt key but never the Enter.
TEST_F(WindowTest, AltEnterIsTheHostsAndTheGameSeesOnlyAlt) {
    start();
    xdotool("key alt+Return sleep 0.3 key alt+Return sleep 0.3");
    clickToEnd();
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    const std::string recorded = readText(recording);
    EXPECT_TRUE(contains(recorded, "byte 0x38")) << recorded;
    EXPECT_TRUE(contains(recorded, "byte 0xB8")) << recorded;
    EXPECT_FALSE(contains(recorded, "0x1C")) << recorded;
    EXPECT_FALSE(contains(recorded, "0x9C")) << recorded;
}

// On the 1024 x 768 screen: three times 320 x 240, or three times 320 x 200
// with square pixels.
TEST_F(WindowTest, DefaultWindowIsTheLargestWholeMultipleThatFits) {
    const struct {
        std::vector<std::string> arguments;
        const char* size;
    } shapes[] = {
        {{}, "960x720"},
        {{"--aspect", "1:1"}, "960x600"},
        // Whole 3 x 3 blocks are the nearest to 5:6 that fit: the window takes
        // the picture's size, with no border.
        {{"--integer"}, "960x600"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.size);
        // Not the size the last of them left behind.
        fs::remove_all(dir / "state");
        start(shape.arguments);
        EXPECT_EQ(windowSize(window), shape.size);
        ASSERT_TRUE(askWindowToClose(display, window));
        ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    }
}

// The window opens as it was when dovu last ended; the settings file's
// size wins over that, and the command line over the settings.
TEST_F(WindowTest, TheWindowIsRememberedAndTheSettingsWin) {
    start();
    xdotool("windowsize --sync " + std::to_string(window) + " 700 500 sleep 0.3");
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    const std::string remembered = readText(dir / "state" / "dovu" / "window.toml");
    EXPECT_TRUE(contains(remembered, "width = 700")) << remembered;
    EXPECT_TRUE(contains(remembered, "height = 500")) << remembered;

    start();
    EXPECT_EQ(windowSize(window), "700x500");
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);

    const fs::path settings = dir / "mine.toml";
    const std::string text = "[window]\nwidth = 800\nheight = 500\n";
    writeFile(settings, std::vector<std::uint8_t>(text.begin(), text.end()));
    start({"--config", settings.string()});
    EXPECT_EQ(windowSize(window), "800x500");
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    EXPECT_EQ(readText(settings), text);
}

// A player's own keys: L walks player 1 right in place of D, which goes
// quiet; a bad entry beside it is named and the run goes on.
TEST_F(WindowTest, ThePlayersOwnKeysStandForTheGamesKeys) {
    const json before = startingState();
    const fs::path settings = dir / "config" / "dovu" / "dovu.toml";
    fs::create_directories(settings.parent_path());
    const std::string text = "[player1]\nright = \"l\"\nleft = \"nokey\"\n";
    writeFile(settings, std::vector<std::uint8_t>(text.begin(), text.end()));
    start();
    xdotool("keydown p sleep 0.3 keyup p sleep 0.1 keydown d sleep 0.5 keyup d sleep 0.2");
    xdotool("keydown l sleep 0.8 keyup l sleep 0.2");
    clickToEnd();
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    const std::string err = readText(run.err);
    EXPECT_TRUE(contains(err, settings.string() + ":3: left: no key is called \"nokey\"")) << err;
    const std::string recorded = readText(recording);
    // L's presses went in as D's bytes, and D's own never did.
    EXPECT_FALSE(contains(recorded, "byte 0x26")) << recorded;
    const auto first = recorded.find("byte 0x20");
    ASSERT_NE(first, std::string::npos) << recorded;
    const json after = readJson(state);
    EXPECT_GT(after["cameraX"].get<int>() - before["cameraX"].get<int>(), 20);
    EXPECT_EQ(after["keysHeld"], json::array());
}

// --frames ends a windowed run just as it ends a headless one.
TEST_F(WindowTest, FramesBoundEndsAWindowedRun) {
    start({"--frames", "140"});
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    const json after = readJson(state);
    EXPECT_EQ(after["frame"], 140);
    EXPECT_EQ(after["mouseButtons"], 1);
}

// F5 keeps the game as it stands and F9 puts it back: the walk between the
// two is undone. Closing the window then keeps an automatic save, which a
// headless --resume goes on from. Neither key reaches the game.
TEST_F(WindowTest, F5SavesF9LoadsAndClosingKeepsAnAutomaticSave) {
    // spawnDovu points XDG_STATE_HOME at the test's folder.
    const fs::path stateHome = dir / "state";
    start();
    xdotool("keydown p sleep 0.3 keyup p sleep 0.3 key F5 sleep 0.3");
    xdotool("keydown d sleep 0.8 keyup d sleep 0.2 key F9 sleep 0.3");
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    const std::string err = readText(run.err);
    EXPECT_TRUE(contains(err, "saved frame")) << err;
    EXPECT_TRUE(contains(err, "loaded frame")) << err;
    const fs::path quick = stateHome / "dovu" / "quicksave.dovusave";
    const fs::path autosave = stateHome / "dovu" / "autosave.dovusave";
    ASSERT_TRUE(fs::exists(quick));
    ASSERT_TRUE(fs::exists(autosave));
    // Both with the picture of their screen beside them, for the menu.
    EXPECT_EQ(readSlot(QUICK_SLOT, quick).picture.size(), SLOT_PICTURE_BYTES);
    EXPECT_EQ(readSlot(AUTO_SLOT, autosave).picture.size(), SLOT_PICTURE_BYTES);

    // Where the game stood at F5: the quick save resumed for one frame.
    const std::size_t at = err.find("saved frame ");
    ASSERT_NE(at, std::string::npos) << err;
    const int savedFrame = std::stoi(err.substr(at + 12));
    const fs::path atF5 = dir / "at-f5.json";
    const DovuRun f5 =
        runDovu("--headless --data " + dir.string() + " --resume " + quick.string() + " --frames " +
                std::to_string(savedFrame + 1) + " --dump-state " + atF5.string());
    ASSERT_EQ(f5.exitCode, 0) << f5.err;
    const json after = readJson(state);
    EXPECT_EQ(after["cameraX"], readJson(atF5)["cameraX"]) << "the walk after F5 was not undone";
    EXPECT_EQ(after["players"][0]["state"], 1);

    // The automatic save goes on from the frame the window was closed at.
    const int closedAt = after["frame"].get<int>();
    const fs::path resumed = dir / "resumed.json";
    const DovuRun more =
        runDovu("--headless --data " + dir.string() + " --resume " + autosave.string() +
                " --frames " + std::to_string(closedAt + 10) + " --dump-state " + resumed.string());
    ASSERT_EQ(more.exitCode, 0) << more.err;
    EXPECT_EQ(readJson(resumed)["frame"], closedAt + 10);
    EXPECT_EQ(readJson(resumed)["cameraX"], after["cameraX"]);

    const std::string recorded = readText(recording);
    for (const char* make : {"0x3F", "0xBF", "0x43", "0xC3"})
        EXPECT_FALSE(contains(recorded, make)) << make << " in\n" << recorded;
}

// A stop signal ends a windowed run as closing the window does, with the
// signal's exit code, and keeps the automatic save.
TEST_F(WindowTest, SigtermEndsTheRunAsClosingTheWindowDoes) {
    // spawnDovu points XDG_STATE_HOME at the test's folder.
    const fs::path stateHome = dir / "state";
    start();
    xdotool("key --delay 200 p sleep 0.3");
    kill(run.pid, SIGTERM);
    ASSERT_EQ(waitExit(run, 10), 128 + SIGTERM) << readText(run.err);
    const json after = readJson(state);
    EXPECT_EQ(after["exitCode"], 128 + SIGTERM);
    EXPECT_EQ(after["keyboardGivenBack"], true);
    EXPECT_TRUE(fs::exists(stateHome / "dovu" / "autosave.dovusave"));
}

// Closing the window ends the run promptly, each time, also while every
// core of the machine is busy: the window goes from the screen and the
// process ends (half a second is the aim; the slowest close is printed). The one exception is the
// GPU presenter forced onto a software rasteriser (here, llvmpipe): there the window goes as soon,
// but the kernel can take seconds to end a process with llvmpipe's dozens
// of threads while every core is busy (as long as with SIGKILL), so the
// process is only held to ten seconds.
TEST_F(WindowTest, ClosingEndsPromptlyEvenUnderLoad) {
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(2U, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&busy] {
            volatile unsigned long spin = 0;
            while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    // The aim is half a second; the bound here is looser, since a test
    // machine shared with other builds can stall any process for a while.
    // What it must catch is the old way out, which took seconds.
    constexpr double BOUND = 2.0;
    std::vector<std::string> slow;
    double slowestHidden = 0;
    double slowestEnded = 0;
    for (const char* renderer : {"auto", "cpu", "gpu"})
        for (int round = 0; round < 5; ++round) {
            start({"--renderer", renderer});
            // At once, while the run is still starting, or in the middle of play.
            if (round % 2 == 1) xdotool("sleep 0.4");
            const auto asked = std::chrono::steady_clock::now();
            auto since = [asked] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - asked)
                    .count();
            };
            ASSERT_TRUE(askWindowToClose(display, window));
            while (windowShown(display, window) && since() < 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const double hidden = since();
            const int code = waitExit(run, 10);
            const double ended = since();
            EXPECT_EQ(code, 0) << readText(run.err);
            const bool software = std::string(renderer) == "gpu";
            slowestHidden = std::max(slowestHidden, hidden);
            if (!software) slowestEnded = std::max(slowestEnded, ended);
            if (hidden > BOUND || (!software && ended > BOUND))
                slow.push_back(std::string(renderer) + " round " + std::to_string(round) +
                               ": window gone after " + std::to_string(hidden) +
                               " s, process after " + std::to_string(ended) + " s");
        }
    busy = false;
    for (std::thread& t : load) t.join();
    std::cout << "[ figures  ] slowest close: window gone after " << slowestHidden
              << " s, process (auto, cpu) ended after " << slowestEnded << " s\n";
    EXPECT_TRUE(slow.empty()) << [&] {
        std::string all;
        for (const std::string& line : slow) all += line + "\n";
        return all;
    }();
}

// The picture in the window, as the X server has it, against the scaler's
// rule drawn from the display memory and palette the run dumps at its end
// (the maze stands still until a player joins): exact for the CPU
// presenter, borders included, and within a few steps of 255 for the GPU
// one, whose linear step is OpenGL's own. At the window's first size and
// after two resizes.
TEST_F(WindowTest, EachPresenterShowsTheSharpPicture) {
    const fs::path screen = dir / "screen.raw";
    const fs::path palette = dir / "palette.raw";
    // The picture alone: without the line that says how to join.
    const fs::path settings = dir / "config" / "dovu" / "dovu.toml";
    fs::create_directories(settings.parent_path());
    const std::string quiet = "[window]\njoin_line = false\n";
    writeFile(settings, std::vector<std::uint8_t>(quiet.begin(), quiet.end()));
    const struct {
        const char* renderer;
        const char* chosen;  // as --verbose says it
        int tolerance;
        std::vector<std::string> extra;
    } cases[] = {
        {"cpu", "cpu (--renderer cpu)", 0, {}},
        {"auto", "cpu (llvmpipe is software)", 0, {}},
        {"cpu", "cpu (--renderer cpu)", 0, {"--aspect", "1:1"}},
        {"cpu", "cpu (--renderer cpu)", 0, {"--integer"}},
        {"gpu", "gpu (--renderer gpu)", 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.renderer) + (c.extra.empty() ? "" : " " + c.extra[0]));
        std::vector<std::string> arguments = {"--renderer",    c.renderer,       "--dump-screen",
                                              screen.string(), "--dump-palette", palette.string(),
                                              "--verbose"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        start(arguments);
        xdotool("sleep 0.2");
        EXPECT_TRUE(contains(readText(run.err), std::string("dovu: renderer: ") + c.chosen + "\n"))
            << readText(run.err);
        std::vector<std::vector<std::uint32_t>> grabs;
        std::vector<std::pair<int, int>> sizes;
        for (const char* size : {"", "1001 750", "700 640"}) {
            // Wholly on the screen, or the server has no pixels to give.
            xdotool("windowmove --sync " + std::to_string(window) + " 0 0");
            if (*size != '\0') xdotool("windowsize --sync " + std::to_string(window) + " " + size);
            xdotool("sleep 0.5");
            int w = 0;
            int h = 0;
            grabs.push_back(grabWindow(display, window, w, h));
            sizes.emplace_back(w, h);
        }
        ASSERT_TRUE(askWindowToClose(display, window));
        ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
        const std::string indices = readText(screen);
        const std::string registers = readText(palette);
        ASSERT_EQ(indices.size(), 64000U);
        ASSERT_EQ(registers.size(), 768U);
        std::array<std::uint32_t, 256> colours{};
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k) {
                const auto six = static_cast<std::uint32_t>(registers[3 * i + k]) & 0x3FU;
                colours[i] |= ((six << 2) | (six >> 4)) << (16 - 8 * k);
            }
        const bool vga = c.extra.empty() || c.extra[0] != "--aspect";
        const bool integer = !c.extra.empty() && c.extra[0] == "--integer";
        for (std::size_t g = 0; g < grabs.size(); ++g) {
            const auto [w, h] = sizes[g];
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            ASSERT_EQ(grabs[g].size(), static_cast<std::size_t>(w) * h);
            const ScreenLayout layout = layoutScreen(w, h, vga, integer);
            std::vector<std::uint32_t> expected(grabs[g].size(), colours[0]);
            scalePictureReference(reinterpret_cast<const std::uint8_t*>(indices.data()), colours,
                                  layout, expected.data() + layout.picture.y * w + layout.picture.x,
                                  w);
            int worst = 0;
            std::size_t worstAt = 0;
            for (std::size_t i = 0; i < expected.size(); ++i)
                for (int shift = 0; shift < 24; shift += 8) {
                    const int a = static_cast<int>((expected[i] >> shift) & 0xFF);
                    const int b = static_cast<int>((grabs[g][i] >> shift) & 0xFF);
                    if (std::abs(a - b) > worst) {
                        worst = std::abs(a - b);
                        worstAt = i;
                    }
                }
            EXPECT_LE(worst, c.tolerance) << "at (" << worstAt % w << ", " << worstAt / w << ")";
            // A picture, not a window of one colour.
            std::vector<std::uint32_t> distinct(grabs[g].begin(), grabs[g].end());
            std::sort(distinct.begin(), distinct.end());
            EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 2);
            if (const char* keep = std::getenv("DOVU_KEEP_GRABS")) {
                std::FILE* f = std::fopen(
                    (std::string(keep) + "/" + c.renderer + std::to_string(w) + ".ppm").c_str(),
                    "wb");
                std::fprintf(f, "P6 %d %d 255\n", w, h);
                for (const std::uint32_t p : grabs[g]) {
                    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                                  static_cast<unsigned char>(p >> 8),
                                                  static_cast<unsigned char>(p)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
    }
}

// The settings' renderer chooses the presenter when the command line does
// not, and a bad one is named and leaves auto's choice.
TEST_F(WindowTest, TheSettingsChooseTheRendererAndTheCommandLineWins) {
    const fs::path settings = dir / "config" / "dovu" / "dovu.toml";
    fs::create_directories(settings.parent_path());
    // Xvfb has no graphics driver: OpenGL there is llvmpipe, software.
    // --verbose names the choice; the title is the game's name alone.
    const struct {
        const char* file;
        std::vector<std::string> arguments;
        const char* chosen;
        const char* said;  // on standard error, after the file's name
    } cases[] = {
        {"[window]\nrenderer = \"gpu\"\n", {}, "gpu (the settings' renderer)", nullptr},
        {"[window]\nrenderer = \"gpu\"\n", {"--renderer", "cpu"}, "cpu (--renderer cpu)", nullptr},
        {"[window]\nrenderer = \"gpu\"\n",
         {"--renderer", "auto"},
         "cpu (llvmpipe is software)",
         nullptr},
        {"[window]\nrenderer = \"cpu\"\n", {"--renderer", "gpu"}, "gpu (--renderer gpu)", nullptr},
        {"[window]\n\nrenderer = \"vulkan\"\n",
         {},
         "cpu (llvmpipe is software)",
         ":3: renderer must be \"cpu\", \"gpu\" or \"auto\"; using auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.arguments.empty() ? "" : " " + c.arguments[1]));
        const std::string text = c.file;
        writeFile(settings, std::vector<std::uint8_t>(text.begin(), text.end()));
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--verbose");
        start(arguments);
        EXPECT_EQ(*shell("xdotool getwindowname " + std::to_string(window)), "dovu\n");
        ASSERT_TRUE(askWindowToClose(display, window));
        ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
        const std::string err = readText(run.err);
        EXPECT_TRUE(contains(err, std::string("dovu: renderer: ") + c.chosen + "\n")) << err;
        if (c.said != nullptr)
            EXPECT_TRUE(contains(err, settings.string() + c.said)) << err;
        else
            EXPECT_FALSE(contains(err, "renderer must")) << err;
    }
    // Without --verbose, not a word of it.
    start();
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    EXPECT_FALSE(contains(readText(run.err), "dovu: renderer:")) << readText(run.err);
}

// The help is the host's: it is in what the window shows, and never in the
// game's frame, which ends the same as the recording played without a window.
TEST_F(WindowTest, HelpIsInTheWindowAndNeverInTheGamesFrame) {
    for (const char* renderer : {"cpu", "gpu"}) {
        SCOPED_TRACE(renderer);
        const fs::path screen = dir / "screen.bin";
        start({"--dump-screen", screen.string(), "--renderer", renderer});
        xdotool("sleep 0.5");
        const WindowCapture joinLine = capture(std::string("join-line-") + renderer, window, dir);
        ASSERT_GT(joinLine.width, 0);
        EXPECT_GT(inkIn(joinLine, 0.85, 1.0), 200);
        EXPECT_EQ(inkIn(joinLine, 0.25, 0.75), 0);

        xdotool("key F1 sleep 0.4");
        const WindowCapture card = capture(std::string("help-card-") + renderer, window, dir);
        EXPECT_GT(inkIn(card, 0.25, 0.75), 1000);

        // Both join: the line fades, the card stays until F1 again.
        xdotool("keydown p sleep 0.2 keyup p keydown Delete sleep 0.2 keyup Delete sleep 2");
        const WindowCapture joined = capture(std::string("both-joined-") + renderer, window, dir);
        EXPECT_EQ(inkIn(joined, 0.85, 1.0), 0);
        EXPECT_GT(inkIn(joined, 0.25, 0.75), 1000);

        xdotool("key Escape sleep 0.3 key Up sleep 0.2 key Return sleep 0.2 key Return");
        ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
        const std::string recorded = readText(recording);
        for (const char* hostOnly :
             {"0x3B", "0xBB", "0x01", "0x81", "0x1C", "0x9C", "0x48", "0xC8"})
            EXPECT_FALSE(contains(recorded, std::string("byte ") + hostOnly)) << recorded;

        const fs::path replayed = dir / "replayed.bin";
        const DovuRun replay =
            runDovu("--headless --data " + dir.string() + " --play " + recording.string() +
                    " --frames 100000 --dump-screen " + replayed.string());
        ASSERT_EQ(replay.exitCode, 0) << replay.err;
        const std::string shown = readText(screen);
        EXPECT_EQ(shown.size(), 64000U);
        EXPECT_TRUE(shown == readText(replayed));
    }
}

// Esc opens the menu; its last item, End the game, asks first: Enter ends
// as the left button would, Esc goes back, and Esc again plays on.
TEST_F(WindowTest, EscAsksBeforeEnding) {
    const struct {
        const char* keys;
        bool ends;
    } answers[] = {
        {"key Escape sleep 0.3 key Up sleep 0.2 key Return sleep 0.2 key Return", true},
        {"key Escape sleep 0.3 key Escape sleep 0.2 keydown p sleep 0.3 keyup p", false},
        {"key Escape sleep 0.3 key Up sleep 0.2 key Return sleep 0.2 key Escape sleep 0.2 key "
         "Escape sleep 0.2 keydown p sleep 0.3 keyup p",
         false},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.keys);
        start({"--frames", "210"});
        xdotool(answer.keys);
        ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
        const json after = readJson(state);
        EXPECT_EQ(after["keyboardGivenBack"], true);
        EXPECT_EQ(after["mouseButtons"], 1);
        // Played on to the frame bound, and the join went through.
        EXPECT_EQ(after["frame"].get<int>() == 210, !answer.ends) << after["frame"];
        EXPECT_EQ(after["players"][0]["state"], answer.ends ? 0 : 1);
    }
}

// The click that brings the window forward is not a move in the game, nor
// does it ask anything; a click once the window is in front asks whether
// to end, and only Enter's yes gives the game its left button.
TEST_F(WindowTest, TheFocusClickNeverReachesTheGame) {
    start();
    ASSERT_TRUE(focusAnotherWindow(display));
    const std::string w = std::to_string(window);
    xdotool("sleep 0.3 mousemove --window " + w + " 40 40 mousedown 1 sleep 0.3 mouseup 1");
    closeAnotherWindow();
    xdotool("windowfocus --sync " + w + " mousedown 1 sleep 0.3 mouseup 1 sleep 0.5");
    EXPECT_TRUE(stillRunning(run));
    EXPECT_EQ(inkIn(capture("focus-click", window, dir), 0.35, 0.65), 0) << "no question";
    click();
    xdotool("sleep 0.3");
    EXPECT_GT(inkIn(capture("click-asks", window, dir), 0.35, 0.65), 200) << "the question";
    EXPECT_TRUE(stillRunning(run));
    EXPECT_FALSE(contains(readText(recording), "mouse 1"));
    xdotool("key Return");
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    EXPECT_EQ(readJson(state)["mouseButtons"], 1);
    EXPECT_TRUE(contains(readText(recording), "mouse 1"));
}

// The left button asks "End the game?" over the game (Esc opens the menu
// instead): Esc to the question plays on, and nothing of the click reached
// the game. With the settings' left_button_ends it ends at
// once, as the original does.
TEST_F(WindowTest, TheLeftButtonAsksUnlessTheSettingsSayItEnds) {
    for (const bool instant : {false, true}) {
        SCOPED_TRACE(instant ? "left_button_ends" : "asks");
        const fs::path settings = dir / "end.toml";
        const std::string text =
            std::string("[window]\nleft_button_ends = ") + (instant ? "true" : "false") + "\n";
        writeFile(settings, std::vector<std::uint8_t>(text.begin(), text.end()));
        start({"--frames", "280", "--config", settings.string()});
        xdotool("sleep 0.3");
        click();
        if (!instant) {
            xdotool("sleep 0.2 key Escape sleep 0.2");
            click();
            xdotool("sleep 0.2 key Escape keydown p sleep 0.3 keyup p");
        }
        ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
        const json after = readJson(state);
        EXPECT_EQ(after["frame"].get<int>() == 280, !instant) << after["frame"];
        EXPECT_EQ(after["players"][0]["state"], instant ? 0 : 1);
        const std::string recorded = readText(recording);
        // Asked: the only left button the game got is the frame bound's.
        EXPECT_EQ(recorded.find("mouse 1") == recorded.rfind("mouse 1"), true) << recorded;
        EXPECT_TRUE(contains(recorded, "mouse 1")) << recorded;
    }
}

// However a game ends by the left button (asked and answered, or at once
// with left_button_ends), the automatic save keeps it as it was before the
// ending frame: the very save a headless replay to that frame makes, which
// --resume with no FILE goes on from. The window says so before it goes.
TEST_F(WindowTest, AnEndedGameIsKeptAsItWasBeforeItsEndingFrame) {
    const fs::path autosave = dir / "state" / "dovu" / "autosave.dovusave";
    for (const bool instant : {false, true}) {
        SCOPED_TRACE(instant ? "left_button_ends" : "asked");
        fs::remove_all(dir / "state");
        const fs::path settings = dir / "end.toml";
        const std::string text =
            std::string("[window]\nleft_button_ends = ") + (instant ? "true" : "false") + "\n";
        writeFile(settings, std::vector<std::uint8_t>(text.begin(), text.end()));
        start({"--config", settings.string()});
        xdotool("keydown p sleep 0.3 keyup p sleep 0.1 keydown d sleep 0.6 keyup d sleep 0.3");
        if (instant)
            click();
        else
            clickToEnd();
        xdotool("sleep 0.8");
        const WindowCapture kept =
            capture(std::string("notice-autosave-") + (instant ? "instant" : "asked"), window, dir);
        EXPECT_GT(inkIn(kept, 0.0, 0.2), 200);
        ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
        const json after = readJson(state);
        EXPECT_EQ(after["mouseButtons"], 1);
        const int ended = after["frame"].get<int>();
        ASSERT_TRUE(fs::exists(autosave)) << readText(run.err);
        EXPECT_TRUE(contains(readText(run.err),
                             "the automatic save keeps frame " + std::to_string(ended - 1)))
            << readText(run.err);

        const fs::path replayed = dir / "replayed.dovusave";
        const DovuRun replay =
            runDovu("--headless --data " + dir.string() + " --play " + recording.string() +
                    " --frames " + std::to_string(ended - 1) + " --save " + replayed.string());
        ASSERT_EQ(replay.exitCode, 0) << replay.err;
        EXPECT_TRUE(readText(autosave) == readText(replayed)) << "not the game before the end";

        // --resume with no FILE: the automatic save, one frame on without
        // the button, stands where the game ended.
        const fs::path resumed = dir / "resumed.json";
        const CommandRun more =
            runCommand("XDG_STATE_HOME=" + (dir / "state").string() + " " + DOVU_BINARY +
                       " --headless --data " + dir.string() + " --resume --frames " +
                       std::to_string(ended) + " --dump-state " + resumed.string() + " 2>&1");
        ASSERT_EQ(more.exitCode, 0) << more.output;
        const json back = readJson(resumed);
        EXPECT_EQ(back["frame"], ended);
        EXPECT_EQ(back["cameraX"], after["cameraX"]);
        EXPECT_EQ(back["players"], after["players"]);
    }
}

// Pause stops the frames in the host; the rules never see it, so the
// recording plays back headless to the same trace, frame by frame.
TEST_F(WindowTest, PauseStopsTheFramesAndTheRecordingReplaysTheSame) {
    const fs::path trace = dir / "trace.txt";
    start({"--frames", "140", "--trace", trace.string()});
    xdotool("keydown p sleep 0.2 keyup p keydown d sleep 0.3 key Pause sleep 0.5");
    const WindowCapture shot = capture("paused", window, dir);
    EXPECT_GT(inkIn(shot, 0.4, 0.6), 100);
    // Longer than the 2 s the 140 frames would take.
    xdotool("sleep 2.5");
    EXPECT_TRUE(stillRunning(run));
    xdotool("keyup d sleep 0.2 key Pause");
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    const json after = readJson(state);
    EXPECT_EQ(after["frame"], 140);
    EXPECT_EQ(after["players"][0]["state"], 1);
    EXPECT_FALSE(contains(readText(recording), "0xE1"));

    // The bound's end is recorded as the button at frame 140's start; the
    // replay's own bound makes that end again, after frame 140's trace line
    // as in the live run.
    std::string keys;
    std::istringstream lines(readText(recording));
    for (std::string line; std::getline(lines, line);)
        if (!contains(line, "mouse")) keys += line + "\n";
    const fs::path script = dir / "keys.txt";
    writeFile(script, std::vector<std::uint8_t>(keys.begin(), keys.end()));
    const fs::path replayed = dir / "replayed.txt";
    const DovuRun replay = runDovu("--headless --data " + dir.string() + " --play " +
                                   script.string() + " --frames 140 --trace " + replayed.string());
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    const std::string live = readText(trace);
    EXPECT_FALSE(live.empty());
    EXPECT_TRUE(live == readText(replayed));
}

// With the setting, the frames stop while the window is in the background.
TEST_F(WindowTest, ASettingPausesWhenTheFocusGoes) {
    const fs::path settings = dir / "pause.toml";
    const std::string text = "[window]\npause_on_focus_loss = true\n";
    writeFile(settings, std::vector<std::uint8_t>(text.begin(), text.end()));
    start({"--frames", "140", "--config", settings.string()});
    ASSERT_TRUE(focusAnotherWindow(display));
    // Longer than the 2 s the 140 frames would take.
    xdotool("sleep 2.5");
    EXPECT_TRUE(stillRunning(run));
    closeAnotherWindow();
    xdotool("windowfocus --sync " + std::to_string(window) + " sleep 0.3 key Pause");
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    EXPECT_EQ(readJson(state)["frame"], 140);
}

// The menu end to end: a key bound by pressing it (one that is another
// player's refused on the spot), written into the player's own file with
// every comment kept, and the new key walks.
TEST_F(WindowTest, TheMenuBindsAKeyByPressingItAndTheFileKeepsThePlayersComments) {
    const json before = startingState();
    const fs::path settings = dir / "config" / "dovu" / "dovu.toml";
    fs::create_directories(settings.parent_path());
    const std::string mine =
        "# My keys, by hand.\n[player1]\nup = \"w\"   # as ever\n\n# The window\n[window]\n"
        "join_line = true\n";
    writeFile(settings, std::vector<std::uint8_t>(mine.begin(), mine.end()));
    start({"--renderer", "cpu"});
    xdotool("sleep 0.3 key Escape sleep 0.4");
    const WindowCapture menu = capture("menu-main", window, dir);
    EXPECT_GT(inkIn(menu, 0.3, 0.7), 300);
    // Help (up past End the game), back, then Settings and player 1's right.
    xdotool("key Up Up Return sleep 0.4");
    EXPECT_GT(inkIn(capture("menu-help", window, dir), 0.3, 0.7), 1000);
    xdotool("key Escape sleep 0.2 key Up Return sleep 0.3 key Down Down Down Return sleep 0.3");
    // Up is player 2's: refused, and the file is as it was.
    xdotool("key Up sleep 0.4");
    capture("menu-key-refused", window, dir);
    EXPECT_EQ(readText(settings), mine);
    xdotool("key l sleep 0.4");
    capture("menu-settings", window, dir);
    const std::string written = readText(settings);
    EXPECT_EQ(written,
              "# My keys, by hand.\n[player1]\nup = \"w\"   # as ever\nright = \"l\"\n\n# The "
              "window\n[window]\njoin_line = true\n");
    const ConfigRead reread = parseConfig(written, "dovu.toml");
    EXPECT_TRUE(reread.problems.empty());
    EXPECT_EQ(reread.config.keys[0][ACTION_RIGHT], 0x0F);
    // Back to the game, which L now walks right.
    xdotool("key Escape sleep 0.2 key Escape sleep 0.3");
    xdotool("keydown p sleep 0.3 keyup p sleep 0.1 keydown l sleep 0.8 keyup l sleep 0.2");
    clickToEnd();
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    const json after = readJson(state);
    EXPECT_EQ(after["players"][0]["state"], 1);
    EXPECT_GT(after["cameraX"].get<int>() - before["cameraX"].get<int>(), 20);
    const std::string recorded = readText(recording);
    EXPECT_TRUE(contains(recorded, "byte 0x20")) << recorded;  // D's make, for L
    // Neither L's own bytes nor any key pressed in the menu reached the game.
    for (const char* make : {"0x26", "0x01", "0x48", "0x50", "0x1C"})
        EXPECT_FALSE(contains(recorded, std::string("byte ") + make)) << make << "\n" << recorded;
    // The menu's key took effect at once, and stays for the next start.
    EXPECT_EQ(readText(settings), written);
}

// Save writes a slot with the picture of its screen beside it; Load shows
// it on its card, pixel for pixel, and loads the game back.
TEST_F(WindowTest, AMenuSaveKeepsThePictureOfItsScreenAndLoadsBack) {
    const fs::path slot = dir / "state" / "dovu" / "slot-1.dovusave";
    start({"--renderer", "cpu"});
    xdotool("keydown p sleep 0.3 keyup p sleep 0.1 keydown d sleep 0.5 keyup d sleep 0.5");
    // Esc, Save, Slot 1 (where the cursor starts).
    xdotool("key Escape sleep 0.3 key Down Return sleep 0.3 key Return sleep 0.5");
    capture("menu-saved", window, dir);
    ASSERT_TRUE(fs::exists(slot));
    ASSERT_TRUE(fs::exists(sidecarPath(slot)));
    const SlotInfo info = readSlot(2, slot);
    ASSERT_EQ(info.picture.size(), SLOT_PICTURE_BYTES);
    EXPECT_GT(info.frame, 0U);
    EXPECT_GT(info.savedAt, 0);

    // The picture is the screen the save holds, as a headless run of it
    // shows it.
    const fs::path screen = dir / "at-save.raw";
    const fs::path palette = dir / "at-save.pal";
    const DovuRun resumed =
        runDovu("--headless --data " + dir.string() + " --resume " + slot.string() + " --frames " +
                std::to_string(info.frame + 1) + " --dump-screen " + screen.string() +
                " --dump-palette " + palette.string());
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    const std::string indices = readText(screen);
    const std::string registers = readText(palette);
    ASSERT_EQ(indices.size(), 64000U);
    ASSERT_EQ(registers.size(), 768U);
    std::vector<std::uint8_t> rgb(64000 * 3);
    for (std::size_t i = 0; i < 64000; ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            const auto six = static_cast<std::uint8_t>(
                registers[static_cast<std::uint8_t>(indices[i]) * 3 + k] & 0x3F);
            rgb[i * 3 + k] = static_cast<std::uint8_t>((six << 2) | (six >> 4));
        }
    EXPECT_TRUE(slotPicture(rgb.data()) == info.picture);

    // Back, Load: Slot 1 is the third card, its picture drawn there whole.
    xdotool("key Escape sleep 0.2 key Down Return sleep 0.5");
    const WindowCapture shown = capture("menu-load", window, dir);
    ASSERT_GT(shown.width, 0);
    const PixelRect p = layoutScreen(shown.width, shown.height, true, false).picture;
    const int scale = std::min(p.w / 320, p.h / 200);
    const int x0 = p.x + (p.w - 320 * scale) / 2 + (2 + 2 * 79 + 7) * scale;
    const int y0 = p.y + (p.h - 200 * scale) / 2 + (11 + 1) * scale;
    int differing = 0;
    for (int y = 0; y < SLOT_PICTURE_HEIGHT; ++y)
        for (int x = 0; x < SLOT_PICTURE_WIDTH; ++x) {
            const std::uint8_t* want = info.picture.data() + (y * SLOT_PICTURE_WIDTH + x) * 3;
            const std::uint32_t got =
                shown.pixels[static_cast<std::size_t>(y0 + y * scale) * shown.width + x0 +
                             x * scale];
            if (got != ((std::uint32_t{want[0]} << 16) | (std::uint32_t{want[1]} << 8) | want[2]))
                ++differing;
        }
    EXPECT_EQ(differing, 0);

    // Walk on, then load it: the walk is undone, and with the menu gone the
    // window's notice says what was loaded, at the top and nowhere else.
    xdotool("key Escape sleep 0.2 key Escape sleep 0.3 keydown d sleep 0.5 keyup d sleep 0.2");
    EXPECT_EQ(inkIn(capture("menu-before-load", window, dir), 0.0, 0.2), 0);
    xdotool("key Escape sleep 0.3 key Down Down Return sleep 0.3 key Right Right Return sleep 0.4");
    const WindowCapture loaded = capture("notice-menu-loaded", window, dir);
    EXPECT_GT(inkIn(loaded, 0.0, 0.2), 200);
    EXPECT_EQ(inkIn(loaded, 0.3, 0.8), 0);
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    const std::string err = readText(run.err);
    EXPECT_TRUE(contains(err, "loaded frame " + std::to_string(info.frame))) << err;
    const fs::path atSave = dir / "at-save.json";
    ASSERT_EQ(
        runDovu("--headless --data " + dir.string() + " --resume " + slot.string() + " --frames " +
                std::to_string(info.frame + 1) + " --dump-state " + atSave.string())
            .exitCode,
        0);
    EXPECT_EQ(readJson(state)["cameraX"], readJson(atSave)["cameraX"]);
}

// The mouse steers the menu, and its clicks never reach the game: Resume
// clicked plays on, End the game and yes clicked end as the left button.
TEST_F(WindowTest, TheMouseSteersTheMenuAndItsClicksNeverReachTheGame) {
    start({"--renderer", "cpu", "--frames", "100000"});
    EXPECT_EQ(windowSize(window), "960x720");
    // Menu pixels to window points: 3 times, the menu's 200 rows in the
    // middle of the 960 x 720 window's 240.
    auto click = [this](int x, int y) {
        xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x * 3 + 1) +
                " " + std::to_string(60 + y * 3 + 1) + " sleep 0.2 click 1 sleep 0.4");
    };
    // The main page's items are 9 rows apart from row 69; the question's
    // first answer is at row 87.
    xdotool("sleep 0.3 key --delay 200 p key Escape sleep 0.3");
    click(160, 73);  // Resume
    xdotool("sleep 0.5");
    EXPECT_TRUE(stillRunning(run));
    EXPECT_FALSE(contains(readText(recording), "mouse 1"));
    xdotool("key Escape sleep 0.3");
    click(160, 73 + 5 * 9);  // End the game
    click(160, 91);          // Yes
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    const json after = readJson(state);
    EXPECT_EQ(after["mouseButtons"], 1);
    EXPECT_EQ(after["players"][0]["state"], 1);
    EXPECT_LT(after["frame"].get<int>(), 100000);
}

// The menu's sound, window and picture settings take effect at once and
// are written into the settings file, which starts as the commented
// defaults when there is none.
TEST_F(WindowTest, TheMenusWindowSettingsTakeEffectAtOnceAndAreKept) {
    const fs::path settings = dir / "config" / "dovu" / "dovu.toml";
    start({"--renderer", "cpu", "--verbose"});
    EXPECT_EQ(windowSize(window), "960x720");
    // Settings; volume down a step, the sound off, the window twice 320 x 240.
    xdotool("sleep 0.3 key Escape sleep 0.3 key Down Down Down Return sleep 0.3");
    xdotool("key --delay 60 Down Down Down Down Down Down Down Down Down Down Down Down");
    xdotool("key Left sleep 0.2 key Down Return sleep 0.2 key Down Left sleep 0.6");
    EXPECT_EQ(windowSize(window), "640x480");
    // The graphics card draws it, with square pixels. SDL makes a window
    // for OpenGL anew, which takes the keyboard back.
    xdotool("key Down Down Right sleep 0.6");
    window = windowOf(run);
    ASSERT_NE(window, 0UL);
    // The title stays just "dovu"; --verbose names the new renderer.
    EXPECT_EQ(*shell("xdotool getwindowname " + std::to_string(window)), "dovu\n");
    EXPECT_TRUE(contains(readText(run.err), "dovu: renderer: gpu (the settings' renderer)"))
        << readText(run.err);
    xdotool("key Down Return sleep 0.5");
    const WindowCapture shot = capture("menu-window-settings", window, dir);
    EXPECT_GT(inkIn(shot, 0.1, 0.9), 300);
    // M turns the sound on again, and that is kept too.
    xdotool(
        "key Escape sleep 0.2 key Escape sleep 0.3 key --delay 200 p sleep 0.3 key m sleep 0.3");
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    EXPECT_EQ(readJson(state)["players"][0]["state"], 1);
    const std::string written = readText(settings);
    const ConfigRead read = parseConfig(written, "dovu.toml");
    EXPECT_TRUE(read.problems.empty()) << written;
    EXPECT_EQ(read.config.volume, 70) << written;
    EXPECT_EQ(read.config.mute, false) << written;
    EXPECT_TRUE(contains(written, "# mute = false\nmute = false\n")) << written;
    EXPECT_EQ(read.config.windowWidth, 640) << written;
    EXPECT_EQ(read.config.windowHeight, 480) << written;
    EXPECT_EQ(read.config.renderer, "gpu") << written;
    EXPECT_EQ(read.config.aspect, "1:1") << written;
    // The defaults' own comments are all there still.
    const std::string defaults = defaultConfigText();
    std::istringstream lines(defaults);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# ", 0) == 0 && line.find(" = ") == std::string::npos) {
            EXPECT_TRUE(contains(written, line + "\n")) << line;
        }
    }
}

// Debian's openbox as the window manager, for as long as it lives.
struct WindowManager {
    pid_t pid = -1;
    WindowManager() {
        pid = fork();
        if (pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Give it time to take the screen over before a window appears.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    ~WindowManager() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
};

// Alt+Enter fills the screen, and the picture fills it to its foot, where
// the join line is: under a window manager, which carries fullscreen out,
// and on a bare X server, where the host does it itself. Alt+Enter again
// gives the window back as it was.
TEST_F(WindowTest, AltEnterFillsTheScreenWithOrWithoutAWindowManager) {
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "openbox" : "no window manager");
        fs::remove_all(dir / "state");
        std::optional<WindowManager> manager;
        if (managed) {
            manager.emplace();
            ASSERT_TRUE(manager->running()) << "openbox did not start; scripts/install-deps test";
        }
        start();
        const std::string before = windowSize(window);
        xdotool("sleep 0.3 key alt+Return sleep 1");
        EXPECT_EQ(windowSize(window), "1024x768");
        const WindowCapture shot =
            capture(managed ? "fullscreen-openbox" : "fullscreen-bare", window, dir);
        EXPECT_GT(inkIn(shot, 0.9, 1.0), 200);
        xdotool("key alt+Return sleep 1");
        EXPECT_EQ(windowSize(window), before);
        ASSERT_TRUE(askWindowToClose(display, window));
        ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
        // --fullscreen starts as Alt+Enter would have left it.
        fs::remove_all(dir / "state");
        start({"--fullscreen"});
        xdotool("sleep 0.5");
        EXPECT_EQ(windowSize(window), "1024x768");
        ASSERT_TRUE(askWindowToClose(display, window));
        ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    }
}

// Every key the window keeps answers on the screen, near the top: saved,
// loaded, a load refused (and why), sound off and on. The same notice
// keeps a readable size in a small window: its font pixels there are two
// window pixels, not the picture's one.
TEST_F(WindowTest, EveryKeyAnswersOnTheScreenAtAReadableSize) {
    start({"--renderer", "cpu"});
    const struct {
        const char* keys;
        const char* name;
        const char* err;  // what standard error says of it too
    } answers[] = {
        {"key F9", "notice-cannot-load", "nothing is saved yet"},
        {"key F5", "notice-saved", "saved frame"},
        {"key F9", "notice-loaded", "loaded frame"},
        {"key m", "notice-muted", "sound off"},
        {"key m", "notice-unmuted", "sound on"},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        xdotool(std::string(answer.keys) + " sleep 0.4");
        const WindowCapture shot = capture(answer.name, window, dir);
        EXPECT_GT(inkIn(shot, 0.0, 0.2), 200);
        EXPECT_EQ(inkIn(shot, 0.3, 0.8), 0);
        EXPECT_TRUE(contains(readText(run.err), answer.err)) << readText(run.err);
    }
    // The notice goes after a few seconds.
    xdotool("sleep 4.5");
    EXPECT_EQ(inkIn(capture("notice-gone", window, dir), 0.0, 0.2), 0);

    // The same notice at 320 x 240 and 960 x 720 ("Sound off - M: on" and
    // "Sound on - M: off", the same letters): font pixels of 2 and 3 window
    // pixels, so (2/3)^2 of the ink, where the picture's scale would have
    // made it a ninth.
    std::array<int, 2> ink{};
    const std::pair<int, int> sizes[] = {{320, 240}, {960, 720}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto [w, h] = sizes[i];
        xdotool("windowsize --sync " + std::to_string(window) + " " + std::to_string(w) + " " +
                std::to_string(h) + " sleep 0.4 key m sleep 0.4");
        const WindowCapture shot =
            capture("notice-at-" + std::to_string(w) + "x" + std::to_string(h), window, dir);
        ASSERT_EQ(shot.width, w);
        ink[i] = inkIn(shot, 0.0, 0.3);
    }
    ASSERT_GT(ink[1], 0);
    const double share = static_cast<double>(ink[0]) / ink[1];
    EXPECT_NEAR(share, 4.0 / 9.0, 0.05) << ink[0] << " and " << ink[1];
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
}

std::uint16_t freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return 0;
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Network play in the window, on the loopback: a joiner says whom it
// connects to; the host's window says what to tell the other player while
// it waits; a joiner turned away keeps why
// until a key is pressed; in the match, Pause is refused with a note; and
// when the other player leaves, the window says so until a key.
TEST_F(WindowTest, NetworkPlaySaysOnTheScreenWhatIsHappening) {
    const std::uint16_t port = freeUdpPort();
    ASSERT_NE(port, 0);
    const std::string code = "7KQ2M-XR9TD";
    const fs::path hostDir = freshDirectory("window-host");
    const fs::path joinDir = freshDirectory("window-join");
    const std::vector<std::string> data = {"--data", dir.string()};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), data.begin(), data.end());
        return more;
    };
    // Nobody there yet: the joiner says whom it connects to, and closing its
    // window gives up.
    const Dovu early =
        spawnDovu(with({"--join", "127.0.0.1:" + std::to_string(port) + "/" + code}), joinDir);
    const unsigned long earlyWindow = windowOf(early);
    ASSERT_NE(earlyWindow, 0UL);
    xdotool("sleep 0.8");
    EXPECT_GT(inkIn(capture("online-connecting", earlyWindow, dir), 0.3, 0.7), 500);
    ASSERT_TRUE(askWindowToClose(display, earlyWindow));
    EXPECT_EQ(waitExit(early, 10), 0) << readText(early.err);

    const Dovu host = spawnDovu(with({"--host", std::to_string(port), "--code", code}), hostDir);
    const unsigned long hostWindow = windowOf(host);
    ASSERT_NE(hostWindow, 0UL);
    xdotool("sleep 0.5");
    const WindowCapture waiting = capture("online-waiting", hostWindow, dir);
    EXPECT_GT(inkIn(waiting, 0.3, 0.7), 1000);
    EXPECT_EQ(inkIn(waiting, 0.85, 1.0), 0) << "no join line while nobody can join";

    // A wrong code: the joiner is refused, and keeps saying so.
    const Dovu wrong =
        spawnDovu(with({"--join", "127.0.0.1:" + std::to_string(port) + "/AAAAA-AAAAA"}), joinDir);
    const unsigned long wrongWindow = windowOf(wrong);
    ASSERT_NE(wrongWindow, 0UL);
    xdotool("sleep 2");
    EXPECT_TRUE(stillRunning(wrong)) << readText(wrong.err);
    const WindowCapture refused = capture("online-could-not-start", wrongWindow, dir);
    EXPECT_GT(inkIn(refused, 0.3, 0.7), 1000);
    xdotool("windowfocus --sync " + std::to_string(wrongWindow) + " key space");
    EXPECT_EQ(waitExit(wrong, 10), 76) << readText(wrong.err);
    EXPECT_TRUE(contains(readText(wrong.err), "refused to start")) << readText(wrong.err);

    // The right code: the match starts, and Pause is refused with a note.
    const Dovu joiner =
        spawnDovu(with({"--join", "127.0.0.1:" + std::to_string(port) + "/" + code}), joinDir);
    const unsigned long joinWindow = windowOf(joiner);
    ASSERT_NE(joinWindow, 0UL);
    // The two windows open in the same place: the host's is raised to be seen.
    xdotool("sleep 1.5 windowraise " + std::to_string(hostWindow) + " windowfocus --sync " +
            std::to_string(hostWindow) + " key Pause sleep 0.4");
    const WindowCapture noPause = capture("online-no-pause", hostWindow, dir);
    EXPECT_GT(inkIn(noPause, 0.0, 0.2), 200);
    EXPECT_EQ(inkIn(noPause, 0.3, 0.7), 0) << "no waiting screen, no \"paused\"";

    // The joiner's window closed: the host says the other player left.
    ASSERT_TRUE(askWindowToClose(display, joinWindow));
    EXPECT_EQ(waitExit(joiner, 10), 0) << readText(joiner.err);
    xdotool("sleep 1.5");
    EXPECT_TRUE(stillRunning(host)) << readText(host.err);
    const WindowCapture left = capture("online-other-left", hostWindow, dir);
    EXPECT_GT(inkIn(left, 0.3, 0.7), 1000);
    xdotool("windowfocus --sync " + std::to_string(hostWindow) + " key space");
    EXPECT_EQ(waitExit(host, 10), 75) << readText(host.err);
    std::error_code error;
    if (!HasFailure()) {
        fs::remove_all(hostDir, error);
        fs::remove_all(joinDir, error);
    }
}

// Where the ink of the host's status line alone stands in a window of the
// capture's size: drawOverlay's own text, laid out as the CPU presenter lays
// the picture and its overlay (square pixels). Each entry is a pixel's index.
std::vector<std::size_t> statusLineInk(const WindowCapture& shot, const std::string& line) {
    const PixelRect p = layoutScreen(shot.width, shot.height, false, false).picture;
    const int scale = std::max(1, std::min(p.w / DISPLAY_WIDTH, p.h / DISPLAY_HEIGHT));
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(p.w) * p.h, 0);
    OverlayView view;
    view.statusLine = line;
    drawOverlay(picture.data(), p.w, p.h, p.w, scale, view);
    std::vector<std::size_t> ink;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if ((picture[static_cast<std::size_t>(y) * p.w + x] & 0xFFFFFFU) ==
                (OVERLAY_INK & 0xFFFFFFU))
                ink.push_back(static_cast<std::size_t>(p.y + y) * shot.width + p.x + x);
    return ink;
}

// The pixels of a capture in the overlay's ink, exactly as the CPU presenter
// writes it.
std::vector<std::size_t> inkOf(const WindowCapture& shot) {
    std::vector<std::size_t> ink;
    for (std::size_t i = 0; i < shot.pixels.size(); ++i)
        if ((shot.pixels[i] & 0xFFFFFFU) == (OVERLAY_INK & 0xFFFFFFU)) ink.push_back(i);
    return ink;
}

// The seconds left that the host's window says it waits for the other
// player, read from its picture: the one line of the overlay that is the
// waiting line for that many seconds, pixel for pixel. None: it says
// something else.
std::optional<int> secondsLeftShown(const WindowCapture& shot, int most) {
    const std::vector<std::size_t> shown = inkOf(shot);
    for (int left = 0; left <= most; ++left)
        if (statusLineInk(shot,
                          "The other player is away: waiting for the other player to come back, " +
                              std::to_string(left) + " s left") == shown)
            return left;
    return std::nullopt;
}

// A window host whose joiner stops (SIGSTOP, a laptop's lid) past the grace
// time keeps the match and says in its status line that it waits, counting
// down the seconds left; continued, the joiner plays the match to its end
// with the host, frame for frame.
TEST_F(WindowTest, TheHostsWindowSaysItWaitsForAnAwayPlayerWhoThenFinishesTheMatch) {
    const std::uint16_t port = freeUdpPort();
    ASSERT_NE(port, 0);
    const std::string code = "7KQ2M-XR9TD";
    const fs::path hostDir = freshDirectory("window-away-host");
    const fs::path joinDir = freshDirectory("window-away-join");
    // Both join at once, so the join line is gone long before the stop.
    std::ofstream(dir / "p1.txt") << "1 press p\n2 release p\n3 press d\n200 release d\n";
    std::ofstream(dir / "p2.txt")
        << "1 press del\n2 release del\n3 press right\n150 release right\n";
    const std::string frames = "700";
    const Dovu host = spawnDovu(
        {"--data", dir.string(), "--renderer", "cpu", "--aspect", "1:1", "--frames", frames,
         "--host", std::to_string(port), "--code", code, "--play", (dir / "p1.txt").string(),
         "--trace", (hostDir / "trace").string(), "--record", (hostDir / "record").string()},
        hostDir);
    const unsigned long hostWindow = windowOf(host);
    ASSERT_NE(hostWindow, 0UL) << readText(host.err);
    const Dovu joiner = spawnDovu(
        {"--headless", "--data", dir.string(), "--frames", "5000", "--join",
         "127.0.0.1:" + std::to_string(port) + "/" + code, "--play", (dir / "p2.txt").string(),
         "--trace", (joinDir / "trace").string(), "--record", (joinDir / "record").string()},
        joinDir, false, true);
    const auto connected = [&] { return contains(readText(host.err), "connected to"); };
    for (int look = 0; look < 100 && !connected(); ++look) xdotool("sleep 0.1");
    ASSERT_TRUE(connected()) << readText(host.err) << readText(joiner.err);
    xdotool("sleep 2 windowraise " + std::to_string(hostWindow));
    // The match's own line is there, and it is not the waiting line.
    const WindowCapture playing = capture("away-before", hostWindow, dir);
    EXPECT_GT(inkIn(playing, 0.9, 0.97), 200) << "the status line";
    EXPECT_EQ(secondsLeftShown(playing, 120), std::nullopt);

    ASSERT_EQ(kill(joiner.pid, SIGSTOP), 0);
    const auto kept = [&] { return contains(readText(host.err), "the match is kept at frame"); };
    for (int look = 0; look < 150 && !kept(); ++look) xdotool("sleep 0.1");
    EXPECT_TRUE(kept()) << readText(host.err);
    // Two looks two seconds apart: the line counts down.
    xdotool("sleep 1.5");
    const WindowCapture first = capture("away-waiting", hostWindow, dir);
    xdotool("sleep 2");
    const WindowCapture second = capture("away-waiting-later", hostWindow, dir);
    kill(joiner.pid, SIGCONT);
    const std::optional<int> firstLeft = secondsLeftShown(first, 120);
    const std::optional<int> secondLeft = secondsLeftShown(second, 120);
    ASSERT_TRUE(firstLeft.has_value()) << "no waiting line: see away-waiting.ppm";
    ASSERT_TRUE(secondLeft.has_value()) << "no waiting line: see away-waiting-later.ppm";
    std::printf("the window said %d s left, then %d s left\n", *firstLeft, *secondLeft);
    EXPECT_GE(*firstLeft, 110);
    EXPECT_LE(*firstLeft, 119);
    EXPECT_GE(*firstLeft - *secondLeft, 1);
    EXPECT_LE(*firstLeft - *secondLeft, 3);

    EXPECT_EQ(waitExit(joiner, 40), 0) << readText(joiner.err);
    EXPECT_EQ(waitExit(host, 40), 0) << readText(host.err);
    EXPECT_TRUE(contains(readText(host.err), "the other side was silent for "))
        << readText(host.err);
    const std::string trace = readText(hostDir / "trace");
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 700);
    EXPECT_TRUE(readText(joinDir / "trace") == trace);
    EXPECT_EQ(readText(joinDir / "record"), readText(hostDir / "record"));
    std::error_code error;
    if (!HasFailure())
        for (const fs::path& folder : {hostDir, joinDir}) fs::remove_all(folder, error);
}

// The network line: the match's figures above the status line, when the
// settings' net_line asks for it, and F3 takes it away and brings it back;
// without the setting there is none. The figures are in the band above the
// status line and the join line, which nothing else draws into.
TEST_F(WindowTest, TheNetworkLineShowsWhenTheSettingsOrF3AskForIt) {
    const std::string code = "7KQ2M-XR9TD";
    const fs::path settings = dir / "net-line.toml";
    std::ofstream(settings) << "[network]\nnet_line = true\n";
    constexpr double TOP = 0.80;  // the network line's band
    constexpr double BOTTOM = 0.895;
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "net_line = true" : "no setting");
        const std::uint16_t port = freeUdpPort();
        ASSERT_NE(port, 0);
        const fs::path hostDir = freshDirectory("window-net-line-host");
        const fs::path joinDir = freshDirectory("window-net-line-join");
        std::vector<std::string> hostArgs = {"--data", dir.string(), "--host", std::to_string(port),
                                             "--code", code};
        if (asked) hostArgs.insert(hostArgs.end(), {"--config", settings.string()});
        const Dovu host = spawnDovu(hostArgs, hostDir);
        const unsigned long hostWindow = windowOf(host);
        ASSERT_NE(hostWindow, 0UL);
        const Dovu joiner = spawnDovu(
            {"--data", dir.string(), "--join", "127.0.0.1:" + std::to_string(port) + "/" + code},
            joinDir);
        const unsigned long joinWindow = windowOf(joiner);
        ASSERT_NE(joinWindow, 0UL);
        xdotool("windowraise " + std::to_string(hostWindow) + " windowfocus --sync " +
                std::to_string(hostWindow));
        // The match under way, its status line drawn, the figures of a
        // second or more in: at most 10 looks, half a second apart.
        const std::string name = asked ? "net-line-on" : "net-line-default";
        WindowCapture shown;
        for (int look = 0; look < 10; ++look) {
            xdotool("sleep 0.5");
            shown = capture(name, hostWindow, dir);
            if (inkIn(shown, 0.9, 0.94) > 200 && (!asked || inkIn(shown, TOP, BOTTOM) > 500)) break;
        }
        EXPECT_GT(inkIn(shown, 0.9, 0.94), 200) << "the status line";
        if (asked) {
            EXPECT_GT(inkIn(shown, TOP, BOTTOM), 500) << "the network line";
            xdotool("key F3 sleep 0.4");
            const WindowCapture hidden = capture("net-line-f3-off", hostWindow, dir);
            EXPECT_EQ(inkIn(hidden, TOP, BOTTOM), 0);
            EXPECT_GT(inkIn(hidden, 0.9, 0.94), 200) << "the status line stays";
            xdotool("key F3 sleep 1.2");
            EXPECT_GT(inkIn(capture("net-line-f3-on", hostWindow, dir), TOP, BOTTOM), 500);
        } else {
            EXPECT_EQ(inkIn(shown, TOP, BOTTOM), 0);
        }
        // The host's window closed: the match ends there, and the joiner
        // says the other player left until a key.
        ASSERT_TRUE(askWindowToClose(display, hostWindow));
        EXPECT_EQ(waitExit(host, 10), 0) << readText(host.err);
        xdotool("sleep 1 windowfocus --sync " + std::to_string(joinWindow) + " key space");
        EXPECT_EQ(waitExit(joiner, 10), 75) << readText(joiner.err);
        std::error_code error;
        if (!HasFailure()) {
            fs::remove_all(hostDir, error);
            fs::remove_all(joinDir, error);
        }
    }
}

// dovu --watch: the recording in the window with the host's timeline over
// the foot of the picture. Paused and moved by keys it shows the frame a
// headless seek reaches, the timeline is never in the game's frame, and
// its marks stand where the player took keys and opened doors.
TEST_F(WindowTest, TheViewerSeeksAndPausesWithItsTimelineOutsideTheGame) {
    Level level = openLevel(100, 100);
    for (int c = 104; c < 130; c += 4) level.set(c, 100, 3);  // keys to the right of the start
    level.set(132, 100, 4);                                   // and a door after them
    writeGameData(dir, level);
    const fs::path script = dir / "watched.txt";
    const std::string text =
        "1 press p\n2 release p\n3 press d\n400 press del\n402 release del\n700 release d\n"
        "900 mouse 1\n";
    writeFile(script, std::vector<std::uint8_t>(text.begin(), text.end()));
    run = spawnDovu(
        {"--data", dir.string(), "--watch", script.string(), "--dump-state", state.string()}, dir);
    window = windowOf(run);
    ASSERT_NE(window, 0UL) << "no window appeared";
    xdotool("windowfocus --sync " + std::to_string(window));
    // 8x, playing: the timeline's cursor runs on.
    xdotool("key bracketright sleep 0.1 key bracketright sleep 0.1 key bracketright sleep 0.6");
    const WindowCapture fast = capture("viewer-8x", window, dir);
    // Paused, at the start and three seconds on: frame 211.
    xdotool(
        "key space sleep 0.1 key Home sleep 0.1 key Right sleep 0.1 key Right sleep 0.1 "
        "key Right sleep 0.1 key period sleep 0.1 key comma sleep 0.4");
    const WindowCapture paused = capture("viewer-paused", window, dir);
    xdotool("key End sleep 0.4");
    const WindowCapture atEnd = capture("viewer-end", window, dir);
    // From the end, the pointer on the timeline's left end goes to the start,
    // dragged to the right end and back again still there; three seconds
    // on from it by keys: frame 211 again, which only the drag's way back
    // to the start gives.
    const std::string w = std::to_string(window);
    const std::string y = std::to_string(atEnd.height - 50);
    xdotool("mousemove --window " + w + " 1 " + y + " mousedown 1 sleep 0.2 mousemove --window " +
            w + " " + std::to_string(atEnd.width - 2) + " " + y + " sleep 0.2 mousemove --window " +
            w + " 1 " + y + " sleep 0.2 mouseup 1 sleep 0.1");
    xdotool("key Right sleep 0.1 key Right sleep 0.1 key Right sleep 0.3");
    ASSERT_TRUE(askWindowToClose(display, window));
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    EXPECT_TRUE(contains(readText(run.err), "900 frames")) << readText(run.err);

    const auto count = [](const WindowCapture& shot, std::uint32_t colour) {
        return std::count_if(shot.pixels.begin(), shot.pixels.end(),
                             [colour](std::uint32_t p) { return (p & 0xFFFFFFU) == colour; });
    };
    for (const WindowCapture* shot : {&fast, &paused, &atEnd}) {
        EXPECT_GT(count(*shot, 0xF0D020U), 0);   // a key's mark
        EXPECT_GT(count(*shot, 0xC06030U), 0);   // the door's
        EXPECT_GT(count(*shot, 0x40E040U), 0);   // the joins'
        EXPECT_GT(inkIn(*shot, 0.85, 1.0), 50);  // the line under the timeline
    }

    const json after = readJson(state);
    EXPECT_EQ(after["frame"], 211);
    const fs::path sought = dir / "sought.json";
    const DovuRun seek = runDovu("--headless --data " + dir.string() + " --play " +
                                 script.string() + " --seek 211 --dump-state " + sought.string());
    ASSERT_EQ(seek.exitCode, 0) << seek.err;
    const json headless = readJson(sought);
    for (const char* field :
         {"frame", "cameraX", "cameraY", "players", "sprites", "screenSha256", "levelMapSha256"})
        EXPECT_EQ(after[field], headless[field]) << field;
}

TEST(NoDisplay, SaysSoAndPointsToHeadless) {
    const fs::path dir = freshDirectory("nodisplay");
    writeGameData(dir, openLevel());
    const Dovu run = spawnDovu({"--data", dir.string()}, dir, false);
    EXPECT_EQ(waitExit(run, 10), 69);
    const std::string err = readText(run.err);
    EXPECT_TRUE(contains(err, "no window can be opened")) << err;
    EXPECT_TRUE(contains(err, "--headless")) << err;
}

// A window watcher that comes 3 s into a match of two headless players
// catches up, shows the game with its status line (the players' names and
// the delay behind live: watcher.ppm shows it) under it, and ends with the
// match, its trace the players'.
TEST_F(WindowTest, AWindowWatcherCatchesUpShowsTheMatchAndEndsWithIt) {
    const std::string code = "7KQ2M-XR9TD";
    const std::uint16_t port = freeUdpPort();
    ASSERT_NE(port, 0);
    const fs::path hostDir = freshDirectory("window-watch-host");
    const fs::path joinDir = freshDirectory("window-watch-join");
    const fs::path watchDir = freshDirectory("window-watch");
    const std::string frames = "700";  // 10 s
    const Dovu host =
        spawnDovu({"--headless", "--data", dir.string(), "--frames", frames, "--host",
                   std::to_string(port), "--code", code, "--trace", (hostDir / "trace").string()},
                  hostDir, false);
    const Dovu joiner = spawnDovu({"--headless", "--data", dir.string(), "--frames", frames,
                                   "--join", "127.0.0.1:" + std::to_string(port) + "/" + code},
                                  joinDir, false);
    xdotool("sleep 3");
    // The watch code the host printed.
    const std::string hostErr = readText(host.err);
    const std::string said = "dovu --spectate ADDRESS:";
    const auto at = hostErr.find(said);
    ASSERT_NE(at, std::string::npos) << hostErr;
    const auto slash = hostErr.find('/', at);
    const std::string watchCode = hostErr.substr(slash + 1, hostErr.find('\n', slash) - slash - 1);
    const Dovu watcher = spawnDovu({"--data", dir.string(), "--spectate",
                                    "127.0.0.1:" + std::to_string(port) + "/" + watchCode,
                                    "--trace", (watchDir / "trace").string()},
                                   watchDir);
    const unsigned long watchWindow = windowOf(watcher);
    ASSERT_NE(watchWindow, 0UL) << readText(watcher.err);
    WindowCapture shown;
    for (int look = 0; look < 10; ++look) {
        xdotool("sleep 0.5");
        shown = capture("watcher", watchWindow, dir);
        if (inkIn(shown, 0.94, 1.0) > 200) break;
    }
    // At the foot: a watcher's keys join nobody, so there is no join line
    // under it.
    EXPECT_GT(inkIn(shown, 0.94, 1.0), 200) << "the status line";
    EXPECT_EQ(waitExit(host, 30), 0) << readText(host.err);
    EXPECT_EQ(waitExit(joiner, 30), 0) << readText(joiner.err);
    EXPECT_EQ(waitExit(watcher, 30), 0) << readText(watcher.err);
    EXPECT_TRUE(contains(readText(watcher.err), "the match ended (the game ended with frame 700)"))
        << readText(watcher.err);
    const std::string trace = readText(hostDir / "trace");
    EXPECT_FALSE(trace.empty());
    EXPECT_TRUE(readText(watchDir / "trace") == trace);
    std::error_code error;
    if (!HasFailure())
        for (const fs::path& folder : {hostDir, joinDir, watchDir}) fs::remove_all(folder, error);
}

}  // namespace
