// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Little-endian numbers in buffers of bytes: the one reader and writer of
// every format the program keeps or sends (game snapshots, saved games,
// network packets and the hello) and of the data tools' files. The game's
// blocks keep peekWord and pokeWord: those are its rules, not a format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Reads numbers and runs of bytes from the front of `size` bytes. A read
// that does not fit in what is left takes nothing, gives 0 (or false) and
// leaves the reader failed: every later read fails too, so a run of reads
// is checked once, at its end.
class ByteReader {
   public:
    ByteReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    explicit ByteReader(const std::vector<std::uint8_t>& bytes)
        : ByteReader(bytes.data(), bytes.size()) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }
    // Copies `count` bytes to `to`.
    bool bytes(void* to, std::size_t count) {
        if (!take(count)) return false;
        if (count > 0) std::memcpy(to, bytes_ + at_ - count, count);
        return true;
    }
    bool skip(std::size_t count) { return take(count); }

    std::size_t position() const { return at_; }
    std::size_t remaining() const { return size_ - at_; }
    bool atEnd() const { return at_ == size_; }
    bool failed() const { return failed_; }

   private:
    bool take(std::size_t count) {
        if (failed_ || count > size_ - at_) {
            failed_ = true;
            return false;
        }
        at_ += count;
        return true;
    }
    std::uint64_t number(std::size_t count) {
        if (!take(count)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value |= std::uint64_t{bytes_[at_ - count + i]} << (8 * i);
        return value;
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// Writes numbers and runs of bytes at the end of a vector, which grows, or
// into a buffer of fixed capacity, where a write that does not fit in what
// is left writes nothing and leaves the writer failed (and every later
// write too).
class ByteWriter {
   public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : vector_(&out) {}
    ByteWriter(std::uint8_t* out, std::size_t capacity) : buffer_(out), capacity_(capacity) {}

    void u8(std::uint8_t value) { number(value, 1); }
    void u16(std::uint16_t value) { number(value, 2); }
    void u32(std::uint32_t value) { number(value, 4); }
    void u64(std::uint64_t value) { number(value, 8); }
    void bytes(const void* from, std::size_t count) {
        if (count == 0) return;
        const auto* first = static_cast<const std::uint8_t*>(from);
        if (vector_ != nullptr) {
            vector_->insert(vector_->end(), first, first + count);
        } else if (failed_ || count > capacity_ - size_) {
            failed_ = true;
            return;
        } else {
            std::memcpy(buffer_ + size_, first, count);
        }
        size_ += count;
    }

    // The bytes this writer has written.
    std::size_t size() const { return size_; }
    bool failed() const { return failed_; }

   private:
    void number(std::uint64_t value, std::size_t count) {
        std::uint8_t little[8];
        for (std::size_t i = 0; i < count; ++i)
            little[i] = static_cast<std::uint8_t>(value >> (8 * i));
        bytes(little, count);
    }

    std::vector<std::uint8_t>* vector_ = nullptr;
    std::uint8_t* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    bool failed_ = false;
};
