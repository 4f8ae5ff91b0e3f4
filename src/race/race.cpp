// race: race state, race start, grid placement and the time-trial reset.
#include "race/race.h"
#include "race/series.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/model.h"
#include "data/tex.h"
#include "data/vfs.h"
#include "physics/physics_body.h"
#include "physics/bike.h"
#include "physics/contact.h"
#include "physics/handling.h"
#include "physics/physics_race.h"
#include "physics/physics_world.h"
#include "race/demo.h"
#include "race/ghost.h"
#include "platform/tavi_log.h"
#include "race/race_gates.h"
#include "race/race_standings.h"
#include "race/race_track.h"
#include "robots/lines.h"
#include "robots/robot_plan.h"
#include "robots/robot_rider.h"
#include "robots/robots_race.h"
#include "settings/cmdline.h"
#include "util/con.h"
#include "util/pool.h"
#include "util/rng.h"
#include "settings/settings.h"
#include "util/str.h"
#include "util/vec3.h"
#include "util/sk_assert.h"
#include "terrain/clod.h"
#include "terrain/gates.h"
#include "terrain/gates_seq.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "physics/ode_vec.h"

RaceState race = { 0, 640, 0, 0, 0, RACE_LAP_UNKNOWN, RACE_LAP_UNKNOWN, {}, {} };
int32_t viewed_slot;
int32_t time_trial;
float start_spot[3];
int32_t false_start_hold;
int32_t lap_best_ticks, lap_last_ticks;
int32_t race_force_reload;
int32_t race_online;
const LineupKind *race_server_lineup;
RaceNetView race_net = { RACE_NO_SLOT, RACE_NO_SLOT, {}, nullptr, 0, {} };
float off_course_bias = 10.0f, off_course_scale = 1.5f;
RaceHooks race_hooks;

static LineupKind s_main_lineup[MAX_RIDERS];
static LineupKind s_race_lineup[MAX_RIDERS];  // the lineup of the race last started
static int s_have_race_lineup;

enum {
    BOARD_TICKS = 640,              // 5 s
    TIME_TRIAL_START_TICK = 38400,  // 300 s
    PLACE_TRIES = 4096,             // 1024 ft of raising: a grid spot never needs more
};

static void status_screen(const char *text)
{
    if (race_hooks.status_screen) race_hooks.status_screen(text);
}

RiderKind race_kind_of(const Bike *bike)
{
    if (!bike || bike->slot < 0 || bike->slot >= MAX_RIDERS || race.bikes[bike->slot] != bike)
        return RIDER_EXTERNAL;
    return race.kinds[bike->slot];
}

static_assert((int)MAX_RIDERS == (int)ROBOTS_RACE_SLOTS && (int)RACE_NO_SLOT == (int)ROBOTS_RACE_NO_SLOT,
              "the robots see the race's slots");
static_assert((int)MAX_RIDERS == (int)PHYSICS_RACE_SLOTS, "the bike physics sees the race's slots");

void race_sync_records(void)
{
    SK_ASSERT(!pool_in_run() && "the lower layers' race records change between the runs");
    physics_race.tick = race.tick;
    physics_race.drop_tick = race.drop_tick;
    robots_race.tick = race.tick;
    robots_race.board_tick = race.board_tick;
    robots_race.drop_tick = race.drop_tick;
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        Bike *b = race.bikes[s];
        robots_race.riders[s].bike = b;
        if (b && b->slot == s)
            race_progress_publish(b);
        else
            robots_race.riders[s].stamp = BikeStamp{};
    }
    robots_race.order_count = race_order_count;
    robots_race.order_first = race_order_count > 0 ? race_order[0].slot : ROBOTS_RACE_NO_SLOT;
    robots_race.order_second = race_order_count > 1 ? race_order[1].slot : ROBOTS_RACE_NO_SLOT;
}

const char *race_find_installed_track(const char *folder)
{
    if (folder && vfs_name_is_safe(folder))
        for (int32_t i = 0; track_dirs && i < setting_track.count; i++)
            if (track_dirs[i] && strcmp(track_dirs[i], folder) == 0) return str_intern(track_dirs[i]);
    return nullptr;
}

const char *race_installed_track(const char *folder)
{
    const char *found = race_find_installed_track(folder);
    if (!found) con_printf("Track '%.100s' is not installed\n", folder ? folder : "");
    return found;
}

void race_free_slot(int32_t s)
{
    if (race_hooks.engine_sound_free) race_hooks.engine_sound_free(s);
    if (race_hooks.bike_look_free) race_hooks.bike_look_free(s);
    if (race.bikes[s]) {
        robot_rider_free(race.bikes[s]);
        race_progress_free(race.bikes[s]);
    }
    bike_destroy(race.bikes[s]);
    race.bikes[s] = nullptr;
}

// Terrain height sample under (x, z), the cell clamped into the grid.
static float grid_height(float x, float z)
{
    const Terrain *t = terrain;
    if (!t || !t->heights || t->grid_size <= 0 || !(t->spacing > 0.0f)) return 0.0f;
    const int32_t N = t->grid_size;
    auto cell = [N](float v) {
        const float c = std::trunc(v);
        if (!(c >= 0.0f)) return 0;
        return c > (float)(N - 1) ? N - 1 : (int32_t)c;
    };
    return t->heights[cell(z / t->spacing) * N + cell(x / t->spacing)];
}

// Puts the bike down at (x, z) facing heading, raised until it no longer touches the
// ground.
void race_place_bike(Bike *b, float x, float z, float heading)
{
    float h = grid_height(x, z);
    for (int i = 0; i < PLACE_TRIES; i++) {
        bike_reset(b);
        bike_rotate(b, 0.0f, 1.0f, 0.0f, heading);
        bike_translate(b, x, h, z);
        h += 0.25f;
        if (!contact_bike_terrain(b)) break;
    }
}

static void place_on_grid(Bike *b, int32_t s)
{
    const float W = terrain ? terrain->world_size : 0.0f;
    const int32_t n = timing_gates.start_count;
    int32_t g = s;
    if (race_online) {
        if (s != race_net.own_slot) {
            race_place_bike(b, 25.0f * (float)(s + 1), 25.0f, 0.0f);
            return;
        }
        g = race_net.own_start_gate;
    }
    const bool warm_up = race_online && g == RACE_NO_SLOT;
    if (n >= 1) {
        const int32_t gate = warm_up ? 0 : g % n, row = warm_up ? 0 : g / n;
        const float a = timing_gates.start_angle[gate];
        const float back = 10.0f * ((float)row + 0.0625f);
        race_place_bike(b, timing_gates.start_x[gate] + back * std::sin(a),
                        timing_gates.start_z[gate] + back * std::cos(a), a);
    } else {
        race_place_bike(b, warm_up ? W / 2 : W / 2 + 5.0f * (float)g, W / 2, 0.0f);
    }
}

// Moves the first row at k = 79 … q + 1 that matches to the cursor place q.
static void bring_forward(int32_t *order, int32_t q, bool (*match)(const RobotLineupRow *, const void *),
                          const void *arg)
{
    for (int32_t k = ROBOT_LINEUP_ROWS - 1; k > q; k--)
        if (match(&robot_lineup[order[k]], arg)) {
            const int32_t t = order[k];
            order[k] = order[q];
            order[q] = t;
            return;
        }
}
static bool bike_contains(const RobotLineupRow *row, const void *text)
{
    return strstr(row->bike, (const char *)text) != nullptr;
}
static bool number_is(const RobotLineupRow *row, const void *text)
{
    return strcmp(row->number, (const char *)text) == 0;
}

static const char *current_model_name(const char *name)
{
    for (const OldModelName &m : old_model_names)
        if (strcmp(m.old_name, name) == 0) return m.new_name;
    return name;
}

// The local player's race number offline: the "Number" setting, "999" when empty.
static const char *player_number(void)
{
    return setting_number.buffer && setting_number.buffer[0] ? setting_number.buffer : "999";
}

// The rider of the demo being played back who rode as the local player, taken by the
// player's race number (as the demo stores it, at most 3 characters), among several
// the one on the player's bike; -1 when none carries it. A demo does not mark its
// local rider; offline the player is the one rider carrying his own number.
static int32_t demo_player_rider(void)
{
    char number[DEMO_NUMBER_MAX + 1];
    snprintf(number, sizeof number, "%s", player_number());
    const char *bike = setting_bike.options && setting_bike.index >= 0 &&
                               setting_bike.index < setting_bike.count
                           ? current_model_name(setting_bike.options[setting_bike.index])
                           : nullptr;
    int32_t found = -1;
    for (int32_t i = 0; i < demo_rider_count; i++) {
        const DemoRider *r = &demo_riders[i];
        if (strcmp(r->number, number) != 0) continue;
        if (bike && r->bike && strcmp(current_model_name(r->bike), bike) == 0) return i;
        if (found < 0) found = i;
    }
    return found;
}

static const char *player_texture(int which, const SettingChoice *choice)
{
    if (!race_hooks.player_texture || choice->index < 0 || choice->index >= choice->count) return nullptr;
    return race_hooks.player_texture(which, choice->index);
}

// The track the race runs on: online the server's, the demo's when one is played (its
// track is an installed one), else the Track choice's folder.
static const char *chosen_track(void)
{
    if (race_online) return race_net.server_track;
    if (demo_play_file && demo_track) return demo_track;
    if (!track_dirs || setting_track.index < 0 || setting_track.index >= setting_track.count) return nullptr;
    return track_dirs[setting_track.index];
}

// Loads the chosen track unless it is the one loaded. 0 when the race cannot run.
static int select_track(void)
{
    const char *folder = chosen_track();
    if (!folder) return track_dir != nullptr;
    const bool reload = !track_dir || strcmp(folder, track_dir) != 0 ||
                        (race_online && terrain && terrain->modified) || race_force_reload;
    race_force_reload = 0;
    if (!reload) return 1;
    if (track_dir) race_track_free();
    tex_new_generation();
    model_new_generation();
    track_dir = str_intern(folder);
    if (!race_track_load()) return 0;
    if (race_online && terrain) terrain->locked = 1;
    return 1;
}

// The next rider of the demo being played back that has no slot yet.
static int32_t s_next_demo_rider;

// What a rider is seated with: the bike definition's name, the race number and the
// four textures (null: the definition's own).
struct RiderDescription {
    const char *bike;
    const char *number;
    const char *gear;
    const char *helmet;
    const char *bike_texture;
    const char *wheel_texture;
};

// A new bike in its slot with its look (which may make the rider wear the
// definition's textures where the asked ones cannot be shown) and then its engine
// sound; race_free_slot frees all three. Null when the bike cannot be made.
static Bike *seat_bike(int32_t s, const RiderDescription &d)
{
    Bike *b = bike_create(current_model_name(d.bike), s, d.number, d.gear, d.helmet, d.bike_texture,
                          d.wheel_texture);
    if (!b) return nullptr;
    race.bikes[s] = b;
    if (race_hooks.bike_look_create) race_hooks.bike_look_create(s, b);
    if (race_hooks.engine_sound_create) race_hooks.engine_sound_create(s, b, d.bike_texture);
    return b;
}

static void create_rider(int32_t s, LineupKind entry, int32_t *order, int32_t *q)
{
    RiderDescription d = {};
    const char *personality = nullptr;
    RiderKind kind = RIDER_EXTERNAL;
    char number_text[16];
    if (race_online && (entry == LINEUP_PLAYER || entry == LINEUP_REMOTE)) {
        // Online every rider, the local one too, rides as the server describes it.
        const RemoteRiderInfo *info = &race_net.riders[s];
        kind = entry == LINEUP_PLAYER ? RIDER_LOCAL : RIDER_EXTERNAL;
        d = { info->bike,   info->number,        info->riding_gear,
              info->helmet, info->bike_graphics, info->wheel_graphics };
    } else if (entry == LINEUP_PLAYER) {
        kind = RIDER_LOCAL;
        d.number = player_number();
        d.bike = setting_bike.options[setting_bike.index];
        d.gear = player_texture(0, &setting_rider_texture);
        d.helmet = player_texture(1, &setting_head_texture);
        d.bike_texture = player_texture(2, &setting_bike_texture);
        d.wheel_texture = player_texture(3, &setting_wheel_texture);
    } else if (entry == LINEUP_ROBOT || entry == LINEUP_ROBOT_125 || entry == LINEUP_ROBOT_250 ||
               entry >= LINEUP_ROBOT_NUMBER) {
        // Every row has been given out: further robots stay away.
        if (*q >= ROBOT_LINEUP_ROWS) {
            race.kinds[s] = RIDER_EXTERNAL;
            return;
        }
        if (entry == LINEUP_ROBOT_125) bring_forward(order, *q, bike_contains, "125");
        if (entry == LINEUP_ROBOT_250) bring_forward(order, *q, bike_contains, "250");
        if (entry >= LINEUP_ROBOT_NUMBER) {
            snprintf(number_text, sizeof number_text, "%d", entry - LINEUP_ROBOT_NUMBER);
            bring_forward(order, *q, number_is, number_text);
        }
        const RobotLineupRow *row = &robot_lineup[order[*q]];
        kind = RIDER_ROBOT;
        d = { row->bike,           row->number,       row->gear_texture,
              row->helmet_texture, row->bike_texture, row->wheel_texture };
        personality = run_options.practice ? "tester" : row->personality;
    }
    if (entry == LINEUP_EMPTY && demo_play_file && s_next_demo_rider < demo_rider_count) {
        const DemoRider *r = &demo_riders[s_next_demo_rider++];
        // Every demo rider gets a bike, so the frames' records stay in slot order.
        d = { r->bike ? r->bike : "", r->number,       r->gear_texture,
              r->helmet_texture,      r->bike_texture, r->wheel_texture };
    }
    // LINEUP_REMOTE takes the server's rider information; without it the slot stays
    // empty.
    race.kinds[s] = kind;
    if (!d.bike) {
        race.kinds[s] = RIDER_EXTERNAL;
        return;
    }
    Bike *b = seat_bike(s, d);
    if (!b) {
        race.kinds[s] = RIDER_EXTERNAL;
        return;
    }
    place_on_grid(b, s);
    if (kind == RIDER_LOCAL) {
        ode_vec_body_position(b->bodies[BIKE_FRAME], start_spot);
        false_start_hold = 0;
    }
    if (kind == RIDER_EXTERNAL)
        bike_disable(b);
    else
        bike_enable(b);
    if (kind == RIDER_ROBOT) {
        robot_set_personality(b, personality);
        (*q)++;
    }
}

Bike *race_add_external_bike(int32_t s, const char *def, const char *number, const char *gear,
                             const char *helmet, const char *bike_texture, const char *wheel_texture)
{
    race.kinds[s] = RIDER_EXTERNAL;
    Bike *b = seat_bike(s, { def ? def : "", number, gear, helmet, bike_texture, wheel_texture });
    if (b) bike_disable(b);
    return b;
}

int race_clock_in_range(int32_t time_limit, int32_t laps, int32_t drop_tick)
{
    return time_limit >= 0 && laps >= 0 && laps <= RACE_LAPS_MAX && drop_tick >= 0 &&
           drop_tick <= RACE_DROP_TICK_MAX;
}

void race_format_length(char *out, size_t size, int32_t time_limit, int32_t laps)
{
    const char *lap_word = laps == 1 ? "lap" : "laps";
    if (time_limit <= 0) {
        snprintf(out, size, "%d %s", laps, lap_word);
        return;
    }
    const int m = (int)std::trunc((double)time_limit * (1.0 / 128.0) * (1.0 / 60.0) + 0.5);
    const char *minute_word = m == 1 ? "minute" : "minutes";
    if (laps <= 0)
        snprintf(out, size, "%d %s", m, minute_word);
    else
        snprintf(out, size, "%d %s + %d %s", m, minute_word, laps, lap_word);
}

// The readers refuse values out of range; what reaches a race anyway (a caller's or the
// server's) is brought into range here, with one line, so no lap or tick sum overflows.
static void keep_clock_in_range(void)
{
    if (race_clock_in_range(race.time_limit, race.laps, race.drop_tick)) return;
    const int32_t limit = race.time_limit, laps = race.laps, drop = race.drop_tick;
    race.time_limit = clampi(limit, 0, INT32_MAX);
    race.laps = clampi(laps, 0, RACE_LAPS_MAX);
    race.drop_tick = clampi(drop, 0, RACE_DROP_TICK_MAX);
    tavi_log("Race clock out of range: time limit %d, laps %d, gate drop %d; %d, %d, %d used\n", limit, laps,
             drop, race.time_limit, race.laps, race.drop_tick);
}

// ---- race start, in the phases its status texts name ------------------------------

// "Resetting...": the series event left, the lineup kept, and the robots' lineup rows
// shuffled into `order` from the race clock's seed.
static void start_resetting(const LineupKind *lineup, int32_t order[ROBOT_LINEUP_ROWS])
{
    // The series event being left records its result first (the running order).
    series_save_event_result();
    race_online = lineup != nullptr && lineup == race_server_lineup;
    if (lineup && lineup != s_race_lineup) memcpy(s_race_lineup, lineup, sizeof s_race_lineup);
    s_have_race_lineup = lineup != nullptr;
    status_screen("Resetting...");

    for (int32_t i = 0; i < ROBOT_LINEUP_ROWS; i++) order[i] = i;
    rng_seed((uint32_t)race.tick);
    for (int32_t j = ROBOT_LINEUP_ROWS - 1; j >= 1; j--) {
        const int32_t k = (int32_t)((rng_next() >> 16) % (uint32_t)j);
        const int32_t t = order[j];
        order[j] = order[k];
        order[k] = t;
    }
}

// "Remembering lines...": the last track's learned lines saved and emptied; the demos
// closed.
static void start_remembering_lines(void)
{
    status_screen("Remembering lines...");
    if (track_dir) {
        if (lines_skill != -1) lines_save(lines_file_name(lines_skill));
        lines_empty_all();
    }

    demo_play_close();
    demo_record_stop();
    demo_rider_count = 0;
}

// "Cleaning up...": every slot freed, the race clock set (the gate drop drawn, or the
// server's), a demo to play opened.
static void start_cleaning_up(int play_demo, int32_t time_limit, int32_t laps, const LineupKind *lineup)
{
    status_screen("Cleaning up...");
    tavi_log("Deallocating bikes\n");
    for (int32_t s = 0; s < MAX_RIDERS; s++) race_free_slot(s);
    race_order_count = 0;
    tavi_log("Finished deallocating bikes\n");

    race.time_limit = time_limit;
    race.laps = laps;
    race.board_tick = BOARD_TICKS;
    const double u = (double)(rng_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
    race.drop_tick = race_online ? race_net.gate_drop_tick : (int32_t)((13.0 + 2.0 * u) / TICK_SECONDS);
    race_set_clock(0);
    time_trial = lineup == nullptr;
    // The demo's header sets the race's gate drop, time limit and laps; its track
    // becomes the race's.
    if (play_demo) demo_play_open();
    keep_clock_in_range();
    s_next_demo_rider = 0;
}

// Who rides where: the lineup (the player alone for a time trial, one robot for an
// empty one), one player at the most, and the viewed slot.
static void start_seat_riders(const LineupKind *lineup, LineupKind copy[MAX_RIDERS])
{
    if (time_trial) {
        lap_last_ticks = lap_best_ticks = 0;
        for (int32_t s = 0; s < MAX_RIDERS; s++) copy[s] = LINEUP_EMPTY;
        copy[0] = LINEUP_PLAYER;
        race_set_clock(TIME_TRIAL_START_TICK);
    } else {
        memcpy(copy, lineup, MAX_RIDERS * sizeof copy[0]);
    }

    int32_t first = RACE_NO_SLOT;
    for (int32_t s = 0; s < MAX_RIDERS && first == RACE_NO_SLOT; s++)
        if (copy[s] != LINEUP_EMPTY) first = s;
    // Without demo riders an empty lineup still shows one robot. Watching a demo (an
    // empty lineup: demo rider i rides in slot i) opens on the rider who was the local
    // player, when one of them was.
    if (demo_play_file && demo_rider_count > 0) {
        const int32_t player = first == RACE_NO_SLOT ? demo_player_rider() : -1;
        viewed_slot = first != RACE_NO_SLOT ? first : player >= 0 ? player : 0;
    } else if (first == RACE_NO_SLOT)
        copy[0] = LINEUP_ROBOT;
    else
        viewed_slot = first;
    bool player_seen = false;
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        if (copy[s] != LINEUP_PLAYER) continue;
        if (player_seen) {
            copy[s] = LINEUP_EMPTY;
        } else {
            player_seen = true;
            viewed_slot = s;
            if (race_online) race_net.own_slot = s;
        }
    }
}

// "Analyzing lines...": the robot skill's lines loaded, pruned and planned.
static void start_analyzing_lines(int32_t robot_skill)
{
    lines_load_skill(robot_skill);

    status_screen("Analyzing lines...");
    lines_prune_first_lap();
    robot_analyze_lines();
}

// "Loading bikes...": a bike for every seat, the demo recording, and the assets of the
// last track that no one uses now collected.
static void start_loading_bikes(const LineupKind copy[MAX_RIDERS], int32_t order[ROBOT_LINEUP_ROWS],
                                int record_demo)
{
    int32_t q = 0;
    status_screen("Loading bikes...");
    for (int32_t s = 0; s < MAX_RIDERS; s++) create_rider(s, copy[s], order, &q);
    if (record_demo) demo_record_start();

    dirt_clods_reset();
    lines_reset_picked();
    con_printf("%d MB texture memory used\n", (int)(tex_memory >> 20));
    tex_collect_garbage();
    model_collect_garbage();
}

// The laps (half-way and final) and the start gates, up or flat for a time trial.
static void start_laps_and_gates(void)
{
    if (race.time_limit == 0) {
        race.halfway_lap = (race.laps + 1) / 2;
        race.final_lap = race.laps;
    } else {
        race.halfway_lap = race.final_lap = RACE_LAP_UNKNOWN;
    }
    // A time trial has no start: its clock begins far past the drop, where the race step
    // no longer moves the gates, so they lie flat from the first tick. A gate left
    // standing by the race before (the attract race behind the menu, stopped before its
    // drop) would otherwise block the start straight for the whole trial.
    for (int32_t i = 0; i < timing_gates.start_count; i++) {
        timing_gates.start_fall[i] = time_trial ? 0.0f : 1.0f;
        Statue *gate = time_trial ? grow_item<Statue>(&statues, timing_gates.start_statue[i]) : nullptr;
        if (gate) track_reseat_statue(gate);
    }
    if (time_trial) race_free_ride_reset();
}

// The first frame: demo frames, the running order, the viewed rider and the cameras.
static void start_first_frame(void)
{
    demo_record_frame();
    demo_play_frame();

    race_final = 0;
    race_update_standings();
    race_sync_records();
    if (viewed_slot < 0 || viewed_slot >= MAX_RIDERS || !race.bikes[viewed_slot])
        if (race_order_count > 0) viewed_slot = race_order[0].slot;
    physics_world_empty_contacts();
    if (viewed_slot >= 0 && viewed_slot < MAX_RIDERS && race.bikes[viewed_slot]) {
        Bike *b = race.bikes[viewed_slot];
        if (race.kinds[viewed_slot] == RIDER_LOCAL) bike_apply_handling(b);
        if (race_hooks.free_camera_place) {
            const dReal *p = physics_body_position(b->bodies[BIKE_FRAME]);
            const float at[3] = { (float)p[0], (float)p[1] + 5.0f, (float)p[2] };
            race_hooks.free_camera_place(at);
        }
    }
}

void race_start(const LineupKind *lineup, int play_demo, int record_demo, int32_t time_limit, int32_t laps,
                int32_t robot_skill)
{
    int32_t order[ROBOT_LINEUP_ROWS];
    start_resetting(lineup, order);
    start_remembering_lines();
    start_cleaning_up(play_demo, time_limit, laps, lineup);
    for (int32_t s = 0; s < MAX_RIDERS; s++) race.kinds[s] = RIDER_EXTERNAL;
    if (!select_track()) {
        race_sync_records();
        return;
    }

    LineupKind copy[MAX_RIDERS];
    start_seat_riders(lineup, copy);
    start_analyzing_lines(robot_skill);
    start_loading_bikes(copy, order, record_demo);
    start_laps_and_gates();
    start_first_frame();
}

void race_leave_player_alone(void)
{
    demo_play_close();
    demo_record_stop();
    demo_rider_count = 0;
    for (int32_t s = 1; s < MAX_RIDERS; s++) {
        race_free_slot(s);
        race.kinds[s] = RIDER_EXTERNAL;
    }
}

void race_free_ride_reset(void)
{
    race_leave_player_alone();
    Bike *b = race.bikes[0];
    if (!b || !gates_have_laps()) return;
    int32_t p = timing_gates.first_lap_count - 2;
    if (p < 0) p = 0;
    const Checkpoint *c = &timing_gates.checkpoints[gates_gate_of_position(p)];
    race_place_bike(b, c->position[0], c->position[2], std::atan2(-c->direction[0], -c->direction[2]));
    physics_world_empty_contacts();
    race_rewind_progress(b, p);
    lap_last_ticks = 0;
    race_update_standings();
}

// No rider left: every slot freed and empty, no running order.
static void free_every_slot(void)
{
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        race_free_slot(s);
        race.kinds[s] = RIDER_EXTERNAL;
    }
    race_order_count = 0;
}

void race_shutdown(void)
{
    free_every_slot();
    race_sync_records();
}

int race_start_from_command_line(void)
{
    free_every_slot();
    for (int32_t s = 0; s < MAX_RIDERS; s++) s_main_lineup[s] = LINEUP_EMPTY;
    // A demo named on the command line gives the track, and its riders fill the
    // empty lineup; without one a robot rides.
    const char *track = command_line.track;
    const int play = command_line.demo_file != nullptr;
    if (play) {
        demo_play_name = command_line.demo_file;
        if (demo_play_open())
            track = demo_track;
        else
            con_printf("Can't play demo '%.200s'\n", command_line.demo_file);
        demo_play_close();
    } else {
        s_main_lineup[0] = LINEUP_ROBOT;
    }
    int started = 0;
    if (track) {
        track_dir = nullptr;
        race_start(s_main_lineup, play, 0, 0, 1000, setting_skill.index);
        started = 1;
    }
    demo_play_name = nullptr;
    return started;
}

const LineupKind *race_lineup(void) { return s_have_race_lineup ? s_race_lineup : nullptr; }

int race_warp_restart(void)
{
    // The race's end, not the leader's laps: a race of minutes has no laps to count
    // (0 would restart it at once), and one of minutes and laps goes on after its laps
    // until the time is out and the lap in progress is done.
    if (race_order_count <= 0 || !race_final) return 0;
    LineupKind moved[MAX_RIDERS];
    moved[0] = s_race_lineup[MAX_RIDERS - 1];
    for (int32_t i = 0; i + 1 < MAX_RIDERS; i++) moved[i + 1] = s_race_lineup[i];
    const int32_t minutes_ticks = (int32_t)(setting_minutes.value * 60.0 / TICK_SECONDS);
    race_start(s_have_race_lineup ? moved : nullptr, 0, setting_record.index == 1, minutes_ticks,
               (int32_t)setting_laps.value, setting_skill.index);
    return 1;
}

void race_view_neighbour(int32_t delta, int server_connected)
{
    if (race_order_count <= 0) return;
    int32_t pos = race_order_count;
    for (int32_t i = 0; i < race_order_count; i++)
        if (race_order[i].slot == viewed_slot) {
            pos = i;
            break;
        }
    int32_t next = pos + delta;
    if (next < 0) next = 0;
    if (next > race_order_count - 1) next = race_order_count - 1;
    const int local = viewed_slot >= 0 && viewed_slot < MAX_RIDERS && race.kinds[viewed_slot] == RIDER_LOCAL;
    const int warming_up = server_connected && race_net.own_start_gate == RACE_NO_SLOT;
    if (!local || warming_up || spy) viewed_slot = race_order[next].slot;
}
