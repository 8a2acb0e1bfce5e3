// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "x11_helpers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>

namespace {

Display* other = nullptr;

int ignoreError(Display*, XErrorEvent*) { return 0; }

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

std::vector<std::uint32_t> grabWindow(const std::string& display, unsigned long window,
                                      int& width, int& height) {
    std::vector<std::uint32_t> pixels;
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return pixels;
    // A window partly off the screen has no image to give: an empty result,
    // not the end of the test program.
    XSetErrorHandler(ignoreError);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, window, &attributes) != 0) {
        width = attributes.width;
        height = attributes.height;
        XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            pixels.resize(static_cast<std::size_t>(width) * height);
            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px)
                    pixels[static_cast<std::size_t>(py) * width + px] =
                        static_cast<std::uint32_t>(XGetPixel(image, px, py)) & 0xFFFFFFU;
            XDestroyImage(image);
        }
    }
    XCloseDisplay(x);
    return pixels;
}

bool windowShown(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return false;
    XSetErrorHandler(ignoreError);
    XWindowAttributes attributes{};
    const bool shown =
        XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable;
    XCloseDisplay(x);
    return shown;
}

WindowCapture captureWindow(const std::string& display, unsigned long window) {
    WindowCapture capture;
    capture.pixels = grabWindow(display, window, capture.width, capture.height);
    if (capture.pixels.empty()) capture.width = capture.height = 0;
    return capture;
}

bool writePpm(const WindowCapture& capture, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", capture.width, capture.height);
    for (const std::uint32_t p : capture.pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                      static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, out);
    }
    return std::fclose(out) == 0;
}
