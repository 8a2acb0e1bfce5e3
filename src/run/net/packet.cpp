// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/packet.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/bytes.h"

namespace {

// Turns input and stop packets into bytes and back, with no state kept between calls. The encoders
// write a common header and then the body; the decoders run decodeHeader first and read the body
// only when it accepts. Input entries are packed so that frames without input share one byte, and
// decodeInput refuses encodings that encodeInput would not produce for them. A refusal comes back
// as a DecodeResult, which DropCounts tallies and describeDrops puts into words.
constexpr std::uint8_t MAGIC[4] = {'D', 'V', 'N', 'P'};
// An entry's head byte keeps the button in bit 7 and the run mark in bit 6. A plain entry's count
// sits below both, which works only while MAX_FRAME_BYTES stays under 0x40.
constexpr std::uint8_t ENTRY_LEFT_BUTTON = 0x80;
constexpr std::uint8_t ENTRY_EMPTY_RUN = 0x40;
constexpr std::uint8_t MAX_EMPTY_RUN = 0x3F;

bool isEmpty(const FrameInput& entry) { return entry.count == 0 && !entry.leftButton; }
constexpr std::uint8_t FLAG_CHECKPOINT = 0x01;

void writeHeader(ByteWriter& writer, std::uint64_t token, PacketType type) {
    writer.bytes(MAGIC, sizeof MAGIC);
    writer.u8(NET_PROTOCOL_VERSION);
    writer.u8(static_cast<std::uint8_t>(type));
    writer.u64(token);
}

bool inside(FrameWindow window, std::uint32_t frame) {
    return frame >= window.low && frame <= window.high;
}

}  // namespace

// Bytes past count are ignored, so leftovers in a reused entry do not make two equal inputs
// differ. count must not exceed MAX_FRAME_BYTES, or the comparison runs off the array.
bool FrameInput::operator==(const FrameInput& other) const {
    return count == other.count && leftButton == other.leftButton &&
           std::equal(bytes.begin(), bytes.begin() + count, other.bytes.begin());
}

const char* decodeResultName(DecodeResult result) {
    switch (result) {
        case DecodeResult::Ok: return "accepted";
        case DecodeResult::TooShort: return "too short";
        case DecodeResult::TooLong: return "too long";
        case DecodeResult::BadMagic: return "not ours";
        case DecodeResult::BadVersion: return "other protocol version";
        case DecodeResult::BadToken: return "other session";
        case DecodeResult::BadType: return "unknown type";
        case DecodeResult::Malformed: return "malformed";
        case DecodeResult::OutsideWindow: return "frame outside the window";
    }
    return "?";
}

std::string describeDrops(const DropCounts& counts) {
    std::string text = std::to_string(counts.dropped());
    std::string reasons;
    // Starts at 1 to skip Ok, which has to stay the first enumerator; dropped() relies on the
    // same.
    for (std::size_t i = 1; i < DECODE_RESULTS; ++i) {
        const auto result = static_cast<DecodeResult>(i);
        if (counts.of(result) == 0) continue;
        reasons += (reasons.empty() ? "" : ", ") + std::string(decodeResultName(result)) + " " +
                   std::to_string(counts.of(result));
    }
    return reasons.empty() ? text : text + " (" + reasons + ")";
}

std::uint64_t DropCounts::dropped() const {
    std::uint64_t total = 0;
    for (std::size_t i = 1; i < DECODE_RESULTS; ++i) total += byResult[i];
    return total;
}

std::size_t encodeInput(std::uint64_t token, const InputPacket& packet, std::uint8_t* out) {
    ByteWriter writer(out, MAX_PACKET_BYTES);
    writeHeader(writer, token, PacketType::Input);
    writer.u32(packet.senderFrame);
    // The signed value travels as its 16-bit pattern: -3 goes out as 0xFFFD, and decodeInput casts
    // it back to -3.
    writer.u16(static_cast<std::uint16_t>(packet.advantage));
    writer.u32(packet.ack);
    writer.u16(packet.sequence);
    writer.u16(packet.stamp);
    writer.u16(packet.echo);
    writer.u16(packet.held);
    writer.u8(packet.heard);
    writer.u8(packet.inputDelay);
    writer.u8(packet.hasCheckpoint ? FLAG_CHECKPOINT : 0);
    if (packet.hasCheckpoint) {
        writer.u32(packet.checkpoint.frame);
        writer.bytes(packet.checkpoint.digest.data(), packet.checkpoint.digest.size());
    }
    writer.u32(packet.firstFrame);
    const std::uint8_t count = std::min<std::uint8_t>(packet.entryCount, MAX_ENTRIES);
    writer.u8(count);
    for (std::size_t i = 0; i < count; ++i) {
        const FrameInput& entry = packet.entries[i];
        if (isEmpty(entry)) {
            // Most frames bring no input: a run of them takes one byte.
            std::uint8_t run = 1;
            // The inner loop moves i along with the run, so the outer loop resumes after it. 64
            // empty frames become 0x7F (a full run of 63) and then 0x41 for the one left over.
            while (i + 1 < count && run < MAX_EMPTY_RUN && isEmpty(packet.entries[i + 1])) {
                ++run;
                ++i;
            }
            writer.u8(static_cast<std::uint8_t>(ENTRY_EMPTY_RUN | run));
            continue;
        }
        // A count too large is cut to what the array holds. Three keys with the button down give
        // the head byte 0x83.
        const auto bytes =
            static_cast<std::uint8_t>(std::min<std::size_t>(entry.count, MAX_FRAME_BYTES));
        writer.u8(static_cast<std::uint8_t>(bytes | (entry.leftButton ? ENTRY_LEFT_BUTTON : 0)));
        writer.bytes(entry.bytes.data(), bytes);
    }
    return writer.size();
}

std::size_t encodeStop(std::uint64_t token, const StopPacket& packet, std::uint8_t* out) {
    ByteWriter writer(out, MAX_PACKET_BYTES);
    writeHeader(writer, token, PacketType::Stop);
    writer.u8(static_cast<std::uint8_t>(packet.reason));
    writer.u32(packet.frame);
    return writer.size();
}

DecodeResult decodeHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t token,
                          PacketType& type) {
    // The length comes first because the lines below read fixed offsets: the version at 4, the
    // type at 5 and the token at 6 to 13. `type` is written only when the result is Ok.
    if (size < NET_HEADER_BYTES) return DecodeResult::TooShort;
    if (size > MAX_PACKET_BYTES) return DecodeResult::TooLong;
    if (std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return DecodeResult::BadMagic;
    if (bytes[4] != NET_PROTOCOL_VERSION) return DecodeResult::BadVersion;
    if (ByteReader(bytes + 6, 8).u64() != token) return DecodeResult::BadToken;
    if (bytes[5] != static_cast<std::uint8_t>(PacketType::Input) &&
        bytes[5] != static_cast<std::uint8_t>(PacketType::Stop))
        return DecodeResult::BadType;
    type = static_cast<PacketType>(bytes[5]);
    return DecodeResult::Ok;
}

// `out` is filled while reading, so after a refusal it may hold parts of the bad packet; use it
// only on Ok.
DecodeResult decodeInput(const std::uint8_t* bytes, std::size_t size, std::uint64_t token,
                         FrameWindow window, InputPacket& out) {
    PacketType type{};
    const DecodeResult header = decodeHeader(bytes, size, token, type);
    if (header != DecodeResult::Ok) return header;
    if (type != PacketType::Input) return DecodeResult::BadType;
    ByteReader reader(bytes + NET_HEADER_BYTES, size - NET_HEADER_BYTES);
    out.senderFrame = reader.u32();
    const std::uint16_t advantage = reader.u16();
    out.ack = reader.u32();
    out.sequence = reader.u16();
    out.stamp = reader.u16();
    out.echo = reader.u16();
    out.held = reader.u16();
    out.heard = reader.u8();
    out.inputDelay = reader.u8();
    const std::uint8_t flags = reader.u8();
    if (reader.failed()) return DecodeResult::TooShort;
    // Unknown flag bits are refused rather than skipped, so giving one a meaning needs a new
    // protocol version.
    if ((flags & ~FLAG_CHECKPOINT) != 0 || out.heard > HEARD_SPAN ||
        out.inputDelay > MAX_INPUT_DELAY)
        return DecodeResult::Malformed;
    out.advantage = static_cast<std::int16_t>(advantage);
    out.hasCheckpoint = (flags & FLAG_CHECKPOINT) != 0;
    if (out.hasCheckpoint) {
        out.checkpoint.frame = reader.u32();
        reader.bytes(out.checkpoint.digest.data(), out.checkpoint.digest.size());
    }
    out.firstFrame = reader.u32();
    out.entryCount = reader.u8();
    if (reader.failed()) return DecodeResult::TooShort;
    // Must come before the loop, which indexes an array of MAX_ENTRIES by this count.
    if (out.entryCount > MAX_ENTRIES) return DecodeResult::Malformed;
    std::uint8_t lastRun = 0;  // the run just read; 0 after a plain entry
    for (std::size_t i = 0; i < out.entryCount; ++i) {
        const std::uint8_t head = reader.u8();
        if (reader.failed()) return DecodeResult::TooShort;
        if ((head & ENTRY_EMPTY_RUN) != 0) {
            // Only one way to write a packet is taken: runs are as long as
            // they can be, and carry nothing else.
            const auto run = static_cast<std::uint8_t>(head & MAX_EMPTY_RUN);
            // The run must fit in the entries still owed, which also keeps the writes below inside
            // the array. A run after a shorter one is refused: 0x42 0x43 should have been the
            // single byte 0x45, while 0x7F 0x41 is fine because 63 is the longest a run can be.
            if ((head & ENTRY_LEFT_BUTTON) != 0 || run == 0 || i + run > out.entryCount ||
                (lastRun != 0 && lastRun < MAX_EMPTY_RUN))
                return DecodeResult::Malformed;
            // Cleared explicitly, since a reused `out` may still hold an earlier packet's entries.
            for (std::size_t k = 0; k < run; ++k) out.entries[i + k] = FrameInput{};
            // One less than the run, as the loop's own ++i adds the last step.
            i += run - 1;
            lastRun = run;
            continue;
        }
        lastRun = 0;
        FrameInput& entry = out.entries[i];
        entry.leftButton = (head & ENTRY_LEFT_BUTTON) != 0;
        entry.count = static_cast<std::uint8_t>(head & ~ENTRY_LEFT_BUTTON);
        // The head can still claim up to 63 bytes here, so the count is checked before the read
        // into the 24-byte array. A plain entry with neither keys nor button is refused because it
        // has to be sent as a run.
        if (entry.count > MAX_FRAME_BYTES || isEmpty(entry)) return DecodeResult::Malformed;
        if (!reader.bytes(entry.bytes.data(), entry.count)) return DecodeResult::TooShort;
    }
    if (!reader.atEnd()) return DecodeResult::TooLong;
    // With no entries there is no frame to place, so firstFrame goes unchecked against the window.
    if (out.entryCount == 0) return DecodeResult::Ok;  // the frame and ack alone
    // Summed in 64 bits so it cannot wrap: firstFrame 0xFFFFFFFF with two entries ends at
    // 0x100000000, above any window, where 32 bits would give 0. The frames are consecutive, so
    // testing both ends covers those between.
    const std::uint64_t last = std::uint64_t{out.firstFrame} + out.entryCount - 1;
    if (out.firstFrame == 0 || !inside(window, out.firstFrame) || last > window.high)
        return DecodeResult::OutsideWindow;
    return DecodeResult::Ok;
}

DecodeResult decodeStop(const std::uint8_t* bytes, std::size_t size, std::uint64_t token,
                        StopPacket& out) {
    PacketType type{};
    const DecodeResult header = decodeHeader(bytes, size, token, type);
    if (header != DecodeResult::Ok) return header;
    if (type != PacketType::Stop) return DecodeResult::BadType;
    ByteReader reader(bytes + NET_HEADER_BYTES, size - NET_HEADER_BYTES);
    const std::uint8_t reason = reader.u8();
    out.frame = reader.u32();
    if (reader.failed()) return DecodeResult::TooShort;
    if (!reader.atEnd()) return DecodeResult::TooLong;
    // The raw byte is checked before the cast, so out.reason is only set to a listed value.
    // out.frame has already been written by then.
    if (reason != static_cast<std::uint8_t>(StopReason::Quit) &&
        reason != static_cast<std::uint8_t>(StopReason::Desync))
        return DecodeResult::Malformed;
    out.reason = static_cast<StopReason>(reason);
    return DecodeResult::Ok;
}
