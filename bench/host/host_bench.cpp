// dovu_host_bench: plays the game in a real window for a few thousand
// frames, with a player walking to and fro so the view scrolls, and reports
// what the desktop host costs per frame and how evenly it paces the frames.
//
//   dovu_host_bench [FRAMES [FPS]]     defaults 2100 and 70
//
// Needs a display; `make bench-host` runs it under a fresh Xvfb.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

constexpr int WARM_UP = 20;  // frames left out: window mapping, first uploads

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    if (count < 100 || fps < 0) {
        std::fprintf(stderr, "usage: dovu_host_bench [FRAMES >= 100 [FPS]]\n");
        return 64;
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("dovu-host-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    fixtures::writeGameData(dir, fixtures::openLevel(160, 100));
    { std::ofstream(dir / "walk.txt") << walkScript(count); }
    const std::string data = dir.string();
    const std::string script = (dir / "walk.txt").string();
    const std::string frameCount = std::to_string(count);
    const std::string rate = std::to_string(fps);
    const char* arguments[] = {"dovu",         "--data",   data.c_str(),       "--play",
                               script.c_str(), "--frames", frameCount.c_str(), "--fps",
                               rate.c_str()};
    int parsed = parseOptions(static_cast<int>(std::size(arguments)), const_cast<char**>(arguments),
                              options);
    if (parsed >= 0) return parsed;
    if (!openSession() || chdir(data.c_str()) != 0) return 64;
    frames.reserve(static_cast<std::size_t>(count) + 16);
    desktopFrameLog = &frames;
    std::atexit(report);
    startedNs = desktopClockNs();
    startedCpu = cpuSeconds();
    resetMachine();
    runDesktopHost();
}
