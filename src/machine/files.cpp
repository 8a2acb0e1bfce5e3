// DOS-style file reading from the current directory, over stdio.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "machine/platform.h"

namespace {

struct OpenFile {
    std::FILE* stream;
    std::uint32_t size;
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

int platformOpenFile(const char* name, FileHandle* handle) {
    struct stat info {};
    if (::stat(name, &info) != 0) return dosError(errno);
    if (!S_ISREG(info.st_mode)) return DOS_ACCESS_DENIED;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].stream != nullptr) continue;
        std::FILE* stream = std::fopen(name, "rb");
        if (stream == nullptr) return dosError(errno);
        files[i] = OpenFile{stream, static_cast<std::uint32_t>(info.st_size)};
        *handle = static_cast<FileHandle>(i);
        return 0;
    }
    return DOS_TOO_MANY_OPEN;
}

int platformSeekFile(FileHandle handle, std::uint32_t offset) {
    OpenFile* file = lookUp(handle);
    if (file == nullptr) return DOS_INVALID_HANDLE;
    return std::fseek(file->stream, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : DOS_SEEK_ERROR;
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

std::uint32_t platformFilePosition(FileHandle handle) {
    OpenFile* file = lookUp(handle);
    if (file == nullptr) return 0;
    const long position = std::ftell(file->stream);
    return position < 0 ? 0 : static_cast<std::uint32_t>(position);
}

bool platformEndOfFile(FileHandle handle) {
    OpenFile* file = lookUp(handle);
    return file == nullptr || platformFilePosition(handle) >= file->size;
}

int platformCloseFile(FileHandle handle) {
    OpenFile* file = lookUp(handle);
    if (file == nullptr) return DOS_INVALID_HANDLE;
    const int result = std::fclose(file->stream);
    file->stream = nullptr;
    return result == 0 ? 0 : DOS_ACCESS_DENIED;
}
