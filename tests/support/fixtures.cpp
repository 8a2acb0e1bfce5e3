#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace fixtures {

std::filesystem::path freshDirectory(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = name;
    if (info != nullptr) unique += std::string("-") + info->test_suite_name() + "-" + info->name();
    for (char& c : unique) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "dovu-tests" / unique;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

DovuRun runDovu(const std::string& arguments) {
    static int runs = 0;
    const std::filesystem::path err =
        std::filesystem::temp_directory_path() / "dovu-tests" /
        ("stderr-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".txt");
    std::filesystem::create_directories(err.parent_path());
    const std::string command =
        std::string(DOVU_BINARY) + " " + arguments + " 2>" + err.string() + " </dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int status = ::pclose(pipe);
    DovuRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, readText(err)};
    std::filesystem::remove(err);
    return run;
}

}  // namespace fixtures
