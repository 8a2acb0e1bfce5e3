// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Datagrams from the network, as a stranger or a broken peer might send
// them. A packet the decoder takes encodes back to the very same bytes, and
// a session handed any bytes stays within its window and its buffers.
#include <array>
#include <cstring>
#include <vector>

#include "harness.h"
#include "run/net/handshake.h"
#include "run/net/packet.h"
#include "run/net/rollback.h"

namespace {

constexpr std::uint64_t TOKEN = 0x0123456789ABCDEFULL;

class NoGame final : public RollbackGame {
   public:
    void save(std::size_t slot) override {
        if (slot >= SNAPSHOT_SLOTS) fuzz::finding("a snapshot slot outside the ring");
    }
    void load(std::size_t slot) override {
        if (slot >= SNAPSHOT_SLOTS) fuzz::finding("a snapshot slot outside the ring");
    }
    bool play(std::uint32_t, const std::uint8_t*, std::size_t count, bool) override {
        if (count > 2 * MAX_FRAME_BYTES) fuzz::finding("more bytes in a frame than two sides send");
        return true;
    }
    void digest(std::array<std::uint8_t, 8>& out) override { out.fill(1); }
    void confirmed(std::uint32_t, const std::uint8_t*, std::size_t, bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputPacket input;
    std::uint8_t again[MAX_PACKET_BYTES];
    if (decodeInput(data, size, TOKEN, FrameWindow{1, 0xFFFFFFFFU}, input) == DecodeResult::Ok) {
        const std::size_t length = encodeInput(TOKEN, input, again);
        if (length != size || std::memcmp(again, data, size) != 0)
            fuzz::finding("a taken input packet encodes differently");
    }
    StopPacket stop;
    if (decodeStop(data, size, TOKEN, stop) == DecodeResult::Ok) {
        const std::size_t length = encodeStop(TOKEN, stop, again);
        if (length != size || std::memcmp(again, data, size) != 0)
            fuzz::finding("a taken stop packet encodes differently");
    }
    Hello hello;
    if (decodeHello(data, size, hello)) {
        const std::vector<std::uint8_t> bytes = encodeHello(hello);
        if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0)
            fuzz::finding("a taken hello encodes differently");
    }
    // The same bytes as the stream of a peer: split where the first byte says.
    NoGame game;
    RollbackSession session(RollbackConfig{1, 1, TOKEN}, game);
    const std::uint8_t none = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[at] * 4U);
        session.receive(data + at, piece);
        at += piece;
        session.update();
        session.advance(&none, 0, false);
        if (session.currentFrame() > session.confirmedFrame() + ROLLBACK_WINDOW)
            fuzz::finding("the session ran beyond its window");
    }
    return 0;
}
