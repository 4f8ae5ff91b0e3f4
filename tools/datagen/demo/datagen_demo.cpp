// datagen_demo: records the title demo of the default data.
//
//   datagen_demo TRACKS_DIR TRACK OUT_FILE
//
// TRACKS_DIR is a data folder holding the track folder TRACK (the generator's scratch
// copy of the default track). A race of our own scripted riders is run on it without
// a window and recorded; the demo is written to OUT_FILE. The race starts from tick 0
// and runs a fixed number of ticks, so every build writes the same bytes. Exit status
// 0 when the demo was written, 1 otherwise.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "race/race_track.h"
#include "data/vfs.h"
#include "platform/gpu.h"
#include "race/race.h"
#include "render/bike_look.h"
#include "harness/race_harness.h"
#include "settings/settings.h"
#include "terrain/track.h"

enum { TITLE_ROBOTS = 2 };

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: datagen_demo TRACKS_DIR TRACK OUT_FILE\n");
        return 1;
    }
    std::error_code ec;
    const std::filesystem::path scratch = std::filesystem::absolute(argv[1]).parent_path() /
                                          "datagen_demo.home";
    std::filesystem::remove_all(scratch, ec);
    std::filesystem::create_directories(scratch / "Skarvo", ec);
    setenv("SK_HOME", argv[1], 1);
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    setenv("TAVI_LOGFILE", (scratch / "log.txt").c_str(), 1);

    gpu = &gpu_null_driver;
    run_options.ground_texture_size = 64;
    // The riders get their looks as in the game: where a texture cannot be shown (none
    // of the bikes' files is in the generator's data folder) a look makes its rider
    // wear the definition's, and the demo records what was worn.
    bike_look_install_hooks();
    race_harness_world_create();
    race_harness_install_track(argv[2], argv[2]);
    const int32_t ticks = race_harness_record_demo(TITLE_ROBOTS, RACE_HARNESS_TITLE_TICKS);
    race_shutdown();
    if (track_dir) race_track_free();
    race_harness_world_destroy();

    const std::filesystem::path demo = scratch / "Skarvo" / "demos" / "default.skdemo";
    bool ok = ticks > 0;
    if (ok) {
        std::filesystem::create_directories(std::filesystem::path(argv[3]).parent_path(), ec);
        ok = std::filesystem::copy_file(demo, argv[3], std::filesystem::copy_options::overwrite_existing, ec);
    }
    if (!ok)
        fprintf(stderr, "datagen_demo: can't record the demo on '%s' into '%s'\n", argv[2], argv[3]);
    else
        printf("datagen_demo: %d ticks on '%s'\n", ticks, argv[2]);
    std::filesystem::remove_all(scratch, ec);
    return ok ? 0 : 1;
}
