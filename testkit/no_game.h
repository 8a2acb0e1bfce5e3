// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A rollback session's game that plays nothing: for driving two sessions
// against each other where only what they send and when matters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "run/net/rollback.h"

namespace fixtures {

class NoGame final : public RollbackGame {
   public:
    void save(std::size_t) override {}
    void load(std::size_t) override {}
    bool play(std::uint32_t, const std::uint8_t*, std::size_t, bool) override { return true; }
    // The same on both sides, so the sessions' checks always agree.
    void digest(std::array<std::uint8_t, 8>& out) override { out.fill(7); }
    void confirmed(std::uint32_t, const std::uint8_t*, std::size_t, bool) override {}
};

}  // namespace fixtures
