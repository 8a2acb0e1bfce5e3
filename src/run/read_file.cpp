// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// What is at the name when it is not a regular file.
const char* typeName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string notA(mode_t mode, std::string_view kind) {
    return std::string(typeName(mode)) + ", not " + std::string(kind);
}

}  // namespace

FileRead readSmallFile(const std::string& path, std::size_t maxBytes, std::string_view kind) {
    FileRead read;
    // O_NONBLOCK: a FIFO opens at once, writer or none, and is refused below
    // before anything reads from it. O_NOCTTY: a terminal named here never
    // becomes the program's.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        if (error != ENOENT && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            read.why = notA(info.st_mode, kind);
        else
            read.why = std::strerror(error);
        read.missing = error == ENOENT;
        return read;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        read.why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        read.why = notA(info.st_mode, kind);
    } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        read.why = "larger than " + std::to_string(maxBytes) + " bytes, too large for " +
                   std::string(kind);
    } else {
        // Read to the end rather than to the size fstat gave, so a file that
        // grows meanwhile is still held to the cap and one that shrinks ends
        // early. A regular file never makes a read wait; EINTR only comes
        // when a signal handler lacks SA_RESTART, and the stop it asks for is
        // seen by the run as soon as this returns.
        std::vector<std::uint8_t>& out = read.bytes;
        // One byte past the cap tells a file over it; a cap of the whole
        // address space has no such byte.
        const std::size_t room = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
        out.resize(std::min(room, static_cast<std::size_t>(info.st_size) + 1));
        std::size_t got = 0;
        read.ok = true;
        for (;;) {
            if (got == out.size()) {
                if (got > maxBytes) {
                    read.why = "larger than " + std::to_string(maxBytes) +
                               " bytes, too large for " + std::string(kind);
                    read.ok = false;
                    break;
                }
                out.resize(std::min(room, got + got / 2 + 4096));
            }
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                read.why = std::strerror(errno);
                read.ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(read.ok ? got : 0);
    }
    ::close(fd);
    return read;
}

std::string fileExcerpt(std::string_view bytes, std::size_t longest, bool keepBackslash) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < longest; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && (c != '\\' || keepBackslash)) {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (bytes.size() > longest) out += "...";
    return out;
}
