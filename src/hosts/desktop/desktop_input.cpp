// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/desktop_input.h"

#include "hosts/desktop/scancodes.h"

namespace {

constexpr int USAGE_ENTER = 0x28;
constexpr int USAGE_KEYPAD_ENTER = 0x58;

// Usages index keyHeld_, keptHeld_ and translation_ directly, so keyDown and keyUp drop anything
// outside the range before touching them.
bool validUsage(int usage) { return usage >= 0 && usage < HID_USAGE_COUNT; }

}  // namespace

void DesktopInput::useSettings(const std::array<PlayerKeys, 2>& keys,
                               const std::array<int, 2>& pads, bool leftButtonEnds) {
    translation_ = translateKeys(keys);
    padPlayers_ = pads;
    leftButtonEnds_ = leftButtonEnds;
}

std::optional<WindowKeyJob> DesktopInput::keyDown(int usage, bool repeat, bool alt, bool asking) {
    if (!validUsage(usage)) return std::nullopt;
    // Only a first press can become a window job; a repeat goes on to the keptHeld_ test below, so
    // holding a kept key does its job once.
    if (!repeat) {
        std::optional<WindowKeyJob> job;
        if (const WindowKey* kept = windowKeyByUsage(usage)) job = kept->job;
        if (usage == USAGE_ENTER || usage == USAGE_KEYPAD_ENTER) {
            if (alt)
                job = WindowKeyJob::Fullscreen;
            else if (asking)
                job = WindowKeyJob::EndChosen;
        }
        if (job) {
            keptHeld_[usage] = true;
            // Yes ends as the left button does, through the rules' own end,
            // so a recording of it plays back to the same end.
            if (*job == WindowKeyJob::EndChosen) endChosen_ = 1;
            return job;
        }
    }
    // Catches the repeats of a kept key, whose press never reached the game.
    if (keptHeld_[usage]) return std::nullopt;
    // A make for the press and another for every auto-repeat, as the PC's
    // keyboard sends them.
    sendKey(usage, true);
    keyHeld_[usage] = true;
    return std::nullopt;
}

void DesktopInput::keyUp(int usage) {
    if (!validUsage(usage)) return;
    if (keptHeld_[usage]) {
        keptHeld_[usage] = false;
        return;
    }
    // No break is owed when the press was never sent, or when focusLost or forgetHeld has already
    // cleared it.
    if (!keyHeld_[usage]) return;
    sendKey(usage, false);
    keyHeld_[usage] = false;
}

std::optional<WindowKeyJob> DesktopInput::mouseButton(std::uint16_t bit, bool down, double ms,
                                                      bool asking) {
    const std::uint16_t before = buttons_;
    buttonsHeld_ = static_cast<std::uint16_t>(down ? buttonsHeld_ | bit : buttonsHeld_ & ~bit);
    // The filter gets the whole held word plus the newly pressed bit, or 0 for a release.
    std::uint16_t word = focus.word(buttonsHeld_, down ? bit : 0, ms);
    std::optional<WindowKeyJob> job;
    // Bit 0 is tested after the filter, so a press it swallowed asks nothing. Stripping the bit
    // turns a word of 3 into 2, and a left press alone leaves buttons_ unchanged and queues
    // nothing.
    if (!leftButtonEnds_ && (word & 1) != 0) {
        // The left button's rule is kept for the answer yes (endChosen_).
        if (down && bit == 1 && !asking) job = WindowKeyJob::AskToEnd;
        word = static_cast<std::uint16_t>(word & ~1);
    }
    buttons_ = word;
    if (buttons_ != before) sendMouseWord(false);
    return job;
}

void DesktopInput::focusGained(double ms) { focus.focusGained(ms); }

void DesktopInput::focusLost() {
    focus.focusLost();
    for (int usage = 0; usage < HID_USAGE_COUNT; ++usage) {
        if (!keyHeld_[usage]) continue;
        sendKey(usage, false);
        keyHeld_[usage] = false;
    }
    // These keys sent no make, so they are cleared without a break.
    keptHeld_.fill(false);
    for (int slot = 0; slot < 2; ++slot)
        if (pads_[slot].connected) sendPad(slot, PadIntent{});
}

void DesktopInput::padConnected(int slot) { pads_[slot] = Pad{true, PadIntent{}, false, false}; }

void DesktopInput::padGone(int slot) {
    if (!pads_[slot].connected) return;
    // Must come before the slot is reset, since sendPad works from what the slot last sent.
    sendPad(slot, PadIntent{});
    pads_[slot] = Pad{};
}

DesktopInput::PadJobs DesktopInput::padRead(int slot, const PadIntent& intent, bool pauseButton,
                                            bool asking) {
    PadJobs jobs;
    Pad& pad = pads_[slot];
    if (!pad.connected) return jobs;
    // Without focus the held flags below also fall to false, so a button still down when focus
    // returns counts as a fresh press.
    const PadIntent now = focused() ? intent : PadIntent{};
    sendPad(slot, now);
    if (leftButtonEnds_) {
        // Gathered over both pads until endPump, so an idle pad does not cancel the other's Back.
        padBack_ = padBack_ || now.back;
    } else if (now.back && !pad.backHeld) {
        jobs.end = asking ? WindowKeyJob::EndChosen : WindowKeyJob::AskToEnd;
        if (asking) endChosen_ = 1;
    }
    pad.backHeld = now.back;
    const bool pause = focused() && pauseButton;
    jobs.pause = pause && !pad.pauseHeld;
    pad.pauseHeld = pause;
    return jobs;
}

void DesktopInput::endPump() {
    // Called even with no Back held, so that letting go queues the word without it. A yes only
    // sets endChosen_; this call queues its word at the latest.
    sendMouseWord(padBack_);
    padBack_ = false;
}

void DesktopInput::forgetHeld(std::uint16_t wordNow) {
    keyHeld_.fill(false);
    buttonsHeld_ = 0;
    buttons_ = 0;
    // If the loaded word is 1 and no button is down, the next endPump sees 0 differ from it and
    // queues the release.
    lastWord_ = wordNow;
}

std::vector<DeviceInput> DesktopInput::take() {
    std::vector<DeviceInput> out;
    out.swap(queued_);
    return out;
}

void DesktopInput::sendKey(int usage, bool press) {
    const int as = translation_[usage];
    if (as == NO_KEY) return;
    std::array<std::uint8_t, MAX_KEY_BYTES> bytes{};
    const int count = set1Bytes(as, press, bytes);
    for (int i = 0; i < count; ++i) queued_.push_back({false, bytes[i]});
}

void DesktopInput::sendPad(int slot, const PadIntent& now) {
    // Slots count from 0 but padPlayer takes pad numbers from 1; a result of 0 means the pad types
    // for nobody.
    const int player = padPlayer(padPlayers_, slot + 1);
    if (player == 0) return;
    std::vector<std::uint8_t> bytes;
    padKeyBytes(player, now, pads_[slot].sent, bytes);
    for (const std::uint8_t byte : bytes) queued_.push_back({false, byte});
}

void DesktopInput::sendMouseWord(bool padBack) {
    // All three sources can set bit 0, so releasing one while another still holds it changes
    // nothing.
    const auto word = static_cast<std::uint16_t>(buttons_ | endChosen_ | (padBack ? 1 : 0));
    // Only changes of the real devices go in, so a --play script's mouse
    // events are not overwritten by a mouse that nobody touched.
    if (word == lastWord_) return;
    lastWord_ = word;
    queued_.push_back({true, word});
}
