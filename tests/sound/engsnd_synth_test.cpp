// Engine synthesis and placement, checked for physical sense on what it produces:
// the period of the synthesised signal against the engine speed, the loudness
// against the load, the doppler rate, the attenuation with distance and the pan as
// the read-back mixer plays them, the fill sizes, and the per-cycle variation and
// table lookup.
#include "sound_env.h"

namespace {

class EngineSynth : public SoundEnv {};

// More samples of an engine already running.
static std::vector<float> steady_more(EngineSound *e, float rpm, float torque, int32_t keep)
{
    SoundEnv_fill(e, rpm, torque, keep);
    return SoundEnv_last(e, keep);
}

TEST_F(EngineSynth, PeriodFollowsTheEngineSpeed)
{
    struct Case {
        const char *cls;
        float rpm;
        int period;
    };
    const Case cases[] = {
        { "450f", 6000.0f, 882 }, { "250", 6000.0f, 441 },      { "450f", 9000.0f, 588 },
        { "125", 12000.0f, 220 }, { "250f", 300.0f, 5292 / 1 },  // held at minrpm 1000: 8.33 Hz
    };
    for (const Case &c : cases) {
        EngineSound *e = create(c.cls, "@none.png", false);
        steady(e, c.rpm, 0.0f, 10);
        const int32_t before = e->cycle_counter;
        std::vector<float> v = steady_more(e, c.rpm, 0.0f, 8820);
        if (c.period < 2000) {
            EXPECT_NEAR(period(v), c.period, 1) << c.cls << " " << c.rpm;
        }
        // Cycles started in those 0.2 s against the engine speed.
        EXPECT_NEAR(e->cycle_counter - before, 0.2 * 44100.0 / c.period, 1.0) << c.cls << " " << c.rpm;
    }
    // The 6000 rpm four-stroke: 50 Hz, phase step 19022.
    EngineSound *e = create("250f", "@none.png", false);
    steady(e, 6000.0f, 0.0f, 10);
    EXPECT_FLOAT_EQ(e->cycle_frequency, 50.0f);
    // A two-stroke at 200 rpm with the floor taken away: 5 Hz.
    put(home, "slow.braap", "minrpm 0\n");
    e = create("250", "@slow.png", false);
    steady(e, 200.0f, 0.0f, 10);
    EXPECT_FLOAT_EQ(e->cycle_frequency, 5.0f);
}

TEST_F(EngineSynth, LoudnessFollowsTheLoad)
{
    // With the built-in tables the waveform plays at 0.25 + 0.75 load; the echo is
    // linear, so the loudness ratio of full and no load is exactly 4.
    EngineSound *quiet = create("450f", "@none.png", false);
    EngineSound *loud = create("450f", "@none.png", false);
    const double r0 = rms(steady(quiet, 6000.0f, -2.5f, 8820));
    const double r1 = rms(steady(loud, 6000.0f, 2.5f, 8820));
    EXPECT_GT(r0, 0.01);
    EXPECT_NEAR(r1 / r0, 4.0, 1e-3);
    // Beyond the torque range the load is clamped; equal torques give load 0.
    EngineSound *over = create("450f", "@none.png", false);
    EXPECT_NEAR(rms(steady(over, 6000.0f, 50.0f, 8820)), r1, 1e-6);
    put(home, "flat.braap", "pipe 5 0.9182072 -0.85 0 15\nlowtorque 1\nhightorque 1\n");
    EngineSound *flat = create("450f", "@flat.png", false);
    EXPECT_NEAR(rms(steady(flat, 6000.0f, 2.0f, 8820)), r0, 1e-6);
    EXPECT_EQ(flat->voices[3].weight, 0.0f);
}

TEST_F(EngineSynth, FillSizes)
{
    EngineSound *e = create("250", "@none.png");
    EngineInputs in = {};
    in.rpm = 6000.0f;
    SoundListener l = {};
    // Right after creation: 8820 samples, from the write index 11025.
    engsnd_update_inputs(e, &in, &l, 1.0f);
    EXPECT_EQ(e->write_index, 11025 + 8820);
    tavi_audio_read_fragment(device);  // now playing
    struct Case {
        int32_t write, play, n;
    };
    const Case cases[] = {
        { 5000, 1000, 410 }, { 5410, 1000, 0 }, { 30000, 100, 7278 }, { 20000, 30000, 8820 }
    };
    for (const Case &c : cases) {
        e->write_index = c.write;
        voice(e)->left.read = c.play;
        in.position[0] = 49.0f;
        engsnd_update_inputs(e, &in, &l, 1.0f);
        EXPECT_EQ(e->write_index, (c.write + c.n) % 32768) << c.write << " " << c.play;
        EXPECT_EQ(voice(e)->volume, 16383);  // set even without a fill
    }
}

TEST_F(EngineSynth, WrittenBytesFollowTheRing)
{
    EngineSound *e = create("250", "@none.png");
    EngineInputs in = {};
    in.rpm = 8000.0f;
    in.torque = 3.5f;
    SoundListener l = {};
    // Nothing is played, so the fills run from 11025 round to 0.1 s ahead of 0.
    for (int i = 0; i < 4; i++) engsnd_update_inputs(e, &in, &l, 1.0f);
    EXPECT_EQ(e->write_index, 4410);
    const TaviSoundData *d = voice(e)->data;
    EXPECT_EQ(d->samples[5000], 128);  // never written: still silence
    for (int32_t k = 11025; k != 4410; k = (k + 1) % 32768) {
        const long want = std::lround(e->ring[k] * 127.0f + 127.0f);
        EXPECT_EQ(d->samples[k], want < 0 ? 0 : want > 255 ? 255 : want) << k;
    }
}

TEST_F(EngineSynth, PlacementRateVolumeAndPan)
{
    EngineSound *e = create("250", "@none.png");
    SoundListener l = {};
    // Listener at the origin looking along -z: right = +x.
    const float ident[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    memcpy(l.rotation, ident, sizeof ident);
    const float c = ENGSND_SPEED_OF_SOUND;
    struct Case {
        const char *what;
        float pos[3], vel[3], lvel[3], level, volume;
        int32_t rate, vol, pan;
    };
    const Case cases[] = {
        { "still, ahead 1 ft", { 0, 0, -1 }, {}, {}, 1, 1, 44100, 32767, 0 },
        { "on top", { 0, 0, 0 }, { 500, 0, 0 }, {}, 1, 1, 44100, 32767, 0 },
        { "approaching at c/10", { 0, 0, -49 }, { 0, 0, c / 10 }, {}, 1, 1, 49000, 16383, 0 },
        { "receding at c/10", { 0, 0, -49 }, { 0, 0, -c / 10 }, {}, 1, 1, 40090, 16383, 0 },
        { "listener approaching", { 0, 0, -97 }, {}, { 0, 0, -c / 10 }, 1, 1, 48510, 10922, 0 },
        { "supersonic toward", { 0, 0, -10 }, { 0, 0, 2 * c }, {}, 1, 1, 352800, 27593, 0 },
        { "near the speed of sound", { 0, 0, -10 }, { 0, 0, 0.99f * c }, {}, 1, 1, 352800, 27593, 0 },
        { "receding fast", { 0, 0, -10 }, { 0, 0, -50 * c }, {}, 1, 1, 5512, 27593, 0 },
        { "right", { 5, 0, 0 }, {}, {}, 1, 1, 44100, 30246, 32767 },
        { "left", { -5, 0, 0 }, {}, {}, 1, 1, 44100, 30246, -32767 },
        { "behind", { 0, 0, 5 }, {}, {}, 1, 1, 44100, 30246, 0 },
        { "level 0", { 0, 0, -2 }, {}, {}, 0, 1, 44100, 0, 0 },
        { "volume 0.5", { 0, 0, -1 }, {}, {}, 1, 0.5f, 44100, 16383, 0 },
    };
    for (const Case &k : cases) {
        EngineInputs in = {};
        memcpy(in.position, k.pos, sizeof k.pos);
        memcpy(in.velocity, k.vel, sizeof k.vel);
        memcpy(l.velocity, k.lvel, sizeof k.lvel);
        e->level = k.level;
        engsnd_update_inputs(e, &in, &l, k.volume);
        EXPECT_NEAR(voice(e)->rate, k.rate, 1) << k.what;
        EXPECT_EQ(voice(e)->volume, k.vol) << k.what;
        EXPECT_EQ(voice(e)->pan, k.pan) << k.what;
    }
}

TEST_F(EngineSynth, EngineToTheRightLeavesTheLeftChannelSilent)
{
    EngineSound *e = create("450f", "@none.png");
    SoundListener l = {};
    const float ident[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    memcpy(l.rotation, ident, sizeof ident);
    EngineInputs in = {};
    in.rpm = 7000.0f;
    in.torque = 2.5f;
    in.position[0] = 3.0f;
    int right_moved = 0;
    for (int frame = 0; frame < 20; frame++) {
        engsnd_update_inputs(e, &in, &l, 1.0f);
        for (int f = 0; f < 3; f++) {
            const uint8_t *out = tavi_audio_read_fragment(device);
            for (int i = 0; i < 690; i++) {
                ASSERT_EQ(out[2 * i], 128) << frame;
                right_moved += out[2 * i + 1] != 128;
            }
        }
    }
    EXPECT_GT(right_moved, 1000);
}

TEST_F(EngineSynth, BiasAndScaleVaryTheCycles)
{
    put(home, "b.braap", "bias 0 40 -40\nscale 1 2\nminrpm 0\n");
    EngineSound *e = create("250", "@b.png", false);
    e->previous_rpm = 3000.0f;
    std::vector<float> seen;
    int32_t counter = e->cycle_counter;
    for (int i = 0; i < 20000 && seen.size() < 6; i++) {
        fill(e, 3000.0f, 0.0f, 1);
        if (e->cycle_counter != counter) {
            counter = e->cycle_counter;
            seen.push_back(e->cycle_frequency * 60.0f);  // two-stroke: rpm
        }
    }
    const float want[] = { 3000, 3040 * 2, 2960, 3000 * 2, 3040, 2960 * 2 };
    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i < 6; i++) EXPECT_NEAR(seen[(size_t)i], want[i], 0.05f) << i;
}

TEST_F(EngineSynth, TableLookupWeightsAndVoiceSteps)
{
    recording("c.raw", sine(4000, 4, 0.5));
    put(home, "t.tbl", "SOUNDTABLE 2 2 2000 8000 0 1 -1 4 @c.raw 2 0 -1 4 @c.raw -1 4 @c.raw -1 4 @c.raw\n");
    put(home, "t.braap", "soundtable @t.tbl\nminrpm 0\n");
    struct Case {
        float rpm, torque;
        float w[4];
    };
    // Two-stroke, torques -3.5..3.5: torque 0 is load 0.5.
    const Case cases[] = {
        { 5000, 0, { 0.25f, 0.25f, 0.25f, 0.25f } },
        { 1500, 3.5f, { 0, 0, 0, 1 } },   // both rows 0: all on tr = 1
        { 9000, -3.5f, { 0, 1, 0, 0 } },  // both rows 1, all on (hi, lc)
    };
    for (const Case &c : cases) {
        EngineSound *e = create("250", "@t.png", false);
        e->previous_rpm = c.rpm;
        fill(e, c.rpm, c.torque, 8820);
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(e->voices[k].weight, c.w[k]) << c.rpm << " " << k;
    }
    // 4 cycles in 4000 samples at 50 Hz (3000 rpm, two-stroke 1 per rev is 50 Hz):
    // step trunc(50/44100 * 1000 * 1024) = 1160; cell (0, 1) remaps (2, 0).
    EngineSound *e = create("250", "@t.png", false);
    e->previous_rpm = 3000.0f;
    std::vector<uint32_t> starts;
    int32_t counter = e->cycle_counter;
    for (int i = 0; i < 20000 && starts.size() < 4; i++) {
        fill(e, 3000.0f, 3.5f, 1);
        if (e->cycle_counter != counter) {
            counter = e->cycle_counter;
            EXPECT_EQ(e->voices[2].step, 1160u);
            // voice 2 plays (lo, hc) = cell (0, 1): the remapped one, position after one step.
            starts.push_back((e->voices[2].position) >> 10);
        }
    }
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts[0], 0u);     // counter 1 -> remap[1] = 0
    EXPECT_EQ(starts[1], 2000u);  // counter 2 -> remap[0] = 2
    EXPECT_EQ(starts[2], 0u);
    EXPECT_EQ(starts[3], 2000u);
}

TEST_F(EngineSynth, ShortRecordingsAndBadNumbersStayInBoundsAndFinite)
{
    recording("one.raw", { 16000 });
    put(home, "one.tbl", "SOUNDTABLE 1 1 0 0 -1 1 @one.raw\n");
    put(home, "odd.braap", "soundtable @one.tbl\nbias inf\nscale nan\nhightorque nan\nminrpm 0\n");
    put(home, "fast.braap", "soundtable @one.tbl\nbias 1e30\n");
    for (const char *tex : { "@odd.png", "@fast.png" }) {
        EngineSound *e = create("250", tex, false);
        for (int i = 0; i < 10; i++) fill(e, i % 2 ? NAN : 6000.0f, NAN, 8820);
        for (float s : e->ring) ASSERT_TRUE(std::isfinite(s)) << tex;
        EXPECT_LE(e->cycle_frequency, 44100.0f);
    }
}

TEST_F(EngineSynth, EchoAndClampFollowTheSampleLoop)
{
    // A recording of one constant value: once the first cycle has started, every new
    // sample is the echo of the ring plus 0.25, clamped. Each fill is checked sample
    // by sample against that loop run on a copy of the ring, with fills that cross the
    // ring's end, and pipes from the usual to every delay 0 (a whole ring ago), delays
    // of a few samples, two groups of taps and a gain that saturates.
    recording("flat.raw", std::vector<int16_t>(1000, 8192));
    put(home, "flat.tbl", "SOUNDTABLE 1 1 0 0 -1 1 @flat.raw\n");
    put(home, "flat.braap", "soundtable @flat.tbl\n");
    struct Pipe {
        float a, b, gain;
        int32_t first, last;
    };
    struct Case {
        Pipe pipes[2];
        bool saturates;
    };
    const Case cases[] = {
        { { { 5.2f, 4.25f, -0.85f, 0, 15 }, { 5.2f, 4.25f, -0.85f, 0, 15 } }, false },
        { { { 0.0f, 0.0f, 0.5f, 0, 15 }, { 0.0f, 0.0f, 0.5f, 0, 15 } }, false },
        { { { 0.02f, 0.05f, 0.6f, 0, 15 }, { 0.02f, 0.05f, 0.6f, 0, 15 } }, false },
        { { { 3.0f, 1.0f, -0.5f, 0, 7 }, { 0.5f, 9.0f, 0.4f, 8, 15 } }, false },
        { { { 2.0f, 1.5f, 1.6f, 0, 15 }, { 2.0f, 1.5f, 1.6f, 0, 15 } }, true },
    };
    const int32_t sizes[] = { 8820, 5000, 4411, 1, 33, 1000, 8820, 4410 };
    const uint32_t mask = ENGSND_RING - 1;
    for (const Case &c : cases) {
        EngineSound *e = create("450f", "@flat.png", false);
        EngineParams &p = e->params;
        for (const Pipe &pipe : c.pipes)
            engsnd_set_pipe(&p, pipe.a, pipe.b, pipe.gain, pipe.first, pipe.last);
        e->previous_rpm = 6000.0f;
        fill(e, 6000.0f, 0.0f, 8820);
        bool clamped = false;
        for (int32_t n : sizes) {
            std::vector<float> ring(e->ring, e->ring + ENGSND_RING);
            fill(e, 6000.0f, 0.0f, n);
            const uint32_t from = ((uint32_t)ENGSND_FILL_AHEAD - (uint32_t)n) & mask;
            for (int32_t i = 0; i < n; i++) {
                const uint32_t w = (from + (uint32_t)i) & mask;
                float s = 0.0f;
                for (int k = 0; k < ENGSND_TAPS; k++)
                    s += p.pipe_gains[k] * ring[((uint32_t)p.pipe_delays[k] + w) & mask];
                s += 1.0f * 0.25f;
                if (s < -16.0f) s = -16.0f;
                if (s > 16.0f) s = 16.0f;
                clamped = clamped || s == 16.0f;
                ring[w] = s;
                ASSERT_EQ(e->ring[w], s) << c.pipes[0].a << " fill " << n << " sample " << i;
            }
        }
        EXPECT_EQ(clamped, c.saturates) << c.pipes[0].a;
    }
}

}  // namespace
