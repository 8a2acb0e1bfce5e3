// Writes what the reliability runs outside CTest need:
//   dovu_reliability_tool data DIR               the game data (shipped or fenced fixture)
//   dovu_reliability_tool fixture DIR            the fenced fixture data, never the shipped
//   dovu_reliability_tool script SEED FRAMES FILE  a seeded random input script
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "data.h"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "data" || command == "fixture") && argc == 3) {
        std::filesystem::create_directories(argv[2]);
        reliability::writeData(argv[2], reliability::fencedLevel(), command == "data");
        return 0;
    }
    if (command == "script" && argc == 5) {
        std::ofstream out(argv[4]);
        out << reliability::randomScript(static_cast<std::uint32_t>(std::stoul(argv[2])),
                                         std::stoll(argv[3]));
        return out ? 0 : 1;
    }
    std::cerr << "usage: dovu_reliability_tool data DIR | fixture DIR | script SEED FRAMES FILE\n";
    return 64;
}
