// dovu in a real window on an Xvfb server of the tests' own, played with
// xdotool the way a person would: keys to the focused window, clicks on it.
// What the game made of it is read from the state dump at exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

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

Dovu spawnDovu(const std::vector<std::string>& arguments, const fs::path& cwd,
               bool withDisplay = true) {
    Dovu run;
    run.err = cwd / "stderr.txt";
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // SDL's system libraries (D-Bus, the GL driver) leave blocks behind
        // at exit; in a sanitizer build that is not the game's leak to report.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string leaks = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", leaks.c_str(), 1);
        // The window's automatic save goes to the test's own folder, never
        // into the home of whoever runs the tests.
        setenv("XDG_STATE_HOME", (cwd / "state-home").c_str(), 0);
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

    // The left button alone, held long enough for a frame to see it.
    void clickToEnd() {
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

TEST_F(WindowTest, KeysJoinAndWalkPlayerOneAndTheRecordingPlaysBack) {
    const json before = startingState();
    start();
    // Xvfb has no graphics driver: OpenGL there is llvmpipe, software.
    EXPECT_EQ(*shell("xdotool getwindowname " + std::to_string(window)),
              "dovu (cpu: llvmpipe is software)\n");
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

TEST_F(WindowTest, LosingFocusReleasesTheKeysStillHeld) {
    const json before = startingState();
    start();
    xdotool("keydown p sleep 0.3 keyup p sleep 0.1 keydown d sleep 0.6");
    // D is still down when the focus goes elsewhere, and stays down until
    // the run is over.
    ASSERT_TRUE(focusAnotherWindow(display));
    xdotool("sleep 0.5");
    clickToEnd();
    const int exitCode = waitExit(run, 20);
    xdotool("keyup d");
    closeAnotherWindow();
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

TEST_F(WindowTest, F12SavesScreenshotsWhereDovuWasStarted) {
    const fs::path launch = freshDirectory("window-launch");
    start({}, launch);
    xdotool("key F12 sleep 0.3 key F12 sleep 0.3");
    clickToEnd();
    ASSERT_EQ(waitExit(run, 20), 0) << readText(run.err);
    for (const char* name :
         {"dovu-0001.png", "dovu-0001-4x3.png", "dovu-0002.png", "dovu-0002-4x3.png"})
        EXPECT_TRUE(fs::exists(launch / name)) << name;
    EXPECT_FALSE(fs::exists(dir / "dovu-0001.png"));
    const std::string err = readText(run.err);
    EXPECT_TRUE(contains(err, (launch / "dovu-0001.png").string())) << err;
    EXPECT_TRUE(contains(err, (launch / "dovu-0002.png").string())) << err;
    // F12 is the host's: the game never got its bytes.
    const std::string recorded = readText(recording);
    EXPECT_FALSE(contains(recorded, "0x58")) << recorded;
    EXPECT_FALSE(contains(recorded, "0xD8")) << recorded;
    std::error_code error;
    if (!HasFailure()) fs::remove_all(launch, error);
}

// Alt+Enter toggles fullscreen, which a bare X server without a window
// manager does not carry out; what can be seen here is that the game gets
// the Alt key but never the Enter.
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
        {{"--integer"}, "960x720"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.size);
        start(shape.arguments);
        EXPECT_EQ(windowSize(window), shape.size);
        ASSERT_TRUE(askWindowToClose(display, window));
        ASSERT_EQ(waitExit(run, 10), 0) << readText(run.err);
    }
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
    const fs::path stateHome = dir / "state-home";
    setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    start();
    unsetenv("XDG_STATE_HOME");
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
    const fs::path stateHome = dir / "state-home";
    setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    start();
    unsetenv("XDG_STATE_HOME");
    xdotool("key --delay 200 p sleep 0.3");
    kill(run.pid, SIGTERM);
    ASSERT_EQ(waitExit(run, 10), 128 + SIGTERM) << readText(run.err);
    const json after = readJson(state);
    EXPECT_EQ(after["exitCode"], 128 + SIGTERM);
    EXPECT_EQ(after["keyboardGivenBack"], true);
    EXPECT_TRUE(fs::exists(stateHome / "dovu" / "autosave.dovusave"));
}

// Closing the window ends the run within half a second, each time, also
// while every core of the machine is busy: the window goes from the screen
// and the process ends. The one exception is the GPU presenter forced onto
// a software rasteriser (here, llvmpipe): there the window goes as soon,
// but the kernel can take seconds to end a process with llvmpipe's dozens
// of threads while every core is busy (as long as with SIGKILL), so the
// process is only held to ten seconds.
TEST_F(WindowTest, ClosingEndsWithinHalfASecondEvenUnderLoad) {
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(2U, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&busy] {
            volatile unsigned long spin = 0;
            while (busy.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    std::vector<std::string> slow;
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
            if (hidden > 0.5 || (!software && ended > 0.5))
                slow.push_back(std::string(renderer) + " round " + std::to_string(round) +
                               ": window gone after " + std::to_string(hidden) +
                               " s, process after " + std::to_string(ended) + " s");
        }
    busy = false;
    for (std::thread& t : load) t.join();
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
    const struct {
        const char* renderer;
        const char* title;
        int tolerance;
        std::vector<std::string> extra;
    } cases[] = {
        {"cpu", "dovu (cpu: --renderer cpu)", 0, {}},
        {"auto", "dovu (cpu: llvmpipe is software)", 0, {}},
        {"cpu", "dovu (cpu: --renderer cpu)", 0, {"--aspect", "1:1"}},
        {"cpu", "dovu (cpu: --renderer cpu)", 0, {"--integer"}},
        {"gpu", "dovu (gpu: --renderer gpu)", 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.renderer) + (c.extra.empty() ? "" : " " + c.extra[0]));
        std::vector<std::string> arguments = {"--renderer",    c.renderer,       "--dump-screen",
                                              screen.string(), "--dump-palette", palette.string()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        start(arguments);
        EXPECT_EQ(*shell("xdotool getwindowname " + std::to_string(window)),
                  std::string(c.title) + "\n");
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

TEST(NoDisplay, SaysSoAndPointsToHeadless) {
    const fs::path dir = freshDirectory("nodisplay");
    writeGameData(dir, openLevel());
    const Dovu run = spawnDovu({"--data", dir.string()}, dir, false);
    EXPECT_EQ(waitExit(run, 10), 69);
    const std::string err = readText(run.err);
    EXPECT_TRUE(contains(err, "no window can be opened")) << err;
    EXPECT_TRUE(contains(err, "--headless")) << err;
}

}  // namespace
