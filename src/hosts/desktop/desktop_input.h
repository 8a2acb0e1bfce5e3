// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's input as the game is to get it: keys turned into the bytes a
// PC keyboard sends (through the player's own keys), the keys the window
// keeps for itself picked out, the mouse's buttons through the focus click's
// filter, and the pads typing on their players' keys.
//
// Pure: it takes plain values (HID usages, button bits, milliseconds, what
// a pad asks for) and queues what the game is to be given, in arrival
// order. The window turns SDL's events into these calls (input_sdl.h) and
// hands the queue to the session.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hosts/desktop/key_bindings.h"
#include "hosts/desktop/pads.h"
#include "hosts/focus_click.h"
#include "run/keys.h"

// One thing for the game: a keyboard byte, or the mouse driver's new word.
struct DeviceInput {
    bool mouse;
    std::uint16_t value;
    bool operator==(const DeviceInput&) const = default;
};

class DesktopInput {
   public:
    // The players' keys and which pad plays whom, from the settings; and
    // whether the left button (and a pad's Back) ends the game at once, as
    // the original has it, or only asks, as Esc does.
    void useSettings(const std::array<PlayerKeys, 2>& keys, const std::array<int, 2>& pads,
                     bool leftButtonEnds = false);

    // A key went down (`repeat`: again, by auto-repeat), with Alt held or
    // not, while the window asks whether to end or not. Returns the job of a
    // key the window keeps, which then reaches the game neither now nor
    // when it repeats or comes up; Enter while asking says yes, and the
    // mouse word then holds the left button alone.
    std::optional<WindowKeyJob> keyDown(int usage, bool repeat, bool alt, bool asking);
    void keyUp(int usage);

    // A mouse button (its bit of the driver's word) went down or up at `ms`.
    // Unless the left button ends at once, it never reaches the game: its
    // press (not the focus click's) asks whether to end, and returns
    // AskToEnd, unless the window asks already.
    std::optional<WindowKeyJob> mouseButton(std::uint16_t bit, bool down, double ms,
                                            bool asking = false);

    // A window without the focus hears no releases: losing it lets go of
    // every key and pad button held, and pads then hold nothing until it
    // comes back.
    void focusGained(double ms);
    void focusedFromTheStart() { focus.focusedFromTheStart(); }
    void focusLost();
    bool focused() const { return focus.focused(); }

    // Pad slot 0 or 1 came or went; going lets go of what it held.
    void padConnected(int slot);
    void padGone(int slot);
    // What the pad in `slot` asks for now, and whether its pause button is
    // down. `pause` when that button was just pressed: it opens the window's
    // menu. Unless the left button ends at once, Back just pressed asks
    // whether to end (AskToEnd), or, while the window asks, says yes
    // (EndChosen), as Enter does. Nothing counts while the window has no
    // focus.
    struct PadJobs {
        bool pause = false;
        std::optional<WindowKeyJob> end;
    };
    PadJobs padRead(int slot, const PadIntent& intent, bool pauseButton, bool asking = false);

    // The menu's "End the game": yes, as Enter to the question says it.
    void chooseEnd() { endChosen_ = 1; }

    // Ends a pump of the devices: the mouse word with a pad's back button
    // as the left button, when it changed.
    void endPump();

    // A saved game was loaded: the keys held in it are the saved game's, and
    // the devices here start afresh from the mouse word it holds.
    void forgetHeld(std::uint16_t wordNow);

    // The rewind key: held, it goes to nobody but rewindHeld.
    void setRewindKey(int usage) { rewindUsage_ = usage; }
    bool rewindHeld() const { return rewindHeld_; }

    // What came since the last take, in arrival order.
    std::vector<DeviceInput> take();

   private:
    void sendKey(int usage, bool press);
    void sendPad(int slot, const PadIntent& now);
    void sendMouseWord(bool padBack);

    struct Pad {
        bool connected = false;
        PadIntent sent;
        bool pauseHeld = false;
        bool backHeld = false;
    };

    KeyTranslation translation_ = translateKeys(GAME_KEYS);
    std::array<int, 2> padPlayers_{1, 2};
    bool leftButtonEnds_ = false;
    std::array<bool, HID_USAGE_COUNT> keyHeld_{};   // make sent, break owed
    std::array<bool, HID_USAGE_COUNT> keptHeld_{};  // down as a key the window keeps
    FocusClickFilter focus;
    std::uint16_t buttonsHeld_ = 0;  // the real buttons, as the driver's word
    std::uint16_t buttons_ = 0;      // after the focus click's filter
    std::uint16_t endChosen_ = 0;    // 1 once the player said yes
    bool padBack_ = false;           // a pad's back button, this pump
    std::uint16_t lastWord_ = 0;     // the word last queued
    std::array<Pad, 2> pads_{};      // pads_[0] is the first pad found
    std::vector<DeviceInput> queued_;
    int rewindUsage_ = -1;
    bool rewindHeld_ = false;
};
