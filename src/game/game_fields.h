// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The state record's numbers as the whole snapshot, the compact snapshot
// and the state digest all lay them, listed once (little-endian):
//   speed 1, frameCounter 4, cameraX 4, cameraY 4, backgroundImage 1,
//   then for players 1 and 2: state 1, keys 1, score 4, vitality 4,
//   colour 1
// The level map block is not among them: each form keeps it its own way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/game_state.h"

constexpr std::size_t GAME_FIELD_BYTES = 1 + 4 + 4 + 4 + 1 + 2 * 11;

// Hands every field of `state` (a GameState, const or not) to `field` in the
// order above: field.u8(x) for a one-byte field, field.i32(x) for a
// four-byte one, x a reference to the field itself.
template <typename State, typename Field>
constexpr void walkGameFields(State& state, Field& field) {
    field.u8(state.speed);
    field.i32(state.frameCounter);
    field.i32(state.cameraX);
    field.i32(state.cameraY);
    field.u8(state.backgroundImage);
    for (int p = 1; p <= 2; ++p) {
        field.u8(state.playerState[p]);
        field.u8(state.playerKeys[p]);
        field.i32(state.playerScore[p]);
        field.i32(state.playerVitality[p]);
        field.u8(state.playerColour[p]);
    }
}

// The layout's size is the walk's, or the build stops here.
constexpr std::size_t walkedGameFieldBytes() {
    struct Count {
        std::size_t bytes = 0;
        constexpr void u8(const std::uint8_t&) { bytes += 1; }
        constexpr void i32(const std::int32_t&) { bytes += 4; }
    } count;
    const GameState state{};
    walkGameFields(state, count);
    return count.bytes;
}
static_assert(walkedGameFieldBytes() == GAME_FIELD_BYTES);

// Writes the fields to anything with u8 and u32 writes (ByteWriter, the
// compact snapshot's writer).
template <typename Writer>
void writeGameFields(Writer& out, const GameState& state) {
    struct Write {
        Writer& out;
        void u8(std::uint8_t value) { out.u8(value); }
        void i32(std::int32_t value) { out.u32(static_cast<std::uint32_t>(value)); }
    } write{out};
    walkGameFields(state, write);
}

// Reads the fields into `into` from anything with u8 and u32 reads.
template <typename Reader>
void readGameFields(Reader& in, GameState& into) {
    struct Read {
        Reader& in;
        void u8(std::uint8_t& value) { value = in.u8(); }
        void i32(std::int32_t& value) { value = static_cast<std::int32_t>(in.u32()); }
    } read{in};
    walkGameFields(into, read);
}
