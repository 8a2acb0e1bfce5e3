// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Damaged data files: each gives the stop the rules name (run-time error 100
// for a short read, 2 for a missing file) or this port's orderly refusal, and
// nothing else: no crash, no hang, no stray output, the keyboard given back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "child.h"
#include "data.h"

using namespace fixtures;
using namespace reliability;

namespace {

std::vector<std::uint8_t> truncated(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Exactly the run-time error line, and nothing else on standard output.
void expectRuntimeError(const GameEnd& end, int code, const std::string& what) {
    ASSERT_TRUE(end.reported) << what << "\n" << end.child.err;
    EXPECT_EQ(end.child.exitCode, code) << what;
    EXPECT_EQ(end.exitCode, code) << what;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", code);
    EXPECT_TRUE(std::regex_match(end.child.out, std::regex(std::string(prefix) + "[^\n]+\\.\n")))
        << what << ": " << end.child.out;
    EXPECT_TRUE(end.keyboardGivenBack) << what;
    EXPECT_EQ(end.typeAhead, 0) << what;
}

void expectPlayedThrough(const GameEnd& end, const std::string& what) {
    ASSERT_TRUE(end.reported) << what << "\n" << end.child.err;
    EXPECT_EQ(end.child.exitCode, 0) << what << "\n" << end.child.err;
    EXPECT_EQ(end.child.out, "") << what;
    EXPECT_EQ(end.frame, 3) << what;
    EXPECT_TRUE(end.keyboardGivenBack) << what;
    EXPECT_EQ(end.typeAhead, 0) << what;
}

// Entry starts of an image library, by its 16-bit chain rule, for entries
// 1..count + 1 (the last is where the entry after `count` would begin).
std::vector<std::size_t> entryStarts(const std::vector<std::uint8_t>& library, int count) {
    std::vector<std::size_t> starts{0};
    for (int k = 1; k <= count; ++k) {
        const std::size_t at = starts.back();
        const auto w0 = static_cast<std::uint16_t>(library[at] | library[at + 1] << 8);
        const auto w1 = static_cast<std::uint16_t>(library[at + 2] | library[at + 3] << 8);
        starts.push_back(static_cast<std::uint16_t>(w0 * 65535U + w1));
    }
    return starts;
}

struct Files {
    std::filesystem::path dir;
    std::vector<std::uint8_t> palette, library, level;
};

Files intactData(const std::string& name) {
    Files files{fixtures::freshDirectory(name), {}, {}, {}};
    writeData(files.dir, openLevel());
    files.palette = readFile(files.dir / "dovu.fmp");
    files.library = readFile(files.dir / "dovu.fms");
    files.level = readFile(files.dir / "levels.bmp");
    return files;
}

}  // namespace

TEST(BadFiles, IntactDataPlaysThrough) {
    const Files files = intactData("intact");
    const GameEnd end = playGame(files.dir, joinAndWalk(3));
    expectPlayedThrough(end, "intact data");
    for (int size : end.slotSizes) EXPECT_GT(size, 0);
}

TEST(BadFiles, PaletteTruncatedAtEveryLength) {
    const Files files = intactData("palette");
    ASSERT_GE(files.palette.size(), 768U);
    for (std::size_t length = 0; length <= 768; ++length) {
        writeFile(files.dir / "dovu.fmp", truncated(files.palette, length));
        const GameEnd end = playGame(files.dir, joinAndWalk(3));
        const std::string what = "palette of " + std::to_string(length) + " bytes";
        if (length < 768) {
            expectRuntimeError(end, 100, what);
            EXPECT_NE(end.child.out.find("dovu.fmp"), std::string::npos) << what;
        } else {
            expectPlayedThrough(end, what);
        }
    }
    std::cout << "[ figures  ] 769 palette lengths\n";
}

TEST(BadFiles, LevelTruncatedAtEveryBoundaryAndASpread) {
    const Files files = intactData("level");
    ASSERT_GE(files.level.size(), 65078U);
    std::vector<std::size_t> lengths = {0, 1, 2, 13, 14, 15, 53, 54, 55, 1077, 1078, 1079};
    for (std::size_t length = 1100; length < 65000; length += 499) lengths.push_back(length);
    for (std::size_t length = 65000; length <= 65078; ++length) lengths.push_back(length);
    for (std::size_t row = 0; row < 200; row += 13) {  // both edges of a stored row
        lengths.push_back(1078 + 320 * row);
        lengths.push_back(1078 + 320 * row + 319);
    }
    for (std::size_t length : lengths) {
        writeFile(files.dir / "levels.bmp", truncated(files.level, length));
        const GameEnd end = playGame(files.dir, joinAndWalk(3));
        const std::string what = "level of " + std::to_string(length) + " bytes";
        if (length < 65078) {
            expectRuntimeError(end, 100, what);
            EXPECT_NE(end.child.out.find("levels.bmp"), std::string::npos) << what;
            EXPECT_EQ(end.frame, 0) << what;
        } else {
            expectPlayedThrough(end, what);
        }
    }
    std::cout << "[ figures  ] " << lengths.size() << " level lengths\n";
    // Anything after the pixel rows is ignored.
    std::vector<std::uint8_t> longer = files.level;
    longer.resize(65078 + 5000, 0xAB);
    writeFile(files.dir / "levels.bmp", longer);
    expectPlayedThrough(playGame(files.dir, joinAndWalk(3)), "level with 5000 bytes more");
}

// A library cut inside an entry's header ends the chain there, silently, and
// the game goes on without those pictures; cut inside a picture, the read of
// that picture comes up short: error 100.
TEST(BadFiles, LibraryTruncatedAtEveryEntryBoundaryAndASpread) {
    const Files files = intactData("library");
    const std::vector<std::size_t> starts = entryStarts(files.library, 38);
    ASSERT_LE(starts.back(), files.library.size());
    std::vector<std::size_t> lengths;
    for (std::size_t start : starts) {  // one byte before each header to one after it
        for (std::size_t length = start > 0 ? start - 1 : 0; length <= start + 5; ++length)
            lengths.push_back(length);
    }
    for (std::size_t length = 0; length < files.library.size(); length += 41)
        lengths.push_back(length);
    lengths.push_back(files.library.size());
    std::size_t tried = 0;
    for (std::size_t length : lengths) {
        if (length > files.library.size()) continue;
        ++tried;
        writeFile(files.dir / "dovu.fms", truncated(files.library, length));
        const GameEnd end = playGame(files.dir, joinAndWalk(3));
        const std::string what = "library of " + std::to_string(length) + " bytes";
        bool cutInPicture = false;
        for (int k = 1; k <= 38; ++k)
            cutInPicture |= starts[k - 1] + 4 <= length && length < starts[k];
        if (cutInPicture) {
            expectRuntimeError(end, 100, what);
            EXPECT_NE(end.child.out.find("dovu.fms"), std::string::npos) << what;
            continue;
        }
        expectPlayedThrough(end, what);
        for (int k = 1; k <= 38; ++k) {
            const bool whole = starts[k] <= length;
            const int size = static_cast<int>(starts[k] - starts[k - 1] - 4);
            EXPECT_EQ(end.slotSizes[k - 1], whole ? size : 0) << what << ", image " << k;
            if (k <= 12) {
                EXPECT_EQ(end.slotSizes[38 + k - 1], whole ? size : 0)
                    << what << ", image " << 900 + k;
            }
        }
    }
    std::cout << "[ figures  ] " << tried << " library lengths of " << files.library.size()
              << " bytes\n";
}

TEST(BadFiles, EachMissingFileIsError2) {
    for (const char* name : {"dovu.fmp", "dovu.fms", "levels.bmp"}) {
        const Files files = intactData(std::string("missing-") + name);
        std::filesystem::remove(files.dir / name);
        const GameEnd end = playGame(files.dir, joinAndWalk(3));
        expectRuntimeError(end, 2, std::string(name) + " missing");
        EXPECT_NE(end.child.out.find(name), std::string::npos);
    }
}

TEST(BadFiles, ADirectoryInPlaceOfAFileIsRefusedLikeAnyFailedOpen) {
    const Files files = intactData("directory");
    std::filesystem::remove(files.dir / "dovu.fms");
    std::filesystem::create_directory(files.dir / "dovu.fms");
    const GameEnd end = playGame(files.dir, joinAndWalk(3));
    expectRuntimeError(end, 5, "dovu.fms is a directory");
}

// Something that is not a file, put in place of each data file in turn, is
// refused at its open as a directory is, and never holds the game up: a
// FIFO nobody writes to would block a plain open or read for ever.
TEST(BadFiles, NonRegularFilesAreRefusedWithoutBlocking) {
    for (const char* name : {"dovu.fmp", "dovu.fms", "levels.bmp"}) {
        const Files files = intactData(std::string("fifo-") + name);
        std::filesystem::remove(files.dir / name);
        ASSERT_EQ(::mkfifo((files.dir / name).c_str(), 0600), 0);
        const GameEnd end = playGame(files.dir, joinAndWalk(3));
        expectRuntimeError(end, 5, std::string(name) + " is a FIFO");
    }
    const Files files = intactData("device");
    std::filesystem::remove(files.dir / "dovu.fms");
    std::filesystem::create_symlink("/dev/zero", files.dir / "dovu.fms");
    expectRuntimeError(playGame(files.dir, joinAndWalk(3)), 5, "dovu.fms is /dev/zero");
}

// A library past 4 GiB keeps its whole size: cut to 32 bits, a size of
// 2^32 + 4 would put the end of the file after the first header, and no
// picture after the first would load. Sparse, so it takes no disk.
TEST(BadFiles, ALibraryPast4GiBLoadsAsItsFirstBytesSay) {
    const Files files = intactData("huge-library");
    const GameEnd intact = playGame(files.dir, joinAndWalk(3));
    expectPlayedThrough(intact, "intact");
    std::filesystem::resize_file(files.dir / "dovu.fms", (std::uintmax_t{1} << 32) + 4);
    const GameEnd huge = playGame(files.dir, joinAndWalk(3));
    expectPlayedThrough(huge, "a library of 2^32 + 4 bytes");
    EXPECT_EQ(huge.slotSizes, intact.slotSizes);
}

namespace {

// One library entry: its header (w0, w1) and the bytes that follow it.
struct Entry {
    std::uint16_t w0;
    std::uint16_t w1;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> build(const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> out;
    for (const Entry& e : entries) {
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(e.w0), static_cast<std::uint8_t>(e.w0 >> 8),
                    static_cast<std::uint8_t>(e.w1), static_cast<std::uint8_t>(e.w1 >> 8)});
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    return out;
}

// A 1 x 1 picture of colour c: 7 bytes.
std::vector<std::uint8_t> dot(std::uint8_t c) { return {0, 0, 0, 0, 1, 1, c}; }

struct ChainCase {
    const char* name;
    std::vector<std::uint8_t> library;
    int exitCode;              // 0: the game plays through
    std::vector<int> pattern;  // expected block sizes of entries 1, 2, ...; 0 empty
    bool repeats;              // the pattern repeats; else later entries are empty
    int refusals;              // pictures refused with a note on standard error
};

std::vector<std::uint8_t> big(std::size_t size) {
    // A picture header claiming 255 x 255 with `size` - 6 pixel bytes after it.
    std::vector<std::uint8_t> bytes(size, 7);
    bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
    bytes[4] = bytes[5] = 255;
    return bytes;
}

}  // namespace

// Image libraries whose chains misbehave. Each expectation follows from the
// chain rule: next = w0 * 65535 + w1 in 16 bits; the header walk skips a
// repetition once the position after the last header is at the end of the
// file; a header that cannot be read ends the load silently; a picture cut
// short is error 100; an entry that would end before its own header is
// refused with a note and its slot stays empty.
TEST(BadFiles, LibraryChains) {
    std::vector<ChainCase> cases;
    // Entry 2 points back at entry 1: the walk goes 0, 11, 0, 11 ... so odd
    // entries load entry 1's picture and even ones end before their header.
    cases.push_back(
        {"loops back", build({{0, 11, dot(5)}, {0, 0, dot(6)}}), 0, {7, 0}, true, 19 + 6});
    // Entry 1 names itself: every entry ends before its header.
    cases.push_back({"names itself", build({{0, 0, dot(5)}}), 0, {0}, true, 38 + 12});
    // Entry 1's picture would reach past the end of the file.
    cases.push_back({"picture past the end", build({{0, 500, dot(5)}}), 100, {}, false, 0});
    // Entry 2's header is cut short: entry 1 loads, the rest stay empty.
    {
        std::vector<std::uint8_t> bytes = dot(5);
        bytes.insert(bytes.end(), {9, 9});
        std::vector<std::uint8_t> cut = build({{0, 13, bytes}});
        cut.insert(cut.end(), {0, 0});
        cases.push_back({"header cut short", cut, 0, {9}, false, 0});
    }
    // Empty entries: next = start + 4.
    cases.push_back({"empty entries",
                     build({{0, 4, {}}, {0, 8, {}}, {0, 19, dot(6)}}),
                     0,
                     {0, 0, 7},
                     false,
                     0});
    // Entry 2 ends two bytes into its own header and the file ends there: it
    // and every later entry (the walk is at the end) are refused.
    cases.push_back(
        {"negative entry", build({{0, 11, dot(5)}, {0, 13, {}}}), 0, {7}, false, 37 + 11});
    // The same with bytes after it: entry 3's header is read at 13, across
    // entry 2's header (13 0 0 0: next = 13 * 65535 = 65523), and its picture
    // would reach far past the end.
    cases.push_back({"negative entry, then more",
                     build({{0, 11, dot(5)}, {0, 13, dot(6)}}),
                     100,
                     {},
                     false,
                     0});
    // w0 = 1: next = w1 - 1 in 16 bits.
    cases.push_back({"w0 of one", build({{1, 12, dot(5)}}), 0, {7}, false, 0});
    // w0 = w1 + 1 wraps next to 65535 on a short file: error 100.
    cases.push_back({"wraps to 64 KB", build({{101, 100, dot(5)}}), 100, {}, false, 0});
    // Beyond 64 KB: entry 2 would end at 64,780 + 4 + 1,000, which wraps to
    // 248, before its own header: refused. Entry 3's header is read at 248,
    // amid entry 1's pixels (7 7 7 7, so next = w1 - w0 = 0): refused. Entry
    // 4 walks on from 0 and loads entry 1's picture again, and so on.
    cases.push_back({"beyond 64 KB",
                     build({{0, 64780, big(64776)}, {0, 248, big(1000)}}),
                     0,
                     {64776, 0, 0},
                     true,
                     25 + 8});
    // The largest picture a 16-bit chain can hold: next = 65535.
    cases.push_back({"largest entry", build({{0, 65535, big(65531)}}), 0, {65531}, false, 0});
    for (const ChainCase& c : cases) {
        const Files files = intactData(std::string("chain-") + c.name);
        writeFile(files.dir / "dovu.fms", c.library);
        const GameEnd end = playGame(files.dir, joinAndWalk(3));
        if (c.exitCode != 0) {
            expectRuntimeError(end, c.exitCode, c.name);
            continue;
        }
        expectPlayedThrough(end, c.name);
        auto expected = [&](std::size_t entry) {
            if (entry <= c.pattern.size()) return c.pattern[entry - 1];
            return c.repeats ? c.pattern[(entry - 1) % c.pattern.size()] : 0;
        };
        for (std::size_t k = 1; k <= 38; ++k)
            EXPECT_EQ(end.slotSizes[k - 1], expected(k)) << c.name << ", image " << k;
        for (std::size_t k = 1; k <= 12; ++k)
            EXPECT_EQ(end.slotSizes[38 + k - 1], expected(k)) << c.name << ", image " << 900 + k;
        int refusals = 0;
        for (std::size_t at = end.child.err.find("not loaded"); at != std::string::npos;
             at = end.child.err.find("not loaded", at + 1))
            ++refusals;
        EXPECT_EQ(refusals, c.refusals) << c.name;
    }
}
