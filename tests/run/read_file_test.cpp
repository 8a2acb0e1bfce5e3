// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/read_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/fixtures.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// The cap is the most that is read: a file of exactly the cap is read whole,
// one byte more is refused and nothing of it is kept.
TEST(ReadSmallFile, ReadsARegularFileWholeUpToItsCap) {
    const fs::path dir = freshDirectory("read-small");
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    writeFile(dir / "at-cap", bytes);
    const FileRead whole = readSmallFile((dir / "at-cap").string(), 5000, "a thing");
    EXPECT_TRUE(whole.ok) << whole.why;
    EXPECT_EQ(whole.bytes, bytes);

    const FileRead over = readSmallFile((dir / "at-cap").string(), 4999, "a thing");
    EXPECT_FALSE(over.ok);
    EXPECT_FALSE(over.missing);
    EXPECT_EQ(over.why, "larger than 4999 bytes, too large for a thing");
    EXPECT_TRUE(over.bytes.empty());

    writeFile(dir / "empty", {});
    const FileRead empty = readSmallFile((dir / "empty").string(), 10, "a thing");
    EXPECT_TRUE(empty.ok) << empty.why;
    EXPECT_TRUE(empty.bytes.empty());

    const FileRead missing = readSmallFile((dir / "none").string(), 10, "a thing");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.missing);
    // A name under a file is not missing: something is in the way.
    const FileRead under = readSmallFile((dir / "empty" / "x").string(), 10, "a thing");
    EXPECT_FALSE(under.ok);
    EXPECT_FALSE(under.missing);
}

// A socket cannot be opened at all; it is still named for what it is.
TEST(ReadSmallFile, ASocketIsNamedForWhatItIs) {
    const fs::path path = freshDirectory("read-socket") / "s";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const FileRead read = readSmallFile(path.string(), 10, "a thing");
    ::close(fd);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.why, "a socket, not a thing");
}

TEST(FileExcerpt, EscapesEveryByteThatIsNotPrintableAndCuts) {
    EXPECT_EQ(fileExcerpt("plain"), "plain");
    EXPECT_EQ(fileExcerpt("\x1B[2J\x07 \\ \x7F\xC3\xA9"), "\\x1B[2J\\x07 \\x5C \\x7F\\xC3\\xA9");
    EXPECT_EQ(fileExcerpt(std::string(1000000, 'k')), std::string(24, 'k') + "...");
    EXPECT_EQ(fileExcerpt("abcdef", 3), "abc...");
    // The cut counts the file's bytes, not the escapes they become.
    EXPECT_EQ(fileExcerpt("\x01\x02\x03\x04", 3), "\\x01\\x02\\x03...");
    EXPECT_EQ(fileExcerpt("a\\u001B", 24, true), "a\\u001B");
}

}  // namespace
