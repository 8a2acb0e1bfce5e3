// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The click that brings the window (or the page) to the front belongs to the
// window manager (or the browser), not to the game: that press, and its
// release, never reach the game. A press is taken for it while there is no
// focus, and for FOCUS_CLICK_MS after the focus comes. Shared by the desktop
// window and the page, which feed it their own clocks' milliseconds.
#pragma once

#include <cstdint>

class FocusClickFilter {
   public:
    static constexpr double FOCUS_CLICK_MS = 250.0;

    void focusGained(double nowMs) {
        focused_ = true;
        focusedAtMs_ = nowMs;
    }
    // The focus was there before anything was seen: no press is its click.
    void focusedFromTheStart() { focused_ = true; }
    void focusLost() { focused_ = false; }
    bool focused() const { return focused_; }

    // The button word the game gets (the driver's layout: bit 0 left, 1
    // right, 2 middle) when `held` are down now, `pressed` of them having
    // gone down at `nowMs`. A button kept from the game stays kept until it
    // is let go.
    std::uint16_t word(std::uint16_t held, std::uint16_t pressed, double nowMs) {
        if (pressed != 0 && (!focused_ || nowMs - focusedAtMs_ < FOCUS_CLICK_MS))
            kept_ = static_cast<std::uint16_t>(kept_ | pressed);
        kept_ = static_cast<std::uint16_t>(kept_ & held);
        return static_cast<std::uint16_t>(held & ~kept_);
    }

   private:
    bool focused_ = false;
    double focusedAtMs_ = -1e9;
    std::uint16_t kept_ = 0;
};
