// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/renderer_choice.h"

#include <algorithm>
#include <cctype>

namespace {

// Decides between the CPU and GPU presenters from what the user asked for and what is known of the
// renderer. The renderer counts as hardware if it is accelerated and its driver string names no
// known software rasteriser, compared in lower case. The choice carries its reason with it, which
// presenterLine puts in brackets.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The software rasterisers that stand in for a graphics driver, by the
// word their renderer string names them with.
const char* softwareRasteriser(const std::string& driver) {
    const std::string name = lower(driver);
    // The words must be in lower case to match. The result points at a string literal, so it
    // outlives the driver string.
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
                             "microsoft basic render"})
        if (name.find(word) != std::string::npos) return word;
    return nullptr;
}

}  // namespace

// An empty driver string matches no word, so an accelerated renderer that reports none counts as
// hardware.
bool isHardwareRenderer(const RendererFacts& facts) {
    if (!facts.accelerated || facts.name == "software") return false;
    return softwareRasteriser(facts.driver) == nullptr;
}

// The order of the tests is the rule. A request for cpu needs no facts, and gpu without facts
// falls back to Cpu. With facts, gpu is honoured even on llvmpipe. Anything else is treated as
// auto.
PresenterChoice choosePresenter(const std::string& asked, const std::optional<RendererFacts>& facts,
                                bool fromSettings) {
    const std::string by = fromSettings ? "the settings' renderer" : "--renderer " + asked;
    if (asked == "cpu") return {PresenterKind::Cpu, by};
    if (!facts) return {PresenterKind::Cpu, "no accelerated renderer"};
    if (asked == "gpu") return {PresenterKind::Gpu, by};
    if (isHardwareRenderer(*facts)) return {PresenterKind::Gpu, facts->name + " is hardware"};
    if (const char* word = softwareRasteriser(facts->driver))
        return {PresenterKind::Cpu, std::string(word) + " is software"};
    return {PresenterKind::Cpu, facts->name + " is software"};
}

std::string presenterLine(const PresenterChoice& choice) {
    return std::string(choice.kind == PresenterKind::Gpu ? "gpu" : "cpu") + " (" + choice.why + ")";
}
