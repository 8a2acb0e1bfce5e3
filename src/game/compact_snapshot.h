// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The compact snapshot: only what decides the frames to come, a few hundred
// bytes where the whole snapshot (game_memory.h) is 272 KB. For keyframes,
// the rewind ring and network rollback, which take thousands of them or one
// every frame; saved games keep the whole snapshot, which stands alone.
//
// What a frame reads before it writes it, and so what is kept:
//   the machine but its display memory and palette: graphicsMode, the
//            keyboard vector, port 60h, the acknowledge count, the BIOS
//            data area (as its differences from the base's), the mouse word
//            and reset flag
//   the keyboard: KeyTable, savedKeyboardVector, keyboardTakenOver
//   the state record's numbers
//   the 100 sprite records, whole (a record equal to the one before it is
//            one bit)
//   the level map, as its differences from the base's map
//   backBuffer, only when the background picture could leave a pixel of it
//            as it was (see below)
//
// What is left out, and why it never decides a later frame:
//   display memory and workBuffer: presentFrame copies backBuffer into
//            workBuffer whole, and workBuffer into the display whole, every
//            frame, before either is read.
//   backBuffer, when the background picture is 16 x 16 with its hotspot at
//            (0, 0) and no colour-0 pixel: drawMap then lays it under every
//            cell of rows -1..15 and columns -1..21 of the view, which cover
//            the frame at every fine scroll, before anything reads the buffer.
//            With any other background the pixels under its holes carry on
//            from the frame before, so the buffer is kept.
//   the palette and pictures 1..1000: start-up makes them from the data and
//            play never writes them. A compact snapshot is put back only into
//            a game started on the same data (the restore does not check).
//   the fill list and the status line's layer: scratch, and a cache keyed
//            on everything that decides it.
//
// After a restore the picture in the three buffers is not the frame's. The
// next frame draws it whole; redrawGameScreen draws it now, as it stood.
//
// Layout of `bytes` (numbers little-endian):
//   "DOVC", u16 layout, u32 base generation
//   machine: graphicsMode 1, keyboardVector 1 (a vector code), keyboardData 1,
//            keyboardAcks 4, mouseButtons 2, mouseReset 1
//   keyboard: savedKeyboardVector 1, keyboardTakenOver 1, KeyTable form 1
//            (0: 16 bytes, one bit a key, every entry 0 or 1; 1: 128 bytes)
//   state record 36 bytes (as the whole snapshot lays it)
//   sprites: 13 bytes, bit n-1 set when record n equals record n-1 (never
//            for record 1), then the 30 bytes of every record not so marked
//   BIOS differences, map differences: u16 runs, then each run as u16 start,
//            u16 length, `length` bytes
//   u8 backBuffer kept, then its 64,000 bytes when it is
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CompactSnapshot {
    std::vector<std::uint8_t> bytes;
};

// Makes the game's level map and BIOS area as they are now the base that
// compact snapshots are differences from, and starts a new generation:
// snapshots of an earlier base are refused from then on. The game must be
// started (its map made). The base is one for the whole program.
void takeCompactBase();

// True once a base is taken and the game's blocks still have the sizes the
// snapshot needs.
bool compactBaseReady();

// Captures the game. Reuses the snapshot's memory, so a capture into a
// snapshot of the same size or larger allocates nothing. False (the
// snapshot emptied) without a base or when a block has another size than
// start-up gives it.
bool captureCompact(CompactSnapshot& snapshot);

// Puts the game back as captured. False, nothing changed, when the bytes
// are not a whole compact snapshot of this base.
bool restoreCompact(const CompactSnapshot& snapshot);

// The three buffers as the last frame left them, drawn from the state: the
// map, the status line, the sprites. Every step of a frame's picture lays a
// picture or a glyph over what is there, pixel by pixel, so drawing them
// again over the frame's own picture leaves it as it was, and over any other
// yields the frame's. Not for the game before its first frame, whose screen
// no frame has drawn (and whose camera drawMap has not yet checked).
void redrawGameScreen();
