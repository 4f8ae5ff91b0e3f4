// The console commands that act on a running race, typed through console_execute with
// the hooks start-up installs and the generated game data beside the ring track:
// namedemo names the recording that its stop renames, pipe sets the viewed rider's
// exhaust echo from its bike class's defaults, camangle aims the free camera that
// addkey records and togglekeycam plays back; and the Wheel Graphics choice reaches
// the player's bike through the race's texture hook.
#include "race/race_env.h"

#include <filesystem>
#include <string>

#include "race/demo.h"
#include "render/bike_look.h"
#include "render/camera.h"
#include "render/render.h"
#include "shell/console.h"
#include "shell/startup.h"
#include "shell/views.h"
#include "sound/engsnd.h"
#include "terrain/terrain.h"
#include "ui/menu.h"
#include "util/con.h"

namespace {

class ConsoleRace : public RaceEnv {
protected:
    RaceHooks saved_race{};
    TrackHooks saved_track{};
    TerrainHooks saved_terrain{};
    CameraHooks saved_camera{};

    void SetUp() override
    {
        // Real bike models and the texture variants come from the generated data.
        const std::string folder = root.file("data");
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(std::string(SKARVO_BINARY_DIR) + "/zzzz.saf", folder + "/zzzz.saf");
        RaceEnv::SetUp();
        saved_race = race_hooks;
        saved_track = track_hooks;
        saved_terrain = terrain_hooks;
        saved_camera = camera_hooks;
        startup_install_hooks();
        startup_apply_run_options();
        demo_reset_for_test();
        cam_keyframes_init();
        keyframe_playback = 0;
        con_clear();
        console_reset();
    }
    void TearDown() override
    {
        demo_reset_for_test();
        RaceEnv::TearDown();  // frees the bikes and their engine sounds
        race_hooks = saved_race;
        track_hooks = saved_track;
        terrain_hooks = saved_terrain;
        camera_hooks = saved_camera;
        menu_register_screen(SCREEN_CONSOLE, {});
        menu_free_variants();
        cam_keyframes_free();
        keyframe_playback = 0;
        engsnd_shutdown();
    }
    // A recorded race of the player alone, on the bike of the given Bike choice entry.
    void ride(int32_t bike = -1)
    {
        fresh_world();
        if (bike >= 0) setting_bike.index = bike;
        set_lineup({ LINEUP_PLAYER });
        race_start(lineup.data(), 0, 1, 0, 3, SKILL_NOVICE);
        ASSERT_TRUE(race.bikes[0]);
        ASSERT_EQ(viewed_slot, 0);
    }
    static std::string newest() { return con_line(0); }
    static int32_t bike_of_class(const char *bike_class)
    {
        for (int32_t i = 0; i < BIKE_MODEL_COUNT; i++) {
            const BikeDef *d = bike_def_find(bike_model_names[i]);
            if (d && strcmp(d->bike_class, bike_class) == 0) return i;
        }
        return -1;
    }
};

TEST_F(ConsoleRace, NameDemoNamesTheRecordingWhichItsStopRenames)
{
    EXPECT_EQ(console_execute("/namedemo early"), 1);
    EXPECT_EQ(newest(), "Not currently recording a demo");
    ride();
    ASSERT_TRUE(demo_record_file);
    // Names a demo cannot take are said when given, and the name before stays: a folder
    // in the name's place, a link there, one on its way to a folder outside the home.
    const std::string away = root.file("away");
    std::filesystem::create_directories(away);
    std::filesystem::create_directories(home + "demos/taken.skdemo");
    std::filesystem::create_symlink(away + "/x.skdemo", home + "demos/linked.skdemo");
    std::filesystem::create_directory_symlink(away, home + "demos/sub");
    const std::string too_long = "/namedemo " + std::string(1017, 'a');
    static const struct {
        std::string line;
        const char *message, *name;
    } rows[] = {
        { "/namedemo fast", "Demo name updated", "fast.skdemo" },
        { "/namedemo   lap.skdemo trailing", "Demo name updated", "lap.skdemo" },
        { "/namedemo x.skdemo.skdemo", "Demo name updated", "x.skdemo.skdemo" },
        { too_long, "Name too long", "x.skdemo.skdemo" },
        { "/namedemo taken", "Can't use 'taken.skdemo' as the demo's name (a folder is in its place)",
          "x.skdemo.skdemo" },
        { "/namedemo linked",
          "Can't use 'linked.skdemo' as the demo's name (a symbolic link is in its place)",
          "x.skdemo.skdemo" },
        { "/namedemo sub/x",
          "Can't use 'sub/x.skdemo' as the demo's name (a link leads out of the home folder, or no "
          "permission)",
          "x.skdemo.skdemo" },
        { "/namedemo ../../x",
          "Can't use '../../x.skdemo' as the demo's name: it leads out of the demo folder",
          "x.skdemo.skdemo" },
        { "/namedemo new/lap", "Demo name updated", "new/lap.skdemo" },
        { "\\namedemo mine", "Demo name updated", "mine.skdemo" },
    };
    for (const auto &r : rows) {
        EXPECT_EQ(console_execute(r.line.c_str()), 1) << r.line;
        EXPECT_EQ(newest(), r.message) << r.line;
        EXPECT_STREQ(demo_record_name, r.name) << r.line;
    }
    race_tick();
    demo_record_stop();
    EXPECT_EQ(read_file(home + "demos/mine.skdemo").substr(0, 7), "SK05 1 ");
    EXPECT_FALSE(std::filesystem::exists(home + "demos/default.skdemo"));
    EXPECT_TRUE(std::filesystem::is_empty(away));

    // A time trial records its laps (from the first crossing), which namedemo never
    // names.
    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    ASSERT_TRUE(demo_record_start());
    EXPECT_EQ(console_execute("/namedemo tt"), 1);
    EXPECT_EQ(newest(), "Not currently recording a demo");
    EXPECT_STREQ(demo_record_name, "");
}

TEST_F(ConsoleRace, PipeSetsTheViewedRidersEchoFromItsClassDefaults)
{
    viewed_slot = 0;
    EXPECT_EQ(console_execute("/pipe"), 0);  // no bike: refused
    // Delays in samples: 2 x length x 44100 / 1140.63, truncated.
    static const struct {
        const char *bike_class;
        int32_t first, last;
        float gain;
    } rows[] = {
        { "450f", 386, 315, -0.85f / 16 },  // 5.0 ft down to 4.0818 ft
        { "250f", 386, 315, -0.85f / 16 },
        { "125", 135, 112, -0.75f / 16 },  // 1.75 ft down to 1.45 ft
        { "50", 135, 112, -0.75f / 16 },
    };
    for (const auto &r : rows) {
        const int32_t bike = bike_of_class(r.bike_class);
        ASSERT_GE(bike, 0) << r.bike_class;
        ride(bike);
        EngineParams &p = engine_sounds[0].params;
        for (int32_t &d : p.pipe_delays) d = 0;
        EXPECT_EQ(console_execute("/pipe"), 1);
        EXPECT_EQ(newest(), "Pipe updated");
        EXPECT_EQ(ENGSND_RING - p.pipe_delays[0], r.first) << r.bike_class;
        EXPECT_EQ(ENGSND_RING - p.pipe_delays[15], r.last) << r.bike_class;
        EXPECT_FLOAT_EQ(p.pipe_gains[15], r.gain) << r.bike_class;
    }
    // Given values replace the defaults from the first: one tap 7 of a 3 ft pipe.
    EngineParams &p = engine_sounds[0].params;
    const int32_t tap6 = p.pipe_delays[6];
    EXPECT_EQ(console_execute("/pipe 3 1 -0.5 7 7"), 1);
    EXPECT_EQ(ENGSND_RING - p.pipe_delays[7], 231);
    EXPECT_FLOAT_EQ(p.pipe_gains[7], -0.5f);
    EXPECT_EQ(p.pipe_delays[6], tap6);
    // A pipe the echo refuses is not reported as updated.
    EXPECT_EQ(console_execute("/pipe nan"), 1);
    EXPECT_EQ(newest().rfind("Bad pipe: lengths and gain must be numbers", 0), 0u) << newest();
    EXPECT_EQ(ENGSND_RING - p.pipe_delays[7], 231);
}

TEST_F(ConsoleRace, CamAngleAimsTheFreeCameraThatAddKeyRecordsAndKeycamPlays)
{
    viewed_slot = 0;
    EXPECT_EQ(console_execute("/camangle 90 -30"), 0);  // no bike: refused
    ride();
    free_camera.yaw_rate = 1.0f;
    free_camera.pitch_rate = -1.0f;
    for (const char *line : { "/camangle", "/camangle 10", "/camangle nan 3", "/camangle 5 inf" }) {
        EXPECT_EQ(console_execute(line), 1) << line;
        EXPECT_EQ(newest(), "Usage: camangle <yaw> <pitch>") << line;
    }
    EXPECT_EQ(free_camera.yaw_rate, 1.0f);
    EXPECT_EQ(console_execute("/camangle 90 -30"), 1);
    EXPECT_EQ(newest(), "Camera aimed");
    EXPECT_FLOAT_EQ(free_camera.yaw, 1.5707964f);
    EXPECT_FLOAT_EQ(free_camera.pitch, -0.5235988f);
    EXPECT_EQ(free_camera.yaw_rate, 0.0f);
    EXPECT_EQ(free_camera.pitch_rate, 0.0f);

    // The keyframe holds the aimed camera, and keyframe playback shows it again.
    EXPECT_EQ(console_execute("/addkey"), 1);
    EXPECT_EQ(newest(), "Keyframe added");
    ASSERT_EQ(camera_keyframes.count, 1);
    float eye[3], rot[9], fov = 0, want[9];
    EXPECT_EQ(console_execute("/togglekeycam"), 1);
    EXPECT_EQ(newest(), "Keycam mode ON");
    EXPECT_EQ(keyframe_playback, 1);
    free_camera.yaw = 0.0f;
    free_camera.pitch = 0.0f;
    ASSERT_EQ(view_keyframe_pose(race.tick, eye, rot, &fov), 1);
    cam_matrix_from_pitch_yaw(want, -0.5235988f, 1.5707964f);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(rot[i], want[i], 1e-5f) << i;
    for (int i = 0; i < 3; i++) EXPECT_EQ(eye[i], free_camera.position[i]);
    EXPECT_EQ(console_execute("/togglekeycam"), 1);
    EXPECT_EQ(newest(), "Keycam mode OFF");
    EXPECT_EQ(keyframe_playback, 0);
    EXPECT_EQ(console_execute("/clearkeys"), 1);
    EXPECT_EQ(camera_keyframes.count, 0);
}

TEST_F(ConsoleRace, WheelGraphicsChoiceReachesThePlayersBike)
{
    menu_build_all_variants();
    int32_t alt = -1;
    for (int32_t i = 0; i < setting_wheel_texture.count; i++)
        if (strcmp(setting_wheel_texture.options[i], "alt1") == 0) alt = i;
    ASSERT_GT(alt, 0);
    setting_wheel_texture.index = alt;
    ride();
    const Bike *b = race.bikes[0];
    EXPECT_STREQ(bike_get_wheel_texture_name(b), "@wheels-alt1.png");
    ASSERT_TRUE(bike_look_of(b));
    EXPECT_NE(bike_look_of(b)->wheel_tex.texture, 0u);
    // "default" keeps the definition's own.
    setting_wheel_texture.index = 0;
    ride();
    EXPECT_STREQ(bike_get_wheel_texture_name(race.bikes[0]), race.bikes[0]->def.wheel_texture);
}

}  // namespace
