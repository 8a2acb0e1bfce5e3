// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Files a run leaves behind, whole or not at all.
//
// Every output (recordings, traces, dumps, PNGs, saved games) is written to
// a temporary file beside its final name, each write and the close checked,
// flushed to the disk, and only then renamed into place. A failure leaves
// whatever was there before untouched, removes the temporary file and says
// on standard error, in one line, which file and why. A path naming
// something that is not a regular file (/dev/null, /dev/full, a FIFO) is
// written straight to, since renaming over it would replace the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/exit_codes.h"

// Whether `path` can be written: its folder exists and may be written to,
// and the path is not a folder itself. `why` says what is wrong.
bool outputPathUsable(const std::string& path, std::string& why);

// One output being written, a piece at a time.
class OutputFile {
   public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the temporary file. `what` names the output in messages
    // ("the trace"). False, after saying why, when it cannot be made.
    bool open(std::string what, const std::string& path);
    bool isOpen() const { return stream_ != nullptr; }

    // Appends bytes. A failure is remembered and reported by commit.
    void write(const void* bytes, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // The stream itself, for formatted writes; check it with noteResult.
    std::FILE* stream() { return stream_; }
    void noteResult(bool ok);

    // Flushes, closes and renames into place. With `keepExisting`, a file
    // already at the path is left alone and the call fails with EEXIST, said
    // nothing about (the caller picks another name). False after saying why.
    bool commit(bool keepExisting = false);
    // Removes the temporary file; the path keeps what it held.
    void abandon();
    // The errno of the first failure, 0 while all is well.
    int error() const { return error_; }

   private:
    void fail(int error);
    std::string what_;
    std::string path_;
    std::string temporary_;  // empty when writing straight to a device
    std::FILE* stream_ = nullptr;
    int error_ = 0;
};

// The whole of an output in one go. False after saying why.
bool writeOutputFile(const std::string& what, const std::string& path, const void* bytes,
                     std::size_t size);
bool writeOutputFile(const std::string& what, const std::string& path, std::string_view text);

