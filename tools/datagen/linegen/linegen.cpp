// linegen: learns the riding lines of a generated track with the real physics, the
// way a player teaches the robots with --learn: the scripted rider of the race harness
// rides laps at a pace for each robot skill, and every lap becomes the lines of the lap
// sections it rode. The riding-lines files
// "lines_novice", "lines_amateur" and "lines_expert" are written into the track folder.
// Completions and failures start at 0: robots credit the lines in races run with --learn.
//
//   linegen GLOBAL_DIR TRACK_ROOT FOLDER NAME
//
// GLOBAL_DIR holds the global game data (bikes, riders), TRACK_ROOT/FOLDER the track.
// Deterministic: the same data gives the same files. Exit status 0 when all three
// files were written.
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "race/race_track.h"
#include "terrain/gates_seq.h"
#include "data/vfs.h"
#include "physics/bike.h"
#include "platform/gpu.h"
#include "platform/tavi_log.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "harness/race_harness.h"
#include "race/race_standings.h"
#include "robots/lines.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/track.h"

namespace fs = std::filesystem;

namespace {

// The pace of the teaching laps per skill, ft/s: two races of a first lap and a normal
// lap each, every lap at its own pace.
const float PACE[3][2][2] = {
    { { 24.0f, 26.0f }, { 22.0f, 25.0f } },
    { { 30.0f, 32.0f }, { 28.0f, 31.0f } },
    { { 36.0f, 38.0f }, { 34.0f, 37.0f } },
};
const int32_t CAP_TICKS = 128 * 60 * 12;  // 12 minutes of race time per race
// Off the start the robots launch at full throttle for 2 s, whatever their skill. The
// teaching rider does the same, so the first section's line carries the speed a robot
// leaves the grid with and slows from it the way the bike does, instead of asking for
// the lap pace straight away and making the robot brake hard into the first gate.
const int32_t LAUNCH_TICKS = 128 * 2;
const float LAUNCH_PACE = 60.0f;

// The scripted rider teaches one race, each lap at its own pace; the laps completed.
// The line of a section is learned when the gate after it is passed, so the first race
// rides on into a third lap until its first gate: the last section of the normal lap
// is learned there, which the finish of a race never gives.
int32_t teach(int skill, int race_number)
{
    LineupKind lineup[MAX_RIDERS] = {};
    lineup[0] = LINEUP_PLAYER;
    race.tick = 0;
    const int32_t laps = race_number == 0 ? 3 : 2;
    race_start(lineup, 0, 0, 0, laps, skill);
    Bike *b = race.bikes[0];
    if (!b) return 0;
    const int32_t stop = race_number == 0 ? gates_end_of_lap(laps - 1) + 2 : INT32_MAX;
    for (int32_t ticks = 0; !race_final && ticks < CAP_TICKS && race_progress(b)->next_gate < stop; ticks++) {
        const int lap = race_lap_number(b) <= 1 ? 0 : 1;
        const bool launch = race.tick - race.drop_tick < LAUNCH_TICKS;
        const ScriptedRider rider = { launch ? LAUNCH_PACE : PACE[skill][race_number][lap], 0, 0 };
        race_harness_control(&rider, b);
        race_tick();
        if (getenv("LINEGEN_VERBOSE") && race.tick % (128 * 10) == 0) {
            const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]),
                        *v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
            printf("t=%d gate %d at %.0f %.0f speed %.1f crash %d\n", race.tick / 128,
                   race_progress(b)->next_gate, p[0], p[2], std::sqrt(v[0] * v[0] + v[2] * v[2]),
                   b->crash_timer);
            fflush(stdout);
        }
    }
    return gates_laps_at(race_gates_passed(b));
}

int32_t lines_in_store(int32_t *completions)
{
    int32_t n = 0;
    *completions = 0;
    for (int32_t s = 0; s < lines_store.sections; s++)
        for (int32_t i = 0; i < LINE_SLOTS; i++) {
            const LineSlot *l = lines_slot(s, i);
            if (l && l->count > 0) {
                n++;
                *completions += l->completions;
            }
        }
    return n;
}

}  // namespace

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "C");
    if (argc != 5) {
        fprintf(stderr, "usage: linegen GLOBAL_DIR TRACK_ROOT FOLDER NAME\n");
        return 1;
    }
    const fs::path global = fs::absolute(argv[1]), track = fs::absolute(fs::path(argv[2]) / argv[3]);
    const char *folder = argv[3];
    char templ[] = "/tmp/linegen_XXXXXX";
    if (!mkdtemp(templ)) {
        perror("linegen: mkdtemp");
        return 1;
    }
    const fs::path root = templ, data = root / "data";
    std::error_code ec;
    fs::create_directories(data, ec);
    for (const fs::directory_entry &e : fs::directory_iterator(global, ec))
        fs::create_symlink(e.path(), data / e.path().filename(), ec);
    fs::create_directory_symlink(track, data / folder, ec);
    setenv("SK_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("TAVI_LOGFILE", (root / "log.txt").c_str(), 1);
    tavi_log_reset_for_test();
    vfs_reset_for_test();
    gpu = &gpu_null_driver;
    run_options.ground_texture_size = 64;
    command_line.learn = 1;
    race_harness_install_track(folder, argv[4]);
    race_harness_world_create();

    int status = 0;
    const int last = getenv("LINEGEN_NOVICE_ONLY") ? SKILL_NOVICE : SKILL_EXPERT;
    for (int skill = SKILL_NOVICE; skill <= last; skill++) {
        const int32_t laps = teach(skill, 0) + teach(skill, 1);
        int32_t completions = 0;
        const int32_t lines = lines_in_store(&completions);
        lines_save(lines_file_name(skill));
        fflush(stdout);
        printf("linegen: %s %s: %d laps taught, %d lines, %d completions\n", folder, lines_file_name(skill),
               laps, lines, completions);
        if (lines == 0) status = 1;
    }
    race_shutdown();
    if (track_dir) race_track_free();
    race_harness_world_destroy();

    const char *home = vfs_home_folder();
    for (int skill = SKILL_NOVICE; skill <= SKILL_EXPERT; skill++) {
        const fs::path from = fs::path(home ? home : "") / folder / lines_file_name(skill);
        fs::copy_file(from, track / lines_file_name(skill), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fprintf(stderr, "linegen: can't copy '%s': %s\n", from.c_str(), ec.message().c_str());
            status = 1;
        }
    }
    fs::remove_all(root, ec);
    return status;
}
