// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/net/sync_test_run.h"

#include <iostream>
#include <vector>

#include "core/exit_codes.h"
#include "core/game_state.h"
#include "game/game.h"
#include "game/game_memory.h"
#include "machine/host_hooks.h"
#include "machine/machine.h"
#include "run/net/game_digest.h"
#include "run/net/sync_test.h"
#include "run/session.h"

namespace {

// The real game under the sync test. Its first plays go through the host's
// hooks, so the script, the trace and the --frames bound act on them as on
// any headless frame, and every event the run delivers is noted; its
// replays go through its own, which deliver the noted events and show
// nothing.
class RunGame final : public SyncTestGame {
   public:
    explicit RunGame(std::uint32_t distance) : slots_(SYNC_TEST_SLOTS), test_(*this, distance) {
        for (GameSnapshot& slot : slots_) captureGame(slot);
    }

    void save(std::size_t slot) override { captureGame(slots_[slot]); }
    void load(std::size_t slot) override { restoreGame(slots_[slot]); }
    void digest(std::array<std::uint8_t, 8>& out) override { digest_.take(out); }
    void replay(std::uint32_t, const std::vector<PlayedEvent>& events) override {
        replaying_ = &events;
        playFrame();
        replaying_ = nullptr;
    }

    // The first play of the next frame and its check; false when the game
    // ended with it or a replay differed.
    bool playNext() {
        test_.beginFrame(static_cast<std::uint32_t>(game.frameCounter) + 1);
        shown_ = false;
        const bool goesOn = playFrame();
        return test_.endFrame() && goesOn;
    }

    SyncTest& test() { return test_; }

    // The hooks, set once for the whole run.
    static void frameStart() {
        if (running->replaying_ != nullptr)
            running->deliver(false);
        else if (running->host_.frameStart != nullptr)
            running->host_.frameStart();
    }
    static void showFrame() {
        if (running->replaying_ != nullptr) {
            running->deliver(true);
            return;
        }
        running->shown_ = true;
        if (running->host_.showFrame != nullptr) running->host_.showFrame();
    }
    static void delivered(const ScriptEvent& event) {
        running->test_.noteEvent({event.mouse, event.value, running->shown_});
    }

    static RunGame* running;
    HostHooks host_{};

   private:
    void deliver(bool afterShow) {
        for (const PlayedEvent& event : *replaying_)
            if (event.afterShow == afterShow) deliverInputEvent(event.mouse, event.value);
    }

    std::vector<GameSnapshot> slots_;
    GameDigest digest_;
    SyncTest test_;
    const std::vector<PlayedEvent>* replaying_ = nullptr;
    bool shown_ = false;
};

// The hooks take no argument.
RunGame* RunGame::running = nullptr;

}  // namespace

std::uint32_t playWithSyncTest(std::uint32_t distance) {
    RunGame run(distance);
    run.host_ = hostHooks;
    RunGame::running = &run;
    hostHooks.frameStart = RunGame::frameStart;
    hostHooks.showFrame = RunGame::showFrame;
    sessionSetInputWatcher(RunGame::delivered);
    while (run.playNext()) {
    }
    sessionSetInputWatcher(nullptr);
    hostHooks.frameStart = run.host_.frameStart;
    hostHooks.showFrame = run.host_.showFrame;
    RunGame::running = nullptr;
    const SyncTest& test = run.test();
    if (test.differingFrame() != 0) {
        std::cerr << "dovu: sync test: frame " << test.differingFrame()
                  << " differs after a rollback of " << test.distance()
                  << " (digests of screen, map and state)\n";
        return test.differingFrame();
    }
    std::cerr << "dovu: sync test: " << test.framesChecked()
              << " frames, each played again after a rollback of up to " << test.distance()
              << " frames (" << test.framesReplayed() << " replays), no difference\n";
    return 0;
}

void playFramesWithSyncTest() {
    if (playWithSyncTest(static_cast<std::uint32_t>(options.syncTest.value_or(1))) != 0)
        sessionEndNow(EXIT_NET_MISMATCH);
}
