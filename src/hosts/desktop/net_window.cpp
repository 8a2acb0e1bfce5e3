// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The window as a network match borrows it: the match runs the frame loop
// and shows each frame through the window's own frame-shown path, paced by
// the match.
#include "hosts/desktop/window.h"
#include "hosts/desktop/window_run.h"

const NetWindow& desktopNetWindow() {
    static const NetWindow window = {
        deliverWindowInput,  [] { windowFrameShown(FramePacing::Match); },
        showWindowScreen,    holdWindowMessage,
        setWindowStatusLine, setWindowNetLine,
        windowIdle,          windowBeforeExit};
    return window;
}
