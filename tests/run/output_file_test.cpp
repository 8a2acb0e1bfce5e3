// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "run/read_file.h"
#include "support/fixtures.h"

namespace {

std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

void put(const std::filesystem::path& path, const std::string& text) {
    fixtures::writeFile(path, {text.begin(), text.end()});
}

}  // namespace

// Until commit, the name keeps what it held; an abandoned output leaves no
// trace, a committed one replaces the old file whole.
TEST(OutputFile, TheOldFileStaysUntilTheNewOneIsWhole) {
    const auto dir = fixtures::freshDirectory("output-file");
    const auto path = dir / "out.txt";
    put(path, "old\n");
    {
        OutputFile out;
        ASSERT_TRUE(out.open("the test output", path.string()));
        out.write("new, ");
        EXPECT_EQ(fixtures::readText(path), "old\n");
        EXPECT_EQ(namesIn(dir).size(), 2U);  // the temporary file beside it
        out.abandon();
    }
    EXPECT_EQ(fixtures::readText(path), "old\n");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"out.txt"});
    OutputFile out;
    ASSERT_TRUE(out.open("the test output", path.string()));
    out.write("new, ");
    out.write("whole\n");
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(fixtures::readText(path), "new, whole\n");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"out.txt"});
}

// Keeping an existing file fails with EEXIST and says nothing, so a caller
// can try the next name; a free name is taken.
TEST(OutputFile, KeepExistingNeverReplaces) {
    const auto dir = fixtures::freshDirectory("output-keep");
    put(dir / "taken", "first\n");
    OutputFile out;
    ASSERT_TRUE(out.open("the test output", (dir / "taken").string()));
    out.write("second\n");
    EXPECT_FALSE(out.commit(true));
    EXPECT_EQ(out.error(), EEXIST);
    EXPECT_EQ(fixtures::readText(dir / "taken"), "first\n");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"taken"});
    OutputFile free;
    ASSERT_TRUE(free.open("the test output", (dir / "free").string()));
    free.write("third\n");
    EXPECT_TRUE(free.commit(true));
    EXPECT_EQ(fixtures::readText(dir / "free"), "third\n");
}

// A link is followed: the file it names is replaced and the link stays.
// A device is written straight to; a FIFO nobody reads is refused at once.
TEST(OutputFile, LinksDevicesAndFifos) {
    const auto dir = fixtures::freshDirectory("output-special");
    put(dir / "target", "old\n");
    std::filesystem::create_symlink("target", dir / "link");
    ASSERT_TRUE(writeOutputFile("the test output", (dir / "link").string(), "through\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(fixtures::readText(dir / "target"), "through\n");
    EXPECT_TRUE(writeOutputFile("the test output", "/dev/null", "gone\n"));
    EXPECT_FALSE(writeOutputFile("the test output", "/dev/full", "no room\n"));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    OutputFile fifo;
    EXPECT_FALSE(fifo.open("the test output", (dir / "fifo").string()));
    EXPECT_EQ(fifo.error(), ENXIO);
    EXPECT_FALSE(writeOutputFile("the test output", dir.string(), "a folder\n"));
    std::string why;
    EXPECT_FALSE(outputPathUsable((dir / "none" / "x").string(), why));
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
    EXPECT_TRUE(outputPathUsable((dir / "x").string(), why));
}

// Every way an output or an input file is refused once its descriptor is
// open (a device that takes nothing, a name already taken, an output given
// up, a FIFO or a device where a file was asked for, a file too large) and
// the plain ways as well give every descriptor back.
TEST(OutputFile, NoDescriptorIsKeptWhenAFileIsRefused) {
    const auto dir = fixtures::freshDirectory("output-descriptors");
    put(dir / "taken", "old\n");
    put(dir / "small", "12345");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string d = dir.string() + "/";
    const struct Case {
        const char* what;
        bool (*run)(const std::string& dir);
    } cases[] = {
        {"an output to /dev/full",
         [](const std::string&) { return writeOutputFile("the test output", "/dev/full", "x\n"); }},
        {"an output whose name is taken",
         [](const std::string& at) {
             OutputFile out;
             if (!out.open("the test output", at + "taken")) return true;
             out.write("new\n");
             return out.commit(true);
         }},
        {"an output given up",
         [](const std::string& at) {
             OutputFile out;
             if (!out.open("the test output", at + "given-up")) return true;
             out.write("never\n");
             out.abandon();
             return false;
         }},
        {"an output never committed",
         [](const std::string& at) {
             OutputFile out;
             return !out.open("the test output", at + "dropped");
         }},
        {"an output to a FIFO nobody reads",
         [](const std::string& at) {
             return writeOutputFile("the test output", at + "fifo", "x");
         }},
        {"an output to a folder",
         [](const std::string& at) { return writeOutputFile("the test output", at, "x"); }},
        {"an input that is a FIFO",
         [](const std::string& at) { return readSmallFile(at + "fifo", 100, "a test input").ok; }},
        {"an input that is a device",
         [](const std::string&) { return readSmallFile("/dev/zero", 100, "a test input").ok; }},
        {"an input that is a folder",
         [](const std::string& at) { return readSmallFile(at, 100, "a test input").ok; }},
        {"an input too large",
         [](const std::string& at) { return readSmallFile(at + "small", 4, "a test input").ok; }},
        {"an input that is not there",
         [](const std::string& at) { return readSmallFile(at + "none", 100, "a test input").ok; }},
    };
    for (const Case& c : cases) {
        const int before = fixtures::openDescriptorCount();
        ::testing::internal::CaptureStderr();
        const bool ok = c.run(d);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.what << " was not refused";
        EXPECT_EQ(fixtures::openDescriptorCount(), before) << c.what;
    }
    // And the ways that succeed.
    const int before = fixtures::openDescriptorCount();
    const FileRead small = readSmallFile(d + "small", 5, "a test input");
    EXPECT_TRUE(small.ok) << small.why;
    EXPECT_TRUE(writeOutputFile("the test output", d + "written", "x\n"));
    EXPECT_EQ(fixtures::openDescriptorCount(), before);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"fifo", "small", "taken", "written"}));
}

// One write that fails among writes that succeed (the disk full for a
// while) fails the output: commit refuses it and leaves nothing at the name.
TEST(OutputFile, AWriteThatFailsOnceFailsTheWholeOutput) {
    const auto dir = fixtures::freshDirectory("output-fails-once");
    OutputFile out;
    ASSERT_TRUE(out.open("the test output", (dir / "out").string()));
    const std::string chunk(10000, 'x');  // larger than stdio's buffer: written at once
    out.write(chunk);
    const int fd = ::fileno(out.stream());
    const int kept = ::dup(fd);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_EQ(::dup2(full, fd), fd);
    out.write(chunk);
    ASSERT_EQ(::dup2(kept, fd), fd);
    ::close(full);
    ::close(kept);
    out.write(chunk);
    EXPECT_EQ(out.error(), ENOSPC);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(out.commit());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_TRUE(namesIn(dir).empty());
}
