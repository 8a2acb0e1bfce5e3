// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "gfx/resources.h"

#include <cstdio>
#include <cstring>

#include "core/stops.h"
#include "gfx/sprites.h"
#include "machine/platform.h"

namespace {

const char* describeError(int code) {
    switch (code) {
        case 2: return "file not found";
        case 3: return "path not found";
        case 4: return "too many open files";
        case 5: return "access denied";
        case 25: return "seek error";
        case ERROR_READ_PAST_END: return "the file is too short";
        default: return "read fault";
    }
}

// Stops with `code`, naming the file for the player.
[[noreturn]] void fileError(int code, const char* where, const char* name) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "dovu: %s: %s (in the current directory)", name,
                  describeError(code));
    char location[96];
    std::snprintf(location, sizeof location, "%s(%s)", where, name);
    runtimeError(code, location, detail);
}

FileHandle openOrStop(const char* name, const char* where) {
    FileHandle handle = 0;
    const int error = platformOpenFile(name, &handle);
    if (error != 0) fileError(error, where, name);
    return handle;
}

// Reads exactly `count` bytes or stops: a short read is error 100.
void readOrStop(FileHandle handle, std::uint8_t* dest, std::uint16_t count, const char* where,
                const char* name) {
    std::uint16_t got = 0;
    const int error = platformReadFile(handle, dest, count, &got);
    if (error != 0) fileError(error, where, name);
    if (got < count) fileError(ERROR_READ_PAST_END, where, name);
}

void closeOrStop(FileHandle handle, const char* where, const char* name) {
    const int error = platformCloseFile(handle);
    if (error != 0) fileError(error, where, name);
}

}  // namespace

void bitmapPixelsToFrame(const std::uint8_t* file, std::uint8_t* frame) {
    for (int k = 0; k < DISPLAY_HEIGHT; ++k) {
        std::memcpy(frame + (DISPLAY_HEIGHT - 1 - k) * DISPLAY_WIDTH,
                    file + BITMAP_PIXELS_OFFSET + k * DISPLAY_WIDTH, DISPLAY_WIDTH);
    }
}

void loadBitmap(Block destination, const char* name, bool withPalette) {
    FileHandle handle = openOrStop(name, "loadBitmap");
    Block file = allocateBlock(BITMAP_BYTES);
    readOrStop(handle, file->bytes, BITMAP_BYTES, "loadBitmap", name);
    closeOrStop(handle, "loadBitmap", name);
    bitmapPixelsToFrame(file->bytes, destination->bytes);
    releaseBlock(file);
    if (!withPalette) return;

    handle = openOrStop(name, "loadBitmap");
    const int error = platformSeekFile(handle, BITMAP_COLOURS_OFFSET);
    if (error != 0) fileError(error, "loadBitmap", name);
    for (int i = 0; i < 256; ++i) {
        std::uint8_t bgrx[4];
        readOrStop(handle, bgrx, 4, "loadBitmap", name);
        setPaletteEntry(static_cast<std::uint8_t>(i), bgrx[2] >> 2, bgrx[1] >> 2, bgrx[0] >> 2);
    }
    closeOrStop(handle, "loadBitmap", name);
}

Block loadFileBlock(const char* name, std::uint16_t size) {
    FileHandle handle = openOrStop(name, "loadFileBlock");
    Block block = allocateBlock(size);
    if (block != nullptr) readOrStop(handle, block->bytes, size, "loadFileBlock", name);
    closeOrStop(handle, "loadFileBlock", name);
    return block;
}

void applyPalette(Block palette) {
    // Kept as the original has it: entry i of the file sets register i - 1,
    // so entry 0 lands in register 255. Every palette file is authored for it.
    for (int i = 0; i < 256; ++i) {
        const auto offset = static_cast<std::uint16_t>(3 * i);
        setPaletteEntry(static_cast<std::uint8_t>(i - 1), peekByte(palette, offset),
                        peekByte(palette, static_cast<std::uint16_t>(offset + 1)),
                        peekByte(palette, static_cast<std::uint16_t>(offset + 2)));
    }
}

void loadPaletteFile(const char* name) {
    Block palette = loadFileBlock(name, PALETTE_FILE_BYTES);
    applyPalette(palette);
    releaseBlock(palette);
}

void loadLibraryImage(std::uint16_t imageNumber, std::uint16_t entryNumber, const char* name) {
    if (imageNumber < 1 || imageNumber > IMAGE_COUNT) return;
    FileHandle handle = openOrStop(name, "loadLibraryImage");
    std::uint16_t next = 0;
    for (std::uint32_t n = 0; n < entryNumber; ++n) {
        // Kept as the original has it: the end test looks at the position
        // after the last header read, not at `next`.
        if (platformEndOfFile(handle)) continue;
        std::uint8_t header[4];
        std::uint16_t got = 0;
        if (platformSeekFile(handle, next) != 0 || platformReadFile(handle, header, 4, &got) != 0 ||
            got < 4) {
            closeOrStop(handle, "loadLibraryImage", name);
            return;  // the chain ends before this entry: the slot stays as it was
        }
        const auto w0 = static_cast<std::uint16_t>(header[0] | header[1] << 8);
        const auto w1 = static_cast<std::uint16_t>(header[2] | header[3] << 8);
        // Kept as the original has it: 16-bit arithmetic, so next = w1 - w0.
        next = static_cast<std::uint16_t>(w0 * 65535U + w1);
    }
    const std::uint32_t position = platformFilePosition(handle);
    if (next < position && entryNumber > 0) {
        // The entry would end before its own header. The original would ask
        // for a block of the wrapped size; this port refuses the one picture.
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      "dovu: %s: entry %u ends before its own header; picture %u not loaded", name,
                      static_cast<unsigned>(entryNumber), static_cast<unsigned>(imageNumber));
        platformWriteNote(detail);
        closeOrStop(handle, "loadLibraryImage", name);
        return;
    }
    const auto size = static_cast<std::uint16_t>(next - position);
    Block picture = allocateBlock(size);
    ImageTable[imageNumber] = picture;
    if (picture != nullptr) readOrStop(handle, picture->bytes, size, "loadLibraryImage", name);
    closeOrStop(handle, "loadLibraryImage", name);
}
