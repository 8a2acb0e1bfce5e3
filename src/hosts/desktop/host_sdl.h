// What the desktop host tells about its own work, for the host benchmark.
// The game never looks at any of this.
#pragma once

#include <cstdint>
#include <vector>

// One shown frame, in nanoseconds of the host's steady clock.
struct DesktopFrameTiming {
    std::int64_t convertNs;    // palette and indices to 32-bit pixels
    std::int64_t uploadNs;     // pixels into the texture
    std::int64_t presentNs;    // scaling passes and the present
    std::int64_t spinNs;       // spent spinning at the end of the wait
    std::int64_t presentedAt;  // when the present returned
    std::int64_t wokeAt;       // when the wait for the frame's deadline ended
};

// When set before runDesktopHost, every shown frame is appended here.
extern std::vector<DesktopFrameTiming>* desktopFrameLog;

// The host's steady clock, in nanoseconds.
std::int64_t desktopClockNs();
