// The main loop's pacing and per-step input, driven by a fake clock, a fake sleep
// and a scripted event source: no window, no real time.
#include "util/con.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "settings/settings.h"
#include "platform/tavi_core.h"
#include "platform/tavi_event.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

// Fake platform time in microseconds; sleeping moves it on.
int64_t g_now_us;
int64_t g_slept_us;

void fake_clock(int32_t *s, int32_t *us)
{
    *s = (int32_t)(g_now_us / 1000000);
    *us = (int32_t)(g_now_us % 1000000);
}

void fake_sleeper(int32_t ms)
{
    int64_t d = ms > 0 ? (int64_t)ms * 1000 : 1;  // a yield lets 1 us pass
    g_now_us += d;
    g_slept_us += d;
}

struct ScriptedEvent {
    int32_t code, pressed;
    int64_t at_us;
};

// Events in time order, taken from the front like the window's ring.
struct Script {
    std::vector<ScriptedEvent> events;
    size_t next = 0;
};

int script_next_before(void *ctx, int32_t *code, int32_t *pressed, int32_t s, int32_t us)
{
    Script *sc = (Script *)ctx;
    if (sc->next >= sc->events.size()) return 0;
    const ScriptedEvent &e = sc->events[sc->next];
    if (e.at_us > (int64_t)s * 1000000 + us) return 0;
    *code = e.code;
    *pressed = e.pressed;
    sc->next++;
    return 1;
}

int script_next(void *ctx, int32_t *code, int32_t *pressed)
{
    Script *sc = (Script *)ctx;
    if (sc->next >= sc->events.size()) return 0;
    *code = sc->events[sc->next].code;
    *pressed = sc->events[sc->next].pressed;
    sc->next++;
    return 1;
}

// A race side that records what every step handed it.
struct Recorder {
    std::vector<ControlSums> controls;
    int race_steps = 0;
    int track = 1;
    std::vector<float> seeks;
};
int rec_track_loaded(void *ctx) { return ((Recorder *)ctx)->track; }
int rec_viewed_local(void *) { return 1; }
void rec_controls(void *ctx, const ControlSums *s) { ((Recorder *)ctx)->controls.push_back(*s); }
void rec_race_step(void *ctx) { ((Recorder *)ctx)->race_steps++; }
void rec_demo_seek(void *ctx, float seconds) { ((Recorder *)ctx)->seeks.push_back(seconds); }

LoopHooks recorder_hooks(Recorder *r)
{
    LoopHooks h = {};
    h.context = r;
    h.track_loaded = rec_track_loaded;
    h.viewed_local = rec_viewed_local;
    h.local_controls = rec_controls;
    h.race_step = rec_race_step;
    h.demo_seek = rec_demo_seek;
    return h;
}

const int64_t T0 = 1000LL * 1000000;  // platform time at loop entry

class LoopPacing : public ::testing::Test {
protected:
    LoopState ls;
    void SetUp() override
    {
        settings_reset_for_test();
        g_now_us = T0;
        g_slept_us = 0;
        tavi_set_clock(fake_clock);
        tavi_set_sleeper(fake_sleeper);
        loop_init(&ls);
        loop_clear_quit_for_test();
        ls.last_time = loop_now();
        game_clock = 0;
    }
    void TearDown() override
    {
        tavi_set_clock(nullptr);
        tavi_set_sleeper(nullptr);
        loop_clear_quit_for_test();
        game_clock = 0;
    }
    // One pass without a window: the frame took frame_us, then the frame step and
    // the steps run. Returns the steps.
    int pass(int64_t frame_us, const LoopEventSource *events = nullptr, const LoopHooks *hooks = nullptr)
    {
        g_now_us += frame_us;
        loop_frame_step(&ls);
        return loop_run_steps(&ls, events, hooks);
    }
};

TEST_F(LoopPacing, FrameStepSleepsClampsLocksAndWarps)
{
    struct Case {
        const char *what;
        int64_t frame_us;
        float lock_fps;
        int warp;
        double step;  // expected frame step
        double tolerance;
        bool sleeps;
        int bin;  // histogram bin of the measured time
    };
    const Case cases[] = {
        { "5 ms waits for one tick", 5000, 0, 0, TICK_SECONDS, 2e-6, true, 0 },
        { "20 ms taken as it is", 20000, 0, 0, 0.020, 1e-9, false, 2 },
        { "0.5 s clamped", 500000, 0, 0, 0.125, 0, false, 7 },
        { "just under the clamp", 124000, 0, 0, 0.124, 1e-9, false, 4 },
        { "lock 30 fps, fast frame waits", 5000, 30, 0, 1.0 / 30, 0, true, 0 },
        { "lock 30 fps, slow frame no wait", 50000, 30, 0, 1.0 / 30, 0, false, 3 },
        // Below 8 frames per second a locked pass still waits and steps at most 0.125 s.
        { "lock 2 fps, bounded", 5000, 2, 0, 0.125, 0, true, 0 },
        { "lock 1e-30 fps, bounded", 5000, 1e-30f, 0, 0.125, 0, true, 0 },
        { "warp: 100 ticks, no wait", 1000, 0, 1, 100 * TICK_SECONDS, 0, false, 0 },
        { "warp after a long frame", 400000, 0, 1, 100 * TICK_SECONDS, 0, false, 6 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ls.lock_fps = c.lock_fps;
        ls.warp = c.warp;
        g_now_us += c.frame_us;
        double before_t = ls.target_time;
        double step = loop_frame_step(&ls);
        EXPECT_NEAR(step, c.step, c.tolerance);
        EXPECT_GE(step, c.step - 1e-9);  // a wake-up is never early
        EXPECT_DOUBLE_EQ(ls.target_time - before_t, step);
        EXPECT_DOUBLE_EQ(game_clock, step);
        EXPECT_EQ(g_slept_us > 0, c.sleeps);
        EXPECT_EQ(ls.frame_histogram[c.bin], 1);
        // The next pass measures from the time taken after any sleep.
        EXPECT_DOUBLE_EQ(ls.last_time, loop_now());
        if (c.sleeps && c.lock_fps > 0) {
            EXPECT_GE(g_now_us - T0, (int64_t)std::ceil(1e6 * c.step));
        }
        EXPECT_LE(g_slept_us, 125000);
        EXPECT_DOUBLE_EQ(ls.shortest_step, step);
        EXPECT_DOUBLE_EQ(ls.longest_step, step);
    }
}

TEST_F(LoopPacing, StepsPerPassFollowTheTickBudget)
{
    // 0.5 s frames are clamped to 16 steps each.
    for (int i = 0; i < 3; i++) EXPECT_EQ(pass(500000), 16);
    EXPECT_DOUBLE_EQ(ls.simulated_time, ls.target_time);

    // 20 ms frames: "while S < T" runs the step that crosses T, so the first pass runs
    // 3 steps and the simulation leads the target by 3.4375 ms; later passes run 3 or
    // 2, and the total always stays the ticks needed to reach T.
    SetUp();
    EXPECT_EQ(pass(20000), 3);
    EXPECT_NEAR(ls.simulated_time - ls.target_time, 0.0034375, 1e-12);
    int total = 3;
    for (int i = 2; i <= 50; i++) {
        int n = pass(20000);
        EXPECT_TRUE(n == 2 || n == 3) << n;
        total += n;
        EXPECT_DOUBLE_EQ(ls.simulated_time, total * TICK_SECONDS);
        EXPECT_GE(ls.simulated_time, ls.target_time);
        EXPECT_LT(ls.simulated_time - TICK_SECONDS, ls.target_time);
    }

    // 5 ms frames each wait until one tick has passed; after the first pass (which
    // crosses T by the microsecond the clock rounds up) every pass runs one step.
    SetUp();
    pass(5000);
    for (int i = 0; i < 20; i++) EXPECT_EQ(pass(5000), 1);

    // --lock-fps 30: time moves by exactly 1/30 s per pass whatever the frame took.
    SetUp();
    ls.lock_fps = 30;
    total = 0;
    for (int i = 1; i <= 30; i++) {
        total += pass(i % 2 ? 1000 : 90000);
        EXPECT_NEAR(ls.target_time, i / 30.0, 1e-12);
    }
    EXPECT_EQ(total, 128);  // 1 s of ticks

    // --lock-fps 2 keeps the 16-step cap of a pass.
    SetUp();
    ls.lock_fps = 2;
    for (int i = 0; i < 3; i++) EXPECT_EQ(pass(1000), 16);

    // --warp: 100 steps a pass, offline.
    SetUp();
    ls.warp = 1;
    EXPECT_EQ(pass(0), 100);
    EXPECT_EQ(pass(3000), 100);
    EXPECT_EQ(g_slept_us, 0);
}

TEST_F(LoopPacing, OnlineStepIsScaledByTheLagToTheServer)
{
    struct Case {
        float lag;
        int before_drop;
        double factor;
    };
    const Case cases[] = {
        { 0.0f, 1, 1.0 },       { 0.5f, 1, 2.5 },   { 3.0f, 1, 4.0 },   // catching up before the drop
        { 0.0625f, 0, 1.0625 }, { 0.5f, 0, 1.125 },                     // during the race
        { -0.5f, 0, 0.75 },     { -0.5f, 1, 0.75 }, { -4.0f, 0, 0.5 },  // ahead of the server
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(loop_online_scale(c.lag, c.before_drop), c.factor) << c.lag;

    // Online, --lock-fps and --warp do not apply; 65 ticks behind the server before
    // the drop (lag 64 ticks = 0.5 s) runs a 20 ms frame 2.5 times as fast.
    ls.net.socket_open = 1;
    ls.net.server_tick = 1065;
    ls.net.race_tick = 1000;
    ls.net.gate_drop_tick = 2000;
    ls.warp = 1;
    ls.lock_fps = 30;
    g_now_us += 20000;
    EXPECT_NEAR(loop_frame_step(&ls), 0.05, 1e-9);
    EXPECT_NEAR(ls.longest_step, 0.02, 1e-9);  // statistics before the scaling

    // Before the server's first tick is known (connecting, and behind a race far on)
    // there is nothing to make up: the step is the frame's.
    ls.net.server_tick = 0;
    ls.net.race_tick = 30000;
    g_now_us += 20000;
    EXPECT_NEAR(loop_frame_step(&ls), 0.02, 1e-9);
}

TEST_F(LoopPacing, EachStepTakesOnlyTheEventsBeforeItsInstant)
{
    binding_throttle.key_name = "X";
    binding_throttle.key_code = 0x102D;
    binding_front_brake.key_code = 0x102E;
    binding_left.key_code = 0x114B;
    binding_right.key_code = 0x114D;
    control_map_reset();

    // A 0.125 s pass: 16 steps whose instants are T0 + k ticks (k = 1..16).
    const int64_t tick_us2 = 15625;  // two ticks in microseconds
    Script sc;
    sc.events = {
        { 0x102D, 1, T0 + 27344 },             // throttle down after step 3's instant
        { 0x114B, 1, T0 + 3 * tick_us2 },      // Left at exactly step 6's instant
        { 0x102D, 0, T0 + 3 * tick_us2 },      // throttle up at the same instant
        { 0x114D, 1, T0 + 4 * tick_us2 + 1 },  // Right 1 us after step 8's instant
        { 0x102E, 1, T0 + 125000 },            // front brake at "now": the last step
        { 0x102E, 0, T0 + 300000 },            // later than the pass: still the last step
    };
    LoopEventSource src = { &sc, script_next_before, script_next };
    Recorder r;
    LoopHooks hooks = recorder_hooks(&r);

    ASSERT_EQ(pass(125000, &src, &hooks), 16);
    ASSERT_EQ(r.controls.size(), 16u);
    EXPECT_EQ(sc.next, sc.events.size());
    for (int k = 1; k <= 16; k++) {
        SCOPED_TRACE(k);
        const float *a = r.controls[k - 1].axis;
        EXPECT_EQ(a[CONTROL_THROTTLE], (k == 4 || k == 5) ? 1.0f : 0.0f);
        float steer = k < 6 ? 0.0f : k < 9 ? 1.0f : 0.0f;  // Left and Right cancel
        EXPECT_EQ(a[CONTROL_STEER], steer);
        // Press and release of the brake both arrive on the last step: no effect.
        EXPECT_EQ(a[CONTROL_FRONT_BRAKE], 0.0f);
    }
    EXPECT_EQ(r.race_steps, 16);
}

TEST_F(LoopPacing, PauseStepAndTitleScreenGateTheRaceStep)
{
    binding_pause.key_code = 0x1045;
    binding_step.key_code = 0x1034;
    Recorder r;
    LoopHooks hooks = recorder_hooks(&r);
    Script sc;
    LoopEventSource src = { &sc, script_next_before, script_next };

    // Pause pressed on the first step: no race step from then on except one per
    // Step press (which the handler runs at once).
    sc.events = { { 0x1045, 1, T0 + 1 },
                  { 0x1045, 0, T0 + 2 },
                  { 0x1034, 1, T0 + 40000 },
                  { 0x1034, 0, T0 + 40001 },
                  { 0x1034, 1, T0 + 80000 } };
    pass(125000, &src, &hooks);
    EXPECT_EQ(ls.paused, 1);
    EXPECT_EQ(r.race_steps, 2);

    // With a race server configured Pause does nothing and the pause is cleared.
    ls.net.server_configured = 1;
    sc.events = { { 0x1045, 1, T0 + 130000 } };
    sc.next = 0;
    pass(125000, &src, &hooks);
    EXPECT_EQ(ls.paused, 0);
    EXPECT_EQ(r.race_steps, 2 + 16);

    // Without a loaded track the first step turns to the title screen: no race step,
    // no controls, and keys other than the capture and close are ignored.
    ls.net.server_configured = 0;
    r = Recorder{};
    r.track = 0;
    hooks = recorder_hooks(&r);
    sc.events = { { 0x1045, 1, T0 + 260000 } };
    sc.next = 0;
    pass(125000, &src, &hooks);
    EXPECT_EQ(ls.view, VIEW_TITLE);
    EXPECT_EQ(r.race_steps, 0);
    EXPECT_EQ(ls.paused, 0);
    EXPECT_LE(r.controls.size(), 1u);  // only the step before the switch
}

TEST_F(LoopPacing, RewindAndSkipSeekTheDemoBySeconds)
{
    binding_rewind.key_code = 0x1050;
    binding_skip.key_code = 0x104F;
    Recorder r;
    LoopHooks hooks = recorder_hooks(&r);
    Script sc;
    LoopEventSource src = { &sc, script_next_before, script_next };
    sc.events = { { 0x1050, 1, T0 + 1 },
                  { 0x1050, 0, T0 + 2 },
                  { 0x104F, 1, T0 + 40000 },
                  { 0x104F, 0, T0 + 40001 },
                  { 0x104F, 1, T0 + 80000 } };
    pass(125000, &src, &hooks);
    EXPECT_EQ(r.seeks, (std::vector<float>{ -1.0f, 1.0f, 1.0f }));
}

TEST_F(LoopPacing, CloseEventEndsTheLoopAtTheNextPass)
{
    Script sc;
    sc.events = { { TAVI_EVENT_CLOSE, 1, T0 + 1000 } };
    LoopEventSource src = { &sc, script_next_before, script_next };
    EXPECT_EQ(loop_pass(&ls, &src, nullptr), 1);  // no window: steps only
    EXPECT_TRUE(loop_quit_requested());
    EXPECT_EQ(loop_pass(&ls, &src, nullptr), 0);
}

TEST(LoopVideo, FramesAreWrittenTopRowFirst)
{
    // 2 x 2 pixels as GL reads them: bottom row (red, green), top row (blue, white).
    const uint8_t rgb[] = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    ASSERT_TRUE(out);
    ASSERT_EQ(loop_write_video_frame(out, 2, 2, rgb), 1);
    fclose(out);
    std::string expect = "P6\n2 2\n255\n";
    expect.append((const char *)rgb + 6, 6);
    expect.append((const char *)rgb, 6);
    EXPECT_EQ(std::string(buf, len), expect);
    free(buf);
}

struct ViewWorld {
    int loaded, local, bike;
};
int vw_loaded(void *c) { return ((ViewWorld *)c)->loaded; }
int vw_local(void *c) { return ((ViewWorld *)c)->local; }
int vw_bike(void *c) { return ((ViewWorld *)c)->bike; }

TEST(LoopView, ChosenAtEveryPassByTheViewRules)
{
    struct Case {
        int32_t view;
        ViewWorld world;
        int32_t expect;
    };
    const Case cases[] = {
        { VIEW_TITLE, { 1, 0, 1 }, VIEW_FIRST_PERSON },  // a race started from the title
        { VIEW_CHASE, { 1, 1, 1 }, VIEW_CHASE },
        { VIEW_EDITOR, { 1, 1, 1 }, VIEW_EDITOR },
        { VIEW_FREE, { 1, 1, 1 }, VIEW_FIRST_PERSON },  // the local rider: never the free camera
        { VIEW_FREE, { 1, 0, 1 }, VIEW_FREE },          // a spectated rider may be
        { VIEW_FIRST_PERSON, { 1, 0, 0 }, VIEW_FREE },  // no bike to ride along with
        { VIEW_TITLE, { 1, 1, 0 }, VIEW_FREE },
        { VIEW_FIRST_PERSON, { 0, 1, 1 }, VIEW_TITLE },  // no track
        { VIEW_CHASE, { 0, 0, 0 }, VIEW_TITLE },
    };
    for (const Case &c : cases) {
        ViewWorld w = c.world;
        LoopHooks h = {};
        h.context = &w;
        h.track_loaded = vw_loaded;
        h.viewed_local = vw_local;
        h.viewed_has_bike = vw_bike;
        LoopState ls = {};
        ls.view = c.view;
        loop_choose_view(&ls, &h);
        EXPECT_EQ(ls.view, c.expect) << "view " << c.view << " loaded " << w.loaded << " local " << w.local
                                     << " bike " << w.bike;
    }
    // Without a race side at all: the title screen.
    LoopState ls = {};
    loop_choose_view(&ls, nullptr);
    EXPECT_EQ(ls.view, VIEW_TITLE);
}

}  // namespace
