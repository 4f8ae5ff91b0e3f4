// --editor: start-up makes every track load with editor state and free it first; a
// run without it loads tracks without an editor.
#include "race/race.h"
#include "race/race_track.h"
#include "data/datagen_fixture.h"
#include "editor/edit_state.h"
#include "platform/gpu.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "shell/startup.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <gtest/gtest.h>

// Each test calls start_up once, which parses options, installs hooks and loads a track through
// them; TearDown then frees the track and resets the shared hooks and options.
class StartupEditor : public VfsEnv {
protected:
    void SetUp() override
    {
        VfsEnv::SetUp();
        cmdline_reset_for_test();
        run_options.debug_level = 0;
        run_options.ground_texture_size = 64;
        gpu = &gpu_null_driver;
        ASSERT_EQ(datagen_fixtures(data), 0) << read_file(data + ".out");
        vfs_reset_for_test();
    }
    void TearDown() override
    {
        // A non-null track_dir marks a track still to be freed, so a test that frees its own must
        // clear it.
        if (track_dir) race_track_free();
        track_dir = nullptr;
        track_hooks = TrackHooks{};
        cmdline_reset_for_test();
        VfsEnv::TearDown();
    }
    void start_up(std::initializer_list<const char *> args)
    {
        // Options follow the program name: { "--editor" } gives a count of 2, an empty list 1.
        std::vector<const char *> argv = { "skarvo" };
        argv.insert(argv.end(), args);
        ASSERT_EQ(cmdline_parse((int)argv.size(), argv.data()), CMDLINE_RUN);
        // Runs after parsing because the editor hook is set only when --editor was given.
        startup_install_hooks();
        startup_apply_run_options();
        track_dir = "testtrack";
        ASSERT_EQ(race_track_load(), 1) << read_file(log);
    }
};

TEST_F(StartupEditor, EditorOptionStartsTheEditorWithEveryTrack)
{
    start_up({ "--editor" });
    EXPECT_EQ(editor.terrain, terrain);
    EXPECT_EQ(editor.undo_filled, 1);
    EXPECT_EQ(editor.view_x, terrain->world_size / 2);
    // The one filled undo level is the starting state, so the first undo already has nothing
    // earlier to return to.
    edit_undo_step();
    EXPECT_STREQ(editor.status, "No more undo levels!");
    race_track_free();
    // Keeps TearDown from freeing the track a second time.
    track_dir = nullptr;
    EXPECT_EQ(editor.terrain, nullptr);  // freed before the ground
    EXPECT_EQ(editor.pre_stroke, nullptr);
}

TEST_F(StartupEditor, WithoutTheOptionTracksLoadWithoutAnEditor)
{
    start_up({});
    EXPECT_EQ(race_hooks.editor_start, nullptr);
    EXPECT_EQ(editor.terrain, nullptr);
}
