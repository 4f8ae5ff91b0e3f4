// The software mixer: exact output bytes for levels, sums, budget, pan, zero-crossing
// level changes, one-shot ends, resampling, stepping and streamed writes.
#include "platform/tavi_mixer.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A mixer of a few frames and the voices made on it, freed with the fixture (the
// loudness lists are global, so no voice may outlive a test).
struct Mixer : ::testing::Test {
    TaviMixer mixer{};
    std::vector<TaviMixVoice *> voices;

    void open(int stereo, int32_t frames, int32_t channels = 16, int32_t rate = 22050)
    {
        ASSERT_EQ(tavi_mix_init(&mixer, rate, frames, stereo, channels), 1);
    }
    void TearDown() override
    {
        for (TaviMixVoice *v : voices) tavi_mix_sound_free(v);
        tavi_mix_release(&mixer);
    }
    TaviMixVoice *voice(const Bytes &samples, int loop = 1, int32_t rate = 0)
    {
        TaviMixVoice *v = tavi_mix_sound_create(&mixer, (int32_t)samples.size(), samples.data(), rate);
        EXPECT_TRUE(v);
        tavi_mix_set_loop(v, loop);
        voices.push_back(v);
        return v;
    }
    Bytes fragment()
    {
        tavi_mix_fragment(&mixer);
        return Bytes(mixer.output, mixer.output + mixer.frames * (mixer.stereo ? 2 : 1));
    }
};

static Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }
static Bytes frames_of(std::initializer_list<uint8_t> values) { return Bytes(values); }
static Bytes stereo_of(uint8_t left, uint8_t right, size_t frames)
{
    Bytes out;
    for (size_t i = 0; i < frames; i++) {
        out.push_back(left);
        out.push_back(right);
    }
    return out;
}

// Table entry for level L and sample byte b, as the mixer must use it.
static int table_value(int level, int b)
{
    int s = b - 128, a = s < 0 ? -s : s;
    int v = s == 0 ? 0 : (a - 1) * level / 32;
    return s < 0 ? -v : v;
}

// A fresh voice waits for its first zero crossing before it starts. Constant samples
// never cross, so that wait must end with the first fragment (silent) instead of
// running through 40000 samples; the second fragment plays the level.
TEST_F(Mixer, ConstantVoiceLevelsOnMonoAndStereo)
{
    struct Case {
        int stereo;
        uint8_t b;
        int32_t volume;
        int32_t pan;
        uint8_t left, right;
    } cases[] = {
        { 0, 255, 0x7FFF, 0, 250, 0 },       // mono: level 31, floor(126*31/32) = 122
        { 0, 0, 0x7FFF, 0, 5, 0 },           // -floor(127*31/32) = -123
        { 0, 255, 0x7FFF, 0x7FFF, 250, 0 },  // mono ignores the pan: still full left
        { 1, 255, 0x7FFF, 0, 187, 187 },     // centre: level 15 on both sides
        { 1, 0, 0x7FFF, 0, 69, 69 },
        { 1, 129, 0x7FFF, 0, 128, 128 },        // |s| - 1 = 0
        { 1, 255, 0x7FFF, -0x8000, 250, 128 },  // hard left: 31 / 0
        { 1, 255, 0x7FFF, 0x7FFF, 128, 250 },   // hard right: 0 / 31
        { 1, 255, 0x4000, 0, 155, 159 },        // levels 7 and 8: 27 and 31
        { 1, 255, 0, 0, 128, 128 },             // level 0 mixes nothing
    };
    for (const Case &c : cases) {
        open(c.stereo, 6);
        TaviMixVoice *v = voice(repeat(c.b, 40000));
        tavi_mix_set_volume(v, c.volume);
        tavi_mix_set_pan(v, c.pan);
        tavi_mix_play(v);
        Bytes first = fragment();
        EXPECT_EQ(first, repeat(128, first.size())) << int(c.b);
        Bytes second = fragment();
        EXPECT_EQ(second, c.stereo ? stereo_of(c.left, c.right, 6) : repeat(c.left, 6))
            << "b " << int(c.b) << " volume " << c.volume << " pan " << c.pan;
        TearDown();
        voices.clear();
    }
}

// A level change on samples that never cross 128 keeps the old level, one fragment at
// a time: the wait must not mix the rest of the 40000 samples into this fragment.
TEST_F(Mixer, LevelChangeWaitEndsWithTheFragment)
{
    open(0, 6);
    TaviMixVoice *v = voice(repeat(255, 40000));
    tavi_mix_play(v);
    fragment();
    EXPECT_EQ(fragment(), repeat(250, 6));
    tavi_mix_set_volume(v, 0x4000);
    EXPECT_EQ(fragment(), repeat(250, 6));
    EXPECT_EQ(tavi_mix_position(v), 12);
}

TEST_F(Mixer, VoicesSumAndClampBothWays)
{
    struct Case {
        Bytes levels;
        uint8_t out;
    } cases[] = {
        { { 160, 150 }, 128 + 30 + 20 },
        { { 255, 255, 255 }, 255 },  // 3 * 122 clamps to 127
        { { 0, 0, 0 }, 0 },          // 3 * -123 clamps to -128
        { { 255, 0 }, 128 + 122 - 123 },
    };
    for (const Case &c : cases) {
        open(0, 4);
        for (uint8_t b : c.levels) tavi_mix_play(voice(repeat(b, 64)));
        fragment();
        EXPECT_EQ(fragment(), repeat(c.out, 4));
        TearDown();
        voices.clear();
    }
}

// 20 equal voices with a budget of 16: 16 channel records are heard, and the other
// voices still advance so that all stay at the same position.
TEST_F(Mixer, BudgetHearsSixteenRecordsAndAdvancesTheRest)
{
    open(0, 4);
    for (int i = 0; i < 20; i++) tavi_mix_play(voice(repeat(132, 64)));  // +2 each at level 31
    fragment();
    EXPECT_EQ(fragment(), repeat(128 + 16 * 2, 4));
    for (TaviMixVoice *v : voices) EXPECT_EQ(tavi_mix_position(v), 4);
    TearDown();
    voices.clear();

    open(1, 4);                                                          // stereo: left and right alternate
    for (int i = 0; i < 20; i++) tavi_mix_play(voice(repeat(136, 64)));  // +3 at level 15
    fragment();
    EXPECT_EQ(fragment(), stereo_of(128 + 8 * 3, 128 + 8 * 3, 4));
}

TEST_F(Mixer, BudgetKeepsTheLoudest)
{
    open(0, 4, 2);
    // Played quietest first, so list order cannot be what picks the loud ones.
    for (int32_t volume : { 0x2800, 0x5000, 0x7FFF }) {  // levels 9, 19, 31
        TaviMixVoice *v = voice(repeat(136, 64));
        tavi_mix_set_volume(v, volume);
        tavi_mix_play(v);
    }
    fragment();
    EXPECT_EQ(fragment(), repeat(128 + table_value(31, 136) + table_value(19, 136), 4));
}

// A level change waits for the waveform to cross 128, and so does the first start.
TEST_F(Mixer, VolumeChangeWaitsForTheZeroCrossing)
{
    open(0, 6);
    TaviMixVoice *v = voice({ 200, 200, 200, 200, 60, 60, 60, 60 });
    tavi_mix_play(v);
    // Silent until the first half-wave has passed, then from sample 0 at level 31.
    EXPECT_EQ(fragment(), frames_of({ 128, 128, 128, 128, 196, 196 }));
    EXPECT_EQ(tavi_mix_position(v), 2);
    tavi_mix_set_volume(v, 0x4000);  // level 15 in mid half-wave
    EXPECT_EQ(fragment(), frames_of({ 196, 196, 97, 97, 97, 97 }));
    tavi_mix_set_volume(v, 0);  // to level 0: same wait
    EXPECT_EQ(fragment(), frames_of({ 161, 161, 161, 161, 128, 128 }));
    EXPECT_EQ(tavi_mix_position(v), 6);  // still advancing unheard
}

// A one-shot voice ends on both sides of a stereo output within the fragment where
// its data ends, leaves the lists, and can be played again.
TEST_F(Mixer, OneShotEndsOnBothSidesAndLeavesTheLists)
{
    open(1, 8);
    TaviMixVoice *v = voice({ 200, 60, 200, 60, 200, 60 }, 0);
    tavi_mix_play(v);
    Bytes expected;
    for (uint8_t b : { 128, 161, 97, 161, 97, 161, 97, 128 }) {
        expected.push_back(b);
        expected.push_back(b);
    }
    EXPECT_EQ(fragment(), expected);
    EXPECT_FALSE(v->flags & (TAVI_MIX_LINKED | TAVI_MIX_FINISHED));
    EXPECT_EQ(tavi_mix_position(v), 0);
    EXPECT_EQ(fragment(), repeat(128, 16));
    tavi_mix_play(v);  // now the crossing wait keeps level 15, not 0
    expected[0] = expected[1] = 161;
    EXPECT_EQ(fragment(), expected);
}

// Playing a one-shot again during its last half-wave restarts it instead of losing the
// play when the old waveform runs out during the crossing wait.
TEST_F(Mixer, RestartDuringTheLastHalfWaveIsNotLost)
{
    open(0, 6);
    Bytes samples = { 200, 200, 200, 200, 60, 60, 60, 60, 200, 200, 200, 200 };
    TaviMixVoice *v = voice(samples, 0);
    tavi_mix_play(v);
    fragment();
    EXPECT_EQ(fragment(), frames_of({ 196, 196, 64, 64, 64, 64 }));
    EXPECT_EQ(tavi_mix_position(v), 8);
    tavi_mix_play(v);
    EXPECT_EQ(tavi_mix_position(v), 0);  // restart pending
    EXPECT_EQ(fragment(), repeat(196, 6));
    EXPECT_TRUE(v->flags & TAVI_MIX_LINKED);
    EXPECT_EQ(tavi_mix_position(v), 2);
}

TEST_F(Mixer, CreationResamplesByNearestStepping)
{
    open(0, 4);
    TaviMixVoice *up = voice({ 10, 20, 30, 40, 50 }, 1, 11025);  // each sample twice
    ASSERT_EQ(up->data->length, 10);
    EXPECT_EQ(Bytes(up->data->samples, up->data->samples + 10),
              Bytes({ 10, 10, 20, 20, 30, 30, 40, 40, 50, 50 }));
    EXPECT_EQ(up->rate, 22050);
    EXPECT_EQ(up->base_rate, 22050);
    TaviMixVoice *down = voice({ 0, 1, 2, 3, 4, 5 }, 1, 33075);  // 6 * 2/3 = 4
    EXPECT_EQ(Bytes(down->data->samples, down->data->samples + 4), Bytes({ 0, 1, 3, 4 }));
    TearDown();
    voices.clear();

    // 100000 * 88320 overflows 32 bits.
    open(1, 4, 16, 88320);
    Bytes ramp(100000);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = (uint8_t)(i * 7 / 3);
    TaviMixVoice *big = voice(ramp, 1, 11025);
    ASSERT_EQ(big->data->length, 801088);  // floor(100000*88320/11025)
    for (int64_t k : { 0LL, 1LL, 7LL, 400000LL, 801087LL })
        EXPECT_EQ(big->data->samples[k], ramp[(size_t)(k * 100000 / 801088)]) << k;
}

// Fractional steps read sample floor(k * step); heard and unheard voices land on the
// same position, also when frames * step needs more than 32 bits.
TEST_F(Mixer, FixedPointSteppingHeardAndUnheard)
{
    open(0, 6);
    Bytes ramp(64);
    for (int i = 0; i < 64; i++) ramp[i] = (uint8_t)(128 + 2 * i);  // never crosses 128
    TaviMixVoice *v = voice(ramp);
    tavi_mix_set_rate(v, 33075);  // step 1.5
    tavi_mix_play(v);
    fragment();  // the start wait, then from 0
    Bytes expected;
    for (int k = 0; k < 6; k++) expected.push_back((uint8_t)(128 + table_value(31, ramp[k * 3 / 2])));
    EXPECT_EQ(fragment(), expected);
    EXPECT_EQ(tavi_mix_position(v), 9);
    TearDown();
    voices.clear();

    open(0, 345);
    TaviMixVoice *heard = voice(repeat(200, 1000));
    TaviMixVoice *quiet = voice(repeat(200, 1000));
    tavi_mix_set_volume(quiet, 0);
    for (TaviMixVoice *x : { heard, quiet }) {
        tavi_mix_set_rate(x, 1000000);
        tavi_mix_play(x);
    }
    // The start wait ends at the data end after 23 frames; then 322 + 345 frames from 0.
    fragment();
    fragment();
    int32_t expected_at = (int32_t)((int64_t)667 * 1000000 / 22050 % 1000);
    EXPECT_EQ(tavi_mix_position(heard), expected_at);
    EXPECT_EQ(tavi_mix_position(quiet), expected_at);
}

TEST_F(Mixer, WriteWrapsAndKeepsTheLastLengthBytes)
{
    open(0, 4);
    TaviMixVoice *v = voice({ 1, 1, 1, 1 });
    Bytes ten = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    tavi_mix_write(v, 10, ten.data(), 1);
    EXPECT_EQ(Bytes(v->data->samples, v->data->samples + 4), Bytes({ 7, 8, 9, 6 }));
    TaviMixVoice *w = voice(repeat(0, 8));
    tavi_mix_write(w, 3, ten.data() + 4, 14);  // 14 mod 8 = 6
    EXPECT_EQ(Bytes(w->data->samples, w->data->samples + 8), Bytes({ 6, 0, 0, 0, 0, 0, 4, 5 }));
}

TEST_F(Mixer, StreamedVoiceHearsBytesWrittenAtThePlayPosition)
{
    open(0, 4);
    TaviMixVoice *v = voice(repeat(128, 16));
    tavi_mix_play(v);
    fragment();  // silence never crosses
    EXPECT_EQ(tavi_mix_position(v), 0);
    fragment();
    int32_t at = tavi_mix_position(v);
    EXPECT_EQ(at, 4);
    Bytes loud = repeat(255, 4);
    tavi_mix_write(v, 4, loud.data(), at);
    EXPECT_EQ(fragment(), repeat(250, 4));
    EXPECT_EQ(fragment(), repeat(128, 4));
}

TEST_F(Mixer, DuplicateSharesSamplesAndOutlivesTheOriginal)
{
    open(0, 4);
    TaviMixVoice *a = voice(repeat(255, 32));
    tavi_mix_set_volume(a, 0x4000);
    TaviMixVoice *b = tavi_mix_sound_duplicate(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data, a->data);
    EXPECT_EQ(a->data->references, 2);
    EXPECT_EQ(b->volume, 0x4000);
    tavi_mix_sound_free(a);
    voices[0] = b;
    tavi_mix_set_volume(b, 0x7FFF);
    tavi_mix_play(b);
    fragment();
    EXPECT_EQ(fragment(), repeat(250, 4));
    tavi_mix_stop(b);
    EXPECT_EQ(tavi_mix_position(b), 0);
    EXPECT_EQ(fragment(), repeat(128, 4));
}
