// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Two dovu processes play a match on 127.0.0.1 through a relay in this test
// that delays, jitters, loses and duplicates datagrams. Every wait here is
// bounded in time, and the children are ended by their own pid at the end.
#include <arpa/inet.h>
#include <enet/enet.h>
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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "data.h"
#include "net_play.h"
#include "run/net/handshake.h"
#include "run/net/packet.h"
#include "run/net/resume.h"
#include "run/options.h"
#include "support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The join code the hosts of these tests invite with.
const std::string CODE = "7KQ2M-XR9TD";

struct Conditions {
    const char* name = "";
    int delayMs = 0;  // one way
    int jitterMs = 0;
    int lossPercent = 0;
    int duplicatePercent = 0;
    // Every datagram that carries an ENet ping is lost, and only those.
    bool dropEnetPings = false;
    // Nothing at all gets through for this long, from this long after the
    // relay started.
    int blackoutAtMs = 0;
    int blackoutMs = 0;
    // Each way at most this many bytes a second (with 28 bytes of IP and UDP
    // headers a datagram), behind a queue of at most half a second; 0: no cap.
    int bytesPerSecond = 0;
    // In thousandths, the chance for each datagram that an outage of
    // burstMs starts with it.
    int burstPermille = 0;
    int burstMs = 0;
    // The joiner's frame rate, when it is not the host's 70.
    int joinerFps = 0;
};

// True when an ENet datagram holds a ping among its commands.
bool carriesEnetPing(const std::uint8_t* bytes, std::size_t size) {
    auto be16 = [&](std::size_t at) {
        return at + 2 <= size ? static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]) : 0;
    };
    if (size < 2) return false;
    std::size_t at = 2;
    if ((be16(0) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0) at += 2;
    for (int n = 0; n < 64 && at + 4 <= size; ++n) {
        const std::uint8_t command = bytes[at] & ENET_PROTOCOL_COMMAND_MASK;
        if (command == ENET_PROTOCOL_COMMAND_PING) return true;
        const std::size_t header = enet_protocol_command_size(bytes[at]);
        if (header == 0) return false;
        std::size_t data = 0;
        if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) data = be16(at + 4);
        if (command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE ||
            command == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED ||
            command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT ||
            command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT)
            data = be16(at + 6);
        at += header + data;
    }
    return false;
}

int udpSocket(std::uint16_t port = 0) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

std::uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A free UDP port on the loopback, for the host to listen on.
std::uint16_t freePort() {
    const int fd = udpSocket();
    const std::uint16_t port = portOf(fd);
    close(fd);
    return port;
}

// Sits between the joiner and the host. Takes datagrams only from the
// loopback: the front socket from the first sender (the joiner), the back
// socket from the host's port.
class Relay {
   public:
    Relay(const Conditions& conditions, std::uint16_t hostPort, std::uint32_t seed)
        : conditions_(conditions),
          random_(seed),
          front_(udpSocket()),
          back_(udpSocket()),
          started_(Clock::now()) {
        host_.sin_family = AF_INET;
        host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host_.sin_port = htons(hostPort);
    }
    ~Relay() {
        close(front_);
        close(back_);
    }
    std::uint16_t port() const { return portOf(front_); }
    // The next sender to the front socket is the joiner: one that comes
    // back from a new process, and so from a new port.
    void forgetJoiner() { joiner_.reset(); }

    // Moves datagrams for up to `slice`.
    void run(std::chrono::milliseconds slice) {
        const auto until = Clock::now() + slice;
        while (Clock::now() < until) {
            pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            poll(fds, 2, 1);
            receive(front_, true);
            receive(back_, false);
            const auto now = Clock::now();
            for (auto it = inFlight_.begin(); it != inFlight_.end();) {
                if (it->due > now) {
                    ++it;
                    continue;
                }
                if (it->toHost)
                    sendto(back_, it->bytes.data(), it->bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&host_), sizeof host_);
                else if (joiner_)
                    sendto(front_, it->bytes.data(), it->bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&*joiner_), sizeof *joiner_);
                it = inFlight_.erase(it);
            }
        }
    }

    std::uint64_t forwarded = 0, lost = 0, duplicated = 0, refused = 0, pingsDropped = 0,
                  blackedOut = 0, overCap = 0;

   private:
    struct Datagram {
        Clock::time_point due;
        bool toHost;
        std::vector<std::uint8_t> bytes;
    };

    void receive(int fd, bool fromJoiner) {
        std::uint8_t buffer[2048];
        for (int n = 0; n < 64; ++n) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 0) return;
            const bool loopback = from.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
            if (fromJoiner && loopback && !joiner_) joiner_ = from;
            const bool expected = loopback && (fromJoiner ? from.sin_port == joiner_->sin_port
                                                          : from.sin_port == host_.sin_port);
            if (!expected) {
                ++refused;
                continue;
            }
            const auto now = Clock::now();
            const auto sinceStart = now - started_;
            if (conditions_.blackoutMs > 0 &&
                sinceStart >= std::chrono::milliseconds(conditions_.blackoutAtMs) &&
                sinceStart <
                    std::chrono::milliseconds(conditions_.blackoutAtMs + conditions_.blackoutMs)) {
                ++blackedOut;
                continue;
            }
            if (conditions_.burstPermille > 0 &&
                static_cast<int>(random_() % 1000) < conditions_.burstPermille)
                outageUntil_ = now + std::chrono::milliseconds(conditions_.burstMs);
            if (now < outageUntil_) {
                ++lost;
                continue;
            }
            if (conditions_.dropEnetPings &&
                carriesEnetPing(buffer, static_cast<std::size_t>(size))) {
                ++pingsDropped;
                continue;
            }
            if (static_cast<int>(random_() % 100) < conditions_.lossPercent) {
                ++lost;
                continue;
            }
            // The cap: a datagram waits for the ones before it on its way
            // out, and is lost when the queue holds half a second already.
            auto leaves = now;
            if (conditions_.bytesPerSecond > 0) {
                auto& busy = busyUntil_[fromJoiner ? 0 : 1];
                const auto start = std::max(now, busy);
                if (start - now > std::chrono::milliseconds(500)) {
                    ++overCap;
                    continue;
                }
                busy = start + std::chrono::microseconds((size + 28) * 1'000'000LL /
                                                         conditions_.bytesPerSecond);
                leaves = busy;
            }
            const int copies =
                static_cast<int>(random_() % 100) < conditions_.duplicatePercent ? 2 : 1;
            duplicated += copies - 1;
            for (int c = 0; c < copies; ++c) {
                const int jitter =
                    conditions_.jitterMs == 0
                        ? 0
                        : static_cast<int>(random_() % (2 * conditions_.jitterMs + 1)) -
                              conditions_.jitterMs;
                const auto delay =
                    std::chrono::milliseconds(std::max(0, conditions_.delayMs + jitter));
                inFlight_.push_back(
                    {leaves + delay, fromJoiner, std::vector<std::uint8_t>(buffer, buffer + size)});
                ++forwarded;
            }
        }
    }

    Conditions conditions_;
    std::mt19937 random_;
    int front_;
    int back_;
    sockaddr_in host_{};
    std::optional<sockaddr_in> joiner_;
    std::vector<Datagram> inFlight_;
    Clock::time_point started_;
    Clock::time_point outageUntil_{};
    std::array<Clock::time_point, 2> busyUntil_{};  // to the host, to the joiner
};

// Variables set in the child's environment only.
using Environment = std::vector<std::pair<std::string, std::string>>;

// `ownGroup`: the child leads a process group of its own. A child to be
// stopped needs it: in the test's group, which a runner may have made
// orphaned (its own session), a stopped member is sent SIGHUP by the kernel
// when any process of the group exits.
pid_t spawn(const std::vector<std::string>& args, const fs::path& err, bool window = false,
            const Environment& environment = {}, bool ownGroup = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ownGroup) setpgid(0, 0);
        // A window drawn into memory: the window host, its input and its
        // picture run, and nothing needs a display.
        if (window) setenv("SDL_VIDEODRIVER", "dummy", 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        netplay::execWithOutputTo(args, err);
    }
    return pid;
}

// The exit code of `pid`, relaying meanwhile; -1 (after ending it) when it
// is not done by `deadline`.
int waitFor(pid_t pid, Clock::time_point deadline, Relay* relay) {
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        if (relay != nullptr)
            relay->run(std::chrono::milliseconds(5));
        else
            usleep(5000);
    }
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

// The JSON lines of a --net-stats file.
std::vector<nlohmann::json> statsLines(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Frames a second between the first and the last whole second of a stats
// file: the match's own pace, without the start and the end.
double steadyRate(const std::vector<nlohmann::json>& lines) {
    if (lines.size() < 4) return 0;
    const auto& first = lines[1];
    const auto& last = lines[lines.size() - 2];
    const double seconds = last["seconds"].get<double>() - first["seconds"].get<double>();
    return seconds <= 0 ? 0
                        : (last["frame"].get<double>() - first["frame"].get<double>()) / seconds;
}

int count(const std::vector<std::uint8_t>& cells, std::uint8_t code) {
    return static_cast<int>(std::count(cells.begin(), cells.end(), code));
}

// The files in `folder`, by name; none when it is not there.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A script's events, its comments left out.
std::string eventsOf(const std::string& script) {
    std::string events;
    std::size_t at = 0;
    while (at < script.size()) {
        const std::size_t end = std::min(script.find('\n', at), script.size());
        if (script[at] != '#') events += script.substr(at, end - at) + '\n';
        at = end + 1;
    }
    return events;
}

// Line `frame` of a trace (its lines are frames 1, 2, ...).
std::string traceLine(const std::string& trace, std::size_t frame) {
    std::size_t at = 0;
    for (std::size_t line = 1; line < frame && at != std::string::npos; ++line)
        at = trace.find('\n', at) == std::string::npos ? std::string::npos
                                                       : trace.find('\n', at) + 1;
    if (at == std::string::npos) return {};
    return trace.substr(at, trace.find('\n', at) - at);
}

class NetplayProcesses : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = fixtures::freshDirectory("netplay");
        // Every match keeps its replay in the state folder: the children's
        // go here, never to the home of whoever runs the tests.
        setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        level_ = netplay::corridorLevel(reliability::fencedLevel());
        fs::create_directories(dir_ / "data");
        reliability::writeData(dir_ / "data", level_, false);
    }
    std::vector<std::string> side(const std::string& name, const std::vector<std::string>& net,
                                  std::size_t frames, const fs::path& data) {
        std::vector<std::string> args = {DOVU_BINARY,   "--headless", "--data",
                                         data.string(), "--frames",   std::to_string(frames)};
        args.insert(args.end(), net.begin(), net.end());
        for (const char* kind : {"trace", "record", "dump-state", "dump-map"})
            args.insert(args.end(),
                        {std::string("--") + kind, (dir_ / (name + "." + kind)).string()});
        return args;
    }
    fs::path dir_;
    fixtures::Level level_;
};

class NetplayConditions : public NetplayProcesses,
                          public ::testing::WithParamInterface<Conditions> {};

// One match a condition, each its own test so that CTest runs them side by
// side: a match lasts its 700 frames at 70 a second whatever the link.
INSTANTIATE_TEST_SUITE_P(
    Relay, NetplayConditions,
    ::testing::Values(
        Conditions{"same_machine", 0, 0, 0, 0}, Conditions{"rtt_30ms", 15, 0, 0, 0},
        Conditions{"rtt_100ms_jitter_20ms_loss_2pc", 50, 20, 2, 1},
        Conditions{"rtt_200ms_jitter_20ms_loss_10pc", 100, 20, 10, 1},
        // What ended matches while most datagrams still arrived: ENet's
        // keepalive lost, a blackout shorter than the grace time, a link
        // slower than the datagrams sent, lossy links at a long round trip,
        // and a round trip beyond what a delay of 3 frames covers.
        Conditions{.name = "enet_pings_dropped_rtt_30ms", .delayMs = 15, .dropEnetPings = true},
        Conditions{.name = "blackout_2s", .blackoutAtMs = 4000, .blackoutMs = 2000},
        Conditions{.name = "blackout_2500ms_rtt_60ms",
                   .delayMs = 30,
                   .blackoutAtMs = 4000,
                   .blackoutMs = 2500},
        Conditions{.name = "cap_2500_bytes_a_second", .bytesPerSecond = 2500},
        Conditions{.name = "rtt_150ms_jitter_20ms_loss_15pc",
                   .delayMs = 75,
                   .jitterMs = 20,
                   .lossPercent = 15},
        Conditions{.name = "rtt_60ms_outages_of_300ms",
                   .delayMs = 30,
                   .jitterMs = 5,
                   .burstPermille = 10,
                   .burstMs = 300},
        Conditions{.name = "rtt_400ms", .delayMs = 200},
        // A side slower than the other: the faster follows its pace.
        Conditions{.name = "rtt_30ms_joiner_at_50_frames_a_second", .delayMs = 15, .joinerFps = 50},
        Conditions{.name = "rtt_400ms_jitter_20ms_loss_5pc",
                   .delayMs = 200,
                   .jitterMs = 20,
                   .lossPercent = 5}),
    [](const ::testing::TestParamInfo<Conditions>& param) {
        return std::string(param.param.name);
    });

TEST_P(NetplayConditions, AMatchThroughAFaultyRelayEndsTheSameOnBothSidesAndInTheReplay) {
    constexpr std::size_t FRAMES = 700;
    const Conditions& conditions = GetParam();
    const auto seed = static_cast<std::uint32_t>(conditions.delayMs * 7 + conditions.lossPercent);
    {
        std::ofstream(dir_ / "p1.txt") << script(1, seed, FRAMES + 50);
        std::ofstream(dir_ / "p2.txt") << script(2, seed + 100, FRAMES + 50);
        const std::uint16_t hostPort = freePort();
        Relay relay(conditions, hostPort, seed);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        auto hostArgs =
            side("host",
                 {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                  (dir_ / "p1.txt").string(), "--net-stats", (dir_ / "host.stats").string()},
                 FRAMES, dir_ / "data");
        const pid_t host = spawn(hostArgs, dir_ / "host.err", false,
                                 {{"XDG_STATE_HOME", (dir_ / "host-state").string()}});
        relay.run(std::chrono::milliseconds(300));
        auto joinArgs =
            side("join",
                 {"--join", "127.0.0.1:" + std::to_string(relay.port()) + "/" + CODE, "--play",
                  (dir_ / "p2.txt").string(), "--net-stats", (dir_ / "join.stats").string()},
                 FRAMES + 2000, dir_ / "data");
        if (conditions.joinerFps > 0)
            joinArgs.insert(joinArgs.end(), {"--fps", std::to_string(conditions.joinerFps)});
        const pid_t joiner = spawn(joinArgs, dir_ / "join.err", false,
                                   {{"XDG_STATE_HOME", (dir_ / "join-state").string()}});
        const int joinCode = waitFor(joiner, deadline, &relay);
        const int hostCode = waitFor(host, deadline, &relay);
        const std::string hostErr = fixtures::readText(dir_ / "host.err");
        const std::string joinErr = fixtures::readText(dir_ / "join.err");
        ASSERT_EQ(hostCode, 0) << hostErr;
        ASSERT_EQ(joinCode, 0) << joinErr;
        std::printf(
            "[ %s ] relay: forwarded %llu, lost %llu, duplicated %llu, ENet pings dropped "
            "%llu, blacked out %llu, over the cap %llu\n%s%s",
            conditions.name, static_cast<unsigned long long>(relay.forwarded),
            static_cast<unsigned long long>(relay.lost),
            static_cast<unsigned long long>(relay.duplicated),
            static_cast<unsigned long long>(relay.pingsDropped),
            static_cast<unsigned long long>(relay.blackedOut),
            static_cast<unsigned long long>(relay.overCap), hostErr.c_str(), joinErr.c_str());
        if (conditions.lossPercent > 0 || conditions.burstPermille > 0) {
            EXPECT_GT(relay.lost, 0U);
        }
        if (conditions.dropEnetPings) {
            EXPECT_GT(relay.pingsDropped, 0U);
        }
        if (conditions.bytesPerSecond > 0) {
            EXPECT_GT(relay.overCap, 0U);
        }
        if (conditions.blackoutMs > 0) {
            // Both sides said they heard nothing for about the blackout,
            // and went on.
            EXPECT_GT(relay.blackedOut, 0U);
            for (const std::string* err : {&hostErr, &joinErr})
                EXPECT_NE(err->find("the other side was silent for "), std::string::npos) << *err;
        }

        // The figures, a line a second and the last at the end.
        const auto hostStats = statsLines(dir_ / "host.stats");
        const auto joinStats = statsLines(dir_ / "join.stats");
        ASSERT_GE(hostStats.size(), 2U);
        ASSERT_GE(joinStats.size(), 2U);
        for (const auto* lines : {&hostStats, &joinStats}) {
            const auto& last = lines->back();
            EXPECT_EQ(last["end"], "ended");
            EXPECT_GE(last["frame"].get<int>(), static_cast<int>(FRAMES));
            EXPECT_GE(last["round_trip_samples"].get<int>(), 20);
            EXPECT_LE(last["input_delay"].get<int>(), static_cast<int>(MAX_INPUT_DELAY));
            // The round trip the session measured is the relay's, give or
            // take its jitter and the machine's load.
            EXPECT_GE(last["round_trip_ms"].get<int>(),
                      2 * conditions.delayMs - 2 * conditions.jitterMs);
        }
        std::printf(
            "[ %s ] host: %s, %.1f frames a second\n[ %s ] join: %s, %.1f frames a second\n",
            conditions.name, hostStats.back().dump().c_str(), steadyRate(hostStats),
            conditions.name, joinStats.back().dump().c_str(), steadyRate(joinStats));
        if (conditions.bytesPerSecond > 0) {
            // Fewer datagrams kept the queue short: the match played near
            // its speed (at one datagram a frame it takes half as long
            // again, with hundreds of waits).
            for (const auto* lines : {&hostStats, &joinStats}) {
                const auto& last = lines->back();
                EXPECT_LE(last["waits"].get<int>(), 100);
                EXPECT_GE(steadyRate(*lines), 60.0);
            }
            // The sides sent fewer datagrams than one a frame for a while.
            for (const auto* lines : {&hostStats, &joinStats}) {
                int longest = 0;
                for (const auto& line : *lines)
                    longest = std::max(longest, line["send_interval_ms"].get<int>());
                EXPECT_GT(longest, 0);
            }
        }
        if (conditions.delayMs >= 75) {
            // Chosen from the samples, by both sides alike. A rise reaches
            // the other side a round trip later, so the last second may
            // catch one side a step ahead: the delay each side played for
            // most of the match is the one compared.
            const auto mostPlayed = [](const std::vector<nlohmann::json>& lines) {
                std::map<int, int> seconds;
                for (const auto& line : lines) ++seconds[line["input_delay"].get<int>()];
                return std::max_element(
                           seconds.begin(), seconds.end(),
                           [](const auto& a, const auto& b) { return a.second < b.second; })
                    ->first;
            };
            EXPECT_EQ(mostPlayed(hostStats), mostPlayed(joinStats));
            EXPECT_LE(std::abs(hostStats.back()["input_delay"].get<int>() -
                               joinStats.back()["input_delay"].get<int>()),
                      1);
        }
        if (conditions.joinerFps > 0) {
            // The host made its frames longer instead of stalling: it played
            // at the joiner's rate, with few waits (a stall in every few
            // frames when it could not slow enough).
            const auto& last = hostStats.back();
            EXPECT_LE(last["waits"].get<int>(), static_cast<int>(FRAMES) / 20);
            EXPECT_LE(steadyRate(hostStats), conditions.joinerFps + 3.0);
        }
        if (conditions.delayMs >= 200) {
            // 400 ms of round trip at full speed: the delay covers half of it
            // (14 frames at 70 a second), and the sides wait for each other
            // no more than a few frames in all.
            for (const auto* lines : {&hostStats, &joinStats}) {
                const auto& last = lines->back();
                EXPECT_GE(last["input_delay"].get<int>(), 12);
                EXPECT_LE(last["waits"].get<int>(), 70);
                EXPECT_GE(steadyRate(*lines), 63.0);
            }
        }
        EXPECT_NE(hostErr.find("packets dropped"), std::string::npos);
        EXPECT_NE(joinErr.find("packets dropped"), std::string::npos);

        // Both sides kept the same frames, and the recording replays to them.
        const std::string trace = fixtures::readText(dir_ / "host.trace");
        EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
        EXPECT_EQ(fixtures::readText(dir_ / "host.record"),
                  fixtures::readText(dir_ / "join.record"));
        const pid_t replay = spawn({DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(),
                                    "--frames", "100000", "--play", (dir_ / "host.record").string(),
                                    "--trace", (dir_ / "replay.trace").string()},
                                   dir_ / "replay.err");
        ASSERT_EQ(waitFor(replay, deadline, nullptr), 0);
        EXPECT_EQ(fixtures::readText(dir_ / "replay.trace"), trace);
        EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));

        // Each side kept the match's replay by itself: the recording's
        // events under a header that says what the match was, and one of
        // them played back as --play plays any script gives the same frames.
        for (const std::string& who : {std::string("host"), std::string("join")}) {
            const auto replays = filesIn(dir_ / (who + "-state") / "dovu" / "matches");
            ASSERT_EQ(replays.size(), 1U) << who;
            const std::string text = fixtures::readText(replays[0]);
            EXPECT_EQ(eventsOf(text), eventsOf(fixtures::readText(dir_ / (who + ".record"))));
            for (const std::string& line :
                 {"# this side: player " + std::string(who == "host" ? "1" : "2"),
                  std::string("# player ") + (who == "host" ? "1" : "2") + ": this machine",
                  std::string("# version: ") + programVersion(), std::string("# date: 20"),
                  std::string("# ended: the game ended with frame ")})
                EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
            EXPECT_NE((who == "host" ? hostErr : joinErr)
                          .find("the match's replay is in " + replays[0].string()),
                      std::string::npos);
        }
        const auto kept = filesIn(dir_ / "join-state" / "dovu" / "matches");
        const pid_t keptReplay = spawn(
            {DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--frames", "100000",
             "--play", kept[0].string(), "--trace", (dir_ / "kept-replay.trace").string()},
            dir_ / "kept-replay.err");
        ASSERT_EQ(waitFor(keptReplay, deadline, nullptr), 0);
        EXPECT_EQ(fixtures::readText(dir_ / "kept-replay.trace"), trace);

        // The match had something in it: both joined, keys taken, doors opened.
        const auto state = nlohmann::json::parse(fixtures::readText(dir_ / "host.dump-state"));
        EXPECT_EQ(state["players"][0]["state"], 1);
        EXPECT_EQ(state["players"][1]["state"], 1);
        const auto map = fixtures::readFile(dir_ / "host.dump-map");
        EXPECT_EQ(map, fixtures::readFile(dir_ / "join.dump-map"));
        EXPECT_LT(count(map, TILE_KEY), count(level_.cells, TILE_KEY));
        EXPECT_LT(count(map, TILE_DOOR), count(level_.cells, TILE_DOOR));
    }
}

TEST_F(NetplayProcesses, DifferentDataStopsBothSidesBeforeTheyStart) {
    fixtures::Level other = level_;
    other.set(50, 50, TILE_KEY);
    fs::create_directories(dir_ / "other");
    reliability::writeData(dir_ / "other", other, false);
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    const pid_t host = spawn(
        side("host", {"--host", std::to_string(hostPort), "--code", CODE}, 100, dir_ / "data"),
        dir_ / "host.err");
    usleep(200000);
    const pid_t joiner =
        spawn(side("join", {"--join", "127.0.0.1:" + std::to_string(hostPort), "--code", CODE}, 100,
                   dir_ / "other"),
              dir_ / "join.err");
    EXPECT_EQ(waitFor(joiner, deadline, nullptr), 76);
    EXPECT_EQ(waitFor(host, deadline, nullptr), 76);
    for (const char* name : {"host.err", "join.err"}) {
        const std::string err = fixtures::readText(dir_ / name);
        EXPECT_NE(err.find("the data file levels.bmp differs between the two sides"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("program version"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir_ / (std::string(name, 4) + ".trace")) &&
                     !fixtures::readText(dir_ / (std::string(name, 4) + ".trace")).empty());
    }
}

// The host's side plays frame 200 differently (the test hook adds a point
// to player 1's score): both sides end with 76, each writes its report, the
// tool names the score as where the two states part, and the recording in
// a bundle replays to the frames of the side the hook left alone.
TEST_F(NetplayProcesses, ADesyncLeavesAReportOnEachSideThatTheToolsCompare) {
    constexpr std::uint32_t FAULT_FRAME = 200;
    std::ofstream(dir_ / "p1.txt") << script(1, 5, 400);
    std::ofstream(dir_ / "p2.txt") << script(2, 6, 400);
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    const pid_t host = spawn(side("host",
                                  {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                                   (dir_ / "p1.txt").string()},
                                  100000, dir_ / "data"),
                             dir_ / "host.err", false,
                             {{"XDG_STATE_HOME", (dir_ / "host-state").string()},
                              {"DOVU_TEST_DESYNC_AT_FRAME", std::to_string(FAULT_FRAME)}});
    usleep(200000);
    const pid_t joiner =
        spawn(side("join",
                   {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE, "--play",
                    (dir_ / "p2.txt").string()},
                   100000, dir_ / "data"),
              dir_ / "join.err", false, {{"XDG_STATE_HOME", (dir_ / "join-state").string()}});
    const int joinCode = waitFor(joiner, deadline, nullptr);
    const int hostCode = waitFor(host, deadline, nullptr);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    const std::string joinErr = fixtures::readText(dir_ / "join.err");
    ASSERT_EQ(hostCode, 76) << hostErr;
    ASSERT_EQ(joinCode, 76) << joinErr;

    std::vector<fs::path> bundles;
    for (const auto& [who, err] : {std::pair{"host", hostErr}, std::pair{"join", joinErr}}) {
        EXPECT_NE(err.find("the two sides' games differ at frame " + std::to_string(FAULT_FRAME)),
                  std::string::npos)
            << err;
        const auto found = filesIn(dir_ / (std::string(who) + "-state") / "dovu" / "desyncs");
        ASSERT_EQ(found.size(), 1U) << who;
        EXPECT_NE(err.find("this side's desync report is in " + found[0].string()),
                  std::string::npos)
            << err;
        for (const char* part :
             {"report.txt", "recording.txt", "state.bin", "map.bin", "screen.bin"})
            EXPECT_TRUE(fs::is_regular_file(found[0] / part)) << found[0] / part;
        const std::string report = fixtures::readText(found[0] / "report.txt");
        EXPECT_NE(report.find("\nframe: " + std::to_string(FAULT_FRAME) + "\n"), std::string::npos)
            << report;
        EXPECT_NE(report.find("\nlast equal frame: " + std::to_string(FAULT_FRAME - 8) + "\n"),
                  std::string::npos)
            << report;
        bundles.push_back(found[0]);
    }
    const fixtures::CommandRun compared =
        fixtures::runCommand(std::string(DOVU_TOOLS_BINARY) + " desync-compare " +
                             bundles[0].string() + " " + bundles[1].string() + " 2>&1");
    EXPECT_EQ(compared.exitCode, 1) << compared.output;
    for (const char* line : {"state: 1 byte differs; the first at byte 16, player 1's score",
                             "map: the same", "screen: the same"})
        EXPECT_NE(compared.output.find(line), std::string::npos) << line << "\n" << compared.output;

    // The recording up to the frame, played alone, is the game without the
    // fault: the joiner's frames, not the host's.
    const pid_t replay =
        spawn({DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--frames",
               std::to_string(FAULT_FRAME), "--play", (bundles[0] / "recording.txt").string(),
               "--trace", (dir_ / "bundle.trace").string()},
              dir_ / "bundle.err");
    ASSERT_EQ(waitFor(replay, deadline, nullptr), 0) << fixtures::readText(dir_ / "bundle.err");
    const std::string replayed = traceLine(fixtures::readText(dir_ / "bundle.trace"), FAULT_FRAME);
    ASSERT_FALSE(replayed.empty());
    EXPECT_EQ(replayed, traceLine(fixtures::readText(dir_ / "join.trace"), FAULT_FRAME));
    EXPECT_NE(replayed, traceLine(fixtures::readText(dir_ / "host.trace"), FAULT_FRAME));
#ifdef DOVU_HAVE_WINDOW
    // The same in a window (drawn into memory), as a player would watch it.
    const pid_t window =
        spawn({DOVU_BINARY, "--data", (dir_ / "data").string(), "--fps", "0", "--frames",
               std::to_string(FAULT_FRAME), "--play", (bundles[0] / "recording.txt").string(),
               "--trace", (dir_ / "window.trace").string()},
              dir_ / "window.err", true, {{"XDG_CONFIG_HOME", (dir_ / "config").string()}});
    ASSERT_EQ(waitFor(window, deadline, nullptr), 0) << fixtures::readText(dir_ / "window.err");
    EXPECT_EQ(fixtures::readText(dir_ / "window.trace"), fixtures::readText(dir_ / "bundle.trace"));
#endif
}

// The host keeps the match for the player who vanished, says so, and ends
// it as lost once the wait is over (shortened here from its two minutes).
TEST_F(NetplayProcesses, APeerThatVanishesAndStaysAwayEndsTheMatchWithExitCode75) {
    constexpr int WAIT_SECONDS = 3;
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    const pid_t host = spawn(
        side("host", {"--host", std::to_string(hostPort), "--code", CODE}, 100000, dir_ / "data"),
        dir_ / "host.err", false,
        {{"DOVU_TEST_REJOIN_WAIT_SECONDS", std::to_string(WAIT_SECONDS)}});
    usleep(200000);
    const pid_t joiner =
        spawn(side("join", {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE}, 100000,
                   dir_ / "data"),
              dir_ / "join.err");
    // Let the match begin, then take the joiner away without a word.
    usleep(1500000);
    kill(joiner, SIGKILL);
    int status = 0;
    waitpid(joiner, &status, 0);
    const auto killed = Clock::now();
    EXPECT_EQ(waitFor(host, deadline, nullptr), 75);
    const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    // From the last datagram heard, a moment before the kill.
    EXPECT_GE(seconds, 4.5 + WAIT_SECONDS);
    EXPECT_LE(seconds, 25.0);
    const std::string err = fixtures::readText(dir_ / "host.err");
    for (const std::string& said :
         {std::string("nothing heard from the other side for 5 s; the match is kept at frame "),
          "waiting for the other player to come back, " + std::to_string(WAIT_SECONDS) + " s left",
          std::string("the other player was lost (nothing heard for 5 s) at frame "),
          " and did not come back; waited " + std::to_string(WAIT_SECONDS) + " s for them"})
        EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
    EXPECT_NE(err.find("packets dropped"), std::string::npos) << err;
    // The dumps hold the last frame both inputs were known for, the last
    // of the trace, and say so; frames played on a guess after it are gone.
    const std::string said = "the dumps hold frame ";
    const auto at = err.find(said);
    ASSERT_NE(at, std::string::npos) << err;
    const long kept = std::stol(err.substr(at + said.size()));
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), kept);
    const auto state = nlohmann::json::parse(fixtures::readText(dir_ / "host.dump-state"));
    EXPECT_EQ(state["frame"].get<long>(), kept) << state.dump();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// True once the file at `path` holds `text`, relaying meanwhile; false at
// `deadline`.
bool waitForText(const fs::path& path, const std::string& text, Clock::time_point deadline,
                 Relay* relay) {
    while (Clock::now() < deadline) {
        if (fixtures::readText(path).find(text) != std::string::npos) return true;
        if (relay != nullptr)
            relay->run(std::chrono::milliseconds(20));
        else
            usleep(20000);
    }
    return false;
}

// A match whose joiner goes away in the middle and comes back: the host,
// the joiner that finished it and the replays must end with the same frames.
class NetplayComebacks : public NetplayProcesses {
   protected:
    static constexpr std::size_t FRAMES = 700;
    void SetUp() override {
        NetplayProcesses::SetUp();
        std::ofstream(dir_ / "p1.txt") << script(1, 31, FRAMES + 50);
        std::ofstream(dir_ / "p2.txt") << script(2, 32, FRAMES + 50);
        hostPort_ = freePort();
    }
    pid_t startHost() {
        return spawn(side("host",
                          {"--host", std::to_string(hostPort_), "--code", CODE, "--play",
                           (dir_ / "p1.txt").string()},
                          FRAMES, dir_ / "data"),
                     dir_ / "host.err", false,
                     {{"XDG_STATE_HOME", (dir_ / "host-state").string()}});
    }
    // The same command line every time, as a player who starts again types it.
    pid_t startJoiner(std::uint16_t port, const std::string& err, bool ownGroup = false) {
        return spawn(side("join",
                          {"--join", "127.0.0.1:" + std::to_string(port) + "/" + CODE, "--play",
                           (dir_ / "p2.txt").string()},
                          FRAMES + 2000, dir_ / "data"),
                     dir_ / err, false, {{"XDG_STATE_HOME", (dir_ / "join-state").string()}},
                     ownGroup);
    }
    fs::path secrets() const { return dir_ / "join-state" / "dovu" / "rejoin"; }

    // Both sides end at 0 with the same frames, dumps and recording; the
    // recording and the joiner's kept replay play back to those frames, and
    // the joiner's secret is gone.
    void expectTheSameMatch(pid_t host, pid_t joiner, const std::string& joinErr,
                            Clock::time_point deadline, Relay* relay) {
        const int joinCode = waitFor(joiner, deadline, relay);
        const int hostCode = waitFor(host, deadline, relay);
        ASSERT_EQ(hostCode, 0) << fixtures::readText(dir_ / "host.err");
        ASSERT_EQ(joinCode, 0) << fixtures::readText(dir_ / joinErr);
        std::printf("%s%s", fixtures::readText(dir_ / "host.err").c_str(),
                    fixtures::readText(dir_ / joinErr).c_str());
        const std::string trace = fixtures::readText(dir_ / "host.trace");
        EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
        EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
        EXPECT_EQ(fixtures::readText(dir_ / "host.record"),
                  fixtures::readText(dir_ / "join.record"));
        EXPECT_EQ(fixtures::readFile(dir_ / "host.dump-map"),
                  fixtures::readFile(dir_ / "join.dump-map"));
        EXPECT_EQ(fixtures::readText(dir_ / "host.dump-state"),
                  fixtures::readText(dir_ / "join.dump-state"));
        const auto kept = filesIn(dir_ / "join-state" / "dovu" / "matches");
        ASSERT_EQ(kept.size(), 1U);
        for (const fs::path& recording : {dir_ / "host.record", kept[0]}) {
            const pid_t replay =
                spawn({DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--frames",
                       "100000", "--play", recording.string(), "--trace",
                       (dir_ / "replay.trace").string()},
                      dir_ / "replay.err");
            ASSERT_EQ(waitFor(replay, deadline, nullptr), 0);
            EXPECT_EQ(fixtures::readText(dir_ / "replay.trace"), trace) << recording;
        }
        EXPECT_TRUE(filesIn(secrets()).empty());
        // The match had something in it after the comeback too.
        const auto state = nlohmann::json::parse(fixtures::readText(dir_ / "host.dump-state"));
        EXPECT_EQ(state["players"][1]["state"], 1);
    }
    std::uint16_t hostPort_ = 0;
};

// Killed (nothing said, nothing kept but the secret) and started again with
// the same command line, the joiner takes its place, through a lossy relay;
// while the host waits, players without the secret, or with a forged one,
// are refused.
TEST_F(NetplayComebacks, AJoinerKilledMidMatchComesBackAndEndsItTheSame) {
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    Relay relay(Conditions{.name = "rtt_60ms_jitter_10ms_loss_5pc",
                           .delayMs = 30,
                           .jitterMs = 10,
                           .lossPercent = 5},
                hostPort_, 43);
    const pid_t host = startHost();
    relay.run(std::chrono::milliseconds(200));
    const pid_t first = startJoiner(relay.port(), "join.err");
    ASSERT_TRUE(waitForText(dir_ / "join.err", "connected to", deadline, &relay))
        << fixtures::readText(dir_ / "join.err");
    const auto kept = filesIn(secrets());
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(fs::file_size(kept[0]), 16U);
    EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    relay.run(std::chrono::milliseconds(2000));
    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    relay.forgetJoiner();
    ASSERT_TRUE(waitForText(dir_ / "host.err", "waiting for the other player to come back",
                            deadline, &relay))
        << fixtures::readText(dir_ / "host.err");

    struct Stranger {
        const char* name;
        bool forged;  // a secret file of its own for this invitation
        const char* dropped;
    };
    for (const Stranger& stranger :
         {Stranger{"no-secret", false, "not the match's player (no resume secret)"},
          Stranger{"forged-secret", true, "a wrong resume secret"}}) {
        const fs::path state = dir_ / (std::string(stranger.name) + "-state");
        if (stranger.forged) {
            // Strangers come straight to the host's port, not through the
            // relay: their file is named for that invitation.
            const fs::path name =
                fs::path(resumeSecretPath("127.0.0.1", hostPort_, CODE)).filename();
            fs::create_directories(state / "dovu" / "rejoin");
            std::ofstream(state / "dovu" / "rejoin" / name, std::ios::binary)
                << std::string(16, 'Z');
        }
        const std::string err = std::string(stranger.name) + ".err";
        const pid_t pid = spawn(
            side(stranger.name, {"--join", "127.0.0.1:" + std::to_string(hostPort_) + "/" + CODE},
                 100, dir_ / "data"),
            dir_ / err, false, {{"XDG_STATE_HOME", state.string()}});
        EXPECT_EQ(waitFor(pid, deadline, &relay), 75) << fixtures::readText(dir_ / err);
        EXPECT_NE(fixtures::readText(dir_ / err)
                      .find("keeps its match for the player who left it, and only that player "
                            "can come back to it; nothing was started"),
                  std::string::npos)
            << fixtures::readText(dir_ / err);
        EXPECT_NE(fixtures::readText(dir_ / "host.err").find(stranger.dropped), std::string::npos)
            << fixtures::readText(dir_ / "host.err");
    }

    const pid_t again = startJoiner(relay.port(), "join-again.err");
    ASSERT_TRUE(
        waitForText(dir_ / "join-again.err", "back in the match at frame ", deadline, &relay))
        << fixtures::readText(dir_ / "join-again.err");
    // Killed once more a moment later and started again at once, before the
    // host has missed it: taken back all the same, with the secret it kept.
    relay.run(std::chrono::milliseconds(1500));
    kill(again, SIGKILL);
    waitpid(again, &status, 0);
    relay.forgetJoiner();
    const pid_t third = startJoiner(relay.port(), "join-third.err");
    expectTheSameMatch(host, third, "join-third.err", deadline, &relay);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    EXPECT_EQ(occurrences(hostErr, "came back; the match goes on from frame"), 2U) << hostErr;
    EXPECT_EQ(occurrences(hostErr, "the match is kept at frame"), 1U) << hostErr;
    EXPECT_NE(fixtures::readText(dir_ / "join-third.err").find("back in the match at frame "),
              std::string::npos);
}

// Killed (nothing said, nothing kept but its own file) and started again
// with the same command line, the host comes back to the match its joiner
// kept, through a lossy relay: the joiner sends it the match so far. While
// the joiner waits, a host on that port without the file is refused.
TEST_F(NetplayComebacks, AHostKilledMidMatchComesBackAndEndsItTheSame) {
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    Relay relay(Conditions{.name = "rtt_60ms_jitter_10ms_loss_5pc",
                           .delayMs = 30,
                           .jitterMs = 10,
                           .lossPercent = 5},
                hostPort_, 47);
    const pid_t first = startHost();
    relay.run(std::chrono::milliseconds(200));
    const pid_t joiner = startJoiner(relay.port(), "join.err");
    ASSERT_TRUE(waitForText(dir_ / "join.err", "connected to", deadline, &relay))
        << fixtures::readText(dir_ / "join.err");
    const fs::path hostKept = dir_ / "host-state" / "dovu" / "rejoin";
    const auto kept = filesIn(hostKept);
    ASSERT_EQ(kept.size(), 1U);
    // The secret, then the code the match uses.
    EXPECT_EQ(fs::file_size(kept[0]), 16U + CODE.size());
    EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    relay.run(std::chrono::milliseconds(2000));
    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    fs::rename(dir_ / "host.err", dir_ / "host-first.err");
    ASSERT_TRUE(waitForText(dir_ / "join.err", "waiting for the other player to come back",
                            deadline, &relay))
        << fixtures::readText(dir_ / "join.err");

    // Same command line, same code, but not the host that kept the file.
    const pid_t stranger = spawn(
        side("stranger", {"--host", std::to_string(hostPort_), "--code", CODE}, 100, dir_ / "data"),
        dir_ / "stranger.err", false, {{"XDG_STATE_HOME", (dir_ / "stranger-state").string()}});
    EXPECT_TRUE(
        waitForText(dir_ / "join.err",
                    "refused the host that answered at 127.0.0.1:" + std::to_string(relay.port()) +
                        ": it is a new match, not this one's host come back",
                    deadline, &relay))
        << fixtures::readText(dir_ / "join.err");
    kill(stranger, SIGKILL);
    waitpid(stranger, &status, 0);

    const pid_t again = startHost();
    expectTheSameMatch(again, joiner, "join.err", deadline, &relay);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    EXPECT_NE(hostErr.find("comes back to it; waiting for the player who kept it"),
              std::string::npos)
        << hostErr;
    EXPECT_NE(hostErr.find("back in the match at frame "), std::string::npos) << hostErr;
    const std::string joinErr = fixtures::readText(dir_ / "join.err");
    EXPECT_EQ(occurrences(joinErr, "the host came back; the match goes on from frame"), 1U)
        << joinErr;
    EXPECT_TRUE(filesIn(hostKept).empty());
}

// A host started again with a kept file takes only the player who kept the
// match, and no longer than that player would wait for it: then the file
// goes, and the next start is a new match.
TEST_F(NetplayComebacks, AHostStartedAgainWaitsForItsJoinerOnlyAsLongAsItWould) {
    constexpr int WAIT_SECONDS = 3;
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    const fs::path state = dir_ / "host-state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string path = hostKeptPath(hostPort_, CODE);
    unsetenv("XDG_STATE_HOME");
    ResumeSecret secret;
    secret.fill(0x5A);
    ASSERT_TRUE(keepHostMatch(path, secret, CODE));
    const pid_t host = spawn(
        side("host", {"--host", std::to_string(hostPort_), "--code", CODE}, 100, dir_ / "data"),
        dir_ / "host.err", false,
        {{"XDG_STATE_HOME", state.string()},
         {"DOVU_TEST_REJOIN_WAIT_SECONDS", std::to_string(WAIT_SECONDS)}});
    ASSERT_TRUE(waitForText(dir_ / "host.err", "comes back to it", deadline, nullptr))
        << fixtures::readText(dir_ / "host.err");
    const pid_t newcomer = spawn(
        side("newcomer", {"--join", "127.0.0.1:" + std::to_string(hostPort_) + "/" + CODE}, 100,
             dir_ / "data"),
        dir_ / "newcomer.err", false, {{"XDG_STATE_HOME", (dir_ / "newcomer-state").string()}});
    EXPECT_EQ(waitFor(newcomer, deadline, nullptr), 76)
        << fixtures::readText(dir_ / "newcomer.err");
    EXPECT_EQ(waitFor(host, deadline, nullptr), 75);
    const std::string err = fixtures::readText(dir_ / "host.err");
    for (const char* said :
         {"dropped: not the player who kept this match (the host came back to it)",
          "the player who kept the match did not come back within 3 s; the match is over"})
        EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
    EXPECT_FALSE(fs::exists(path));
}

// Stopped for 30 s and continued, through the relay: the host kept the
// match meanwhile, and both sides go on with the same frames.
TEST_F(NetplayComebacks, AJoinerStoppedFor30SecondsGoesOnWhenContinued) {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    Relay relay(Conditions{.name = "rtt_30ms_loss_2pc", .delayMs = 15, .lossPercent = 2}, hostPort_,
                41);
    const pid_t host = startHost();
    relay.run(std::chrono::milliseconds(200));
    const pid_t joiner = startJoiner(relay.port(), "join.err", true);
    ASSERT_TRUE(waitForText(dir_ / "join.err", "connected to", deadline, &relay))
        << fixtures::readText(dir_ / "join.err");
    relay.run(std::chrono::milliseconds(2000));
    kill(joiner, SIGSTOP);
    const auto stopped = Clock::now();
    EXPECT_TRUE(waitForText(dir_ / "host.err", "waiting for the other player to come back",
                            deadline, &relay));
    while (Clock::now() - stopped < std::chrono::seconds(30))
        relay.run(std::chrono::milliseconds(20));
    kill(joiner, SIGCONT);
    expectTheSameMatch(host, joiner, "join.err", deadline, &relay);
    for (const char* err : {"host.err", "join.err"})
        EXPECT_NE(fixtures::readText(dir_ / err).find("the other side was silent for 3"),
                  std::string::npos)
            << fixtures::readText(dir_ / err);
}

// A side stopped by a signal tells the peer it quit: both end at once, and
// each says what it dropped. The host's replay says how the match ended;
// the joiner, told to keep none, keeps none.
TEST_F(NetplayProcesses, AQuitEndsBothSidesWithTheirCounts) {
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    const pid_t host = spawn(
        side("host", {"--host", std::to_string(hostPort), "--code", CODE}, 100000, dir_ / "data"),
        dir_ / "host.err");
    usleep(200000);
    const pid_t joiner = spawn(
        side("join",
             {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE, "--no-match-replay"},
             100000, dir_ / "data"),
        dir_ / "join.err");
    usleep(1500000);
    kill(joiner, SIGTERM);
    EXPECT_NE(waitFor(joiner, deadline, nullptr), 0);
    EXPECT_EQ(waitFor(host, deadline, nullptr), 75);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    const std::string joinErr = fixtures::readText(dir_ / "join.err");
    EXPECT_NE(hostErr.find("the other player ended the match"), std::string::npos) << hostErr;
    EXPECT_NE(hostErr.find("packets dropped 0"), std::string::npos) << hostErr;
    EXPECT_NE(joinErr.find("stopped by signal"), std::string::npos) << joinErr;
    EXPECT_NE(joinErr.find("packets dropped 0"), std::string::npos) << joinErr;
    const auto replays = filesIn(dir_ / "state" / "dovu" / "matches");
    ASSERT_EQ(replays.size(), 1U);
    EXPECT_NE(replays[0].filename().string().find("_player1.txt"), std::string::npos);
    EXPECT_NE(fixtures::readText(replays[0])
                  .find("# ended: the other player ended the match at "
                        "frame "),
              std::string::npos);
    EXPECT_EQ(joinErr.find("the match's replay"), std::string::npos) << joinErr;
}

// A joiner started well before the host keeps trying at its fixed interval
// and finds the host once it is up (ENet's own retries back off until they
// give up).
TEST_F(NetplayProcesses, AJoinerStartedBeforeTheHostFindsItOnceItIsUp) {
    constexpr std::size_t FRAMES = 200;
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const pid_t joiner =
        spawn(side("join", {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE},
                   FRAMES + 2000, dir_ / "data"),
              dir_ / "join.err");
    usleep(9000000);
    int status = 0;
    ASSERT_EQ(waitpid(joiner, &status, WNOHANG), 0) << fixtures::readText(dir_ / "join.err");
    const auto hostUp = Clock::now();
    const pid_t host = spawn(
        side("host", {"--host", std::to_string(hostPort), "--code", CODE}, FRAMES, dir_ / "data"),
        dir_ / "host.err");
    const int joinCode = waitFor(joiner, deadline, nullptr);
    const int hostCode = waitFor(host, deadline, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - hostUp).count();
    ASSERT_EQ(joinCode, 0) << fixtures::readText(dir_ / "join.err");
    ASSERT_EQ(hostCode, 0) << fixtures::readText(dir_ / "host.err");
    // The match's 200 frames and the start: the joiner found the host at
    // its next try, not seconds later.
    EXPECT_LE(seconds, 8.0);
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
}

// A connection to the host that this test drives itself, over ENet: a
// stranger, or a joiner that sends what the test says.
class Client {
   public:
    explicit Client(std::uint16_t port) : host_(enet_host_create(nullptr, 1, 2, 0, 0)) {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        if (host_ != nullptr) peer_ = enet_host_connect(host_, &address, 2, 0);
    }
    ~Client() {
        if (host_ != nullptr) enet_host_destroy(host_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Takes what has arrived, a bounded number of events at a time.
    void service() {
        ENetEvent event;
        for (int n = 0; n < 256 && host_ != nullptr && enet_host_service(host_, &event, 0) > 0;
             ++n) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) dropped = true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(event.packet->data,
                                      event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
        }
    }
    void send(enet_uint8 channel, const std::vector<std::uint8_t>& bytes, enet_uint32 flags) {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
        if (enet_peer_send(peer_, channel, packet) != 0) enet_packet_destroy(packet);
        enet_host_flush(host_);
    }

    bool connected = false;
    bool dropped = false;
    std::vector<std::vector<std::uint8_t>> received;

   private:
    ENetHost* host_;
    ENetPeer* peer_ = nullptr;
};

// Services `clients` until `done` holds or `deadline`; false at the deadline.
template <typename Done>
bool serviceUntil(std::vector<Client*> clients, Clock::time_point deadline, Done&& done) {
    while (Clock::now() < deadline) {
        for (Client* client : clients) client->service();
        if (done()) return true;
        usleep(5000);
    }
    return false;
}

// A joiner's hello for the data in `data`, with the proof of `code`.
Hello joinerHello(const fs::path& data, const std::string& code) {
    Hello hello;
    hello.programVersion = programVersion();
    const fs::path previous = fs::current_path();
    fs::current_path(data);
    std::string unreadable;
    EXPECT_TRUE(digestDataFiles(hello, unreadable)) << unreadable;
    fs::current_path(previous);
    hello.nonce.fill(0x3C);
    hello.proof = joinProof(code, hello.nonce);
    return hello;
}

// A joiner with the right code that comes while a match is played is told
// the host already has a player, a stranger without it hears nothing at
// all, and the match goes on to its end.
TEST_F(NetplayProcesses, ASecondJoinerIsToldTheHostAlreadyHasAPlayer) {
    constexpr std::size_t FRAMES = 420;
    ASSERT_EQ(enet_initialize(), 0);
    std::ofstream(dir_ / "p1.txt") << script(1, 21, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 22, FRAMES + 50);
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const std::string invitation = "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE;
    const pid_t host = spawn(side("host",
                                  {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                                   (dir_ / "p1.txt").string()},
                                  FRAMES, dir_ / "data"),
                             dir_ / "host.err");
    usleep(200000);
    const pid_t joiner =
        spawn(side("join", {"--join", invitation, "--play", (dir_ / "p2.txt").string()},
                   FRAMES + 2000, dir_ / "data"),
              dir_ / "join.err");
    usleep(2000000);
    Client stranger(hostPort);
    ASSERT_TRUE(serviceUntil({&stranger}, Clock::now() + std::chrono::seconds(5),
                             [&] { return stranger.connected; }));
    stranger.send(0, encodeHello(joinerHello(dir_ / "data", "ZZZZZ-ZZZZZ")),
                  ENET_PACKET_FLAG_RELIABLE);
    // Another player: a state folder of its own, with no secret of this match.
    const pid_t second =
        spawn(side("second", {"--join", invitation}, FRAMES, dir_ / "data"), dir_ / "second.err",
              false, {{"XDG_STATE_HOME", (dir_ / "second-state").string()}});
    EXPECT_TRUE(serviceUntil({&stranger}, Clock::now() + std::chrono::seconds(10),
                             [&] { return stranger.dropped; }));
    EXPECT_TRUE(stranger.received.empty());
    const int secondCode = waitFor(second, deadline, nullptr);
    const int joinCode = waitFor(joiner, deadline, nullptr);
    const int hostCode = waitFor(host, deadline, nullptr);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    const std::string secondErr = fixtures::readText(dir_ / "second.err");
    EXPECT_EQ(secondCode, 75) << secondErr;
    EXPECT_NE(secondErr.find("already has a player; nothing was started"), std::string::npos)
        << secondErr;
    EXPECT_EQ(secondErr.find("connected to"), std::string::npos) << secondErr;
    EXPECT_NE(hostErr.find("dropped: the host already has a player (told so)"), std::string::npos)
        << hostErr;
    ASSERT_EQ(hostCode, 0) << hostErr;
    ASSERT_EQ(joinCode, 0) << fixtures::readText(dir_ / "join.err");
    EXPECT_NE(hostErr.find("dropped: a wrong join code"), std::string::npos) << hostErr;
    EXPECT_NE(hostErr.find("strangers 2,"), std::string::npos) << hostErr;
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    EXPECT_EQ(fixtures::readText(dir_ / "host.dump-state"),
              fixtures::readText(dir_ / "join.dump-state"));
}

// Strangers come before the invited player: one silent, one with garbage,
// one speaking another protocol version, one (a dovu) with a wrong code.
// Each is dropped and counted and hears nothing from the host; the player
// with the code still plays the match to its end.
TEST_F(NetplayProcesses, StrangersAreDroppedAndTheInvitedPlayerStillPlays) {
    constexpr std::size_t FRAMES = 300;
    ASSERT_EQ(enet_initialize(), 0);
    std::ofstream(dir_ / "p1.txt") << script(1, 11, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 12, FRAMES + 50);
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const pid_t host = spawn(side("host",
                                  {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                                   (dir_ / "p1.txt").string()},
                                  FRAMES, dir_ / "data"),
                             dir_ / "host.err");
    usleep(300000);
    Client silent(hostPort);
    Client garbage(hostPort);
    Client otherVersion(hostPort);
    const std::vector<Client*> strangers = {&silent, &garbage, &otherVersion};
    ASSERT_TRUE(serviceUntil(strangers, Clock::now() + std::chrono::seconds(5), [&] {
        return silent.connected && garbage.connected && otherVersion.connected;
    }));
    std::vector<std::uint8_t> noise(120);
    std::mt19937 random(3);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    garbage.send(0, noise, ENET_PACKET_FLAG_RELIABLE);
    auto hello = encodeHello(joinerHello(dir_ / "data", CODE));
    hello[4] = NET_PROTOCOL_VERSION + 1;
    otherVersion.send(0, hello, ENET_PACKET_FLAG_RELIABLE);
    const pid_t wrong =
        spawn(side("wrong", {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/ZZZZZ-ZZZZZ"},
                   FRAMES, dir_ / "data"),
              dir_ / "wrong.err");
    std::optional<int> wrongCode;
    const bool allDropped = serviceUntil(strangers, Clock::now() + std::chrono::seconds(12), [&] {
        int status = 0;
        if (!wrongCode && waitpid(wrong, &status, WNOHANG) == wrong)
            wrongCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return wrongCode && silent.dropped && garbage.dropped && otherVersion.dropped &&
               occurrences(fixtures::readText(dir_ / "host.err"), " dropped: ") == 4;
    });
    if (!wrongCode) wrongCode = waitFor(wrong, deadline, nullptr);
    const std::string waited = fixtures::readText(dir_ / "host.err");
    ASSERT_TRUE(allDropped) << waited;
    EXPECT_EQ(*wrongCode, 76);
    const std::string wrongErr = fixtures::readText(dir_ / "wrong.err");
    EXPECT_NE(wrongErr.find("refused to start: a wrong join code"), std::string::npos) << wrongErr;
    for (const char* reason :
         {"dropped: no hello within 5 s", "dropped: not the dovu protocol",
          "dropped: another version of the dovu protocol", "dropped: a wrong join code"})
        EXPECT_EQ(occurrences(waited, reason), 1U) << reason << "\n" << waited;
    // Nothing at all came back to a stranger: no hello, so no nonce, no
    // version, no digest.
    for (const Client* stranger : strangers) EXPECT_TRUE(stranger->received.empty());

    // The invited player, typing the code its own way.
    const pid_t joiner =
        spawn(side("join",
                   {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/7kq2mxr9td", "--play",
                    (dir_ / "p2.txt").string()},
                   FRAMES + 2000, dir_ / "data"),
              dir_ / "join.err");
    const int joinCode = waitFor(joiner, deadline, nullptr);
    const int hostCode = waitFor(host, deadline, nullptr);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    ASSERT_EQ(hostCode, 0) << hostErr;
    ASSERT_EQ(joinCode, 0) << fixtures::readText(dir_ / "join.err");
    EXPECT_NE(hostErr.find("strangers 4,"), std::string::npos) << hostErr;
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    EXPECT_EQ(fixtures::readText(dir_ / "host.dump-state"),
              fixtures::readText(dir_ / "join.dump-state"));
    EXPECT_EQ(fixtures::readFile(dir_ / "host.dump-map"),
              fixtures::readFile(dir_ / "join.dump-map"));
    const auto state = nlohmann::json::parse(fixtures::readText(dir_ / "host.dump-state"));
    EXPECT_EQ(state["players"][1]["state"], 1);  // the joiner's player joined
}

// A host that does not know the code: it answers the joiner's hello with
// a hello of its own whose proof is made of another code. The joiner starts
// nothing.
TEST_F(NetplayProcesses, AJoinerRefusesAHostThatDoesNotKnowTheCode) {
    ASSERT_EQ(enet_initialize(), 0);
    const std::uint16_t port = freePort();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    ENetHost* fake = enet_host_create(&address, 1, 2, 0, 0);
    ASSERT_NE(fake, nullptr);
    const pid_t joiner =
        spawn(side("join", {"--join", "127.0.0.1:" + std::to_string(port) + "/" + CODE}, 100,
                   dir_ / "data"),
              dir_ / "join.err");
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    std::optional<int> code;
    bool answered = false;
    while (!code && Clock::now() < deadline) {
        ENetEvent event;
        while (enet_host_service(fake, &event, 5) > 0) {
            if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
            Hello theirs;
            if (!answered && decodeHello(event.packet->data, event.packet->dataLength, theirs)) {
                Hello mine = joinerHello(dir_ / "data", CODE);
                mine.role = HelloRole::Host;
                mine.proof = hostProof("AAAAA-AAAAA", theirs.nonce, mine.nonce);
                const auto bytes = encodeHello(mine);
                enet_peer_send(
                    event.peer, 0,
                    enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
                answered = true;
            }
            enet_packet_destroy(event.packet);
        }
        int status = 0;
        if (waitpid(joiner, &status, WNOHANG) == joiner)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!code) code = waitFor(joiner, Clock::now(), nullptr);
    enet_host_destroy(fake);
    const std::string err = fixtures::readText(dir_ / "join.err");
    EXPECT_TRUE(answered);
    EXPECT_EQ(*code, 76) << err;
    EXPECT_NE(err.find("does not know the join code; nothing was started"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("connected to"), std::string::npos) << err;
}

// A peer that passed the handshake and then sends nothing readable (noise,
// and packets and stops of another session) is lost after the grace time
// and the wait for it to come back (shortened here), which its garbage
// does not end, and the message names what was dropped.
TEST_F(NetplayProcesses, APeerSendingOnlyGarbageIsLostAndTheDropsAreNamed) {
    constexpr double WAIT_SECONDS = 2;
    ASSERT_EQ(enet_initialize(), 0);
    const std::uint16_t hostPort = freePort();
    const pid_t host = spawn(
        side("host", {"--host", std::to_string(hostPort), "--code", CODE}, 100000, dir_ / "data"),
        dir_ / "host.err", false, {{"DOVU_TEST_REJOIN_WAIT_SECONDS", "2"}});
    usleep(300000);
    Client peer(hostPort);
    ASSERT_TRUE(serviceUntil({&peer}, Clock::now() + std::chrono::seconds(5),
                             [&] { return peer.connected; }));
    const Hello mine = joinerHello(dir_ / "data", CODE);
    peer.send(0, encodeHello(mine), ENET_PACKET_FLAG_RELIABLE);
    ASSERT_TRUE(serviceUntil({&peer}, Clock::now() + std::chrono::seconds(5),
                             [&] { return !peer.received.empty(); }));
    Hello theirs;
    ASSERT_TRUE(decodeHello(peer.received[0].data(), peer.received[0].size(), theirs));
    EXPECT_TRUE(sameProof(theirs.proof, hostProof(CODE, mine.nonce, theirs.nonce)));
    std::uint64_t token = 0;
    ASSERT_TRUE(sessionToken(CODE, mine.nonce, theirs.nonce, token));
    const auto started = Clock::now();
    std::mt19937 random(9);
    std::optional<int> code;
    std::uint8_t packet[MAX_PACKET_BYTES];
    for (int n = 0; n < 1500 && !code; ++n) {  // 10 ms apart: 15 s at most
        std::vector<std::uint8_t> bytes;
        if (n % 3 == 0) {
            bytes.assign(packet, packet + encodeStop(token ^ 0x10000, StopPacket{}, packet));
        } else if (n % 3 == 1) {
            InputPacket input;
            input.senderFrame = 1;
            bytes.assign(packet, packet + encodeInput(token + 1, input, packet));
        } else {
            bytes.resize(1 + random() % 60);
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        }
        peer.send(1, bytes, ENET_PACKET_FLAG_UNSEQUENCED);
        peer.service();
        int status = 0;
        if (waitpid(host, &status, WNOHANG) == host)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    if (!code) {
        kill(host, SIGKILL);
        waitpid(host, nullptr, 0);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::string err = fixtures::readText(dir_ / "host.err");
    ASSERT_TRUE(code.has_value()) << "still waiting after " << seconds << " s\n" << err;
    EXPECT_EQ(*code, 75) << err;
    EXPECT_GE(seconds, 4.5 + WAIT_SECONDS);
    EXPECT_LE(seconds, 9.0 + WAIT_SECONDS);
    EXPECT_NE(err.find("nothing heard from the other side for 5 s; the match is kept"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("the other player was lost (nothing heard for 5 s)"), std::string::npos)
        << err;
    EXPECT_NE(err.find("datagrams dropped unread: "), std::string::npos) << err;
    for (const char* reason : {"not ours ", "other session "})
        EXPECT_GE(occurrences(err, reason), 2U) << reason << "\n"
                                                << err;  // message and closing line
}

#ifdef DOVU_HAVE_WINDOW
// Two windows, each player using the other player's key set (the host the
// arrows, the joiner W A S D): the recording holds each player's own bytes.
// The delay is fixed at 0, so that each script's frame is the match's: a
// loaded machine's round trip would choose a delay of its own.
TEST_F(NetplayProcesses, TwoWindowsPlayTogetherWithEitherKeySet) {
    std::ofstream(dir_ / "p1.txt") << "1 press p\n2 release p\n3 press right\n120 release right\n"
                                      "400 mouse 1\n";
    std::ofstream(dir_ / "p2.txt") << "1 press del\n2 release del\n3 press d\n90 release d\n";
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    auto withoutHeadless = [](std::vector<std::string> args) {
        args.erase(args.begin() + 1);                    // --headless
        args.erase(args.begin() + 3, args.begin() + 5);  // --frames N
        return args;
    };
    const pid_t host =
        spawn(withoutHeadless(side("host",
                                   {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                                    (dir_ / "p1.txt").string(), "--input-delay", "0"},
                                   1, dir_ / "data")),
              dir_ / "host.err", true);
    usleep(200000);
    const pid_t joiner =
        spawn(withoutHeadless(side("join",
                                   {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE,
                                    "--play", (dir_ / "p2.txt").string(), "--input-delay", "0"},
                                   1, dir_ / "data")),
              dir_ / "join.err", true);
    EXPECT_EQ(waitFor(joiner, deadline, nullptr), 0) << fixtures::readText(dir_ / "join.err");
    EXPECT_EQ(waitFor(host, deadline, nullptr), 0) << fixtures::readText(dir_ / "host.err");
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 400);
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    const std::string record = fixtures::readText(dir_ / "host.record");
    EXPECT_EQ(record, fixtures::readText(dir_ / "join.record"));
    // The host's right arrow came in as D, the joiner's D as the grey right.
    EXPECT_NE(record.find("3 byte 0x20\n3 byte 0xE0\n3 byte 0x4D"), std::string::npos) << record;
}

struct Loudness {
    double rms = 0;  // full scale 32768
    int peak = 0;
    double seconds = 0;
};

// 48 kHz, 16-bit little-endian stereo, as SDL's disk audio driver writes it.
Loudness loudness(const std::vector<std::uint8_t>& raw) {
    Loudness out;
    double sum = 0;
    const std::size_t samples = raw.size() / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto s = static_cast<std::int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        sum += static_cast<double>(s) * s;
        out.peak = std::max(out.peak, std::abs(static_cast<int>(s)));
    }
    if (samples > 0) out.rms = std::sqrt(sum / static_cast<double>(samples));
    out.seconds = static_cast<double>(samples) / 2 / 48000;
    return out;
}

// Each window of a match plays the match's sounds: the two joins, heard on
// both sides, through SDL's disk audio driver writing a file for each.
TEST_F(NetplayProcesses, BothWindowsOfAMatchMakeSound) {
    std::ofstream(dir_ / "p1.txt") << "1 press p\n2 release p\n160 mouse 1\n";
    std::ofstream(dir_ / "p2.txt") << "60 press del\n61 release del\n";
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    auto window = [&](const std::string& name, const std::vector<std::string>& net) {
        std::vector<std::string> args = {DOVU_BINARY, "--data", (dir_ / "data").string(), "--fps",
                                         "70"};
        args.insert(args.end(), net.begin(), net.end());
        return spawn(args, dir_ / (name + ".err"), true,
                     {{"SDL_AUDIODRIVER", "disk"},
                      {"SDL_DISKAUDIOFILE", (dir_ / (name + ".raw")).string()}});
    };
    const pid_t host = window("host", {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                                       (dir_ / "p1.txt").string()});
    usleep(200000);
    const pid_t joiner =
        window("join", {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE, "--play",
                        (dir_ / "p2.txt").string()});
    EXPECT_EQ(waitFor(joiner, deadline, nullptr), 0) << fixtures::readText(dir_ / "join.err");
    EXPECT_EQ(waitFor(host, deadline, nullptr), 0) << fixtures::readText(dir_ / "host.err");
    for (const char* name : {"host", "join"}) {
        SCOPED_TRACE(name);
        const std::string err = fixtures::readText(dir_ / (std::string(name) + ".err"));
        EXPECT_EQ(err.find("no sound"), std::string::npos) << err;
        const Loudness heard = loudness(fixtures::readFile(dir_ / (std::string(name) + ".raw")));
        std::printf("[ %s ] audio: %.2f s, rms %.1f, peak %d\n", name, heard.seconds, heard.rms,
                    heard.peak);
        // The match's 160 frames at 70 a second, and two joins in them: each
        // about 0.4 s of a tone well above the silence the mixer writes.
        EXPECT_GT(heard.seconds, 1.5);
        EXPECT_GT(heard.peak, 1000);
        EXPECT_GT(heard.rms, 100.0);
    }
}
#endif

// The watch code as the host prints it ("watchers type: dovu --spectate
// ADDRESS:PORT/CODE"), read from its standard error; empty when it has not
// said it by `deadline`.
std::string watchCodeFrom(const fs::path& err, Clock::time_point deadline) {
    const std::string said = "dovu --spectate ADDRESS:";
    while (Clock::now() < deadline) {
        const std::string text = fixtures::readText(err);
        const auto at = text.find(said);
        const auto slash = at == std::string::npos ? at : text.find('/', at);
        const auto end = slash == std::string::npos ? slash : text.find('\n', slash);
        if (end != std::string::npos) return text.substr(slash + 1, end - slash - 1);
        usleep(20000);
    }
    return {};
}

// Eight headless watchers, three there before the joiner and five coming
// while the match is played (they catch up from its first frame), each end
// with the match and hold the players' trace, frame for frame. Two more do
// not keep up: one is killed and one stopped for 7.5 s; the host lets both
// go once they have been silent for 5 s, tells the stopped one why when it
// wakes, and the players notice nothing.
TEST_F(NetplayProcesses, WatchersEarlyOrLateHoldThePlayersTraceAndOnesThatStopCostNothing) {
    constexpr std::size_t FRAMES = 1400;  // 20 s
    std::ofstream(dir_ / "p1.txt") << script(1, 11, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 12, FRAMES + 50);
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    const pid_t host = spawn(side("host",
                                  {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                                   (dir_ / "p1.txt").string()},
                                  FRAMES, dir_ / "data"),
                             dir_ / "host.err");
    const std::string watchCode =
        watchCodeFrom(dir_ / "host.err", Clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(watchCode.empty()) << fixtures::readText(dir_ / "host.err");
    EXPECT_NE(watchCode, CODE);
    const std::string invitation = "127.0.0.1:" + std::to_string(hostPort) + "/" + watchCode;
    auto watcher = [&](const std::string& name) {
        return spawn({DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--spectate",
                      invitation, "--trace", (dir_ / (name + ".trace")).string()},
                     dir_ / (name + ".err"));
    };
    std::vector<std::pair<std::string, pid_t>> watchers;
    for (const char* name : {"early1", "early2", "early3"})
        watchers.emplace_back(name, watcher(name));
    const pid_t killed = watcher("killed");
    const pid_t stopped = watcher("stopped");
    usleep(300000);
    const pid_t joiner = spawn(side("join",
                                    {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE,
                                     "--play", (dir_ / "p2.txt").string()},
                                    FRAMES + 2000, dir_ / "data"),
                               dir_ / "join.err");
    const auto joined = Clock::now();
    auto at = [&](double seconds) {
        std::this_thread::sleep_until(joined + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds)));
    };
    at(1.0);
    watchers.emplace_back("late1", watcher("late1"));
    at(2.0);
    kill(killed, SIGKILL);
    kill(stopped, SIGSTOP);
    watchers.emplace_back("late2", watcher("late2"));
    for (const auto& [when, name] :
         {std::pair{3.0, "late3"}, std::pair{5.0, "late4"}, std::pair{8.0, "late5"}}) {
        at(when);
        watchers.emplace_back(name, watcher(name));
    }
    // Let go at about 7 s, forgotten 5 s later; told why once it runs again.
    at(9.5);
    kill(stopped, SIGCONT);
    const int stoppedCode = waitFor(stopped, deadline, nullptr);
    const int joinCode = waitFor(joiner, deadline, nullptr);
    const int hostCode = waitFor(host, deadline, nullptr);
    int status = 0;
    waitpid(killed, &status, 0);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    ASSERT_EQ(hostCode, 0) << hostErr;
    ASSERT_EQ(joinCode, 0) << fixtures::readText(dir_ / "join.err");
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    for (const auto& [name, pid] : watchers) {
        const int code = waitFor(pid, deadline, nullptr);
        const std::string err = fixtures::readText(dir_ / (name + ".err"));
        EXPECT_EQ(code, 0) << name << "\n" << err;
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
    EXPECT_EQ(occurrences(hostErr, ": nothing heard from it for 5 s"), 2U) << hostErr;
    EXPECT_NE(hostErr.find("watchers: 10 came, 2 dropped"), std::string::npos) << hostErr;
    EXPECT_NE(hostErr.find("packets dropped 0"), std::string::npos) << hostErr;
}

// Four headless watchers, two there before the joiner and two coming while
// the match is played, each through a relay of its own that delays (60 ms
// of round trip), jitters and so reorders, loses 5 % and duplicates some of
// the datagrams, as the joiner's relay does: each ends with the match and
// holds the players' trace, frame for frame.
TEST_F(NetplayProcesses, WatchersThroughLossyRelaysHoldThePlayersTrace) {
    constexpr std::size_t FRAMES = 1050;  // 15 s
    constexpr Conditions LOSSY{.name = "rtt_60ms_jitter_10ms_loss_5pc_duplicates_2pc",
                               .delayMs = 30,
                               .jitterMs = 10,
                               .lossPercent = 5,
                               .duplicatePercent = 2};
    std::ofstream(dir_ / "p1.txt") << script(1, 15, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 16, FRAMES + 50);
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    std::vector<std::unique_ptr<Relay>> relays;
    // Every relay moves its datagrams while the test waits.
    const auto relayFor = [&](std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        while (Clock::now() < until)
            for (const auto& relay : relays) relay->run(std::chrono::milliseconds(1));
    };
    const pid_t host = spawn(side("host",
                                  {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                                   (dir_ / "p1.txt").string()},
                                  FRAMES, dir_ / "data"),
                             dir_ / "host.err");
    const std::string watchCode =
        watchCodeFrom(dir_ / "host.err", Clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(watchCode.empty()) << fixtures::readText(dir_ / "host.err");
    std::vector<std::pair<std::string, pid_t>> watchers;
    auto watcher = [&](const std::string& name) {
        relays.push_back(std::make_unique<Relay>(LOSSY, hostPort,
                                                 static_cast<std::uint32_t>(100 + relays.size())));
        watchers.emplace_back(
            name,
            spawn({DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--spectate",
                   "127.0.0.1:" + std::to_string(relays.back()->port()) + "/" + watchCode,
                   "--trace", (dir_ / (name + ".trace")).string()},
                  dir_ / (name + ".err")));
    };
    watcher("early1");
    watcher("early2");
    relays.push_back(std::make_unique<Relay>(LOSSY, hostPort, 99));
    const pid_t joiner =
        spawn(side("join",
                   {"--join", "127.0.0.1:" + std::to_string(relays.back()->port()) + "/" + CODE,
                    "--play", (dir_ / "p2.txt").string()},
                   FRAMES + 2000, dir_ / "data"),
              dir_ / "join.err");
    relayFor(std::chrono::seconds(3));
    watcher("late1");
    relayFor(std::chrono::seconds(3));
    watcher("late2");
    // Until every process is done, or the deadline.
    std::map<pid_t, int> codes;
    std::vector<pid_t> running = {host, joiner};
    for (const auto& [name, pid] : watchers) running.push_back(pid);
    for (int turn = 0; turn < 5000 && !running.empty() && Clock::now() < deadline; ++turn) {
        relayFor(std::chrono::milliseconds(20));
        std::erase_if(running, [&](pid_t pid) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != pid) return false;
            codes[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        });
    }
    for (const pid_t pid : running) codes[pid] = waitFor(pid, Clock::now(), nullptr);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    ASSERT_EQ(codes[host], 0) << hostErr;
    ASSERT_EQ(codes[joiner], 0) << fixtures::readText(dir_ / "join.err");
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    // The host's last frame and its input delay's frames after it.
    const long frames = std::count(trace.begin(), trace.end(), '\n');
    EXPECT_GE(frames, static_cast<long>(FRAMES));
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    for (const auto& [name, pid] : watchers) {
        const std::string err = fixtures::readText(dir_ / (name + ".err"));
        EXPECT_EQ(codes[pid], 0) << name << "\n" << err;
        EXPECT_NE(err.find("the match ended (the game ended with frame " + std::to_string(frames) +
                           "); watched to frame " + std::to_string(frames)),
                  std::string::npos)
            << name << "\n"
            << err;
        EXPECT_TRUE(fixtures::readText(dir_ / (name + ".trace")) == trace) << name;
    }
    EXPECT_NE(hostErr.find("watchers: 4 came, 0 dropped"), std::string::npos) << hostErr;
    // Each link was as bad as it says.
    for (const auto& relay : relays) {
        std::printf("relay: forwarded %llu, lost %llu, duplicated %llu\n",
                    static_cast<unsigned long long>(relay->forwarded),
                    static_cast<unsigned long long>(relay->lost),
                    static_cast<unsigned long long>(relay->duplicated));
        EXPECT_GT(relay->lost, 0U);
        EXPECT_GT(relay->duplicated, 0U);
    }
}

// Watchers on machines too slow for the match, held to a millisecond of a
// core a second (stopped, continued a moment, stopped again): they fall ever
// further behind while they still say how far they have played. One that
// followed the match from its start is let go once it is more than 10 s
// behind; one that comes 5 s in (given a tenth of a core until the host has
// greeted it) never catches up, and is let go 30 s after it came. Each hears
// why when it runs again; what each played is the players' match, and the
// players notice nothing.
TEST_F(NetplayProcesses, WatchersTooSlowForTheMatchAreLetGoAndToldWhy) {
    constexpr std::size_t FRAMES = 2800;  // 40 s
    std::ofstream(dir_ / "p1.txt") << script(1, 13, FRAMES + 50);
    std::ofstream(dir_ / "p2.txt") << script(2, 14, FRAMES + 50);
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    const pid_t host = spawn(side("host",
                                  {"--host", std::to_string(hostPort), "--code", CODE, "--play",
                                   (dir_ / "p1.txt").string()},
                                  FRAMES, dir_ / "data"),
                             dir_ / "host.err");
    const std::string watchCode =
        watchCodeFrom(dir_ / "host.err", Clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(watchCode.empty()) << fixtures::readText(dir_ / "host.err");
    auto watcher = [&](const std::string& name) {
        return spawn({DOVU_BINARY, "--headless", "--data", (dir_ / "data").string(), "--spectate",
                      "127.0.0.1:" + std::to_string(hostPort) + "/" + watchCode, "--trace",
                      (dir_ / (name + ".trace")).string()},
                     dir_ / (name + ".err"), false, {}, true);
    };
    struct Held {
        std::string name;
        pid_t pid;
        std::string letGo;  // the host's words
        int bursts = 0;     // of a millisecond a second
        bool done = false;
        Clock::time_point next{};
    };
    std::vector<Held> held;
    held.push_back({"behind", watcher("behind"), ": it fell more than 10 s behind the match"});
    const pid_t joiner = spawn(side("join",
                                    {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE,
                                     "--play", (dir_ / "p2.txt").string()},
                                    FRAMES + 2000, dir_ / "data"),
                               dir_ / "join.err");
    ASSERT_TRUE(waitForText(dir_ / "behind.err", "watching the match at", deadline, nullptr))
        << fixtures::readText(dir_ / "behind.err");
    const auto joined = Clock::now();
    bool lateCame = false;
    // Each held watcher runs a moment in every burst: a millisecond a second
    // once the host has greeted it, ten in every tenth of a second before.
    for (int turn = 0; turn < 30'000 && Clock::now() < deadline &&
                       !std::all_of(held.begin(), held.end(), [](const Held& h) { return h.done; });
         ++turn) {
        const std::string hostErr = fixtures::readText(dir_ / "host.err");
        if (held.size() == 1 && Clock::now() - joined > std::chrono::seconds(5))
            held.push_back(
                {"late", watcher("late"), ": it did not catch up with the match within 30 s"});
        lateCame = occurrences(hostErr, "came to watch at frame") == 2;
        const auto now = Clock::now();
        for (Held& h : held) {
            if (h.done || now < h.next) continue;
            if (hostErr.find(h.letGo) != std::string::npos) {
                h.done = true;
                kill(h.pid, SIGCONT);
                continue;
            }
            const bool greeted = h.name == "behind" || lateCame;
            kill(h.pid, SIGCONT);
            usleep(greeted ? 1000 : 10000);
            kill(h.pid, SIGSTOP);
            if (greeted) ++h.bursts;
            h.next =
                now + (greeted ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(100));
        }
        usleep(5000);
    }
    for (const Held& h : held) kill(h.pid, SIGCONT);
    std::vector<int> codes;
    for (const Held& h : held) codes.push_back(waitFor(h.pid, deadline, nullptr));
    const int joinCode = waitFor(joiner, deadline, nullptr);
    const int hostCode = waitFor(host, deadline, nullptr);
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    std::printf("%s", hostErr.c_str());
    ASSERT_EQ(hostCode, 0) << hostErr;
    ASSERT_EQ(joinCode, 0) << fixtures::readText(dir_ / "join.err");
    const std::string trace = fixtures::readText(dir_ / "host.trace");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(FRAMES));
    EXPECT_EQ(trace, fixtures::readText(dir_ / "join.trace"));
    ASSERT_EQ(held.size(), 2U);
    for (std::size_t w = 0; w < held.size(); ++w) {
        const Held& h = held[w];
        SCOPED_TRACE(h.name);
        const std::string err = fixtures::readText(dir_ / (h.name + ".err"));
        std::printf("%s, let go after %d bursts:\n%s", h.name.c_str(), h.bursts, err.c_str());
        EXPECT_TRUE(h.done);
        EXPECT_NE(hostErr.find(h.letGo), std::string::npos) << hostErr;
        EXPECT_EQ(codes[w], 75) << err;
        EXPECT_NE(err.find("the host let this watcher go" + h.letGo), std::string::npos) << err;
        // It played the match's frames, only fewer of them.
        const std::string watched = fixtures::readText(dir_ / (h.name + ".trace"));
        EXPECT_LT(watched.size(), trace.size());
        EXPECT_TRUE(trace.starts_with(watched)) << "its trace is not the players'";
    }
    // Neither went early: 10 s behind takes about 10 bursts, 30 s without
    // catching up about 30 (each a second and a little more).
    EXPECT_GE(held[0].bursts, 8);
    EXPECT_GE(held[1].bursts, 25);
    EXPECT_NE(hostErr.find("watchers: 2 came, 2 dropped"), std::string::npos) << hostErr;
    EXPECT_NE(hostErr.find("packets dropped 0"), std::string::npos) << hostErr;
}

// A watcher on other data hears which file differs, one with a wrong code
// hears nothing of the match; the match is played on as if they had not
// come.
TEST_F(NetplayProcesses, AWatcherOnOtherDataOrWithAWrongCodeIsRefused) {
    constexpr std::size_t FRAMES = 500;
    fixtures::Level other = level_;
    other.set(50, 50, TILE_KEY);
    fs::create_directories(dir_ / "other");
    reliability::writeData(dir_ / "other", other, false);
    const std::uint16_t hostPort = freePort();
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    const pid_t host = spawn(
        side("host", {"--host", std::to_string(hostPort), "--code", CODE}, FRAMES, dir_ / "data"),
        dir_ / "host.err");
    const std::string watchCode =
        watchCodeFrom(dir_ / "host.err", Clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(watchCode.empty()) << fixtures::readText(dir_ / "host.err");
    const pid_t joiner =
        spawn(side("join", {"--join", "127.0.0.1:" + std::to_string(hostPort) + "/" + CODE},
                   FRAMES + 2000, dir_ / "data"),
              dir_ / "join.err");
    auto watch = [&](const std::string& name, const fs::path& data, const std::string& code) {
        return spawn({DOVU_BINARY, "--headless", "--data", data.string(), "--spectate",
                      "127.0.0.1:" + std::to_string(hostPort) + "/" + code, "--trace",
                      (dir_ / (name + ".trace")).string()},
                     dir_ / (name + ".err"));
    };
    const pid_t otherData = watch("other", dir_ / "other", watchCode);
    // The join code is not the watch code.
    const pid_t wrongCode = watch("wrong", dir_ / "data", CODE);
    EXPECT_EQ(waitFor(otherData, deadline, nullptr), 76);
    EXPECT_EQ(waitFor(wrongCode, deadline, nullptr), 76);
    EXPECT_EQ(waitFor(joiner, deadline, nullptr), 0) << fixtures::readText(dir_ / "join.err");
    EXPECT_EQ(waitFor(host, deadline, nullptr), 0) << fixtures::readText(dir_ / "host.err");
    const std::string otherErr = fixtures::readText(dir_ / "other.err");
    EXPECT_NE(otherErr.find("the data file levels.bmp differs from the host's"), std::string::npos)
        << otherErr;
    EXPECT_EQ(otherErr.find("dovu.fmp"), std::string::npos) << otherErr;
    const std::string wrongErr = fixtures::readText(dir_ / "wrong.err");
    EXPECT_NE(wrongErr.find("refused this watcher"), std::string::npos) << wrongErr;
    for (const char* name : {"other.trace", "wrong.trace"})
        EXPECT_TRUE(!fs::exists(dir_ / name) || fixtures::readText(dir_ / name).empty()) << name;
    const std::string hostErr = fixtures::readText(dir_ / "host.err");
    EXPECT_NE(hostErr.find("refused: the data file levels.bmp differs"), std::string::npos)
        << hostErr;
    EXPECT_NE(hostErr.find("dropped: a wrong watch code"), std::string::npos) << hostErr;
    EXPECT_EQ(fixtures::readText(dir_ / "host.trace"), fixtures::readText(dir_ / "join.trace"));
}

}  // namespace
