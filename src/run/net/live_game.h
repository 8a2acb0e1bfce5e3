// The real game under a rollback session: snapshots through the owner of the
// game's memory, frames through playFrame with the merged input delivered at
// its frame start, and confirmed frames written to the run's trace and
// recording.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/game_memory.h"
#include "run/net/rollback.h"

class LiveGame final : public RollbackGame {
   public:
    // Sizes every snapshot slot now, from the game as it is, so that no
    // frame of the match allocates one. The game must be started.
    LiveGame();

    void save(std::size_t slot) override;
    void load(std::size_t slot) override;
    bool play(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
              bool leftButton) override;
    void digest(std::array<std::uint8_t, 8>& out) override;
    void played(std::uint32_t frame) override;
    void confirmed(std::uint32_t frame, const std::uint8_t* bytes, std::size_t count,
                   bool leftButton) override;

   private:
    std::vector<GameSnapshot> slots_;
    // The trace line of every frame played lately, kept until it is confirmed.
    std::vector<std::vector<char>> traceLines_;
};
