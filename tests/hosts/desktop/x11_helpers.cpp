#include "x11_helpers.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace {

Display* other = nullptr;

}  // namespace

bool waitForServer(const std::string& display, int seconds) {
    for (int tries = 0; tries < seconds * 20; ++tries) {
        if (Display* x = XOpenDisplay(display.c_str()); x != nullptr) {
            XCloseDisplay(x);
            return true;
        }
        usleep(50000);
    }
    return false;
}

bool askWindowToClose(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
    return true;
}

bool focusAnotherWindow(const std::string& display) {
    closeAnotherWindow();
    other = XOpenDisplay(display.c_str());
    if (other == nullptr) return false;
    const Window window =
        XCreateSimpleWindow(other, DefaultRootWindow(other), 1000, 740, 16, 16, 0, 0, 0);
    XSelectInput(other, window, StructureNotifyMask);
    XMapWindow(other, window);
    XEvent event;
    do XNextEvent(other, &event);
    while (event.type != MapNotify);
    XSetInputFocus(other, window, RevertToParent, CurrentTime);
    XSync(other, False);
    return true;
}

void closeAnotherWindow() {
    if (other == nullptr) return;
    XCloseDisplay(other);
    other = nullptr;
}
