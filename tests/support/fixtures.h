// What the tests share beyond the data files: a directory of their own, and
// a way to run dovu.
#pragma once

#include <filesystem>
#include <string>

#include "testkit/data_files.h"

namespace fixtures {

// A fresh, empty directory for one test.
std::filesystem::path freshDirectory(const std::string& name);

struct DovuRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the dovu binary with `arguments` (already quoted for the shell).
DovuRun runDovu(const std::string& arguments);

}  // namespace fixtures
