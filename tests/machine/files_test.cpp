// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The machine's DOS-style files: the DOS error each failed open gives, and
// no descriptor kept by an open that is refused after the file was opened
// (a folder, a FIFO or a device where DOS would find no file).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "machine/platform.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(Files, RefusedOpensGiveTheirDosErrorAndKeepNoDescriptor) {
    const fs::path dir = fixtures::freshDirectory("machine-files");
    fixtures::writeFile(dir / "plain", {1, 2, 3});
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct Case {
        std::string name;
        int error;
    } cases[] = {
        {(dir / "none").string(), 2},
        {(dir / "plain" / "x").string(), 3},
        {(dir / "folder").string(), 5},
        {(dir / "fifo").string(), 5},
        {"/dev/zero", 5},
    };
    for (const Case& c : cases) {
        const int before = fixtures::openDescriptorCount();
        FileHandle handle = -1;
        EXPECT_EQ(platformOpenFile(c.name.c_str(), &handle), c.error) << c.name;
        EXPECT_EQ(handle, -1) << c.name << ": a refused open gave a handle";
        EXPECT_EQ(fixtures::openDescriptorCount(), before) << c.name;
    }
    // DOS's handful of handles: the ninth open at once is refused with
    // error 4, and closing them all gives every descriptor back.
    const int before = fixtures::openDescriptorCount();
    std::array<FileHandle, 8> handles{};
    for (FileHandle& handle : handles)
        ASSERT_EQ(platformOpenFile((dir / "plain").c_str(), &handle), 0);
    FileHandle ninth = -1;
    EXPECT_EQ(platformOpenFile((dir / "plain").c_str(), &ninth), 4);
    EXPECT_EQ(fixtures::openDescriptorCount(), before + 8);
    for (const FileHandle handle : handles) EXPECT_EQ(platformCloseFile(handle), 0);
    EXPECT_EQ(fixtures::openDescriptorCount(), before);
}

}  // namespace
