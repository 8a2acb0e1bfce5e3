// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/desktop/sound_sdl.h"

#include <SDL.h>

#include <memory>
#include <string>

#include "machine/platform.h"
#include "run/session.h"
#include "sound/sound_events.h"
#include "sound/sound_mixer.h"

namespace {

constexpr int SAMPLE_RATE = 48000;
// 10 ms a buffer: short enough that a sound starts within a frame or so of
// its event, and a whole number of milliseconds, which SDL's disk driver
// paces by.
constexpr int BUFFER_FRAMES = 480;

SDL_AudioDeviceID device = 0;
std::unique_ptr<SoundMixer> mixer;
std::unique_ptr<SoundWatch> watch;
// Said with the first frame, once the window is there to play on without
// sound: should the window fail too, only that is said.
std::string silentNote;

void SDLCALL fill(void* user, Uint8* stream, int bytes) {
    static_cast<SoundMixer*>(user)->render(reinterpret_cast<std::int16_t*>(stream),
                                           bytes / static_cast<int>(2 * sizeof(std::int16_t)));
}

void noSound(const char* what) {
    silentNote = std::string("dovu: no sound (") + what + ": " + SDL_GetError() +
                 "); playing on without it.";
}

}  // namespace

void startSound() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        noSound("audio");
        return;
    }
    mixer = std::make_unique<SoundMixer>(SAMPLE_RATE);
    mixer->setVolume(options.volume);
    mixer->setMuted(options.mute);
    SDL_AudioSpec want{};
    want.freq = SAMPLE_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = BUFFER_FRAMES;
    want.callback = fill;
    want.userdata = mixer.get();
    // No changes allowed: SDL converts to whatever the device takes.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        noSound("audio device");
        mixer.reset();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // The game as it is before start-up, so that a join in the very first
    // frame is heard.
    watch = std::make_unique<SoundWatch>();
    watch->frameShown();
    SDL_PauseAudioDevice(device, 0);
}

void soundFrameShown() {
    if (!silentNote.empty()) {
        platformWriteNote(silentNote.c_str());
        silentNote.clear();
    }
    if (device == 0) return;
    for (const SoundEvent& event : watch->frameShown()) mixer->post(event);
}

void soundGameJumped() {
    if (watch == nullptr) return;
    watch = std::make_unique<SoundWatch>();
    watch->frameShown();
}

std::string toggleSoundMute() {
    if (mixer == nullptr) {
        platformWriteNote("dovu: there is no sound to turn on (no audio device)");
        return "No sound to turn on: no audio device";
    }
    mixer->setMuted(!mixer->muted());
    platformWriteNote(mixer->muted() ? "dovu: sound off (M turns it on)"
                                     : "dovu: sound on (M turns it off)");
    return mixer->muted() ? "Sound off - M: on" : "Sound on - M: off";
}

void setSoundVolume(int percent) {
    if (mixer != nullptr) mixer->setVolume(percent);
}

void setSoundMuted(bool muted) {
    if (mixer != nullptr) mixer->setMuted(muted);
}

bool soundMuted() { return mixer != nullptr ? mixer->muted() : options.mute; }

void stopSound() {
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    mixer.reset();
    watch.reset();
}
