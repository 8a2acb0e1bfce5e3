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
        std::size_t lines = 1;
        for (char c : text) lines += c == '\n';
        if (error.line < 1 || static_cast<std::size_t>(error.line) > lines || error.message.empty())
            fuzz::finding("a refused script names no line of it");
        return 0;
    }
    std::int64_t last = 1;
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
