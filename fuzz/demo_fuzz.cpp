// Fuzz target: the demo reader — the header lines, the rider table and the frames
// read and sought past, from one input taken as a ".skdemo" file. Garbage must be
// refused or read without a crash, a leak or a read outside its buffers.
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
    char dir[] = "/tmp/skarvo-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    setenv("SK_HOME", dir, 1);
    setenv("XDG_DATA_HOME", dir, 1);
    setenv("TAVI_LOGFILE", (std::string(dir) + "/log.txt").c_str(), 1);
    const std::string home = std::string(dir) + "/Skarvo";
    mkdir(home.c_str(), 0700);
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
    FILE *out = fopen(s_file.c_str(), "wb");
    if (!out) abort();
    fwrite(data, 1, size, out);
    fclose(out);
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
