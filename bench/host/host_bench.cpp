// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// dovu_host_bench: plays the game in a real window for a few thousand
// frames, with a player walking to and fro so the view scrolls, and reports
// what the desktop host costs per frame and how evenly it paces the frames.
//
//   dovu_host_bench [FRAMES [FPS [PRESENTER]]]   defaults 2100, 70 and auto
//
// PRESENTER is cpu, gpu or auto (as --renderer), or sdl: the host as it was
// before it had presenters, SDL's choice of renderer scaling the picture.
// The last line, "result ...", is for bench/host/run-table, which runs every
// presenter at every window size and prints them side by side. XVFB_PID
// names the X server whose processor time is reported beside the host's.
//
// Needs a display; `make bench-host` runs it under fresh Xvfb servers.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/desktop/host_sdl.h"
#include "machine/machine.h"
#include "run/hosts.h"
#include "run/session.h"
#include "testkit/data_files.h"

namespace {

std::vector<DesktopFrameTiming> frames;
int fps = 70;
std::int64_t startedNs = 0;
double startedCpu = 0;
std::string presenterName = "auto";

// Processor time from the end of the warm-up on, the host's and the X
// server's.
std::int64_t measuredFromNs = 0;
double measuredFromCpu = 0;
double measuredFromServer = 0;
int windowWidth = 0;
int windowHeight = 0;

constexpr int WARM_UP = 20;  // frames left out: window mapping, first uploads

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The X server's user and system time, from /proc; 0 when unknown.
double serverCpuSeconds() {
    const char* pid = std::getenv("XVFB_PID");
    if (pid == nullptr) return 0;
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 on: utime and stime are the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Summary {
    double mean;
    double p99;
    double worst;
};

Summary summarise(std::vector<double> values) {
    if (values.empty()) return {0, 0, 0};
    double sum = 0;
    for (const double v : values) sum += v;
    std::sort(values.begin(), values.end());
    const std::size_t p99 = std::min(values.size() - 1, values.size() * 99 / 100);
    return {sum / static_cast<double>(values.size()), values[p99], values.back()};
}

void costLine(const char* what, std::int64_t DesktopFrameTiming::*field) {
    std::vector<double> us;
    for (std::size_t i = WARM_UP; i < frames.size(); ++i)
        us.push_back(static_cast<double>(frames[i].*field) / 1e3);
    const Summary s = summarise(us);
    std::printf("  %-22s mean %8.1f us   p99 %8.1f us   worst %8.1f us\n", what, s.mean, s.p99,
                s.worst);
}

void pacingLine(const char* what, std::int64_t DesktopFrameTiming::*field) {
    const double target = 1e9 / fps;
    std::vector<double> periods;
    std::vector<double> deviations;
    for (std::size_t i = WARM_UP + 1; i < frames.size(); ++i) {
        const double period = static_cast<double>(frames[i].*field - frames[i - 1].*field);
        periods.push_back(period);
        deviations.push_back(std::fabs(period - target));
    }
    const Summary p = summarise(periods);
    const Summary d = summarise(deviations);
    std::printf("  %-22s mean period %.4f ms (target %.4f ms, %+.4f %%)\n", what, p.mean / 1e6,
                target / 1e6, (p.mean - target) / target * 100);
    std::printf("  %-22s deviation from target: p99 %.3f ms, worst %.3f ms\n", "", d.p99 / 1e6,
                d.worst / 1e6);
}

// Called for every frame through the host's frame log: marks the end of
// the warm-up.
void markWarmUp() {
    measuredFromNs = desktopClockNs();
    measuredFromCpu = cpuSeconds();
    measuredFromServer = serverCpuSeconds();
    desktopWindowSize(windowWidth, windowHeight);
}

void report() {
    if (const char* path = std::getenv("DOVU_HOST_BENCH_LOG")) {
        std::ofstream log(path);
        for (const DesktopFrameTiming& f : frames)
            log << f.scaleNs << ' ' << f.presentNs << ' ' << f.sleptNs << ' ' << f.spinNs << ' '
                << f.presentedAt << ' ' << f.wokeAt << '\n';
    }
    const double wall = static_cast<double>(desktopClockNs() - startedNs) / 1e9;
    const double cpu = cpuSeconds() - startedCpu;
    std::printf("dovu_host_bench: %zu frames shown at --fps %d, %zu measured\n", frames.size(), fps,
                frames.size() > WARM_UP ? frames.size() - WARM_UP : 0);
    std::printf("host cost per frame:\n");
    costLine("scale", &DesktopFrameTiming::scaleNs);

    costLine("present", &DesktopFrameTiming::presentNs);
    costLine("spin before deadline", &DesktopFrameTiming::spinNs);
    if (fps > 0 && frames.size() > WARM_UP + 2) {
        std::printf("pacing:\n");
        pacingLine("deadline wake-ups", &DesktopFrameTiming::wokeAt);
        pacingLine("presents", &DesktopFrameTiming::presentedAt);
    } else if (frames.size() > WARM_UP + 2) {
        const double span =
            static_cast<double>(frames.back().presentedAt - frames[WARM_UP].presentedAt);
        std::printf("unpaced: %.1f frames per second\n",
                    static_cast<double>(frames.size() - WARM_UP - 1) / span * 1e9);
    }
    std::printf("process CPU: %.2f s in %.2f s = %.2f %% of one core (start-up included)\n", cpu,
                wall, cpu / wall * 100);
    if (measuredFromNs == 0 || frames.size() < WARM_UP + 10) {
        std::fflush(stdout);
        return;
    }
    const double span = static_cast<double>(desktopClockNs() - measuredFromNs) / 1e9;
    const double hostShare = (cpuSeconds() - measuredFromCpu) / span * 100;
    const double serverShare = (serverCpuSeconds() - measuredFromServer) / span * 100;
    auto mean = [](std::int64_t DesktopFrameTiming::*field) {
        double sum = 0;
        for (std::size_t i = WARM_UP; i < frames.size(); ++i)
            sum += static_cast<double>(frames[i].*field);
        return sum / static_cast<double>(frames.size() - WARM_UP) / 1e3;
    };
    const double target = fps > 0 ? 1e9 / fps : 0;
    std::vector<double> deviations;
    double periodSum = 0;
    int late = 0;
    for (std::size_t i = WARM_UP + 1; i < frames.size(); ++i) {
        const double period =
            static_cast<double>(frames[i].presentedAt - frames[i - 1].presentedAt);
        periodSum += period;
        deviations.push_back(std::fabs(period - target));
        // Late: shown half a period or more after it was due.
        if (fps > 0 && period > target * 1.5) ++late;
    }
    const Summary d = summarise(deviations);
    // Where a present's deviation comes from: the wake-up at the deadline
    // (the host's sleep and the scheduler), or the work after it (the
    // scaler, and the present, which waits for the X server's answer).
    std::vector<double> wakes;
    std::vector<double> afterWake;
    for (std::size_t i = WARM_UP + 1; i < frames.size(); ++i) {
        wakes.push_back(
            std::fabs(static_cast<double>(frames[i].wokeAt - frames[i - 1].wokeAt) - target));
        afterWake.push_back(static_cast<double>(frames[i].presentedAt - frames[i - 1].wokeAt));
    }
    std::vector<double> presents;
    for (std::size_t i = WARM_UP; i < frames.size(); ++i)
        presents.push_back(static_cast<double>(frames[i].presentNs));
    std::printf(
        "result presenter=%s title=\"%s\" window=%dx%d cpu=%.2f server=%.2f scale_us=%.1f "
        "present_us=%.1f spin_us=%.1f period_ms=%.4f p99dev_ms=%.3f late=%d frames=%zu "
        "wakedev_ms=%.3f work_p99_ms=%.3f present_p99_ms=%.3f\n",
        presenterName.c_str(), desktopPresenterChoice.c_str(), windowWidth, windowHeight, hostShare,
        serverShare, mean(&DesktopFrameTiming::scaleNs), mean(&DesktopFrameTiming::presentNs),
        mean(&DesktopFrameTiming::spinNs), periodSum / static_cast<double>(deviations.size()) / 1e6,
        d.p99 / 1e6, late, frames.size() - WARM_UP, summarise(wakes).p99 / 1e6,
        summarise(afterWake).p99 / 1e6, summarise(presents).p99 / 1e6);
    std::fflush(stdout);
}

// Player 1 joins, then walks right and left for a second each, all run.
std::string walkScript(long count) {
    std::string script = "1 press p\n3 release p\n";
    for (long f = 10; f + 70 < count; f += 140) {
        script += std::to_string(f) + " press d\n" + std::to_string(f + 70) + " release d\n";
        script += std::to_string(f + 70) + " press a\n" + std::to_string(f + 140) + " release a\n";
    }
    return script;
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 2100;
    fps = argc > 2 ? std::atoi(argv[2]) : 70;
    presenterName = argc > 3 ? argv[3] : "auto";
    if (presenterName != "cpu" && presenterName != "gpu" && presenterName != "auto" &&
        presenterName != "sdl") {
        std::fprintf(stderr, "dovu_host_bench: PRESENTER is cpu, gpu, auto or sdl\n");
        return 64;
    }
    if (count < 100 || fps < 0) {
        std::fprintf(stderr, "usage: dovu_host_bench [FRAMES >= 100 [FPS]]\n");
        return 64;
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("dovu-host-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Posts of wall in the open floor, so that the view's scrolling changes
    // the picture; the player's own rows stay clear.
    fixtures::Level level = fixtures::openLevel(160, 100);
    for (int row = 2; row < 198; ++row)
        for (int column = 2; column < 318; ++column)
            if ((row < 96 || row > 104) && (row * 7 + column * 3) % 11 == 0)
                level.set(column, row, 1);
    fixtures::writeGameData(dir, level);
    // The window opens at the screen's default size, never at one a player's
    // (or another run's) last window left in the state file, and nothing of
    // the run is remembered.
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    { std::ofstream(dir / "walk.txt") << walkScript(count); }
    const std::string data = dir.string();
    const std::string script = (dir / "walk.txt").string();
    const std::string frameCount = std::to_string(count);
    const std::string rate = std::to_string(fps);
    const std::string renderer = presenterName == "sdl" ? "auto" : presenterName;
    const char* arguments[] = {"dovu",         "--data",     data.c_str(),       "--play",
                               script.c_str(), "--frames",   frameCount.c_str(), "--fps",
                               rate.c_str(),   "--renderer", renderer.c_str()};
    int parsed = parseOptions(static_cast<int>(std::size(arguments)), const_cast<char**>(arguments),
                              options);
    if (parsed >= 0) return parsed;
    if (openSession() != 0 || chdir(data.c_str()) != 0) return 64;
    frames.reserve(static_cast<std::size_t>(count) + 16);
    desktopFrameLog = &frames;
    desktopSdlBaseline = presenterName == "sdl";
    desktopFrameHook = [] {
        if (frames.size() == WARM_UP) markWarmUp();
    };
    std::atexit(report);
    startedNs = desktopClockNs();
    startedCpu = cpuSeconds();
    resetMachine();
    runDesktopHost();
}
