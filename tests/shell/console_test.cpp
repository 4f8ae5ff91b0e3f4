// The console as a player uses it: keys through the real event pump into the main
// loop's event handling and the menu dispatcher, lines typed and entered, the
// history, the scroll-back, the commands and the chat rate limit; the screen read
// back; the track info file checked against openssl.
#include "race/race_track.h"
#include "ui/ui_fixture.h"

#include <ode/ode.h>

#include <filesystem>
#include <string>

#include "data/vfs.h"
#include "net/net.h"
#include "physics/bike.h"
#include "net/udp.h"
#include "settings/cmdline.h"
#include "shell/console.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "data/model.h"
#include "race/race.h"
#include "terrain/gates.h"
#include "terrain/track.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "util/con.h"

namespace {

class ConsoleGl : public UiGlEnv {
protected:
    LoopHooks hooks{};
    static int loaded(void *) { return 1; }

    void SetUp() override
    {
        UiGlEnv::SetUp();
        if (IsSkipped()) return;
        settings_reset_for_test();
        menu_reset_for_test();
        con_clear();
        console_reset();
        console_install();
        open_window(640, 480);
        control_lookup_menu_keys(window);
        control_resolve_bindings(window);
        loop_init(&loop_state);
        loop_state.view = VIEW_FIRST_PERSON;
        hooks.track_loaded = loaded;
        game_clock = 100.0;
    }
    void TearDown() override
    {
        menu_reset_for_test();
        control_close_binding_axes();
        UiGlEnv::TearDown();
    }
    // One rendered frame's worth of input: the blocked flag cleared, then every
    // queued event through the main loop's event handling (one step).
    void pass()
    {
        menu_blocked = 0;
        loop_state.menu_screen_seen = menu_screen;
        int32_t code, pressed;
        while (tavi_next_event(window, &code, &pressed))
            loop_handle_event(&loop_state, &hooks, code, pressed);
    }
    // Types a line into the console and presses Enter.
    void enter(const char *text)
    {
        type(text);
        tap(SDL_SCANCODE_RETURN);
        pass();
    }
    void keys(SDL_Scancode sc, int n)
    {
        for (int i = 0; i < n; i++) tap(sc);
        pass();
    }
    void open_console()
    {
        tap(SDL_SCANCODE_T);
        pass();
        ASSERT_EQ(menu_screen, SCREEN_CONSOLE);
    }
    std::string line() const { return console_edit_line.buffer; }
    std::string newest() const { return con_line(0); }
};

TEST_F(ConsoleGl, ChatKeyOpensTheConsoleEscClosesItAndASecondKeyAfterAChangeIsIgnored)
{
    tap(SDL_SCANCODE_T);
    pass();
    EXPECT_EQ(menu_screen, SCREEN_CONSOLE);
    EXPECT_EQ(line(), "");  // the Chat key types nothing
    tap(SDL_SCANCODE_ESCAPE);
    pass();
    EXPECT_EQ(menu_screen, SCREEN_NONE);

    // A screen whose Enter opens the console: the second Enter of that frame does
    // not reach the console; the next frame's does.
    static int presses;
    presses = 0;
    menu_register_screen(SCREEN_MAIN, { nullptr,
                                        [](int32_t code) {
                                            if (code == menu_keys.enter) menu_open(SCREEN_CONSOLE);
                                        },
                                        nullptr });
    const MenuScreenEntry saved = *menu_screen_entry(SCREEN_CONSOLE);
    // Enter also arrives as its character code 13: count the key only.
    menu_register_screen(SCREEN_CONSOLE,
                         { nullptr, [](int32_t c) { presses += c == menu_keys.enter; }, nullptr });
    tap(SDL_SCANCODE_ESCAPE);
    pass();
    EXPECT_EQ(menu_screen, SCREEN_MAIN);
    tap(SDL_SCANCODE_RETURN);
    tap(SDL_SCANCODE_RETURN);
    tap(SDL_SCANCODE_A);
    pass();
    EXPECT_EQ(menu_screen, SCREEN_CONSOLE);
    EXPECT_EQ(presses, 0);
    tap(SDL_SCANCODE_RETURN);
    pass();
    EXPECT_EQ(presses, 1);
    menu_register_screen(SCREEN_MAIN, {});
    menu_register_screen(SCREEN_CONSOLE, saved);
}

TEST_F(ConsoleGl, HistoryKeepsOneHundredEntriesAndBrowsingStopsAtBothEnds)
{
    open_console();
    for (int i = 1; i <= 105; i++) enter(("/fov " + std::to_string(i + 20)).c_str());
    EXPECT_EQ(console_history.count, 100);
    EXPECT_STREQ(console_history.texts[1], "/fov 125");
    EXPECT_STREQ(console_history.texts[99], "/fov 27");
    EXPECT_EQ(line(), "");

    type("half");
    pass();
    keys(SDL_SCANCODE_UP, 1);
    EXPECT_EQ(line(), "/fov 125");
    EXPECT_EQ(console_edit_line.cursor, 8);
    keys(SDL_SCANCODE_UP, 120);  // stays at the oldest
    EXPECT_EQ(console_history.browse, 99);
    EXPECT_EQ(line(), "/fov 27");
    keys(SDL_SCANCODE_DOWN, 200);  // stays at the edited line
    EXPECT_EQ(console_history.browse, 0);
    EXPECT_EQ(line(), "half");
}

TEST_F(ConsoleGl, PageUpStopsAtNineHundredFiftyAndPageDownAtZero)
{
    open_console();
    for (int i = 0; i < 20; i++) keys(SDL_SCANCODE_PAGEUP, 50);
    EXPECT_EQ(console_view_offset, 950);
    keys(SDL_SCANCODE_PAGEDOWN, 1);
    EXPECT_EQ(console_view_offset, 949);
    for (int i = 0; i < 20; i++) keys(SDL_SCANCODE_PAGEDOWN, 50);
    EXPECT_EQ(console_view_offset, 0);
}

TEST_F(ConsoleGl, ExactAndPrefixCommands)
{
    open_console();
    static const struct {
        const char *line;
        int taken;
        double fov;
    } rows[] = {
        { "/listkeys", 1, 60 },
        { "\\listkeys", 1, 60 },
        { "/listkeys now", 0, 60 },  // exact: nothing may follow
        { "/fov 90", 1, 90 },
        { "/fov 500", 1, 170 },
        { "/fovx45", 1, 45 },  // any one character before the argument
        { "/fov", 1, 45 },     // no argument: usage, unchanged
        { "/fov nan", 1, 45 },
        { "/nosuch", 0, 45 },
        { "/", 0, 45 },
    };
    setting_fov.value = 60;
    for (const auto &r : rows) {
        enter(r.line);
        EXPECT_EQ(line(), r.taken ? "" : r.line) << r.line;
        EXPECT_DOUBLE_EQ(setting_fov.value, r.fov) << r.line;
        settings_text_set(&console_edit_line, "");
        console_edit_line.cursor = 0;
    }
    console_execute("/fov");
    EXPECT_EQ(newest(), "Usage: fov <degrees>");
    console_execute("/togglespy");
    EXPECT_EQ(newest(), "Spy mode ON");
    console_execute("/bbopt 12");
    EXPECT_EQ(newest(), "Billboard optimization window is now 12");
    console_execute("/bbopt");
    EXPECT_EQ(newest(), "Billboard optimization window is now 12");
    hud_render_maxima[2] = 9;
    console_execute("/renderstats");
    EXPECT_EQ(hud_render_stats, 1);
    EXPECT_EQ(hud_render_maxima[2], 0);
    hud_render_stats = 0;
    race_force_reload = 0;
    console_execute("/forcereload");
    EXPECT_EQ(race_force_reload, 1);
    EXPECT_EQ(newest(), "Track will be reloaded on next restart");
    race_force_reload = 0;
    loop_state.frame_histogram[0] = 3;
    loop_state.frame_histogram[7] = 2;
    console_execute("/fpshist");
    EXPECT_EQ(newest(), "128=3 64=0 32=0 16=0 8=0 4=0 2=0 1=2 ");
    EXPECT_EQ(loop_state.frame_histogram[0], 0);
}

TEST_F(ConsoleGl, AnUnknownCommandIsRefusedWithOneLineNamingItAndTheManualsSection)
{
    open_console();
    const std::string where = "\": see CONSOLE COMMANDS in the manual (man skarvo)";
    const std::string long_line = "/" + std::string(110, 'x');
    static const struct {
        std::string typed, shown;
    } rows[] = {
        { "/help", "/help" },
        { "\\t", "\\t" },
        { "/listkeys now", "/listkeys now" },  // an exact command with more after it
        { "/", "/" },
        { long_line, "/" + std::string(36, 'x') + "..." },
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.typed);
        const int32_t lines_before = message_log.write_index;
        // An SDL text event carries at most 31 bytes.
        for (size_t at = 0; at < r.typed.size(); at += 30) type(r.typed.substr(at, 30).c_str());
        enter("");
        EXPECT_EQ(menu_screen, SCREEN_CONSOLE);
        EXPECT_EQ(line(), r.typed.substr(0, 119));             // refused: still in the field
        EXPECT_EQ(message_log.write_index, lines_before + 1);  // one line
        EXPECT_EQ(newest(), "Unknown command \"" + r.shown + where);
        settings_text_set(&console_edit_line, "");
        console_edit_line.cursor = 0;
    }
    // A known command says nothing of the sort.
    enter("/togglespy");
    EXPECT_EQ(newest(), "Spy mode ON");
    spy = 0;
}

// Home and End in the console's line, through the loop's own menu keys.
TEST_F(ConsoleGl, HomeAndEndMoveTheCursorToEitherEndOfTheLine)
{
    open_console();
    type("ogglespy");
    keys(SDL_SCANCODE_HOME, 1);
    type("/t");
    keys(SDL_SCANCODE_LEFT, 3);
    keys(SDL_SCANCODE_END, 1);
    type(" now");
    pass();
    EXPECT_EQ(line(), "/togglespy now");
}

// Naming a recording is checked against a real race in console_race_test.
TEST_F(ConsoleGl, NameDemoWithoutARecordingOnlySaysSo)
{
    open_console();
    enter("/namedemo fast");
    EXPECT_EQ(newest(), "Not currently recording a demo");
    EXPECT_EQ(line(), "");  // taken
}

TEST_F(ConsoleGl, ChatWithinTwoSecondsIsRefusedAndStaysInTheLine)
{
    open_console();
    enter("hello");
    EXPECT_EQ(newest(), "Not connected to server");
    EXPECT_EQ(line(), "");
    game_clock += 1.5;
    enter("again");
    EXPECT_EQ(newest(), "No one likes a spammer");
    EXPECT_EQ(line(), "again");
    EXPECT_EQ(console_history.count, 2);
    game_clock += 0.6;  // 2.1 s after the first line
    tap(SDL_SCANCODE_RETURN);
    pass();
    EXPECT_EQ(line(), "");
    EXPECT_STREQ(console_history.texts[1], "again");
}

TEST_F(ConsoleGl, ChatWhileConnectedQueuesAReliableTextOfAtMost466Bytes)
{
    net_reset_client();
    net_client.socket = udp_open();
    ASSERT_GE(net_client.socket, 0);
    game_clock += 10.0;
    EXPECT_EQ(console_execute("hello there"), 1);
    ASSERT_TRUE(net_client.out_head);
    const ReliableMessage *m = net_client.out_head;
    const std::string first((const char *)m->packet, (size_t)m->length);
    ASSERT_GE(first.size(), 11u);
    EXPECT_EQ(first.substr(first.size() - 11), "hello there");  // no terminator
    game_clock += 3.0;
    EXPECT_EQ(console_execute(std::string(600, 'c').c_str()), 1);
    ASSERT_TRUE(m->next);
    const std::string second((const char *)m->next->packet, (size_t)m->next->length);
    EXPECT_EQ(second.size() - second.find('c'), 466u);
    net_reset_client();
}

TEST_F(ConsoleGl, SetupsAreReportedOnlyWhenWritten)
{
    ASSERT_TRUE(vfs_startup());
    EXPECT_EQ(console_execute("/writesetup mine"), 1);
    EXPECT_EQ(newest(), "Setup written");
    EXPECT_TRUE(std::filesystem::exists(std::string(vfs_home_folder()) + "setups/mine"));
    console_execute(("/writesetup " + std::string(1100, 'n')).c_str());
    EXPECT_EQ(newest().rfind("Can't write setup 'nnn", 0), 0u) << newest();
    setting_fov.value = 60;
    console_execute("/readsetup   mine  ");
    EXPECT_EQ(newest(), "Setup updated");
    console_execute("/readsetup absent");
    EXPECT_EQ(newest(), "Error reading setup");
}

TEST_F(ConsoleGl, ReadSetupKeepsArcadePhysicsOffWhileTheServerForbidsIt)
{
    ASSERT_TRUE(vfs_startup());
    static const bool ode_ready = dInitODE2(0) != 0;
    ASSERT_TRUE(ode_ready);
    bike_world = dWorldCreate();
    bike_contact_group = dJointGroupCreate(0);
    Bike *bike = bike_create("tcf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(bike);
    race.bikes[0] = bike;
    race.kinds[0] = RIDER_LOCAL;
    viewed_slot = 0;
    setting_arcade.index = 1;
    open_console();
    enter("/writesetup arcade");
    ASSERT_EQ(newest(), "Setup written");
    enter("/readsetup arcade");
    EXPECT_NE(bike->options & BIKE_OPT_ARCADE, 0);

    // The server's command, then the same setup read again: the choice stays Yes, the
    // bike stays without arcade physics.
    const uint8_t no_arcade[] = {
        17, 0, 0, 0, 0, NET_MSG_COMMAND, 'n', 'o', '_', 'a', 'r', 'c', 'a', 'd', 'e'
    };
    net_handle_reliable(no_arcade, sizeof no_arcade);
    EXPECT_EQ(bike->options & BIKE_OPT_ARCADE, 0);
    enter("/readsetup arcade");
    EXPECT_EQ(newest(), "Setup updated");
    EXPECT_EQ(setting_arcade.index, 1);
    EXPECT_EQ(bike->options & BIKE_OPT_ARCADE, 0);
    // Once the connection is gone, the setup gives it again.
    net_reset_client();
    enter("/readsetup arcade");
    EXPECT_NE(bike->options & BIKE_OPT_ARCADE, 0);

    race.bikes[0] = nullptr;
    bike_destroy(bike);
    dJointGroupDestroy(bike_contact_group);
    dWorldDestroy(bike_world);
    bike_contact_group = nullptr;
    bike_world = nullptr;
}

TEST_F(ConsoleGl, ScreenShowsFiftyLinesAboveTheEditLine)
{
    for (int i = 1; i <= 60; i++) con_printf("Message line %d of sixty", i);
    open_console();
    type("/savetrackinfo");
    pass();
    auto px = frame([] { menu_draw_current(); });
    save_shot("console.png", px);
    // Ink rows: the 50 lines fill the top 50 of 53 line heights, then the edit line.
    const int line_px = H / 53;
    int ink_bands = 0;
    for (int band = 0; band < 50; band++) {
        int ink = 0;
        for (int y = band * H / 53; y < band * H / 53 + line_px; y++)
            for (int x = 0; x < W / 2; x++) ink += at(px, x, y)[0] > 100;
        ink_bands += ink > 5;
    }
    EXPECT_EQ(ink_bands, 50);
    // Scrolled back: the last line is the marker.
    console_view_offset = 3;
    auto back = frame([] { menu_draw_current(); });
    int marker_ink = 0, left_ink = 0;
    for (int y = 49 * H / 53; y < 49 * H / 53 + line_px; y++)
        for (int x = 0; x < W; x++) {
            if (at(back, x, y)[0] > 100) (x < W / 8 ? left_ink : marker_ink)++;
        }
    EXPECT_GT(marker_ink, 0);
    EXPECT_EQ(left_ink, 0);  // centred, not at the left edge
}

// The track info file of the default track.
class ConsoleTrack : public GameDataEnv {
protected:
    void SetUp() override
    {
        GameDataEnv::SetUp();
        gpu = &gpu_null_driver;
        tex_generation = model_generation = 1;
        settings_reset_for_test();
        ASSERT_TRUE(vfs_startup());
        ASSERT_GT(startup_build_track_list(), 0);
    }
    void TearDown() override
    {
        race_track_free();
        tex_generation = model_generation = 0xfffffff0u;
        tex_collect_garbage();
        model_collect_garbage();
        tex_generation = model_generation = 0;
        startup_free_lists();
        GameDataEnv::TearDown();
    }
    static std::string data_file(const std::string &name)
    {
        VFile *f = vfs_open(name.c_str(), "rb");
        return f ? slurp(f) : "";  // slurp closes it
    }
};

TEST_F(ConsoleTrack, SaveTrackInfoWritesTheDigestOpensslComputes)
{
    EXPECT_EQ(console_execute("/savetrackinfo"), 1);  // no track yet: nothing
    EXPECT_FALSE(std::filesystem::exists(home + "stonebrook.trackinfo"));
    track_dir = "stonebrook";
    ASSERT_EQ(race_track_load(), 1);
    con_clear();
    EXPECT_EQ(console_execute("/savetrackinfo"), 1);
    EXPECT_STREQ(con_line(0), "Track info saved to stonebrook.trackinfo");
    const std::string info = read_file(home + "stonebrook.trackinfo");

    // The digest's bytes: the ground files, timing_gates, statues, then each distinct
    // shape file in statue order.
    std::string all;
    for (const char *f :
         { "terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates", "statues" })
        all += data_file(std::string("@stonebrook/") + f);
    std::vector<const char *> shapes;
    for (int32_t i = 0; i < statues.count; i++) {
        const char *s = grow_item<Statue>(&statues, i)->shape_name;
        if (s && std::find(shapes.begin(), shapes.end(), s) == shapes.end()) shapes.push_back(s);
    }
    ASSERT_FALSE(shapes.empty());
    for (const char *s : shapes) all += data_file(s);
    ASSERT_TRUE(write_file(root.file("all.bin"), all));
    ASSERT_EQ(run_command("openssl dgst -rmd160 -r " + root.file("all.bin") + " > " + root.file("d.txt")), 0);
    const std::string hex = read_file(root.file("d.txt")).substr(0, 40);

    char counts[128];
    snprintf(counts, sizeof counts, "firstlap=%d\nnormallap=%d\ngatecount=%d\n", timing_gates.first_lap_count,
             timing_gates.normal_lap_count, timing_gates.start_count);
    EXPECT_EQ(info, std::string("dir=stonebrook\nlongname=") + track_longname + "\n" + counts +
                        "hash=" + hex + "\n");

    // On a full disk (the file-size limit) the file saved before stays whole, and the
    // console says the save failed.
    {
        FileSizeLimit full(16);
        ASSERT_TRUE(full.set);
        EXPECT_EQ(console_execute("/savetrackinfo"), 1);
    }
    EXPECT_STREQ(con_line(0), "Can't save track info to stonebrook.trackinfo (File too large)");
    EXPECT_EQ(read_file(home + "stonebrook.trackinfo"), info);
    EXPECT_EQ(temporaries_in(home), 0);
}

}  // namespace
