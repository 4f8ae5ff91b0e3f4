// Engine sounds in a scripted race on the ring track: race start creates one for each
// rider, race control frees them with the bikes, and the --record-audio file of the
// race (one read-back fragment per step, the engine sounds updated every second step
// as the main loop does at 64 frames a second, the listener riding along) is the same
// byte for byte on a second run; decoded by sox, its fundamental (an autocorrelation
// estimate) follows the rider's rpm through a gear change. A demo rider is heard
// while its recorded frames last and falls silent when they run out.
#include "race/race_env.h"
#include "race/demo.h"
#include "sound_env.h"
#include "platform/tavi_audio.h"
#include "platform/tavi_audio_record.h"
#include "render/render.h"
#include "sound/engsnd.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int32_t RIDE_TICKS = 128 * 8;  // after the gate drop

class EngineRace : public RaceEnv {
protected:
    TaviAudioDevice *device = nullptr;
    FILE *record = nullptr;
    std::vector<float> rpm;  // per tick
    std::vector<int> gear;
    int32_t ticks = 0, drop = 0;
    float firing = 0;

    void SetUp() override
    {
        RaceEnv::SetUp();
        engsnd_install_race_hooks();
    }
    void TearDown() override
    {
        demo_reset_for_test();
        RaceEnv::TearDown();  // frees the bikes and their engine sounds
        for (const EngineSound &e : engine_sounds) EXPECT_EQ(e.sound, nullptr);
        race_hooks.engine_sound_create = nullptr;
        race_hooks.engine_sound_free = nullptr;
        race_hooks.engine_sound_level = nullptr;
        engsnd_device = nullptr;
        if (device) tavi_audio_close(device);
        engsnd_shutdown();
    }
    static void after_tick(void *context)
    {
        EngineRace *self = (EngineRace *)context;
        const Bike *b = race.bikes[0];
        self->rpm.push_back(bike_get_rpm(b));
        self->gear.push_back(bike_get_gear(b));
        tavi_audio_record_write(self->record, self->device);
        if (self->rpm.size() % 2 == 0) {
            const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
            const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
            SoundListener l;
            for (int k = 0; k < 3; k++) {
                l.position[k] = (float)p[k] + (k == 1 ? 3.0f : 0.0f);
                l.velocity[k] = (float)v[k];
            }
            const float ident[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
            memcpy(l.rotation, ident, sizeof ident);
            engsnd_update_riders(&l, 1.0f);
        }
    }
    // One race recorded into a file; its bytes.
    std::string race_recording(const std::string &path)
    {
        rpm.clear();
        gear.clear();
        record = tavi_audio_record_open(path.c_str());
        EXPECT_NE(record, nullptr);
        device = tavi_audio_open_readback(nullptr, TAVI_RECORD_RATE, TAVI_RECORD_FRAMES);
        EXPECT_NE(device, nullptr);
        engsnd_device = device;
        race.tick = 0;  // race start seeds its shuffle with it
        set_lineup({ LINEUP_PLAYER });
        start(0, 3);
        EXPECT_NE(engine_sounds[0].sound, nullptr);
        firing = engine_sounds[0].params.firing_factor;
        const ScriptedRider rider = { 70.0f, 0, 0 };
        const ScriptedRider *riders[1] = { &rider };
        ticks = race.drop_tick + RIDE_TICKS;
        drop = race.drop_tick;
        race_harness_run(riders, 1, ticks, after_tick, this);
        fresh_world();  // frees the bikes and engine sounds
        EXPECT_EQ(engine_sounds[0].sound, nullptr);
        engsnd_device = nullptr;
        tavi_audio_close(device);
        device = nullptr;
        tavi_audio_record_close(record);
        return read_file(path);
    }
};

// The left channel over [from, from + length) seconds as sox decodes it: mono floats
// at 11025 Hz.
static std::vector<float> sox_window(const std::string &file, double from, double length)
{
    char cmd[1024];
    snprintf(cmd, sizeof cmd,
             "sox -t raw -r 88320 -e unsigned-integer -b 8 -c 2 '%s' -t f32 -r 11025 - remix 1 trim %.4f "
             "%.4f 2>/dev/null",
             file.c_str(), from, length);
    std::vector<float> out;
    FILE *p = popen(cmd, "r");
    if (!p) return out;
    float v[512];
    size_t n;
    while ((n = fread(v, sizeof v[0], 512, p)) > 0) out.insert(out.end(), v, v + n);
    pclose(p);
    return out;
}

TEST_F(EngineRace, RecordingRepeatsAndFollowsTheRpm)
{
    const std::string a = race_recording(root.file("a.raw"));
    const std::vector<float> rpm_a = rpm;
    const std::vector<int> gear_a = gear;
    const std::string b = race_recording(root.file("b.raw"));
    ASSERT_EQ(a.size(), (size_t)ticks * 1380);
    EXPECT_TRUE(a == b) << "the recording differs between two runs";
    size_t loud = 0;
    for (size_t i = 0; i < a.size(); i++) loud += (uint8_t)a[i] != 128;
    EXPECT_GT(loud, a.size() / 4);

    // Windows of 0.25 s where the rpm held within 1 %, after the drop: the
    // fundamental of the recording as sox decodes it (engine cycles a second: rpm / 60
    // times the firing factor, a half for this four-stroke) against the rpm, across
    // the gear change.
    ASSERT_EQ(firing, 0.5f);
    int windows = 0, changes = 0;
    double hz_before = 0, want_before = 0;
    int gear_before = -1;
    for (size_t t = (size_t)drop; t + 32 < rpm_a.size(); t += 64) {
        float lo = rpm_a[t], hi = rpm_a[t];
        for (size_t k = t; k < t + 32; k++) {
            lo = std::fmin(lo, rpm_a[k]);
            hi = std::fmax(hi, rpm_a[k]);
        }
        if (hi > 1.01f * lo || gear_a[t] != gear_a[t + 31] || lo < 3000) continue;
        const double seconds = (double)t / 128.0;
        // The sound of a tick is in the recording written after it: the window of
        // [t, t + 32) ticks, less the 0.1 s the fill runs ahead.
        const std::vector<float> v = sox_window(root.file("a.raw"), seconds + 0.1, 0.25);
        ASSERT_GT(v.size(), 2500u);
        const double hz = 11025.0 / SoundEnv_period(v);
        const double want = 0.5 * (lo + hi) / 60.0 * firing;
        EXPECT_NEAR(hz, want, 0.02 * want) << "at " << seconds << " s, gear " << gear_a[t];
        windows++;
        if (gear_before >= 0 && gear_a[t] != gear_before) {
            // Up a gear: the rpm and the fundamental fall together.
            EXPECT_LT(hz, hz_before);
            EXPECT_NEAR(hz / hz_before, want / want_before, 0.03);
            changes++;
        }
        hz_before = hz;
        want_before = want;
        gear_before = gear_a[t];
    }
    EXPECT_GE(windows, 5);
    EXPECT_GE(changes, 1);
}

// The listener 3 ft over the slot's frame body; every engine updated; that slot's
// mixer volume.
static int32_t heard_volume(int32_t slot)
{
    const dReal *p = dBodyGetPosition(race.bikes[slot]->bodies[BIKE_FRAME]);
    SoundListener l = {};
    for (int k = 0; k < 3; k++) l.position[k] = (float)p[k] + (k == 1 ? 3.0f : 0.0f);
    l.rotation[0] = l.rotation[4] = l.rotation[8] = 1.0f;
    engsnd_update_riders(&l, 1.0f);
    return tavi_audio_voice(engine_sounds[slot].sound)->volume;
}

TEST_F(EngineRace, DemoRiderIsHeardWhileItsFramesLastAndSilentAfter)
{
    const int32_t RECORDED = 8;  // ticks after the first frame
    set_lineup({ LINEUP_PLAYER });
    race_start(lineup.data(), 0, 1, 0, 3, SKILL_NOVICE);
    ASSERT_TRUE(demo_record_file);
    for (int32_t i = 0; i < RECORDED; i++) race_tick();
    demo_record_stop();

    fresh_world();
    device = tavi_audio_open_readback(nullptr, TAVI_RECORD_RATE, TAVI_RECORD_FRAMES);
    ASSERT_NE(device, nullptr);
    engsnd_device = device;
    lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
    race_start(lineup.data(), 1, 0, 0, 3, SKILL_NOVICE);
    ASSERT_TRUE(demo_play_file);
    ASSERT_TRUE(race.bikes[0]);
    ASSERT_EQ(race.kinds[0], RIDER_EXTERNAL);
    ASSERT_NE(engine_sounds[0].sound, nullptr);
    EngineSound &e = engine_sounds[0];
    for (int32_t i = 1; i <= RECORDED; i++) {
        e.level = 0.5f;
        race_tick();  // reads frame i
        EXPECT_EQ(e.level, 1.0f) << "tick " << i;
    }
    EXPECT_GT(heard_volume(0), 0);
    race_tick();  // no frame left
    EXPECT_EQ(e.level, 0.0f);
    EXPECT_EQ(heard_volume(0), 0);
}

}  // namespace
