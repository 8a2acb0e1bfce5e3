// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Input scripts as people write them by hand. Any text either parses, and
// then writing its events out and parsing them again gives the same events,
// or is refused with a message naming a line of the text.
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "run/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptEvent> events;
    ScriptError error{0, ""};
    if (!parseScript(text, events, error)) {
        // Lines end at LF, CR LF or a lone CR.
        std::size_t lines = 1;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            lines += text[i] == '\n' || text[i] == '\r';
        }
        if (error.line < 1 || static_cast<std::size_t>(error.line) > lines || error.message.empty())
            fuzz::finding("a refused script names no line of it");
        for (char c : error.message) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7F) fuzz::finding("a message carries a raw control byte");
        }
        if (error.message.size() > 200) fuzz::finding("a message quotes too much of the script");
        return 0;
    }
    std::uint64_t last = 1;
    std::string again;
    for (const ScriptEvent& event : events) {
        if (event.frame < last) fuzz::finding("events go back in frames");
        if (!event.mouse && event.value > 0xFF) fuzz::finding("a keyboard byte above 0xFF");
        last = event.frame;
        again += formatEvent(event) + "\n";
    }
    std::vector<ScriptEvent> reparsed;
    if (!parseScript(again, reparsed, error)) fuzz::finding("a written script does not parse");
    if (reparsed.size() != events.size()) fuzz::finding("a written script lost events");
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (reparsed[i].frame != events[i].frame || reparsed[i].mouse != events[i].mouse ||
            reparsed[i].value != events[i].value)
            fuzz::finding("a written script plays differently");
    }
    return 0;
}
