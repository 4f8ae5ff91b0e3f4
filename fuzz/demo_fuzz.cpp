// Fuzz target: the demo reader — the header lines, the rider table and the frames
// read and sought past, from one input taken as a ".skdemo" file. Garbage must be
// refused or read without a crash, a leak or a read outside its buffers.
#include "fuzz_home.h"

#include "data/vfs.h"
#include "race/demo.h"
#include "race/race.h"
#include "settings/settings.h"
#include "terrain/track.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string s_file;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string home = fuzz_make_home();
    mkdir((home + "/demos").c_str(), 0700);
    s_file = home + "/demos/f.skdemo";
    // One installed track for the header's track line to name.
    static const char *dirs[1] = { "tracks/ring" }, *names[1] = { "Ring" };
    track_dirs = dirs;
    setting_track.options = names;
    setting_track.count = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write_file(s_file, data, size);
    demo_play_name = "@demos/f.skdemo";
    race.tick = 0;
    if (demo_play_open()) {
        // No bikes: every record of a frame is read and skipped.
        for (int i = 0; i < 4; i++) demo_play_frame();
        race.tick = 300;
        demo_seek(1.0f);
        demo_seek(-2.0f);
        demo_play_frame();
    }
    demo_play_close();
    demo_play_name = nullptr;
    return 0;
}
