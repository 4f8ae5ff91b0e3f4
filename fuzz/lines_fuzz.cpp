// Fuzz target: the riding-lines files. Each input is a track's "lines_novice", read
// into a store of as many sections as its first line names (1 .. 512, what two lap
// lists can give; half of them first-lap sections), pruned as at race start and asked
// for every section's eviction choice. Whatever it holds, every slot stays a line the
// robots can use (samples for its count, statistics within their bounds), and the
// store saved (as with --learn) and read back saves to the same text. A terrain box
// of 4096 ft (heights from -100 ft) is loaded, and every sample kept lies inside it.
#include "fuzz_home.h"

#include "robots/lines.h"
#include "settings/cmdline.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string s_track;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_track = fuzz_make_home() + "/t";
    mkdir(s_track.c_str(), 0700);
    track_dir = "t";
    command_line.learn = 1;
    static Terrain world;
    world.world_size = 4096.0f;
    world.min_height = -100.0f;
    terrain = &world;
    return 0;
}

static void check_store(void)
{
    for (int32_t sec = 0; sec < lines_store.sections; sec++)
        for (int32_t i = 0; i < LINE_SLOTS; i++) {
            const LineSlot *s = lines_slot(sec, i);
            if (s->count < 0 || s->count > LINE_MAX_SAMPLES || (s->count > 0) != (s->samples != nullptr))
                abort();
            if (s->completions > 65535 || s->failures > 65535 || s->sum_a > 100000000 || s->sum_b > 100000000)
                abort();
            if ((s->count > 0) != (s->line_id > 0)) abort();
            for (int32_t k = 0; k < s->count; k++)
                if (!terrain_contains_point(terrain, s->samples[k].x, s->samples[k].y, s->samples[k].z))
                    abort();
        }
}

// Saved to the file, emptied, read back from it: the text saved.
static std::string save_and_reload(void)
{
    lines_save("lines_novice");
    const std::string text = fuzz_read_file(s_track + "/lines_novice");
    lines_empty_all();
    lines_load("lines_novice");
    check_store();
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input((const char *)data, size);
    int sections = 0;
    if (sscanf(input.c_str(), "ct03 %d", &sections) != 1 || sections < 1 || sections > 2 * MAX_LAP_ENTRIES)
        sections = 1;
    fuzz_write_file(s_track + "/lines_novice", data, size);

    lines_alloc(sections);
    timing_gates.first_lap_segments = (sections + 1) / 2;
    timing_gates.normal_lap_segments = sections - timing_gates.first_lap_segments;
    lines_load("lines_novice");
    check_store();
    lines_prune_first_lap();
    check_store();
    for (int32_t sec = 0; sec < sections; sec++) {
        const int32_t evict = lines_choose_evict_slot(sec);
        if (evict < -1 || evict >= LINE_SLOTS) abort();
        if (evict >= 0 && lines_slot(sec, evict)->count == 0) abort();
        for (int32_t i = 0; i < LINE_SLOTS; i++) lines_expected_ticks(lines_slot(sec, i));
    }

    // Six decimals read back may move a float once; after that the text is fixed.
    save_and_reload();
    const std::string second = save_and_reload();
    if (save_and_reload() != second) abort();
    lines_free();
    return 0;
}
