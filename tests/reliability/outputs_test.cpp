// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The fault matrix: every output a run leaves behind, against a full
// filesystem, /dev/full, a missing folder, a read-only folder and a stop
// signal in the middle of the run. Each gives its documented outcome (exit
// 73 and a line naming the file; at a signal 128 + N and every file whole)
// and never leaves a cut or empty file in place of a good one. Also the
// input files a run refuses to wait on, and a closed standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "data.h"
#include "run/output_file.h"
#include "run/script.h"

using namespace fixtures;
using namespace reliability;

namespace {

struct Output {
    const char* name;
    const char* option;
};

constexpr Output OUTPUTS[] = {
    {"recording", "--record"},          {"trace", "--trace"},
    {"state dump", "--dump-state"},     {"screen dump", "--dump-screen"},
    {"map dump", "--dump-map"},         {"palette dump", "--dump-palette"},
    {"PNG screenshot", "--screenshot"}, {"saved game", "--save"},
};

const std::string OLD = "a good file from an earlier run\n";

using RunFiles = ScriptedRun;

RunFiles prepare(const std::string& name) { return prepareScriptedRun(name, 11, 100000, false); }

std::string headless(const RunFiles& s, int frames) {
    return "--headless --data " + s.data.string() + " --play " + s.script.string() + " --frames " +
           std::to_string(frames) + " ";
}

std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A tmpfs of its own, when this process may mount one; unmounted at the end.
struct Mount {
    std::filesystem::path at;
    bool mounted = false;
    Mount(const std::filesystem::path& where, const char* data) : at(where) {
        std::filesystem::create_directories(at);
        mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, data) == 0;
    }
    bool readOnly() {
        return mounted &&
               ::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~Mount() {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
};

// Fills the filesystem at `dir` until not one more page fits.
void fill(const std::filesystem::path& dir) {
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
}

}  // namespace

// A full filesystem, with a good file already in place: it is left as it
// was, no temporary file stays behind, and the run ends with 73.
TEST(FaultMatrix, FullFilesystemKeepsTheOldFile) {
    const RunFiles s = prepare("full");
    Mount disk(s.dir / "disk", "size=256k");
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here; /dev/full below still runs";
    for (const Output& o : OUTPUTS) {
        const auto path = disk.at / "out";
        writeFile(path, {OLD.begin(), OLD.end()});
        fill(disk.at);
        const DovuRun run = runDovu(headless(s, 60) + o.option + " " + path.string());
        EXPECT_EQ(run.exitCode, EXIT_OUTPUT_FAILED) << o.name << ": " << run.err;
        EXPECT_NE(run.err.find(path.string() + ": No space left on device"), std::string::npos)
            << o.name << ": " << run.err;
        EXPECT_EQ(readText(path), OLD) << o.name;
        EXPECT_EQ(namesIn(disk.at), (std::set<std::string>{"filler", "out"})) << o.name;
        std::filesystem::remove(disk.at / "filler");
    }
}

TEST(FaultMatrix, DevFullIsAFailureNamedOnStandardError) {
    const RunFiles s = prepare("devfull");
    for (const Output& o : OUTPUTS) {
        const DovuRun run = runDovu(headless(s, 60) + o.option + " /dev/full");
        EXPECT_EQ(run.exitCode, EXIT_OUTPUT_FAILED) << o.name << ": " << run.err;
        EXPECT_NE(run.err.find("/dev/full: No space left on device"), std::string::npos)
            << o.name << ": " << run.err;
    }
    // Writing to a device that takes everything is no failure.
    const DovuRun null = runDovu(headless(s, 60) + "--trace /dev/null --save /dev/null");
    EXPECT_EQ(null.exitCode, 0) << null.err;
}

// A missing folder or a read-only one is found before the game starts: the
// run ends with 73 at once, and another output of the same run that could
// have been written is not, since the game never ran.
TEST(FaultMatrix, MissingAndReadOnlyFoldersAreRefusedBeforeTheGame) {
    const RunFiles s = prepare("folders");
    Mount readOnly(s.dir / "ro", "size=256k");
    const bool root = ::geteuid() == 0;
    if (readOnly.mounted) {
        writeFile(readOnly.at / "out", {OLD.begin(), OLD.end()});
        ASSERT_TRUE(readOnly.readOnly());
    } else if (!root) {
        writeFile(readOnly.at / "out", {OLD.begin(), OLD.end()});
        std::filesystem::permissions(
            readOnly.at, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const bool haveReadOnly = readOnly.mounted || !root;
    const auto witness = s.dir / "state.json";
    for (const Output& o : OUTPUTS) {
        // Another output the run would write fine, had the game run.
        const std::string other =
            std::string(o.option) == "--dump-state" ? " --dump-screen " : " --dump-state ";
        const auto missing = s.dir / "no-such-folder" / "out";
        const DovuRun run =
            runDovu(headless(s, 60) + o.option + " " + missing.string() + other + witness.string());
        EXPECT_EQ(run.exitCode, EXIT_OUTPUT_FAILED) << o.name << ": " << run.err;
        EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << o.name;
        EXPECT_FALSE(std::filesystem::exists(missing.parent_path())) << o.name;
        EXPECT_FALSE(std::filesystem::exists(witness)) << o.name;
        if (!haveReadOnly) continue;
        const auto path = readOnly.at / "out";
        const DovuRun ro =
            runDovu(headless(s, 60) + o.option + " " + path.string() + other + witness.string());
        EXPECT_EQ(ro.exitCode, EXIT_OUTPUT_FAILED) << o.name << ": " << ro.err;
        EXPECT_NE(ro.err.find(path.string()), std::string::npos) << o.name << ": " << ro.err;
        EXPECT_EQ(readText(path), OLD) << o.name;
        EXPECT_EQ(namesIn(readOnly.at), std::set<std::string>{"out"}) << o.name;
        EXPECT_FALSE(std::filesystem::exists(witness)) << o.name;
    }
    if (!readOnly.mounted && !root)
        std::filesystem::permissions(readOnly.at, std::filesystem::perms::owner_all);
    if (!haveReadOnly) GTEST_SKIP() << "as root without mounts no folder is read-only";
}

namespace {

// Starts dovu with `arguments`, its standard error into `err`.
pid_t startDovu(const std::vector<std::string>& arguments, const std::filesystem::path& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        std::vector<char*> argv{const_cast<char*>(DOVU_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(DOVU_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

// A stop signal in the middle of a paced run, every output asked for: the
// run ends at the next frame with 128 + N, the keyboard given back, and
// each file whole and agreeing with the others on the frame it ended at.
TEST(FaultMatrix, ASignalMidRunLeavesEveryOutputWhole) {
    const RunFiles s = prepare("signal");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const auto out = s.dir / ("signal-" + std::to_string(signal));
        std::filesystem::create_directory(out);
        const pid_t pid = startDovu({"--headless",
                                     "--data",
                                     s.data.string(),
                                     "--play",
                                     s.script.string(),
                                     "--frames",
                                     "100000",
                                     "--fps",
                                     "400",
                                     "--record",
                                     (out / "r.txt").string(),
                                     "--trace",
                                     (out / "t.txt").string(),
                                     "--dump-state",
                                     (out / "s.json").string(),
                                     "--dump-screen",
                                     (out / "screen.bin").string(),
                                     "--dump-map",
                                     (out / "map.bin").string(),
                                     "--dump-palette",
                                     (out / "palette.bin").string(),
                                     "--screenshot",
                                     (out / "p.png").string(),
                                     "--save",
                                     (out / "g.dovusave").string()},
                                    out / "err.txt");
        // Frames are being played once the trace's temporary file has lines
        // in it (its stdio buffer filled at least once).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool playing = false;
        while (!playing && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const auto& entry : std::filesystem::directory_iterator(out)) {
                std::error_code error;
                if (entry.path().filename().string().starts_with(".t.txt.") &&
                    std::filesystem::file_size(entry.path(), error) > 0)
                    playing = true;
            }
        }
        EXPECT_TRUE(playing);
        ::kill(pid, signal);
        const std::string what = "signal " + std::to_string(signal);
        ASSERT_EQ(waitExit(pid), 128 + signal) << what << ": " << readText(out / "err.txt");
        const auto state = nlohmann::json::parse(readText(out / "s.json"));
        const int frame = state["frame"];
        EXPECT_GT(frame, 1) << what;
        EXPECT_LT(frame, 100000) << what;
        EXPECT_EQ(state["exitCode"], 128 + signal) << what;
        EXPECT_EQ(state["keyboardGivenBack"], true) << what;
        const auto trace = textLines(readText(out / "t.txt"));
        ASSERT_EQ(trace.size(), static_cast<std::size_t>(frame)) << what;
        EXPECT_EQ(trace.back().substr(0, trace.back().find(' ')), std::to_string(frame)) << what;
        EXPECT_EQ(trace.back().size(), std::to_string(frame).size() + 3 * 65) << what;
        std::vector<ScriptEvent> events;
        ScriptError error{0, ""};
        EXPECT_TRUE(parseScript(readText(out / "r.txt"), events, error)) << what;
        EXPECT_EQ(std::filesystem::file_size(out / "screen.bin"), 64000U) << what;
        EXPECT_EQ(std::filesystem::file_size(out / "map.bin"), 64000U) << what;
        EXPECT_EQ(std::filesystem::file_size(out / "palette.bin"), 768U) << what;
        const std::vector<std::uint8_t> png = readFile(out / "p.png");
        ASSERT_GT(png.size(), 20U) << what;
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG") << what;
        EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND") << what;
        // The save goes on from the frame the signal ended.
        const DovuRun resumed =
            runDovu(headless(s, frame + 5) + "--resume " + (out / "g.dovusave").string() +
                    " --trace " + (out / "resumed.txt").string());
        EXPECT_EQ(resumed.exitCode, 0) << what << ": " << resumed.err;
        const auto more = textLines(readText(out / "resumed.txt"));
        ASSERT_EQ(more.size(), 5U) << what;
        EXPECT_EQ(more[0].substr(0, more[0].find(' ')), std::to_string(frame + 1)) << what;
        for (const std::string& name : namesIn(out))
            EXPECT_NE(name[0], '.') << what << ": " << name;
    }
}

// An existing output is replaced whole by a good run, and keeps its mode.
TEST(FaultMatrix, AGoodRunReplacesTheOldFileWhole) {
    const RunFiles s = prepare("replace");
    for (const Output& o : OUTPUTS) {
        const auto path = s.dir / "out";
        writeFile(path, {OLD.begin(), OLD.end()});
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read);
        const DovuRun run = runDovu(headless(s, 60) + o.option + " " + path.string());
        EXPECT_EQ(run.exitCode, 0) << o.name << ": " << run.err;
        EXPECT_NE(readText(path), OLD) << o.name;
        EXPECT_GT(std::filesystem::file_size(path), 40U) << o.name;
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read)
            << o.name;
    }
}

// --play reads a regular file of at most 16 MiB, and waits on nothing.
TEST(InputFiles, PlayRefusesWhatIsNotARegularFileOrTooLarge) {
    const RunFiles s = prepare("play-files");
    const auto fifo = s.dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto big = s.dir / "big.txt";
    writeFile(big, {'1', ' ', 'm', 'o', 'u', 's', 'e', ' ', '0', '\n'});
    std::filesystem::resize_file(big, 16 * 1024 * 1024 + 1);
    struct Case {
        std::string path;
        const char* why;
    };
    for (const Case& c :
         {Case{fifo.string(), "a FIFO, not an input script"},
          Case{"/dev/zero", "a character device, not an input script"},
          Case{big.string(), "larger than 16777216 bytes, too large for an input script"}}) {
        const DovuRun run =
            runDovu("--headless --data " + s.data.string() + " --frames 10 --play " + c.path);
        EXPECT_EQ(run.exitCode, 64) << c.path << ": " << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << c.path << ": " << run.err;
    }
}

// A run-time error is reported in the exit code even when nothing reads
// standard output any more: SIGPIPE does not end the program first.
TEST(InputFiles, AClosedStandardOutputDoesNotHideARunTimeError) {
    const RunFiles s = prepare("sigpipe");
    std::filesystem::remove(s.data / "dovu.fmp");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 2);
        ::execl(DOVU_BINARY, DOVU_BINARY, "--headless", "--data", s.data.c_str(), "--frames", "10",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    EXPECT_EQ(waitExit(pid), 2);
}
