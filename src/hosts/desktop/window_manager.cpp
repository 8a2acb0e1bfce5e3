// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/window_manager.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(DOVU_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

// Looks on the X server's root window for the property a running window manager keeps there, and
// believes in a manager only when exactly one window id is read. Elsewhere it answers false, which
// leaves fullscreen to SDL.
bool windowWithoutManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(DOVU_HAVE_X11)
    SDL_SysWMinfo info;
    // SDL checks this version before it fills in the rest, so it must be set first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    // A window manager that follows the EWMH names its own window here.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    // No client has ever named this atom on the server, so no manager can have set it.
    if (check == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                       XA_WINDOW, &type, &format, &count, &after, &data);
    const bool managed = got == Success && type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
    return !managed;
#else
    (void)window;
    return false;
#endif
}
