// ghost: time-trial laps, the lap-change handling and the ghost fade.
#include "race/ghost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ode/ode.h>

#include "physics/physics_body.h"
#include "physics/bike.h"
#include "platform/tavi_log.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "terrain/gates_seq.h"
#include "race/race_standings.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/track.h"
#include "util/mem.h"
#include "util/vec3.h"

enum { COPY_BLOCK = 1024 };

static int32_t s_player_laps;  // laps completed by slot 0 at the start of the step

static int32_t laps_of(int32_t slot)
{
    const Bike *b = race.bikes[slot];
    return b ? gates_laps_at(race_gates_passed(b)) : 0;
}

int32_t ghost_lap_ticks(const Bike *bike)
{
    if (!bike || !gates_have_laps()) return 0;
    const int32_t start = timing_gates.first_lap_count - 1;
    const int32_t end = start + timing_gates.normal_lap_count;
    for (int32_t p = start; p <= end; p++)
        if (race_gate_time(bike, p) == -1) return 0;
    return race_gate_time(bike, end) - race_gate_time(bike, start);
}

void ghost_note_laps(void) { s_player_laps = laps_of(0); }

static void take_best(int32_t t)
{
    if (t > 0 && (t < lap_best_ticks || lap_best_ticks == 0)) lap_best_ticks = t;
}

// Copies the lap just recorded over the ghost: into a scratch file first, renamed over
// the ghost only when every byte was written, so a failed copy keeps the old ghost.
static void copy_lap_to_ghost(const char *from, const char *to)
{
    VFile *in = vfs_open(from, "rb");
    if (!in) return;
    VfsReplace r;
    VFile *out = vfs_replace_open(&r, to);
    bool ok = out != nullptr;
    uint8_t block[COPY_BLOCK];
    size_t got;
    while (ok && (got = vfs_read(in, block, sizeof block)) > 0) ok = vfs_write(out, block, got) == got;
    vfs_close(in);
    if (out) ok = vfs_replace_finish(&r, ok);
    if (!ok) tavi_log("Can't copy the lap to '%s'\n", to);
}

// A ghost starts its lap at the lap line with the gate record the player had there:
// the positions before the lap line as the player passed (or skipped) them. Rewound on
// a fresh bike alone, those positions would all read as skipped, and gate passing then
// takes the lap line "back" whenever the ghost is still inside its half-disc two gates
// on (a wide lap line reaches far past the next gate), restarting the ghost's lap late
// and making its lap that much shorter than the one it replays.
static void start_ghost_progress(Bike *ghost, const Bike *player, int32_t p)
{
    race_rewind_progress(ghost, p);
    if (!player) return;
    for (int32_t q = 0; q < p; q++) race_set_gate_time(ghost, q, race_gate_time(player, q));
}

static void player_lap_change(void)
{
    const int32_t g0 = race.bikes[0] ? race_gates_passed(race.bikes[0]) : -1;
    const int32_t g1 = race.bikes[1] ? race_gates_passed(race.bikes[1]) : -1;
    // The lap just ridden is now complete in "lastlap.skdemo".
    race_leave_player_alone();
    if (!gates_have_laps() || !track_dir) return;

    char *last = track_file("lastlap.skdemo"), *fast = track_file("fastlap.skdemo");
    VFile *probe = vfs_open(fast, "rb");
    const bool ghost_exists = probe != nullptr;
    vfs_close(probe);
    const int32_t t = ghost_lap_ticks(race.bikes[0]);
    take_best(t);
    lap_last_ticks = t;
    // Only a completed lap becomes the ghost: the first crossing after a reset has no
    // lap behind it, and "lastlap.skdemo" may then hold an older, aborted attempt.
    // A recording that could not be written leaves an older lap in "lastlap.skdemo".
    if (t > 0 && !demo_record_failed && (!ghost_exists || (g1 < g0 && g0 >= 0)))
        copy_lap_to_ghost(last, fast);
    free(last);
    free(fast);

    demo_play_open();
    demo_record_start();
    int32_t p = timing_gates.first_lap_count - 1;
    if (p < 0) p = 0;
    const int32_t ghosts = demo_rider_count < MAX_RIDERS - 1 ? demo_rider_count : MAX_RIDERS - 1;
    for (int32_t d = 0; d < ghosts; d++) {
        const DemoRider *r = &demo_riders[d];
        Bike *b = race_add_external_bike(d + 1, r->bike, r->number, r->gear_texture, r->helmet_texture,
                                         r->bike_texture, r->wheel_texture);
        if (b) start_ghost_progress(b, race.bikes[0], p);
    }
    if (Bike *b = race.bikes[0]) {
        race_rewind_progress(b, p);
        // The lap line just crossed starts the new lap.
        race_gates_step(b);
    }
    race_update_standings();
}

// Only the player's own laps set the last and the best lap: the ghost replays one of
// them, and a lap of the ghost's that came out shorter would show a best lap nobody rode.
void ghost_lap_step(void)
{
    if (race.bikes[0] && laps_of(0) != s_player_laps) player_lap_change();
}

float ghost_fade(int32_t slot)
{
    if (slot < 0 || slot >= MAX_RIDERS || race_online || race.kinds[slot] != RIDER_EXTERNAL ||
        !race.bikes[slot])
        return 1.0f;
    const Bike *local = nullptr;
    for (int32_t s = 0; s < MAX_RIDERS && !local; s++)
        if (race.bikes[s] && race.kinds[s] == RIDER_LOCAL) local = race.bikes[s];
    if (!local) return 1.0f;
    const float far = (float)setting_ghost_fade_distance.value, near = far / 2;
    const dReal *a = physics_body_position(race.bikes[slot]->bodies[BIKE_FRAME]);
    const dReal *b = physics_body_position(local->bodies[BIKE_FRAME]);
    const float dx = (float)(a[0] - b[0]), dy = (float)(a[1] - b[1]), dz = (float)(a[2] - b[2]);
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(far > near)) return d >= far ? 1.0f : 0.0f;
    const float fade = (d - near) / (far - near);
    return clamp01(fade);
}
