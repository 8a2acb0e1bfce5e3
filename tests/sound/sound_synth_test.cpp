// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The synthesiser and the mixer: what each sound is made of, and what the
// audio device is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sound/sound_events.h"
#include "sound/sound_mixer.h"
#include "sound/synth.h"

namespace {

// Judges rendered sounds and mixed output by measurement, not against stored audio. The synth
// tests render table entries to float samples and look at length, level and zero crossings. The
// mixer tests post events, pull interleaved 16-bit stereo through render() as a device would, and
// reduce each block to one peak per side. A mixer keeps its playing sounds from one render to the
// next, so the order of posts and renders within a test matters.
constexpr int RATE = 48000;

// Counts sign changes between neighbours, with 0 taken as positive: {-1, 0, 1} gives 1 and {1, 0,
// 1} gives 0. For sounds of equal length the count grows with pitch.
int zeroCrossings(const std::vector<float>& s) {
    int n = 0;
    for (std::size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

TEST(SynthTest, EverySoundHasItsLengthLoudnessAndNoClick) {
    for (const SoundDesign& design : SOUND_TABLE) {
        SCOPED_TRACE(design.name);
        float ms = 0;
        for (int t = 0; t < design.toneCount; ++t) ms += design.tones[t].ms;
        const RenderedSound sound = renderSound(design, 1.0f, RATE);
        EXPECT_EQ(static_cast<int>(sound.samples.size()), soundLength(design, RATE));
        EXPECT_NEAR(static_cast<double>(sound.samples.size()), ms * RATE / 1000.0, 4.0);
        EXPECT_LE(sound.peak, SOUND_PEAK_LIMIT + 1e-6f);
        EXPECT_GT(sound.peak, 0.05f);
        // At its loudness unless the peak limit held it down.
        if (sound.peak < SOUND_PEAK_LIMIT - 1e-3f) {
            EXPECT_NEAR(sound.rmsDbfs, design.loudness, 0.1);
        }
        // This bound covers the sounds held at the peak limit too: they may fall short of their
        // loudness but not exceed it.
        EXPECT_LE(sound.rmsDbfs, design.loudness + 0.1f);
        // Fades in and out: no step at either end.
        EXPECT_LT(std::abs(sound.samples.front()), 0.05f);
        EXPECT_LT(std::abs(sound.samples.back()), 0.05f);
    }
}

TEST(SynthTest, TheSameDesignAlwaysGivesTheSameSamples) {
    const RenderedSound a = renderSound(SOUND_TABLE[2], 1.0f, RATE);
    const RenderedSound b = renderSound(SOUND_TABLE[2], 1.0f, RATE);
    EXPECT_EQ(a.samples, b.samples);
}

TEST(SynthTest, PlayerTwoIsHigherByItsPitch) {
    const SoundDesign& key = SOUND_TABLE[static_cast<int>(SoundKind::Key)];
    const double one = zeroCrossings(renderSound(key, 1.0f, RATE).samples);
    const double two = zeroCrossings(renderSound(key, PLAYER_2_PITCH, RATE).samples);
    // Raw counts can stand in for frequencies only while both renderings last equally long; a
    // pitch that also changed the length would shift this ratio.
    EXPECT_NEAR(two / one, PLAYER_2_PITCH, 0.02);
}

TEST(SynthTest, RenderingStopsAtTheCapacityGiven) {
    // The 9.0 filling marks untouched samples, so out[60], the first one past the capacity of 60,
    // shows an overrun.
    std::vector<float> out(100, 9.0f);
    EXPECT_EQ(renderTones(SOUND_TABLE[0], 1.0f, RATE, out.data(), 60), 60);
    EXPECT_EQ(out[60], 9.0f);
    EXPECT_TRUE(std::isinf(rmsDbfs(std::vector<float>(10, 0.0f).data(), 10)));
}

// Peak magnitude of each side over `frames` stereo frames.
struct Sides {
    int left = 0, right = 0;
};
// Samples alternate left and right. Magnitudes are taken as int because that of -32768 is 32768,
// one more than an int16_t holds.
Sides peaks(const std::vector<std::int16_t>& stereo) {
    Sides s;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        s.left = std::max(s.left, std::abs(int{stereo[i]}));
        s.right = std::max(s.right, std::abs(int{stereo[i + 1]}));
    }
    return s;
}

class MixerTest : public ::testing::Test {
   protected:
    std::vector<std::int16_t> render(int frames) {
        // Filled with 123 so that a sample render() leaves unwritten shows up as sound in the
        // tests for silence.
        std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames), 123);
        mixer.render(out.data(), frames);
        return out;
    }
    SoundMixer mixer{RATE};
};

TEST_F(MixerTest, NothingPostedIsSilence) {
    const Sides s = peaks(render(480));
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right, 0);
}

TEST_F(MixerTest, AnEventSoundsForItsLengthThenSilence) {
    const int length = static_cast<int>(mixer.sound(SoundKind::Score, 1).samples.size());
    ASSERT_TRUE(mixer.post({SoundKind::Score, 1}));
    const Sides during = peaks(render(length));
    EXPECT_GT(during.left, 3000);
    const Sides after = peaks(render(480));
    EXPECT_EQ(after.left, 0);
    EXPECT_EQ(after.right, 0);
}

TEST_F(MixerTest, PlayersSitOnTheirOwnSides) {
    mixer.post({SoundKind::Key, 1});
    const Sides one = peaks(render(4800));
    // One second of output runs player 1's sound out, so the next peaks belong to player 2 alone.
    render(48000);
    mixer.post({SoundKind::Key, 2});
    const Sides two = peaks(render(4800));
    EXPECT_GT(one.left, one.right * 3 / 2);
    EXPECT_GT(two.right, two.left * 3 / 2);
}

TEST_F(MixerTest, MuteIsSilenceAndVolumeScalesBySquare) {
    mixer.setMuted(true);
    mixer.post({SoundKind::Join, 1});
    const Sides muted =
        peaks(render(static_cast<int>(mixer.sound(SoundKind::Join, 1).samples.size())));
    EXPECT_EQ(muted.left + muted.right, 0);
    // A muted sound goes on playing unheard, so unmuting after it does not
    // bring it back.
    mixer.setMuted(false);
    EXPECT_EQ(peaks(render(48000)).left, 0);

    mixer.setVolume(100);
    mixer.post({SoundKind::Join, 1});
    const int full = peaks(render(4800)).left;
    render(48000);
    mixer.setVolume(50);
    mixer.post({SoundKind::Join, 1});
    const int half = peaks(render(4800)).left;
    // Volume 50 of 100 gives 0.5 * 0.5 = 0.25 of the full peak.
    EXPECT_NEAR(static_cast<double>(half) / full, 0.25, 0.01);
    mixer.setVolume(0);
    mixer.post({SoundKind::Join, 1});
    EXPECT_EQ(peaks(render(4800)).left, 0);
    mixer.setVolume(250);
    EXPECT_EQ(mixer.volume(), 100);
}

TEST_F(MixerTest, AFullRingRefusesWithoutBlocking) {
    // No render runs between these posts, so they stay queued: exactly RING fit and the next is
    // refused.
    for (int i = 0; i < SoundMixer::RING; ++i) ASSERT_TRUE(mixer.post({SoundKind::Step, 1}));
    EXPECT_FALSE(mixer.post({SoundKind::Step, 1}));
    render(480);  // the device takes them all
    EXPECT_TRUE(mixer.post({SoundKind::Step, 1}));
}

TEST_F(MixerTest, MoreSoundsThanVoicesNeverOverflow) {
    mixer.setVolume(100);
    for (int i = 0; i < 40; ++i) mixer.post({SoundKind::VitalHuge, 1});
    const Sides s = peaks(render(4800));
    EXPECT_LE(s.left, 32767);
    EXPECT_GT(s.left, 10000);
}

}  // namespace
