// The client against a server whose clock is its own, over loopback: the main loop's
// pacing catching up with the server's clock or slowing down to it, the ping and
// offset figures under a delay of the server's (and the HUD's ping line read back),
// the reliable channel both ways under loss, and the server's restart. Both clocks are the test's: a fake platform clock
// for the loop and the server's clock, moved together pass by pass, so every run
// gives the same ticks however busy the machine is.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/tex.h"
#include "net_env.h"
#include "physics/physics_race.h"
#include "platform/gpu.h"
#include "platform/tavi_core.h"
#include "platform/tavi_event.h"
#include "platform/tavi_window.h"
#include "render/camera.h"
#include "robots/robots_race.h"
#include "settings/settings.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "ui/hud.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "test_util.h"
#include "race/race_gates.h"

namespace {

int64_t fake_now_us;

void fake_clock(int32_t *s, int32_t *us)
{
    *s = (int32_t)(fake_now_us / 1000000);
    *us = (int32_t)(fake_now_us % 1000000);
}

// The passes are never shorter than a tick, so the loop never sleeps; if it did, the
// time would move on without the server's clock.
int fake_sleeps;
void fake_sleeper(int32_t ms)
{
    fake_now_us += ms > 0 ? (int64_t)ms * 1000 : 1;
    fake_sleeps++;
}

TestServer *paced_server;

// The program's client step, then a wait for the server's answers, so that each
// answer reaches the client at the next step whatever the machine's load.
void paced_net_step(void *context)
{
    net_tick();
    paced_server->wait_idle();
    startup_net_clock(&((LoopState *)context)->net);
}

constexpr int64_t FRAME_64 = 15625;  // microseconds: a pass of 1/64 s, two ticks

}  // namespace

class NetClockEnv : public NetClientEnv {
protected:
    LoopState ls{};
    LoopHooks hooks{};

    void SetUp() override
    {
        NetClientEnv::SetUp();
        fake_now_us = 1000000;
        fake_sleeps = 0;
        tavi_set_clock(fake_clock);
        tavi_set_sleeper(fake_sleeper);
    }
    void TearDown() override
    {
        command_line.fake_loss = 0;
        tavi_set_clock(nullptr);
        tavi_set_sleeper(nullptr);
        paced_server = nullptr;
        NetClientEnv::TearDown();
    }
    // One step of the client with the server's clock a tick on.
    void tick_step()
    {
        server->advance(TestServer::TICK_NS);
        step();
    }
    // Connects with plain steps (the server's clock moving a tick with each) until the
    // race runs, then hands the client to the main loop.
    void start(TestServerConfig c)
    {
        if (c.riders.empty()) c.riders = { { 0, "tcf250\n12\nAnna" } };
        if (c.own_gate == 0) c.own_gate = 1;
        connect(c);
        ASSERT_TRUE(run_until_ticking([] { return net_client.state == NET_RUNNING; }));
        loop_init(&ls);
        ls.last_time = loop_now();
        hooks = startup_loop_hooks(&ls);
        hooks.net_step = paced_net_step;
        hooks.draw_view = nullptr;
        hooks.draw_hud = nullptr;
        hooks.frame_work = nullptr;
        hooks.engine_sounds = nullptr;
        paced_server = server.get();
        startup_net_clock(&ls.net);
    }
    bool run_until_ticking(const std::function<bool()> &done, int cap = 128 * 60)
    {
        for (int i = 0; i < cap; i++) {
            tick_step();
            if (done()) return true;
        }
        return false;
    }
    // One pass of the main loop after `frame_us` of both clocks; the steps it ran.
    int pass(int64_t frame_us)
    {
        fake_now_us += frame_us;
        server->advance(frame_us * 1000);
        const double before = ls.simulated_time;
        EXPECT_EQ(loop_pass(&ls, nullptr, &hooks), 1);
        return (int)std::lround((ls.simulated_time - before) / TICK_SECONDS);
    }
    // How far the client's race is behind the server's clock, in ticks.
    int32_t gap() { return (int32_t)server->tick() - race.tick; }
};

// The client follows the server's clock through the loop's pacing. Moved two seconds
// ahead of it, the client runs fast: up to four times before the gate drop, at most an
// eighth faster after it, and never more than 64 steps a pass. Moved back, it slows to
// no less than half. Either way it is caught up no sooner than those factors allow,
// and then stays within a few ticks. A server whose clock drifts is followed at its
// rate, a little behind a fast one and ahead of a slow one, as far as the factors ask.
TEST_F(NetClockEnv, ThePacingCatchesUpWithTheServersClockAndSlowsDownToIt)
{
    struct Row {
        const char *what;
        uint32_t start_tick;  // the server's tick at the first clock (the drop is at 1700)
        int64_t shift;        // ticks the server's clock moves at once, running
        double drift;
        uint32_t jitter;
        int64_t frame_us;
        int passes;
        int fastest, slowest;   // steps a pass may run at most and at least
        int first_in, last_in;  // caught up after as many passes at least and at most
        int32_t low, high;      // ... the gap (ticks behind the server) from then on
    };
    // Two ticks a pass: behind before the drop the client gains at most 3 ticks a tick,
    // so 253 ticks take at least 42 passes; after the drop an eighth of a tick a tick,
    // at least 1012 passes. Moved a second back, the server stamps ticks older than
    // its newest until its clock is back there (64 passes), and the estimate counts
    // on meanwhile; then the client, a second ahead, runs at no less than half speed
    // and so loses at most half a tick a tick: at least 125 passes more. At 8 passes a second a pass
    // is 16 ticks and the client sees the server's clock a pass late, so it overshoots
    // by about a pass. A drift of 5 % settles where the factor is 1.05 (6.4 ticks
    // behind, and one for the tick the estimate is ahead of the race) or 0.95 (12.8
    // ahead).
    const Row rows[] = {
        { "2 s behind before the drop", 0, 256, 0.0, 0, FRAME_64, 400, 8, 2, 42, 120, -3, 3 },
        { "2 s behind after the drop", 5000, 256, 0.0, 0, FRAME_64, 1300, 3, 2, 1012, 1100, -3, 3 },
        { "2 s behind, 8 passes a second", 0, 256, 0.0, 0, 125000, 60, 64, 8, 5, 8, -24, 16 },
        { "1 s ahead after the drop", 5000, -128, 0.0, 0, FRAME_64, 800, 3, 1, 189, 600, -3, 3 },
        { "a server 5 % fast", 5000, 0, 0.05, 0, FRAME_64, 1200, 3, 2, 0, 100, 4, 8 },
        { "a server 5 % slow", 5000, 0, -0.05, 0, FRAME_64, 1200, 2, 1, 0, 300, -14, -10 },
        { "a server with 3 ticks of jitter", 5000, 0, 0.0, 3, FRAME_64, 600, 3, 1, 0, 10, -3, 3 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TestServerConfig c = config();
        c.server_tick = r.start_tick;
        c.drift = r.drift;
        c.jitter = r.jitter;
        start(c);
        for (int i = 0; i < 16; i++) pass(r.frame_us);
        server->shift_clock(r.shift);
        // Caught up: in the band from this pass to the last.
        int caught = 0, most = 0, least = 1 << 30;
        int32_t first_gap = 0, last_gap = 0;
        for (int i = 0; i < r.passes; i++) {
            const int steps = pass(r.frame_us);
            most = std::max(most, steps);
            least = std::min(least, steps);
            const int32_t g = gap();
            if (i == 0) first_gap = g;
            last_gap = g;
            if (g < r.low || g > r.high) caught = i + 1;
        }
        EXPECT_LE(most, r.fastest);
        EXPECT_GE(least, r.slowest);
        EXPECT_GE(caught, r.first_in) << "first gap " << first_gap;
        EXPECT_LE(caught, r.last_in) << "first gap " << first_gap << ", last " << last_gap;
        EXPECT_EQ(fake_sleeps, 0);
        net_reset_client();
    }
}

// The two figures of the HUD's "Ping - %dms (%dms offset)" line, as it computes them:
// the own slot's ping and the estimate's lead over the race, in milliseconds.
struct PingLine {
    int32_t ping_ms, offset_ms;
};
static PingLine ping_line()
{
    return { (int32_t)(ping_ticks[net_client.own_slot] * TICK_SECONDS * 1000.0),
             (int32_t)((net_client.server_tick_estimate - race.tick) * TICK_SECONDS * 1000.0) };
}

// The ping is the server's delay, and the tick the answer then waits for the client's
// next step, rounded up to a pass; the offset is 0 in step with the server, and shows
// the server's clock moving half a second on as soon as the delay has passed.
TEST_F(NetClockEnv, ThePingLineShowsTheServersDelayAndClock)
{
    for (int64_t delay_ms : { 0, 100, 250, 500 }) {
        SCOPED_TRACE(delay_ms);
        TestServerConfig c = config();
        c.delay_ns = delay_ms * 1000000;
        start(c);
        for (int i = 0; i < 4 * 64; i++) pass(FRAME_64);
        PingLine line = ping_line();
        EXPECT_GE(line.ping_ms, delay_ms);
        EXPECT_LE(line.ping_ms, delay_ms + 16);
        EXPECT_EQ(line.offset_ms, 0);

        server->shift_clock(64);
        int passes = 0;
        while (ping_line().offset_ms < 250 && passes < 100) {
            pass(FRAME_64);
            passes++;
        }
        line = ping_line();
        EXPECT_GE(line.offset_ms, 492);
        EXPECT_LE(line.offset_ms, 508);
        // The next state packet goes out within two passes (every 4th tick), its
        // answer after the delay, read at the next step.
        const int delay_passes = (int)(delay_ms * 64 / 1000);
        EXPECT_GE(passes, delay_passes);
        EXPECT_LE(passes, delay_passes + 3);
        net_reset_client();
    }
}

namespace {

// The HUD overlay read back from a real window under Xvfb, with the game's fonts.
class HudFrame {
public:
    static constexpr int W = 320, H = 240;
    TaviWindow *window = nullptr;

    HudFrame()
    {
        window = tavi_gl_window_open("Skarvo test", W, H, 24, 0, 16, 0, 0);
        if (!window) return;
        gpu = &gpu_gl_driver;
        saved_plate_digits = tex_hooks.plate_digits;
        text_init_fonts();
        tex_hooks.plate_digits = text_render_plate_digits;  // as start-up installs it
        ui_window_width = W;
        ui_window_height = H;
    }
    ~HudFrame()
    {
        if (!window) return;
        text_font_free(&text_font);
        text_font_free(&text_numbers_font);
        text_font_free(&text_numbers_condensed_font);
        tex_hooks.plate_digits = saved_plate_digits;
        gpu = &gpu_null_driver;
        tavi_gl_window_close(window);
    }
    // The drawing over black, as RGB rows.
    template <typename Draw> std::vector<uint8_t> frame(Draw draw)
    {
        std::vector<uint8_t> px((size_t)W * H * 3);
        for (int tries = 0; tries < 300; tries++) {
            tavi_pump_messages(window);
            TaviFrame *f = tavi_frame_begin(window);
            if (!f) continue;
            if (f->width != W || f->height != H) {
                tavi_frame_end(window);
                continue;
            }
            render_set_projection((float)W, (float)H, 60.0f);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            draw();
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            tavi_frame_end(window);
            break;
        }
        return px;
    }
    // The overlay as it would be with the one line.
    std::vector<uint8_t> line(const char *text)
    {
        return frame([text] {
            ui_begin_overlay(50.0f);
            text_draw_shadow_white(text);
            ui_end();
        });
    }

private:
    decltype(tex_hooks.plate_digits) saved_plate_digits = nullptr;
};

}  // namespace

// The line the HUD draws with a delay of 250 ms in the server: the overlay's frame is
// the frame of "Ping - 250ms (0ms offset)" alone, and no other figure's.
TEST_F(NetClockEnv, TheHudDrawsThePingOfTheServersDelay)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) SKARVO_SKIP_WITHOUT("no X display");
    TestServerConfig c = config();
    c.delay_ns = 250000000;
    start(c);
    for (int i = 0; i < 4 * 64; i++) pass(FRAME_64);
    draw_ping = 1;
    draw_fps = 0;
    draw_time = 0;
    con_clear();
    // The game's fonts (the race is loaded: the data it read stays as it was).
    std::filesystem::create_symlink(std::string(SKARVO_BINARY_DIR) + "/zzzz.saf", data + "/zzzz.saf");
    vfs_reset_for_test();
    HudFrame hud;
    ASSERT_NE(hud.window, nullptr);
    ASSERT_NE(text_font.texture, 0u);
    const std::vector<uint8_t> drawn = hud.frame(
        [] { hud_draw_overlay(net_client.own_slot, nullptr, nullptr); });
    size_t lit = 0;
    for (uint8_t v : drawn) lit += v > 0;
    EXPECT_GT(lit, 100u);
    EXPECT_TRUE(drawn == hud.line("Ping - 250ms (0ms offset)"));
    for (const char *other :
         { "Ping - 242ms (0ms offset)", "Ping - 257ms (0ms offset)", "Ping - 250ms (7ms offset)" })
        EXPECT_FALSE(drawn == hud.line(other)) << other;
}

namespace {

// The server's texts printed so far with the prefix, oldest first.
std::vector<std::string> printed_with(const std::string &prefix)
{
    std::vector<std::string> out;
    for (int i = 49; i >= 0; i--)
        if (con_line(i) && std::string(con_line(i)).rfind(prefix, 0) == 0) out.push_back(con_line(i));
    return out;
}

std::vector<std::string> numbered(const std::string &prefix, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.push_back(prefix + std::to_string(i) + "\n");
    return out;
}

}  // namespace

// A server message lost on the way goes again every half second of the server's clock
// until the client has it; the client holds the ones behind it and then delivers all
// three in order.
TEST_F(NetClockEnv, AServerMessageLostTwiceIsDeliveredBeforeTheOnesBehindIt)
{
    start(config());
    con_clear();
    server->drop_message(0, 2);
    for (const std::string &text : numbered("m", 3)) server->send_message(NET_MSG_TEXT, text);
    int passes = 0;
    while (printed_with("m").empty() && passes < 200) {
        pass(FRAME_64);
        passes++;
    }
    // Lost when sent and half a second later; through at one second, 64 passes on.
    EXPECT_EQ(passes, 64);
    EXPECT_EQ(printed_with("m"), numbered("m", 3));
    pass(FRAME_64);
    EXPECT_EQ(server->unacknowledged(), 0u);
    EXPECT_EQ(net_client.in_count, 0);
}

// Under a fifth of the datagrams lost each way (the server losing what reaches it, the
// client's --fake-loss), every reliable message of either side arrives once and in
// order: the client's chat lines and its changed rider information at the server, the
// server's texts at the client.
TEST_F(NetClockEnv, ReliableMessagesArriveOnceAndInOrderUnderLossBothWays)
{
    TestServerConfig c = config();
    c.loss_percent = 20;
    c.seed = 11;
    start(c);
    command_line.fake_loss = 20;
    net_random15_seed(5);
    con_clear();
    std::vector<TestMessage> want;
    for (int i = 0; i < 10; i++) {
        const std::string line = "c" + std::to_string(i);
        net_send_chat(line.c_str());
        want.push_back({ NET_MSG_TEXT, line });
    }
    // The changed rider information goes in the order it was queued, at the next step.
    rider_info_changed = 1;
    char text[NET_RIDER_INFO_MESSAGE_SIZE];
    const int32_t n = net_format_rider_info(text, sizeof text);
    want.push_back({ NET_MSG_RIDER_INFO, std::string(text, (size_t)n) });
    pass(FRAME_64);
    for (int i = 10; i < 20; i++) {
        const std::string line = "c" + std::to_string(i);
        net_send_chat(line.c_str());
        want.push_back({ NET_MSG_TEXT, line });
    }
    for (const std::string &line : numbered("s", 20)) server->send_message(NET_MSG_TEXT, line);

    int passes = 0;
    while (
        (server->delivered().size() < want.size() || server->unacknowledged() > 0 || net_client.out_head) &&
        passes < 64 * 120) {
        pass(FRAME_64);
        passes++;
    }
    EXPECT_EQ(server->delivered(), want);
    EXPECT_EQ(printed_with("s"), numbered("s", 20));
    EXPECT_EQ(server->unacknowledged(), 0u);
    EXPECT_EQ(net_client.out_head, nullptr);
    EXPECT_EQ(net_client.in_count, 0);
    // The client sent one message at a time, each until it was answered: the numbers
    // it sent never go back and never skip one, and a number always carries the same
    // message.
    const std::vector<TestPacket> sent = server->received(17);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().u32(9), 0u);
    for (size_t i = 0; i < sent.size(); i++) {
        const uint32_t k = sent[i].u32(9);
        ASSERT_LT(k, want.size());
        if (i > 0) {
            EXPECT_GE(k, sent[i - 1].u32(9)) << i;
            EXPECT_LE(k, sent[i - 1].u32(9) + 1) << i;
        }
        EXPECT_EQ(sent[i].bytes[13], want[k].type) << i;
        EXPECT_EQ(std::string(sent[i].bytes.begin() + 14, sent[i].bytes.end()), want[k].payload) << i;
    }
    // Some were lost and sent again.
    EXPECT_GT(sent.size(), want.size());
}

// The server's restart notice (packet 13) alone changes nothing. A restart request gets
// the notice and the next race, which starts the local race again from the new race's
// clock, with the rider information the server took during the last one.
TEST_F(NetClockEnv, ARestartRequestStartsTheRaceAgainOnTheServersNewClock)
{
    TestServerConfig c = config();
    c.server_tick = 0;  // each race's clock starts at 0, before the drop at 1700
    start(c);
    for (int i = 0; i < 3 * 64; i++) pass(FRAME_64);
    ASSERT_GE(race.tick, 380);
    ASSERT_LE(std::abs(gap()), 3);

    server->send_raw({ 13, 3, 0, 0, 0 });
    const int32_t before = race.tick;
    pass(FRAME_64);
    EXPECT_EQ(net_client.state, NET_RUNNING);
    EXPECT_EQ(net_client.race_id, 1u);
    EXPECT_EQ(race.tick, before + 2);

    snprintf(setting_name.buffer, 64, "Second Name");
    rider_info_changed = 1;
    pass(FRAME_64);
    EXPECT_NE(server->client_text().find("\nSecond Name"), std::string::npos);

    uint8_t p[13];
    net_put_header(p, NET_PKT_RESTART);
    net_put_u32(p + 9, 1);
    ASSERT_EQ(udp_send(net_client.socket, p, sizeof p, &net_client.server_address), (int)sizeof p);
    server->wait_idle();
    int passes = 0;
    while (!(net_client.state == NET_RUNNING && net_client.race_id == 2u) && passes < 64 * 10) {
        pass(FRAME_64);
        passes++;
    }
    EXPECT_EQ(net_client.race_id, 2u);
    EXPECT_EQ(net_client.state, NET_RUNNING);
    // The restart acknowledgment goes at the client's next second, so the new race's
    // clock has run for at most that long: the race tick is back there.
    EXPECT_LE(race.tick, 128 + 16);
    EXPECT_LE(std::abs(gap()), 3);
    ASSERT_NE(race.bikes[3], nullptr);
    EXPECT_EQ(race_progress(race.bikes[3])->next_gate, 0);
    EXPECT_STREQ(race_net.riders[3].name, "Second Name");
    // The new race keeps in step with the server's clock.
    for (int i = 0; i < 2 * 64; i++) pass(FRAME_64);
    EXPECT_LE(std::abs(gap()), 3);
}

// The first server tick sets the race clock through race control, so the records the
// bike physics and the robots read show it at once, not only after the next race step.
TEST(NetClockFirstTick, SetsTheRaceClockAndTheLowerLayersRecords)
{
    const int32_t saved = race.tick;
    const NetClient saved_client = net_client;
    net_client.clock_known = 0;
    uint8_t p[13];
    net_put_header(p, NET_PKT_CLOCK);
    net_put_u32(p + 5, 4321);
    net_put_u32(p + 9, 0);
    net_handle_clock(p, sizeof p);
    EXPECT_EQ(race.tick, 4321);
    EXPECT_EQ(physics_race.tick, 4321);
    EXPECT_EQ(robots_race.tick, 4321);
    net_client = saved_client;
    race.tick = saved;
    race_sync_records();
}
