// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A test whose code path ends the process would otherwise be judged by the
// exit code alone, so a stop with code 0 in the middle of a test reads as a
// pass. This guard turns every end of the process during a test into a
// failure that names the test.
//
// It stays out of the way of the processes that are meant to end: the child
// of a death test (either style), and any child a test forks for itself,
// whose end the test watches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Nothing else refers to this file, so the linker would leave it out of the
// static library's users; the library's link options name this symbol.
extern "C" {
extern const int dovu_exit_guard_anchor;
const int dovu_exit_guard_anchor = 1;
}

namespace {

// Plain storage only: the handlers run after static destructors may have
// begun, and the allocation tests count every heap call around a test.
struct Running {
    bool active = false;
    bool deathTestChild = false;
    pid_t pid = 0;
    char name[512] = {};
};
Running running;

[[noreturn]] void fail(const char* how, int code) {
    std::fflush(nullptr);
    std::fprintf(stderr,
                 "\n[  FAILED  ] %s ended the process (%s %d) while it ran; a test that means "
                 "to end the process must be a death test\n",
                 running.name, how, code);
    std::fflush(stderr);
    std::_Exit(code != 0 ? code : 1);
}

bool guarding() { return running.active && !running.deathTestChild && ::getpid() == running.pid; }

#ifdef __GLIBC__
void onExit(int code, void*) {
    if (guarding()) fail("exit code", code);
}
#else
void onExit() {
    if (guarding()) fail("exit, code unknown", 0);
}
#endif

void onQuickExit() {
    if (guarding()) fail("quick_exit, code unknown", 0);
}

class ExitGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::snprintf(running.name, sizeof running.name, "%s.%s", info.test_suite_name(),
                      info.name());
        running.pid = ::getpid();
        running.deathTestChild = ::testing::internal::InDeathTestChild();
        running.active = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override { running.active = false; }
};

bool install() {
#ifdef __GLIBC__
    ::on_exit(onExit, nullptr);
#else
    std::atexit(onExit);
#endif
    std::at_quick_exit(onQuickExit);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ExitGuard);
    return true;
}

[[maybe_unused]] const bool installed = install();

}  // namespace
