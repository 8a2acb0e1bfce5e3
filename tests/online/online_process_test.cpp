// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// Online play on 127.0.0.1: a dovu-meet of the test's own (port 0, stopped
// by its pid), two dovu processes meeting in a room over the WebRTC link,
// and the refusals a player can meet. Every wait is bounded in time; every
// child is ended by its own pid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data.h"
#include "net_play.h"
#include "support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using Environment = std::vector<std::pair<std::string, std::string>>;

pid_t spawn(const std::vector<std::string>& args, const fs::path& err,
            const Environment& environment = {}) {
    // Gone before the child starts: a wait on its output never reads an
    // earlier child's.
    fs::remove(err);
    const pid_t pid = fork();
    if (pid == 0) {
        // Every match keeps its replay in the state folder: these keep
        // theirs in the build tree, never in the home of whoever runs them.
        setenv("XDG_STATE_HOME", DOVU_TEST_STATE, 1);
        // In the sanitizer build: no leak check at the end of these
        // processes. GLib and GStreamer never give back what they hold for
        // the process's life, and a match ends with their threads still
        // running, which LeakSanitizer's stop of every thread can crash on.
        // The match's own code is leak-checked by the LAN tests.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        netplay::execWithOutputTo(args, err);
    }
    return pid;
}

// The exit code of `pid`; -1 (after killing it) when it is not done by
// `deadline`.
int waitFor(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(5000);
    }
}

// The first match of `pattern` in the file, once it is there; empty when it
// is not by `deadline`.
std::string awaitLine(const fs::path& file, const std::regex& pattern, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        std::smatch found;
        const std::string text = fixtures::readText(file);
        if (std::regex_search(text, found, pattern)) return found[1];
        usleep(20000);
    }
    return {};
}

// A port on the loopback that nothing holds once this returns: of `type`
// SOCK_DGRAM for the relay to listen on, SOCK_STREAM for a server that is
// not there.
std::uint16_t unusedLoopbackPort(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string script(int player, std::uint32_t seed, std::size_t frames) {
    std::string text = "# player " + std::to_string(player) + "\n";
    const auto input = netplay::playerInput(player, seed, frames);
    for (std::size_t f = 0; f < input.size(); ++f)
        for (std::uint8_t byte : input[f]) {
            char line[32];
            std::snprintf(line, sizeof line, "%zu byte 0x%02X\n", f + 1, byte);
            text += line;
        }
    return text;
}

int count(const std::vector<std::uint8_t>& cells, std::uint8_t code) {
    return static_cast<int>(std::count(cells.begin(), cells.end(), code));
}

class OnlineProcesses : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = fixtures::freshDirectory("online");
        level_ = netplay::corridorLevel(reliability::fencedLevel());
        fs::create_directories(dir_ / "data");
        reliability::writeData(dir_ / "data", level_, false);
    }
    void TearDown() override {
        for (const pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A meeting server of this test's own; its ws:// URL, or empty.
    std::string startMeet(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {DOVU_NODE, DOVU_MEET_SCRIPT, "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        // A file of each server's own: a test may start a second.
        const fs::path err = dir_ / ("meet" + std::to_string(++meets_) + ".err");
        children_.push_back(spawn(args, err));
        return awaitLine(err, std::regex("listening on (ws://127\\.0\\.0\\.1:[0-9]+)"),
                         Clock::now() + std::chrono::seconds(10));
    }
    // coturn on the loopback with the shared secret `secret` (time-limited
    // credentials, as dovu-meet hands out); its turn: URL, or empty when
    // there is no coturn here.
    std::string startRelay(const std::string& secret) {
        if (!fs::exists(DOVU_TURNSERVER)) return {};
        const std::string port = std::to_string(unusedLoopbackPort(SOCK_DGRAM));
        fs::remove(dir_ / "turn.log");
        children_.push_back(spawn(
            {DOVU_TURNSERVER, "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
             "--listening-port=" + port, "--use-auth-secret", "--static-auth-secret=" + secret,
             "--realm=dovu.test", "--allow-loopback-peers", "--no-cli", "--no-tls", "--no-dtls",
             "--no-tcp", "--no-tcp-relay", "--userdb=" + (dir_ / "turndb").string(),
             "--pidfile=" + (dir_ / "turn.pid").string(),
             "--log-file=" + (dir_ / "turn.log").string(), "--simple-log"},
            dir_ / "turn.err"));
        // coturn says nothing on its own when it listens; its log does.
        awaitLine(dir_ / "turn.log", std::regex("(Total General servers)"),
                  Clock::now() + std::chrono::seconds(10));
        return "turn:127.0.0.1:" + port + "?transport=udp";
    }
    // A meeting server handing out credentials for `relay` from `secret`.
    std::string startMeetWithRelay(const std::string& relay, const std::string& secret,
                                   const std::vector<std::string>& extra = {}) {
        { std::ofstream(dir_ / "secret") << secret; }
        fs::permissions(dir_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
        std::vector<std::string> args = {"--turn", relay, "--turn-secret-file",
                                         (dir_ / "secret").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return startMeet(args);
    }
    std::vector<std::string> side(const std::string& name, const std::vector<std::string>& net,
                                  std::size_t frames) {
        std::vector<std::string> args = {DOVU_BINARY, "--headless",
                                         "--data",    (dir_ / "data").string(),
                                         "--frames",  std::to_string(frames)};
        args.insert(args.end(), net.begin(), net.end());
        for (const char* kind : {"trace", "record", "dump-state", "dump-map"})
            args.insert(args.end(),
                        {std::string("--") + kind, (dir_ / (name + "." + kind)).string()});
        return args;
    }
    // Starts the room's creator; the room's code, or empty.
    std::string createRoom(const std::string& meet, std::size_t frames,
                           const std::vector<std::string>& extra = {},
                           const Environment& environment = {}) {
        std::vector<std::string> net = {"--online", "--meet", meet};
        net.insert(net.end(), extra.begin(), extra.end());
        host_ = spawn(side("host", net, frames), dir_ / "host.err", environment);
        children_.push_back(host_);
        return awaitLine(dir_ / "host.err", std::regex("room ([0-9A-Z]{7})"),
                         Clock::now() + std::chrono::seconds(15));
    }
    // `hostEnvironment` and `joinEnvironment`: each side's own, e.g. its link.
    void playMatch(const std::string& meet, const std::vector<std::string>& extra,
                   const std::string& pair, const Environment& hostEnvironment = {},
                   const Environment& joinEnvironment = {});
    fs::path dir_;
    fixtures::Level level_;
    std::vector<pid_t> children_;
    int meets_ = 0;
    pid_t host_ = 0;
};

// Plays a match of recorded scripts in a room of `meet`; both sides must
// name `pair` as their path, and end alike, and as the recording replays.
void OnlineProcesses::playMatch(const std::string& meet, const std::vector<std::string>& extra,
                                const std::string& pair, const Environment& hostEnvironment,
                                const Environment& joinEnvironment) {
    constexpr std::size_t FRAMES = 420;
    std::ofstream(dir_ / "p1.txt") << script(1, 11, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 111, FRAMES + 50);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::vector<std::string> hostNet = {"--play", (dir_ / "p1.txt").string()};
    hostNet.insert(hostNet.end(), extra.begin(), extra.end());
    const std::string room = createRoom(meet, FRAMES, hostNet, hostEnvironment);
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    // Typed as a person might: lower case.
    std::string typed = room;
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string> joinNet = {"--online", typed,    "--meet",
                                        meet,       "--play", (dir_ / "p2.txt").string()};
    joinNet.insert(joinNet.end(), extra.begin(), extra.end());
    const pid_t joiner =
        spawn(side("join", joinNet, FRAMES + 2000), dir_ / "join.err", joinEnvironment);
    children_.push_back(joiner);
    const int joinCode = waitFor(joiner, deadline);
    const int hostCode = waitFor(host_, deadline);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    const std::string joinErr = fixtures::readText(dir_ / "join.err");
    ASSERT_EQ(hostCode, 0) << hostErr;
    ASSERT_EQ(joinCode, 0) << joinErr;
    std::printf("%s%s", hostErr.c_str(), joinErr.c_str());
    for (const std::string* err : {&hostErr, &joinErr}) {
        EXPECT_NE(err->find("connected in room " + room + " over " + pair + " (127.0.0.1:"),
                  std::string::npos)
            << *err;
        EXPECT_NE(err->find("packets dropped 0"), std::string::npos) << *err;
        EXPECT_NE(err->find(", path " + pair + " (127.0.0.1:"), std::string::npos) << *err;
    }
    EXPECT_NE(hostErr.find("you are player 1"), std::string::npos);
    EXPECT_NE(joinErr.find("you are player 2"), std::string::npos);

    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    EXPECT_EQ(fixtures::readText(dir_ / "host.record"), fixtures::readText(dir_ / "join.record"));
    const pid_t replay = spawn(
        {DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--frames", "100000",
         "--play", (dir_ / "host.record").string(), "--trace", (dir_ / "replay.trace").string()},
        dir_ / "replay.err");
    ASSERT_EQ(waitFor(replay, deadline), 0);
    EXPECT_EQ(fixtures::readText(dir_ / "replay.trace"), trace);
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));

    const auto state = nlohmann::json::parse(fixtures::readText(dir_ / "host.dump-state"));
    EXPECT_EQ(state["players"][0]["state"], 1);
    EXPECT_EQ(state["players"][1]["state"], 1);
    EXPECT_EQ(fixtures::readText(dir_ / "host.dump-state"),
              fixtures::readText(dir_ / "join.dump-state"));
    const auto map = fixtures::readFile(dir_ / "host.dump-map");
    EXPECT_EQ(map, fixtures::readFile(dir_ / "join.dump-map"));
    EXPECT_LT(count(map, TILE_KEY), count(level_.cells, TILE_KEY));
}

TEST_F(OnlineProcesses, AMatchByRoomCodeEndsTheSameOnBothSidesAndInTheReplay) {
    const std::string meet = startMeet();
    ASSERT_FALSE(meet.empty()) << fixtures::readText(dir_ /
                                                     ("meet" + std::to_string(meets_) + ".err"));
    playMatch(meet, {}, "host-host");
}

// Through coturn, both sides relay-only: the path is the relay's on both.
TEST_F(OnlineProcesses, AMatchThroughTheRelayEndsTheSameOnBothSides) {
    const std::string relay = startRelay("loopback-secret");
    if (relay.empty()) GTEST_SKIP() << "no coturn (" << DOVU_TURNSERVER << ")";
    const std::string meet = startMeetWithRelay(relay, "loopback-secret");
    ASSERT_FALSE(meet.empty()) << fixtures::readText(dir_ /
                                                     ("meet" + std::to_string(meets_) + ".err"));
    playMatch(meet, {"--relay-only"}, "relay-relay");
}

#ifdef DOVU_HAVE_LEANRTC
// The lean link and webrtcbin's speak the same WebRTC: a match with one on
// each side, each side's role in turn, directly and through the relay.
class OnlineLinkPairings : public OnlineProcesses {};

TEST_F(OnlineLinkPairings, LeanAndWebrtcbinLinksPlayAMatchEitherWay) {
    const Environment lean = {{"DOVU_ONLINE_LINK", "lean"}};
    const Environment webrtcbin = {{"DOVU_ONLINE_LINK", "webrtcbin"}};
    const std::string relay = startRelay("pairing-secret");
    const std::string meet =
        relay.empty() ? startMeet() : startMeetWithRelay(relay, "pairing-secret");
    ASSERT_FALSE(meet.empty());
    struct Case {
        const char* name;
        const Environment* host;
        const Environment* join;
        bool relayOnly;
    };
    for (const Case& c : {Case{"lean host, webrtcbin joiner", &lean, &webrtcbin, false},
                          Case{"webrtcbin host, lean joiner", &webrtcbin, &lean, false},
                          Case{"lean host, webrtcbin joiner, relay", &lean, &webrtcbin, true}}) {
        SCOPED_TRACE(c.name);
        if (c.relayOnly && relay.empty()) continue;  // no coturn here
        playMatch(
            meet,
            c.relayOnly ? std::vector<std::string>{"--relay-only"} : std::vector<std::string>{},
            c.relayOnly ? "relay-relay" : "host-host", *c.host, *c.join);
    }
}

// The lean link trusts the other side's certificate only by the fingerprint
// in its session description. Through a meeting server that changes the
// fingerprint in what it forwards, the joiner (the DTLS client here) meets
// a certificate the offer did not name, and refuses to open the link.
// The files in `folder`, by name; none when it is not there.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// True once `file` holds `text` `times` times; false at `deadline`.
bool awaitText(const fs::path& file, const std::string& text, Clock::time_point deadline,
               std::size_t times = 1) {
    while (Clock::now() < deadline) {
        if (occurrences(fixtures::readText(file), text) >= times) return true;
        usleep(20000);
    }
    return false;
}

class OnlineLeanLink : public OnlineProcesses {
   protected:
    static constexpr std::size_t FRAMES = 700;
    // A room with recorded scripts, its host on `link`; its code, or empty.
    std::string createComebackRoom(const std::string& meet, const char* link = "lean") {
        std::ofstream(dir_ / "p1.txt") << script(1, 31, FRAMES + 50);
        std::ofstream(dir_ / "p2.txt") << script(2, 32, FRAMES + 50);
        for (const char* folder : {"host-state", "join-state", "stranger-state"})
            fs::remove_all(dir_ / folder);
        return createRoom(
            meet, FRAMES, {"--play", (dir_ / "p1.txt").string()},
            {{"DOVU_ONLINE_LINK", link}, {"XDG_STATE_HOME", (dir_ / "host-state").string()}});
    }
    // The same command line every time, as a player who starts again types it.
    pid_t startJoiner(const std::string& meet, const std::string& room, const char* link,
                      const std::string& err) {
        const pid_t pid = spawn(
            side("join", {"--online", room, "--meet", meet, "--play", (dir_ / "p2.txt").string()},
                 FRAMES + 2000),
            dir_ / err,
            {{"DOVU_ONLINE_LINK", link}, {"XDG_STATE_HOME", (dir_ / "join-state").string()}});
        children_.push_back(pid);
        return pid;
    }
    fs::path secrets() const { return dir_ / "join-state" / "dovu" / "rejoin"; }
    // Both sides end at 0 with the same frames, dumps and recording; the
    // recording and the joiner's kept replay play back to those frames, and
    // the joiner's secret is gone.
    void expectTheSameMatch(pid_t joiner, const std::string& joinErrFile,
                            Clock::time_point deadline) {
        const int joinCode = waitFor(joiner, deadline);
        const int hostCode = waitFor(host_, deadline);
        const std::string hostErr = fixtures::readText(dir_ / "host.err");
        const std::string joinErr = fixtures::readText(dir_ / joinErrFile);
        ASSERT_EQ(hostCode, 0) << hostErr;
        ASSERT_EQ(joinCode, 0) << joinErr;
        std::printf("%s%s", hostErr.c_str(), joinErr.c_str());
        const std::string trace = fixtures::readText(dir_ / "host.trace");
        EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
        EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
        EXPECT_EQ(fixtures::readText(dir_ / "host.record"),
                  fixtures::readText(dir_ / "join.record"));
        EXPECT_EQ(fixtures::readFile(dir_ / "host.dump-map"),
                  fixtures::readFile(dir_ / "join.dump-map"));
        EXPECT_EQ(fixtures::readText(dir_ / "host.dump-state"),
                  fixtures::readText(dir_ / "join.dump-state"));
        const auto replays = filesIn(dir_ / "join-state" / "dovu" / "matches");
        ASSERT_EQ(replays.size(), 1U);
        for (const fs::path& recording : {dir_ / "host.record", replays[0]}) {
            const pid_t replay =
                spawn({DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--frames",
                       "100000", "--play", recording.string(), "--trace",
                       (dir_ / "replay.trace").string()},
                      dir_ / "replay.err");
            ASSERT_EQ(waitFor(replay, deadline), 0);
            EXPECT_EQ(fixtures::readText(dir_ / "replay.trace"), trace) << recording;
        }
        EXPECT_TRUE(filesIn(secrets()).empty());
        // The match had something in it after the comeback too.
        const auto state = nlohmann::json::parse(fixtures::readText(dir_ / "host.dump-state"));
        EXPECT_EQ(state["players"][1]["state"], 1);
    }
};

TEST_F(OnlineLeanLink, ACertificateTheDescriptionDoesNotNameIsRefused) {
    const Environment lean = {{"DOVU_ONLINE_LINK", "lean"}};
    const std::string meet = startMeet();
    ASSERT_FALSE(meet.empty());
    const fs::path err = dir_ / "tamper.err";
    children_.push_back(spawn({DOVU_NODE, DOVU_MEET_TAMPER, meet}, err));
    const std::string tampered =
        awaitLine(err, std::regex("listening on (ws://127\\.0\\.0\\.1:[0-9]+)"),
                  Clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(tampered.empty()) << fixtures::readText(err);
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    const std::string room = createRoom(meet, 100, {}, lean);
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    const pid_t joiner =
        spawn(side("join", {"--online", room, "--meet", tampered}, 100), dir_ / "join.err", lean);
    children_.push_back(joiner);
    EXPECT_EQ(waitFor(joiner, deadline), 75);
    EXPECT_EQ(waitFor(host_, deadline), 75);
    const std::string joinErr = fixtures::readText(dir_ / "join.err");
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    std::printf("%s%s", hostErr.c_str(), joinErr.c_str());
    EXPECT_NE(joinErr.find("does not match the fingerprint"), std::string::npos) << joinErr;
    EXPECT_EQ(joinErr.find("connected in room"), std::string::npos) << joinErr;
    EXPECT_EQ(hostErr.find("connected in room"), std::string::npos) << hostErr;
}

// A meeting server from before the watchers refuses "watchable" and closes
// the host's socket: the host says once that there are no watchers, and the
// match plays on to the end as if it had not asked.
TEST_F(OnlineProcesses, AMeetingServerWithoutWatchersCostsTheMatchNothing) {
    constexpr std::size_t FRAMES = 350;
    const std::string meet = startMeet();
    ASSERT_FALSE(meet.empty());
    const fs::path err = dir_ / "old.err";
    children_.push_back(spawn({DOVU_NODE, DOVU_MEET_TAMPER, meet, "old"}, err));
    const std::string old = awaitLine(err, std::regex("listening on (ws://127\\.0\\.0\\.1:[0-9]+)"),
                                      Clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(old.empty()) << fixtures::readText(err);
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    const std::string room = createRoom(old, FRAMES);
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    const pid_t joiner =
        spawn(side("join", {"--online", room, "--meet", old}, FRAMES + 2000), dir_ / "join.err");
    children_.push_back(joiner);
    EXPECT_EQ(waitFor(joiner, deadline), 0) << fixtures::readText(dir_ / "join.err");
    ASSERT_EQ(waitFor(host_, deadline), 0) << fixtures::readText(dir_ / "host.err");
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    const std::string said =
        "dovu: no watchers through the meeting server (the meeting server says: unknown message "
        "type (bad-request)); the match goes on without them\n";
    const auto at = hostErr.find(said);
    EXPECT_NE(at, std::string::npos) << hostErr;
    EXPECT_EQ(hostErr.find(said, at + 1), std::string::npos) << hostErr;
    EXPECT_EQ(hostErr.find("watchers type:"), std::string::npos) << hostErr;
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
}

// A joiner killed mid-match comes back with the same command line through
// the room the (lean) host offers again, either link on the joiner's side;
// while the host waits, a newcomer that offers no connection and a player
// with the room's code but no secret are refused, and the place offered
// again. Killed again and started at once, before the host has missed
// it, the joiner finds the room still full and asks again until it is let
// in. Host, joiner and both replays end alike.
TEST_F(OnlineLeanLink, AJoinerKilledMidMatchComesBackThroughTheRoomAndEndsItTheSame) {
    struct Links {
        const char* host;
        const char* join;
    };
    // A webrtcbin host cannot take a new peer (docs/netplay.md): lean hosts.
    for (const auto& [hostLink, joinLink] : {Links{"lean", "lean"}, Links{"lean", "webrtcbin"}}) {
        SCOPED_TRACE(std::string("host's link ") + hostLink + ", joiner's " + joinLink);
        TearDown();
        children_.clear();
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        const std::string meet = startMeet();
        ASSERT_FALSE(meet.empty());
        const std::string room = createComebackRoom(meet, hostLink);
        ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
        auto killNow = [](pid_t pid) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        };
        const pid_t first = startJoiner(meet, room, joinLink, "join.err");
        ASSERT_TRUE(awaitText(dir_ / "join.err", "connected in room", deadline))
            << fixtures::readText(dir_ / "join.err");
        const auto kept = filesIn(secrets());
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_EQ(fs::file_size(kept[0]), 16U);
        EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        usleep(2000000);
        killNow(first);
        ASSERT_TRUE(awaitText(dir_ / "host.err", "is open again", deadline))
            << fixtures::readText(dir_ / "host.err");
        // A newcomer that offers no connection at all (a bare meeting
        // client, answering with an empty description): the place is
        // offered again. From another address: joins are limited per one.
        const pid_t bare = spawn({DOVU_NODE, DOVU_MEET_CLIENT, "guest", meet, room, "127.0.0.2"},
                                 dir_ / "bare.err");
        children_.push_back(bare);
        // Closed as replaced once the host offers the place again, or
        // done after its answer: either way it ends.
        EXPECT_NE(waitFor(bare, deadline), -1) << fixtures::readText(dir_ / "bare.err");
        EXPECT_TRUE(awaitText(dir_ / "host.err", "could not be reached", deadline))
            << fixtures::readText(dir_ / "host.err");
        ASSERT_TRUE(awaitText(dir_ / "host.err", "is open again", deadline, 2))
            << fixtures::readText(dir_ / "host.err");

        const pid_t stranger =
            spawn(side("stranger", {"--online", room, "--meet", meet}, 100), dir_ / "stranger.err",
                  {{"XDG_STATE_HOME", (dir_ / "stranger-state").string()}});
        children_.push_back(stranger);
        EXPECT_EQ(waitFor(stranger, deadline), 75) << fixtures::readText(dir_ / "stranger.err");
        EXPECT_NE(fixtures::readText(dir_ / "stranger.err")
                      .find("keeps its match for the player who left it, and only that player "
                            "can come back to it; nothing was started"),
                  std::string::npos)
            << fixtures::readText(dir_ / "stranger.err");
        EXPECT_NE(fixtures::readText(dir_ / "host.err")
                      .find("dropped: the host already has a player (told so): not the match's "
                            "player (no resume secret)"),
                  std::string::npos)
            << fixtures::readText(dir_ / "host.err");
        ASSERT_TRUE(awaitText(dir_ / "host.err", "is open again", deadline, 3))
            << fixtures::readText(dir_ / "host.err");

        const pid_t again = startJoiner(meet, room, joinLink, "join-again.err");
        ASSERT_TRUE(awaitText(dir_ / "join-again.err", "back in the match at frame ", deadline))
            << fixtures::readText(dir_ / "join-again.err") << fixtures::readText(dir_ / "host.err");
        usleep(1500000);
        killNow(again);
        const pid_t third = startJoiner(meet, room, joinLink, "join-third.err");
        expectTheSameMatch(third, "join-third.err", deadline);
        const std::string hostErr = fixtures::readText(dir_ / "host.err");
        const std::string joinErr = fixtures::readText(dir_ / "join-third.err");
        EXPECT_NE(joinErr.find("the room is still full; asking again every second"),
                  std::string::npos)
            << joinErr;
        EXPECT_NE(joinErr.find("back in the match at frame "), std::string::npos) << joinErr;
        EXPECT_EQ(occurrences(hostErr, "came back; the match goes on from frame"), 2U) << hostErr;
        EXPECT_EQ(occurrences(hostErr, "the match is kept at frame"), 2U) << hostErr;
    }
}

// A webrtcbin host cannot take a new peer: it says so when its joiner goes
// silent and waits for the old connection only; the killed joiner started
// again asks while it may (both waits shortened for the test), is never
// let in, and the host ends as a lost match.
TEST_F(OnlineLeanLink, AWebrtcbinHostSaysItCannotTakeTheJoinerBack) {
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    const std::string meet = startMeet();
    ASSERT_FALSE(meet.empty());
    constexpr const char* WAIT = "8";
    std::ofstream(dir_ / "p1.txt") << script(1, 31, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 32, FRAMES + 50);
    const std::string room = createRoom(meet, FRAMES, {"--play", (dir_ / "p1.txt").string()},
                                        {{"DOVU_ONLINE_LINK", "webrtcbin"},
                                         {"DOVU_TEST_REJOIN_WAIT_SECONDS", WAIT},
                                         {"XDG_STATE_HOME", (dir_ / "host-state").string()}});
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    auto joiner = [&](const std::string& err) {
        const pid_t pid = spawn(
            side("join", {"--online", room, "--meet", meet, "--play", (dir_ / "p2.txt").string()},
                 FRAMES + 2000),
            dir_ / err,
            {{"DOVU_TEST_REJOIN_WAIT_SECONDS", WAIT},
             {"XDG_STATE_HOME", (dir_ / "join-state").string()}});
        children_.push_back(pid);
        return pid;
    };
    const pid_t first = joiner("join.err");
    ASSERT_TRUE(awaitText(dir_ / "join.err", "connected in room", deadline))
        << fixtures::readText(dir_ / "join.err");
    usleep(1000000);
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    const pid_t again = joiner("join-again.err");
    EXPECT_EQ(waitFor(again, deadline), 76) << fixtures::readText(dir_ / "join-again.err");
    EXPECT_EQ(waitFor(host_, deadline), 75) << fixtures::readText(dir_ / "host.err");
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    const std::string joinErr = fixtures::readText(dir_ / "join-again.err");
    std::printf("%s%s", hostErr.c_str(), joinErr.c_str());
    EXPECT_NE(hostErr.find("this online link cannot take a new connection"), std::string::npos)
        << hostErr;
    EXPECT_NE(hostErr.find(std::string("and did not come back; waited ") + WAIT + " s"),
              std::string::npos)
        << hostErr;
    EXPECT_EQ(hostErr.find("is open again"), std::string::npos) << hostErr;
    EXPECT_NE(joinErr.find("the room is still full; asking again every second for 8 s"),
              std::string::npos)
        << joinErr;
    EXPECT_NE(joinErr.find("(room-full)"), std::string::npos) << joinErr;
}

// Stopped past the grace time and continued: the host has offered the room
// again meanwhile, but nobody came, and the old link carries the match on
// to the same end.
TEST_F(OnlineLeanLink, AJoinerStoppedPastTheGraceTimeGoesOnOverTheSameLink) {
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    const std::string meet = startMeet();
    ASSERT_FALSE(meet.empty());
    const std::string room = createComebackRoom(meet);
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    const pid_t joiner = startJoiner(meet, room, "lean", "join.err");
    ASSERT_TRUE(awaitText(dir_ / "join.err", "connected in room", deadline))
        << fixtures::readText(dir_ / "join.err");
    usleep(2000000);
    kill(joiner, SIGSTOP);
    const bool reopened = awaitText(dir_ / "host.err", "is open again", deadline);
    usleep(3000000);
    kill(joiner, SIGCONT);
    ASSERT_TRUE(reopened) << fixtures::readText(dir_ / "host.err");
    expectTheSameMatch(joiner, "join.err", deadline);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    EXPECT_NE(hostErr.find("the other side was silent for "), std::string::npos) << hostErr;
    EXPECT_EQ(hostErr.find("came back; the match goes on"), std::string::npos) << hostErr;
    EXPECT_EQ(hostErr.find("came into room"), std::string::npos) << hostErr;
}
#endif

// Credentials coturn refuses: made from another secret, or expired before
// they were used. The side whose credentials they are says so.
TEST_F(OnlineProcesses, RefusedRelayCredentialsAreNamed) {
    struct Case {
        const char* name;
        const char* meetSecret;
        std::vector<std::string> meetOptions;
        int joinAfterMs;
    };
    const Case cases[] = {
        {"another secret", "not-the-relays", {}, 300},
        {"expired", "loopback-secret", {"--turn-ttl", "1"}, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        children_.clear();
        const std::string relay = startRelay("loopback-secret");
        if (relay.empty()) GTEST_SKIP() << "no coturn (" << DOVU_TURNSERVER << ")";
        const std::string meet = startMeetWithRelay(relay, c.meetSecret, c.meetOptions);
        ASSERT_FALSE(meet.empty())
            << fixtures::readText(dir_ / ("meet" + std::to_string(meets_) + ".err"));
        const std::string room = createRoom(meet, 100, {"--relay-only"});
        ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
        usleep(static_cast<useconds_t>(c.joinAfterMs) * 1000);
        const pid_t joiner =
            spawn(side("join", {"--online", room, "--meet", meet, "--relay-only"}, 100),
                  dir_ / "join.err");
        children_.push_back(joiner);
        EXPECT_EQ(waitFor(host_, Clock::now() + std::chrono::seconds(30)), 75);
        EXPECT_EQ(waitFor(joiner, Clock::now() + std::chrono::seconds(40)), 75);
        const std::string hostErr = fixtures::readText(dir_ / "host.err");
        EXPECT_NE(hostErr.find("the relay (TURN) refused this side's credentials"),
                  std::string::npos)
            << hostErr;
        EXPECT_EQ(hostErr.find("connected in room"), std::string::npos) << hostErr;
    }
}

// What a player who cannot get into a match is told, and the exit code.
TEST_F(OnlineProcesses, RefusalsNameTheirCause) {
    const std::string meet = startMeet();
    ASSERT_FALSE(meet.empty()) << fixtures::readText(dir_ /
                                                     ("meet" + std::to_string(meets_) + ".err"));
    const std::string nowhere = "ws://127.0.0.1:" + std::to_string(unusedLoopbackPort(SOCK_STREAM));
    struct Case {
        const char* name;
        std::vector<std::string> net;
        Environment environment;
        int exitCode;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"no such room",
         {"--online", "ZZZZ999", "--meet", meet},
         {},
         76,
         "there is no room with that code"},
        {"server unreachable", {"--online", "--meet", nowhere}, {}, 75, "cannot be reached"},
        {"no link library",
         {"--online", "--meet", meet},
         {{"DOVU_WEBRTC_LIBRARY", (dir_ / "none" / "libdovu_webrtc.so").string()}},
         69,
         "install the Debian packages gstreamer1.0-plugins-bad gstreamer1.0-nice"},
        {"no meeting server", {"--online"}, {}, 64, "online play needs a meeting server"},
        {"a room code too short",
         {"--online", "7AB", "--meet", meet},
         {},
         64,
         "the room code is 6 to 8 letters and digits"},
        {"not a WebSocket URL",
         {"--online", "--meet", "http://127.0.0.1:1"},
         {},
         64,
         "not a ws:// or wss:// URL"},
        {"--online with --code",
         {"--online", "--code", "7KQ2M-XR9TD", "--meet", meet},
         {},
         64,
         "an online room is joined with --online ROOM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = spawn(side("refused", c.net, 100), dir_ / "refused.err", c.environment);
        const int exitCode = waitFor(pid, Clock::now() + std::chrono::seconds(30));
        const std::string err = fixtures::readText(dir_ / "refused.err");
        EXPECT_EQ(exitCode, c.exitCode) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_EQ(err.find("connected in room"), std::string::npos) << err;
    }
}

// A room in play is full: a third player is told so, and the match goes on.
TEST_F(OnlineProcesses, AThirdPlayerFindsTheRoomFull) {
    const std::string meet = startMeet();
    ASSERT_FALSE(meet.empty()) << fixtures::readText(dir_ /
                                                     ("meet" + std::to_string(meets_) + ".err"));
    const std::string room = createRoom(meet, 100000);
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    const pid_t joiner =
        spawn(side("join", {"--online", room, "--meet", meet}, 100000), dir_ / "join.err");
    children_.push_back(joiner);
    EXPECT_FALSE(awaitLine(dir_ / "join.err", std::regex("(connected in room)"),
                           Clock::now() + std::chrono::seconds(20))
                     .empty())
        << fixtures::readText(dir_ / "join.err");
    const pid_t third =
        spawn(side("third", {"--online", room, "--meet", meet}, 100), dir_ / "third.err");
    EXPECT_EQ(waitFor(third, Clock::now() + std::chrono::seconds(30)), 76);
    const std::string err = fixtures::readText(dir_ / "third.err");
    EXPECT_NE(err.find("that room already has its two players (room-full)"), std::string::npos)
        << err;
    // On the joiner's own state folder: its kept secret is the playing
    // process's, and the third is not taken for the player coming back.
    EXPECT_NE(err.find("another dovu on this machine plays this match"), std::string::npos) << err;
    // The two still play: neither has ended.
    int status = 0;
    EXPECT_EQ(waitpid(host_, &status, WNOHANG), 0);
    EXPECT_EQ(waitpid(joiner, &status, WNOHANG), 0);
    // A stop signal on one side: both end, the other told that it quit.
    kill(joiner, SIGTERM);
    EXPECT_NE(waitFor(joiner, Clock::now() + std::chrono::seconds(20)), 0);
    EXPECT_EQ(waitFor(host_, Clock::now() + std::chrono::seconds(20)), 75);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    EXPECT_NE(hostErr.find("the other player ended the match"), std::string::npos) << hostErr;
}

// A room nobody joins expires: its creator is told, and so is a late joiner.
TEST_F(OnlineProcesses, ARoomNobodyJoinsExpires) {
    const std::string meet = startMeet({"--room-ttl", "1"});
    ASSERT_FALSE(meet.empty()) << fixtures::readText(dir_ /
                                                     ("meet" + std::to_string(meets_) + ".err"));
    const std::string room = createRoom(meet, 100);
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    EXPECT_EQ(waitFor(host_, Clock::now() + std::chrono::seconds(20)), 75);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    EXPECT_NE(hostErr.find("the room expired: nobody joined it in time"), std::string::npos)
        << hostErr;
    const pid_t late =
        spawn(side("late", {"--online", room, "--meet", meet}, 100), dir_ / "late.err");
    EXPECT_EQ(waitFor(late, Clock::now() + std::chrono::seconds(20)), 76);
    const std::string lateErr = fixtures::readText(dir_ / "late.err");
    EXPECT_NE(lateErr.find("that room has expired; ask for a new code (room-expired)"),
              std::string::npos)
        << lateErr;
}

// Matches between two homes behind NATs in the namespace rig (root only;
// skipped where namespaces cannot be made): plain NATs give a direct path
// through both (a server-reflexive pair); NATs that map every destination
// apart leave only the relay, which the host turns to after its few seconds
// of every candidate.
struct RigCase {
    const char* nat;
    bool direct;
};

class OnlineRig : public OnlineProcesses, public ::testing::WithParamInterface<RigCase> {
   protected:
    void TearDown() override {
        OnlineProcesses::TearDown();
        if (!rig_.empty())
            std::system((std::string(DOVU_RIG) + " down " + rig_ + " >/dev/null 2>&1").c_str());
    }
    std::vector<std::string> at(const std::string& node, std::vector<std::string> command) {
        std::vector<std::string> args = {DOVU_RIG, "exec", rig_, node};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    static std::string addr(const char* what) {
        const auto run = fixtures::runCommand(std::string(DOVU_RIG) + " addr " + what);
        std::string text = run.output;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }
    std::string rig_;
};

INSTANTIATE_TEST_SUITE_P(Nat, OnlineRig,
                         ::testing::Values(RigCase{"plain", true}, RigCase{"random", false}),
                         [](const ::testing::TestParamInfo<RigCase>& param) {
                             return std::string(param.param.nat);
                         });

TEST_P(OnlineRig, AMatchBetweenTwoHomesEndsTheSameOnBothSidesAndInTheReplay) {
    const RigCase& c = GetParam();
    if (std::system((std::string(DOVU_RIG) + " check >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "the namespace rig cannot be made here (needs root)";
    if (!fs::exists(DOVU_TURNSERVER)) GTEST_SKIP() << "no coturn";
    const std::string name = "m" + std::to_string(getpid()) + c.nat;
    ASSERT_EQ(std::system((std::string(DOVU_RIG) + " up " + name + " " + c.nat + " >" +
                           (dir_ / "rig.out").string() + " 2>&1")
                              .c_str()),
              0)
        << fixtures::readText(dir_ / "rig.out");
    rig_ = name;
    const std::string turn = addr("turn");
    const std::string meetAddress = addr("meet");
    {
        std::ofstream(dir_ / "secret") << "rig-secret-" << getpid();
        std::ifstream base(DOVU_RIG_TURN_CONF);
        std::ofstream conf(dir_ / "turnserver.conf");
        conf << base.rdbuf() << "static-auth-secret=rig-secret-" << getpid()
             << "\npidfile=" << (dir_ / "turn.pid").string()
             << "\nuserdb=" << (dir_ / "turndb").string() << "\n";
    }
    fs::permissions(dir_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
    children_.push_back(
        spawn(at("inet", {DOVU_TURNSERVER, "-c", (dir_ / "turnserver.conf").string(),
                          "--log-file=" + (dir_ / "turn.log").string(), "--simple-log"}),
              dir_ / "turn.err"));
    const fs::path meetErr = dir_ / ("meet" + std::to_string(++meets_) + ".err");
    children_.push_back(spawn(
        at("inet", {DOVU_NODE, DOVU_MEET_SCRIPT, "--listen", meetAddress + ":8737", "--stun",
                    "stun:" + turn + ":3478", "--turn", "turn:" + turn + ":3478?transport=udp",
                    "--turn-secret-file", (dir_ / "secret").string()}),
        meetErr));
    const std::string meet = awaitLine(meetErr, std::regex("listening on (ws://[0-9.:]+)"),
                                       Clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(meet.empty()) << fixtures::readText(meetErr);
    awaitLine(dir_ / "turn.log", std::regex("(Total General servers)"),
              Clock::now() + std::chrono::seconds(10));

    constexpr std::size_t FRAMES = 420;
    std::ofstream(dir_ / "p1.txt") << script(1, 21, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 121, FRAMES + 50);
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    host_ = spawn(
        at("home1", side("host", {"--online", "--meet", meet, "--play", (dir_ / "p1.txt").string()},
                         FRAMES)),
        dir_ / "host.err");
    children_.push_back(host_);
    const std::string room = awaitLine(dir_ / "host.err", std::regex("room ([0-9A-Z]{7})"),
                                       Clock::now() + std::chrono::seconds(15));
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    const pid_t joiner = spawn(
        at("home2",
           side("join", {"--online", room, "--meet", meet, "--play", (dir_ / "p2.txt").string()},
                FRAMES + 2000)),
        dir_ / "join.err");
    children_.push_back(joiner);
    const int joinCode = waitFor(joiner, deadline);
    const int hostCode = waitFor(host_, deadline);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    const std::string joinErr = fixtures::readText(dir_ / "join.err");
    ASSERT_EQ(hostCode, 0) << hostErr;
    ASSERT_EQ(joinCode, 0) << joinErr;
    std::printf("[ %s NATs ]\n%s%s", c.nat, hostErr.c_str(), joinErr.c_str());
    for (const std::string* err : {&hostErr, &joinErr}) {
        std::smatch path;
        ASSERT_TRUE(std::regex_search(*err, path, std::regex(", path ([a-z]+-[a-z]+) "))) << *err;
        if (c.direct) {
            EXPECT_NE(path[1].str().find("srflx"), std::string::npos) << *err;
            EXPECT_EQ(path[1].str().find("relay"), std::string::npos) << *err;
        } else {
            EXPECT_NE(path[1].str().find("relay"), std::string::npos) << *err;
        }
    }
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    EXPECT_EQ(fixtures::readText(dir_ / "host.record"), fixtures::readText(dir_ / "join.record"));
    EXPECT_EQ(fixtures::readText(dir_ / "host.dump-state"),
              fixtures::readText(dir_ / "join.dump-state"));
    EXPECT_EQ(fixtures::readFile(dir_ / "host.dump-map"),
              fixtures::readFile(dir_ / "join.dump-map"));
    const pid_t replay = spawn(
        {DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--frames", "100000",
         "--play", (dir_ / "host.record").string(), "--trace", (dir_ / "replay.trace").string()},
        dir_ / "replay.err");
    ASSERT_EQ(waitFor(replay, deadline), 0);
    EXPECT_EQ(fixtures::readText(dir_ / "replay.trace"), trace);
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
}

// Watchers of an online match come through the meeting server, not the
// players' link: three as soon as the host says the match is watchable, two
// late (they catch up from its first frame), each ends with the match
// holding the players' trace frame for frame. One is killed and one stopped
// for 7.5 s: the killed one's socket closes and the host forgets it; the
// stopped one is let go once silent for 5 s, and told why when it runs
// again. A wrong watch code is refused by the server. The players notice
// nothing.
TEST_F(OnlineProcesses, WatchersThroughTheMeetingServerHoldThePlayersTraceAndCostNothing) {
    constexpr std::size_t FRAMES = 1050;  // 15 s
    const std::string meet = startMeet();
    ASSERT_FALSE(meet.empty()) << fixtures::readText(dir_ /
                                                     ("meet" + std::to_string(meets_) + ".err"));
    std::ofstream(dir_ / "p1.txt") << script(1, 21, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 22, FRAMES + 50);
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    const std::string room = createRoom(meet, FRAMES, {"--play", (dir_ / "p1.txt").string()});
    ASSERT_FALSE(room.empty()) << fixtures::readText(dir_ / "host.err");
    const pid_t joiner =
        spawn(side("join", {"--online", room, "--meet", meet, "--play", (dir_ / "p2.txt").string()},
                   FRAMES + 2000),
              dir_ / "join.err");
    children_.push_back(joiner);
    // The command the host tells its watchers, as it says it.
    const std::string code = awaitLine(
        dir_ / "host.err",
        std::regex("watchers type: dovu --online --spectate ([0-9A-Z]{5}-[0-9A-Z]{5}) --meet " +
                   meet + "\n"),
        Clock::now() + std::chrono::seconds(30));
    ASSERT_FALSE(code.empty()) << fixtures::readText(dir_ / "host.err");
    const auto watchable = Clock::now();
    auto watcher = [&](const std::string& name, const std::string& watchCode) {
        const pid_t pid = spawn({DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(),
                                 "--online", "--spectate", watchCode, "--meet", meet, "--trace",
                                 (dir_ / (name + ".trace")).string()},
                                dir_ / (name + ".err"));
        children_.push_back(pid);
        return pid;
    };
    auto at = [&](double seconds) {
        std::this_thread::sleep_until(watchable + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(seconds)));
    };
    std::vector<std::pair<std::string, pid_t>> watchers;
    for (const char* name : {"early1", "early2", "early3"})
        watchers.emplace_back(name, watcher(name, code));
    const pid_t killed = watcher("killed", code);
    const pid_t stopped = watcher("stopped", code);
    // The code with its last letter changed: no match has it. (With the
    // joiner, nine joins from 127.0.0.1: the server takes ten a minute.)
    std::string wrongCode = code;
    wrongCode.back() = wrongCode.back() == '0' ? '1' : '0';
    const pid_t wrong = watcher("wrong", wrongCode);
    at(2.0);
    kill(killed, SIGKILL);
    kill(stopped, SIGSTOP);
    watchers.emplace_back("late1", watcher("late1", code));
    at(5.0);
    watchers.emplace_back("late2", watcher("late2", code));
    // Let go at about 7 s (silent for 5 s); told why once it runs again.
    at(9.5);
    kill(stopped, SIGCONT);
    EXPECT_EQ(waitFor(wrong, deadline), 76) << fixtures::readText(dir_ / "wrong.err");
    EXPECT_NE(fixtures::readText(dir_ / "wrong.err")
                  .find("there is no online match to watch by that code (mistyped, or over) "
                        "(no-such-room)"),
              std::string::npos)
        << fixtures::readText(dir_ / "wrong.err");
    const int stoppedCode = waitFor(stopped, deadline);
    const int joinCode = waitFor(joiner, deadline);
    const int hostCode = waitFor(host_, deadline);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    ASSERT_EQ(hostCode, 0) << hostErr;
    ASSERT_EQ(joinCode, 0) << fixtures::readText(dir_ / "join.err");
    // The host's figures of its watchers, for the log.
    std::printf("%s", hostErr.c_str());
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    for (const auto& [name, pid] : watchers) {
        const int exitCode = waitFor(pid, deadline);
        const std::string err = fixtures::readText(dir_ / (name + ".err"));
        EXPECT_EQ(exitCode, 0) << name << "\n" << err;
        EXPECT_NE(
            err.find("the match ended (the game ended with frame " + std::to_string(FRAMES) + ")"),
            std::string::npos)
            << name << "\n"
            << err;
        EXPECT_TRUE(fixtures::readText(dir_ / (name + ".trace")) == trace) << name;
    }
    const std::string stoppedErr = fixtures::readText(dir_ / "stopped.err");
    EXPECT_EQ(stoppedCode, 75) << stoppedErr;
    EXPECT_NE(stoppedErr.find("the host let this watcher go: nothing heard from it for 5 s"),
              std::string::npos)
        << stoppedErr;
    EXPECT_NE(hostErr.find("watchers: 7 came, 1 dropped"), std::string::npos) << hostErr;
    EXPECT_NE(hostErr.find("packets dropped 0"), std::string::npos) << hostErr;
}

}  // namespace
