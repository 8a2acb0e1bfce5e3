// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The datagrams two copies of the game exchange while they play: the inputs
// of the last frames, the frame each side is at, and now and then a digest
// of a confirmed frame. Only pure byte work lives here, no sockets, so the
// rollback session, its tests and the fuzz target share one decoder.
//
// Every packet starts with the same header (numbers little-endian):
//   "DVNP"  4 bytes
//   u8      NET_PROTOCOL_VERSION
//   u8      type (PacketType)
//   u64     session token, chosen by the host at the handshake
// An INPUT packet then holds:
//   u32     sender's frame (the last frame it has played)
//   i16     sender's frame advantage, in quarter frames
//   u32     ack: the last frame of the receiver's input the sender holds
//   u16     sequence: the sender's count of INPUT packets, wrapping
//   u16     stamp: the sender's clock in ms, wrapping (only ever compared
//           with itself, so the two sides' clocks need not agree)
//   u16     echo: the stamp of the receiver's latest packet the sender heard
//   u16     held: ms from hearing that packet to sending this one;
//           0xFFFF before any was heard
//   u8      heard: of the receiver's last 32 sequence numbers, how many
//           arrived (0..32)
//   u8      the sender's input delay now (0..MAX_INPUT_DELAY)
//   u8      flags: bit 0, a checkpoint follows
//   [u32 frame, 8 bytes digest]  when bit 0 is set
//   u32     first frame of the input entries
//   u8      entry count, 0..MAX_ENTRIES
//   entries: u8 (bytes count 0..MAX_FRAME_BYTES | 0x80 for the left button),
//            then that many keyboard bytes; or, for N frames with neither
//            (1..63, as many as follow), the one byte 0x40 | N
// A STOP packet holds u8 reason and u32 frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::uint8_t NET_PROTOCOL_VERSION = 6;
constexpr std::size_t NET_HEADER_BYTES = 4 + 1 + 1 + 8;
// Keyboard bytes one side sends for one frame; more wait for the next frame.
constexpr std::size_t MAX_FRAME_BYTES = 24;
constexpr std::uint32_t MAX_ENTRIES = 64;
constexpr std::size_t MAX_PACKET_BYTES =
    NET_HEADER_BYTES + 4 + 2 + 4 + 10 + 1 + 12 + 4 + 1 + MAX_ENTRIES * (1 + MAX_FRAME_BYTES);
// The most frames a side's own input may wait before it is played. Half a
// round trip of 430 ms at 70 frames a second: with the window beside it,
// a link of up to about 570 ms plays at full speed (docs/netplay.md).
constexpr std::uint32_t MAX_INPUT_DELAY = 15;
// `held` before the sender has heard anything to echo.
constexpr std::uint16_t NO_ECHO = 0xFFFF;
// The sequence numbers `heard` looks back over.
constexpr std::uint8_t HEARD_SPAN = 32;

enum class PacketType : std::uint8_t { Input = 1, Stop = 2 };

// Why a side stops the match, sent in a STOP packet.
enum class StopReason : std::uint8_t { Quit = 1, Desync = 2 };

// The keyboard bytes one side's host delivered for its player in one frame,
// and whether its left mouse button went down.
struct FrameInput {
    std::uint8_t count = 0;
    bool leftButton = false;
    std::array<std::uint8_t, MAX_FRAME_BYTES> bytes{};
    bool operator==(const FrameInput& other) const;
};

struct Checkpoint {
    std::uint32_t frame = 0;
    std::array<std::uint8_t, 8> digest{};
};

struct InputPacket {
    std::uint32_t senderFrame = 0;
    std::int16_t advantage = 0;  // quarter frames
    std::uint32_t ack = 0;
    std::uint16_t sequence = 0;
    std::uint16_t stamp = 0;
    std::uint16_t echo = 0;
    std::uint16_t held = NO_ECHO;
    std::uint8_t heard = 0;
    std::uint8_t inputDelay = 0;
    bool hasCheckpoint = false;
    Checkpoint checkpoint;
    std::uint32_t firstFrame = 0;
    std::uint8_t entryCount = 0;
    std::array<FrameInput, MAX_ENTRIES> entries;
};

struct StopPacket {
    StopReason reason = StopReason::Quit;
    std::uint32_t frame = 0;
};

// The frames of input a receiver accepts: a packet naming any frame outside
// [low, high] is dropped whole.
struct FrameWindow {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

// What became of a packet; the name decodeResultName gives each is after it.
enum class DecodeResult : std::uint8_t {
    Ok,             // "accepted"
    TooShort,       // "too short"
    TooLong,        // "too long"
    BadMagic,       // "not ours"
    BadVersion,     // "other protocol version"
    BadToken,       // "other session"
    BadType,        // "unknown type"
    Malformed,      // "malformed"
    OutsideWindow,  // "frame outside the window"
};
constexpr std::size_t DECODE_RESULTS = 9;

// The result's name for messages; "?" for a value that is none of them.
const char* decodeResultName(DecodeResult result);

// Counts of every packet a side has looked at, by what became of it.
struct DropCounts {
    std::array<std::uint64_t, DECODE_RESULTS> byResult{};
    void count(DecodeResult result) { ++byResult[static_cast<std::size_t>(result)]; }
    std::uint64_t of(DecodeResult result) const {
        return byResult[static_cast<std::size_t>(result)];
    }
    std::uint64_t dropped() const;
};

// "523 (not ours 520, too short 3)": every packet not taken, by why.
std::string describeDrops(const DropCounts& counts);

// Each writes one packet into `out` (MAX_PACKET_BYTES is always enough) and
// returns its length.
std::size_t encodeInput(std::uint64_t token, const InputPacket& packet, std::uint8_t* out);
std::size_t encodeStop(std::uint64_t token, const StopPacket& packet, std::uint8_t* out);

// The type of a packet whose header is sound for `token`, or the reason it
// is not. Reads nothing past `size`.
DecodeResult decodeHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t token,
                          PacketType& type);

// A whole INPUT packet; every length checked, nothing read past `size`,
// nothing trailing allowed, every frame inside `window`.
DecodeResult decodeInput(const std::uint8_t* bytes, std::size_t size, std::uint64_t token,
                         FrameWindow window, InputPacket& out);
DecodeResult decodeStop(const std::uint8_t* bytes, std::size_t size, std::uint64_t token,
                        StopPacket& out);
