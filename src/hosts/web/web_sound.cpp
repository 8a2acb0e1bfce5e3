// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/web/web_sound.h"

#include <emscripten.h>

#include <memory>

#include "sound/sound_events.h"
#include "sound/synth.h"

namespace {

// Web Audio resamples to the context's own rate.
constexpr int SAMPLE_RATE = 48000;
// The window's default volume, 80 of 100, squared as the mixer does.
constexpr float GAIN = 0.64f;

std::unique_ptr<SoundWatch> watch;

// clang-format off
EM_JS(void, jsDefineSound, (int slot, const float* samples, int length, int rate), {
    Module.dovuSounds = Module.dovuSounds || [];
    Module.dovuSounds[slot] = {rate: rate,
                               samples: HEAPF32.slice(samples >> 2, (samples >> 2) + length)};
});

// Made on a key press, so the browser lets it play; later presses only wake
// it should the browser have put it to sleep.
EM_JS(void, jsStartAudio, (float gain), {
    if (Module.dovuAudio !== undefined) {
        if (Module.dovuAudio && Module.dovuAudio.state === "suspended") Module.dovuAudio.resume();
        return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
        console.warn("dovu: this browser has no Web Audio; playing on without sound.");
        Module.dovuAudio = null;
        return;
    }
    const context = new Context();
    const out = context.createGain();
    out.gain.value = Module.dovuMuted ? 0 : gain;
    out.connect(context.destination);
    Module.dovuAudio = context;
    Module.dovuGain = out;
    Module.dovuGainWhenOn = gain;
    Module.dovuBuffers = Module.dovuSounds.map((s) => {
        const buffer = context.createBuffer(1, s.samples.length, s.rate);
        buffer.copyToChannel(s.samples, 0);
        return buffer;
    });
});

EM_JS(void, jsPlaySound, (int slot, float pan), {
    Module.dovuSoundEvents = (Module.dovuSoundEvents || 0) + 1;
    const context = Module.dovuAudio;
    if (!context || context.state === "closed") return;
    const source = context.createBufferSource();
    source.buffer = Module.dovuBuffers[slot];
    let to = Module.dovuGain;
    if (context.createStereoPanner) {
        const panner = context.createStereoPanner();
        panner.pan.value = pan;
        panner.connect(to);
        to = panner;
    }
    source.connect(to);
    source.start();
});

EM_JS(void, jsToggleMute, (), {
    Module.dovuMuted = !Module.dovuMuted;
    if (Module.dovuGain) Module.dovuGain.gain.value = Module.dovuMuted ? 0 : Module.dovuGainWhenOn;
    console.log(Module.dovuMuted ? "dovu: sound off (M turns it on)"
                                 : "dovu: sound on (M turns it off)");
    if (Module.onMuted) Module.onMuted(Module.dovuMuted);
});
// clang-format on

int slotOf(SoundKind kind, int player) { return static_cast<int>(kind) * 2 + (player == 2); }

}  // namespace

void webSoundStart() {
    for (int k = 0; k < SOUND_KIND_COUNT; ++k) {
        for (int player = 1; player <= 2; ++player) {
            const RenderedSound sound =
                renderSound(SOUND_TABLE[static_cast<std::size_t>(k)],
                            player == 2 ? PLAYER_2_PITCH : 1.0f, SAMPLE_RATE);
            jsDefineSound(slotOf(static_cast<SoundKind>(k), player), sound.samples.data(),
                          static_cast<int>(sound.samples.size()), SAMPLE_RATE);
        }
    }
    // The game as it is before start-up, so that a join in the very first
    // frame is heard.
    watch = std::make_unique<SoundWatch>();
    watch->frameShown();
}

void webSoundFrameShown() {
    if (watch == nullptr) return;
    for (const SoundEvent& e : watch->frameShown())
        jsPlaySound(slotOf(e.kind, e.player), e.player == 2 ? PLAYER_PAN : -PLAYER_PAN);
}

bool webSoundKey(std::string_view code, bool pressed, bool repeat) {
    if (pressed) jsStartAudio(GAIN);
    if (code != "KeyM") return false;
    if (pressed && !repeat) jsToggleMute();
    return true;
}
