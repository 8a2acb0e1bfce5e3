/*
 * Sets up options, session, data directory and machine in turn, then hands over to a host.
 */
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "platform/hosts.h"
#include "platform/machine.h"
#include "platform/session.h"

int main(int argc, char** argv) {
    const int parsed = parseOptions(argc, argv, options);
    // A negative result means carry on; anything else is the exit code.
    if (parsed >= 0) return parsed;
    if (!openSession()) return EXIT_USAGE;
    // Changed after openSession, so relative paths used there resolve against the starting
    // directory.
    if (!options.dataDir.empty()) {
        std::error_code error;
        std::filesystem::current_path(options.dataDir, error);
        if (error) {
            std::cerr << "dovu: cannot change to " << options.dataDir << ": " << error.message()
                      << '\n';
            return EXIT_USAGE;
        }
    }
    resetMachine();
    if (options.headless) runHeadlessHost();
    runDesktopHost();
}
