// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// DOS-style file reading from the current directory, over stdio.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "machine/platform.h"

namespace {

struct OpenFile {
    std::FILE* stream;
    // The whole size: the library's offsets are 32-bit by its format, but a
    // larger file must not look shorter than it is.
    std::uint64_t size;
};

// DOS gives out a handful of handles; the game never holds more than one.
std::array<OpenFile, 8> files{};

constexpr int DOS_NOT_FOUND = 2;
constexpr int DOS_PATH_NOT_FOUND = 3;
constexpr int DOS_TOO_MANY_OPEN = 4;
constexpr int DOS_ACCESS_DENIED = 5;
constexpr int DOS_INVALID_HANDLE = 6;
constexpr int DOS_SEEK_ERROR = 25;
constexpr int DOS_READ_FAULT = 30;

OpenFile* lookUp(FileHandle handle) {
    if (handle < 0 || handle >= static_cast<int>(files.size())) return nullptr;
    return files[handle].stream != nullptr ? &files[handle] : nullptr;
}

int dosError(int error) {
    switch (error) {
        case ENOENT: return DOS_NOT_FOUND;
        case ENOTDIR: return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_TOO_MANY_OPEN;
        default: return DOS_ACCESS_DENIED;
    }
}

}  // namespace

// The file is opened once and checked on the open handle, so nothing can be
// swapped in between; non-blocking, so a FIFO or a device cannot hold the
// game up before it is refused as DOS refuses what is not a file.
int platformOpenFile(const char* name, FileHandle* handle) {
    std::size_t slot = 0;
    while (slot < files.size() && files[slot].stream != nullptr) ++slot;
    if (slot == files.size()) return DOS_TOO_MANY_OPEN;
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return dosError(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return DOS_ACCESS_DENIED;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        return dosError(error);
    }
    files[slot] = OpenFile{stream, static_cast<std::uint64_t>(info.st_size)};
    *handle = static_cast<FileHandle>(slot);
    return 0;
}

int platformSeekFile(FileHandle handle, std::uint32_t offset) {
    OpenFile* file = lookUp(handle);
    if (file == nullptr) return DOS_INVALID_HANDLE;
    return ::fseeko(file->stream, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : DOS_SEEK_ERROR;
}

int platformReadFile(FileHandle handle, std::uint8_t* dest, std::uint16_t count,
                     std::uint16_t* got) {
    *got = 0;
    OpenFile* file = lookUp(handle);
    if (file == nullptr) return DOS_INVALID_HANDLE;
    const std::size_t read = std::fread(dest, 1, count, file->stream);
    *got = static_cast<std::uint16_t>(read);
    if (read < count && std::ferror(file->stream) != 0) return DOS_READ_FAULT;
    return 0;
}

namespace {

std::uint64_t position(const OpenFile& file) {
    const off_t at = ::ftello(file.stream);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

}  // namespace

std::uint32_t platformFilePosition(FileHandle handle) {
    OpenFile* file = lookUp(handle);
    if (file == nullptr) return 0;
    // A position past 4 GiB cannot be given as a DOS offset; the largest
    // one stands for it, so it is never taken for a place near the start.
    const std::uint64_t at = position(*file);
    return at > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(at);
}

bool platformEndOfFile(FileHandle handle) {
    OpenFile* file = lookUp(handle);
    return file == nullptr || position(*file) >= file->size;
}

int platformCloseFile(FileHandle handle) {
    OpenFile* file = lookUp(handle);
    if (file == nullptr) return DOS_INVALID_HANDLE;
    const int result = std::fclose(file->stream);
    file->stream = nullptr;
    return result == 0 ? 0 : DOS_ACCESS_DENIED;
}
