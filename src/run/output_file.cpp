// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>


namespace {

// Writes an output so that a regular file shows up complete or not at all. open takes one of two
// routes, a hidden temporary file beside the target or the device or FIFO itself, and temporary_
// being empty or not tells the later steps which. write and noteResult record the first failure in
// error_ through fail; commit then flushes, closes and renames, or cleans up through abandon. The
// destructor abandons whatever was not committed.
std::string reason(int error) {
    if (error == ENXIO) return "a FIFO that nothing reads from";
    return std::strerror(error);
}

// A bare name such as trace.bin has an empty parent, which becomes "." because open appends a
// slash; without it the temporary file would land in the root folder.
std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A symbolic link is followed, so the file it names is replaced and the link
// stays a link.
std::string resolved(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out(real);
    std::free(real);
    return out;
}

mode_t newFileMode() {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644; mkostemp's own mode would be 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Moves `from` to `to` only if nothing is at `to`. Filesystems without
// RENAME_NOREPLACE get a hard link, which fails the same way when `to` exists.
int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two mean the flag is not supported here. Other errors, EEXIST among them, are final
    // and stay in errno for commit to report.
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename is done either way
    ::close(fd);
}

}  // namespace

bool outputPathUsable(const std::string& path, std::string& why) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            why = "it is a folder";
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            if (::access(path.c_str(), W_OK) == 0) return true;
            why = std::strerror(errno);
            return false;
        }
    }
    // An existing regular file's own permission bits are not looked at: it is replaced by a
    // rename, which needs write and search rights on the folder that holds it.
    const std::string folder = folderOf(resolved(path));
    if (::stat(folder.c_str(), &info) != 0) {
        why = "its folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        why = "its folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::fail(int error) {
    // The first error wins, and an errno of 0 becomes EIO so that a failure cannot pass for
    // success.
    if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool OutputFile::open(std::string what, const std::string& path) {
    abandon();
    what_ = std::move(what);
    path_ = path;
    error_ = 0;
    struct stat info {};
    int fd = -1;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        fail(EISDIR);
    } else if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // Non-blocking only for the open, so a FIFO nobody reads is refused
        // at once instead of hanging the run.
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Back to blocking, or a full FIFO would make later writes fail with EAGAIN.
        if (fd < 0 || ::fcntl(fd, F_SETFL, 0) != 0) fail(errno);
    } else {
        const std::string target = resolved(path);
        const std::filesystem::path name = std::filesystem::path(target).filename();
        // In the target's own folder, since a rename cannot cross filesystems: out/a.png gets a
        // name like out/.a.png.k3Xb9Q.
        std::string pattern = folderOf(target) + "/." + name.string() + ".XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            fail(errno);
        } else {
            temporary_ = pattern;
            path_ = target;
            struct stat old {};
            const mode_t mode =
                ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 0777) : newFileMode();
            ::fchmod(fd, mode);
        }
    }
    if (fd >= 0 && error_ == 0) {
        stream_ = ::fdopen(fd, "wb");
        if (stream_ == nullptr) fail(errno);
    }
    if (stream_ == nullptr) {
        // Once fdopen succeeds the stream owns fd, so it is closed here only when no stream took
        // it over.
        if (fd >= 0) ::close(fd);
        const int error = error_;
        abandon();
        error_ = error;
        std::cerr << "dovu: cannot write " << what_ << ' ' << path << ": " << reason(error_)
                  << '\n';
        return false;
    }
    return true;
}

void OutputFile::write(const void* bytes, std::size_t size) {
    if (stream_ == nullptr || error_ != 0 || size == 0) return;
    if (std::fwrite(bytes, 1, size, stream_) != size) fail(errno);
}

void OutputFile::noteResult(bool ok) {
    // Reads errno, so it has to follow the failed call directly.
    if (!ok) fail(errno);
}

bool OutputFile::commit(bool keepExisting) {
    if (stream_ == nullptr) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    if (error_ == 0 && std::fflush(stream_) != 0) fail(errno);
    // Before the rename, so that the final name does not point at bytes still on their way to the
    // disk. Devices and FIFOs are left out, as a FIFO refuses fsync.
    if (error_ == 0 && !temporary_.empty() && ::fsync(::fileno(stream_)) != 0) fail(errno);
    std::FILE* stream = stream_;
    // Cleared first because fclose ends the stream even when it fails, and abandon must not close
    // it again.
    stream_ = nullptr;
    if (std::fclose(stream) != 0) fail(errno);
    if (error_ == 0 && !temporary_.empty()) {
        const int moved = keepExisting ? renameNoReplace(temporary_, path_)
                                       : std::rename(temporary_.c_str(), path_.c_str());
        if (moved != 0) {
            fail(errno);
        } else {
            temporary_.clear();
            syncFolder(folderOf(path_));
        }
    }
    const int error = error_;
    abandon();
    error_ = error;
    if (error_ == 0) return true;
    if (!(keepExisting && error_ == EEXIST))
        std::cerr << "dovu: cannot write " << what_ << ' ' << path_ << ": " << reason(error_)
                  << '\n';
    return false;
}

void OutputFile::abandon() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool writeOutputFile(const std::string& what, const std::string& path, const void* bytes,
                     std::size_t size) {
    OutputFile out;
    if (!out.open(what, path)) return false;
    // A failure here needs no check: it stays in error_ and makes commit return false.
    out.write(bytes, size);
    return out.commit();
}

bool writeOutputFile(const std::string& what, const std::string& path, std::string_view text) {
    return writeOutputFile(what, path, text.data(), text.size());
}

