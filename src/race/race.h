// race: the race state every subsystem reads — the race clock and who rides in which of
// the 160 rider slots — and the race itself: race_start builds a race from a lineup
// (track, riding lines, bikes on the grid), race_tick advances it by one fixed step
// (contacts, world step, bike steps, gates, falling start gates), race_free_ride_reset
// puts the time-trial rider back on the flying-start line.
// Owns the one RaceState, the slot bikes (created by race_start, destroyed by the next
// race_start, race_free_ride_reset or race_shutdown) and the race globals below.
// Times are integer ticks of TICK_SECONDS; positions in feet. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "physics/bike_decl.h"
#include "util/record_owner.h"

enum { MAX_RIDERS = 160, RACE_NO_SLOT = 160, ROBOT_LINEUP_ROWS = 80 };
enum { RACE_LAP_UNKNOWN = 1000000 };
// The race clock values that files and the server may give. Laps stay far below the
// "not yet known" lap, so every lap sum stays a real lap; the gate drop waits at most
// an hour (460,800 ticks), so the drop tick plus any start offset stays far inside
// 32 bits; a time limit is 0 (laps only) or more.
enum { RACE_LAPS_MAX = 100000, RACE_DROP_TICK_MAX = 460800 };
// 1 when a time limit, laps and gate-drop tick are in those ranges.
int race_clock_in_range(int32_t time_limit, int32_t laps, int32_t drop_tick);
// The race length as the player reads it: "3 laps" without a time limit, else the limit
// in whole minutes (rounded half up) "10 minutes", and "10 minutes + 2 laps" with laps;
// one minute and one lap in the singular. The race-start title and the online client's
// console line both print it.
void race_format_length(char *out, size_t size, int32_t time_limit, int32_t laps);

enum RiderKind : int32_t {
    RIDER_LOCAL = 0,     // driven by the local player's controls
    RIDER_EXTERNAL = 1,  // network states, demo frames, the ghost; also every empty slot
    RIDER_ROBOT = 2,     // driven by the auto pilot
};

// One lineup entry per slot, handed to race_start. 1000 + n asks for the robot whose
// row carries race number n.
typedef int32_t LineupKind;
enum : int32_t {
    LINEUP_EMPTY = 0,
    LINEUP_PLAYER = 1,
    LINEUP_ROBOT = 2,
    LINEUP_ROBOT_125 = 3,
    LINEUP_ROBOT_250 = 4,
    LINEUP_REMOTE = 5,
    LINEUP_ROBOT_NUMBER = 1000,
};

// The race clock (tick) is set by race_set_clock alone: under the ownership check it is
// const in every source but src/race/race_clock.cpp, race control's others included.
#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_OWNER_SOURCE_RACE_RACE_CLOCK)
#define SK_RACE_CLOCK const
#else
#define SK_RACE_CLOCK
#endif

SK_RACE_RECORD_NAME(RaceState);
struct SK_RACE_RECORD(RaceState) {
    SK_RACE_CLOCK int32_t tick;  // race time; 0 at a race start, 38,400 at a time-trial start
    int32_t board_tick;          // 640: the starter's board shows from here
    int32_t drop_tick;           // the start gates drop at this tick
    int32_t time_limit;          // ticks of a timed race; 0 for laps only
    int32_t laps;                // laps, or for a timed race the laps after the time
    int32_t halfway_lap;         // RACE_LAP_UNKNOWN while not known
    int32_t final_lap;           // RACE_LAP_UNKNOWN while not known (timed race)
    Bike *bikes[MAX_RIDERS];     // null = empty slot
    RiderKind kinds[MAX_RIDERS];
};
extern RaceState race;
#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_OWNER_SOURCE_RACE_RACE_CLOCK)
// Nor is the clock cleared or copied with the whole state, in race control either.
void *memset(RaceState *, int, size_t) = delete;
void *memcpy(RaceState *, const void *, size_t) = delete;
void *memmove(RaceState *, const void *, size_t) = delete;
#endif

// One row of the robots' lineup: texts, a null texture means the default.
struct RobotLineupRow {
    const char *number;
    const char *personality;
    const char *bike;
    const char *gear_texture;
    const char *helmet_texture;
    const char *bike_texture;
    const char *wheel_texture;
};
extern const RobotLineupRow robot_lineup[ROBOT_LINEUP_ROWS];

extern int32_t viewed_slot;                     // the slot the cameras, HUD and listener follow
extern int32_t time_trial;                      // 1 while a race runs without a lineup
extern float start_spot[3];                     // the local rider's frame position after placement
extern int32_t false_start_hold;                // ticks the local rider is still held
extern int32_t lap_best_ticks, lap_last_ticks;  // time trial
extern int32_t race_force_reload;               // console "forcereload": the next race start reloads
extern int32_t race_online;                     // the race was started with the server lineup
// The multiplayer client's lineup; race_start compares the pointer to know that a race
// is online. Null while there is no client.
extern const LineupKind *race_server_lineup;

enum {
    RACE_RIDER_BIKE_MAX = 63,  // characters of a remote rider's bike name kept
    RACE_RIDER_NAME_MAX = 63,  // ... and of the name (the Name setting's length)
};

// One rider of an online race as the race server describes it. The bike and name
// texts are the rider's own copies ("" = none), cut to their sizes: texts that come
// with every race of a server are never interned. The textures are installed
// variants' data names (interned); null is the default one.
struct RemoteRiderInfo {
    char bike[RACE_RIDER_BIKE_MAX + 1];  // bike definition name
    char number[4];                      // race number, at most 3 characters
    char name[RACE_RIDER_NAME_MAX + 1];
    const char *riding_gear;
    const char *helmet;
    const char *bike_graphics;
    const char *wheel_graphics;
};

// What race control knows of an online race from the multiplayer client, which
// fills it before it starts the race with its server lineup.
struct RaceNetView {
    int32_t own_slot;                      // RACE_NO_SLOT = none
    int32_t own_start_gate;                // RACE_NO_SLOT while warming up
    int32_t last_update_tick[MAX_RIDERS];  // tick of each remote slot's last state
    const char *server_track;              // the server's track folder (installed)
    int32_t gate_drop_tick;                // the server's gate-drop tick
    RemoteRiderInfo riders[MAX_RIDERS];    // the server's rider information
};
extern RaceNetView race_net;

// Race server tunables for race_out_of_contention (seconds; 10 and 1.5 after a reset).
extern float off_course_bias, off_course_scale;

// The work of layers above race control that a race start calls. A null member is a
// piece not in the program; race start goes on without it.
struct RaceHooks {
    // A status screen (title picture with the text) when a frame can be drawn.
    void (*status_screen)(const char *text);
    // The data name of the local player's texture variant for the Riding Gear (0),
    // Helmet (1), Bike Graphics (2) or Wheel Graphics (3) choice index; null = default.
    const char *(*player_texture)(int which, int32_t index);
    // The slot's look for its new bike (part models, textures, number plate: what it
    // is drawn with), made before its engine sound, and freeing it with the bike.
    void (*bike_look_create)(int32_t slot, Bike *bike);
    void (*bike_look_free)(int32_t slot);
    // The slot's engine sound for its new bike, and freeing it with the bike.
    void (*engine_sound_create)(int32_t slot, Bike *bike, const char *bike_texture);
    void (*engine_sound_free)(int32_t slot);
    // The slot's engine sound loudness: demo playback sets 1 after a complete record
    // and 0 after a short read.
    void (*engine_sound_level)(int32_t slot, float level);
    // The free camera put at a point (5 ft above the viewed bike).
    void (*free_camera_place)(const float position[3]);
    // The editor's state for a track race_track_load has just loaded, and its free
    // before the track goes (set only with --editor).
    void (*editor_start)(void);
    void (*editor_free)(void);
};
extern RaceHooks race_hooks;

// race_start's robot skill selects the riding-lines file.
enum { SKILL_NOVICE = 0, SKILL_AMATEUR = 1, SKILL_EXPERT = 2 };

// Builds a race. lineup: MAX_RIDERS entries, or null for a time trial; time_limit in
// ticks. On a failed track load the race is left without riders.
void race_start(const LineupKind *lineup, int play_demo, int record_demo, int32_t time_limit, int32_t laps,
                int32_t robot_skill);
// The time-trial rider back on the flying-start line; every other slot emptied.
void race_free_ride_reset(void);
// Puts a bike down at (x, z) facing heading (radians about +y; 0 faces -z): reset to
// its rest pose on the terrain height sample under (x, z), then raised 0.25 ft at a
// time until it no longer touches the ground. The caller empties the contact group.
void race_place_bike(Bike *bike, float x, float z, float heading);
// The time-trial rider alone: demo playback closed, the recording stopped, slots
// 1...159 emptied (kind RIDER_EXTERNAL).
void race_leave_player_alone(void);
// Frees the slot's engine sound, look and bike (the kind stays).
void race_free_slot(int32_t slot);
// A bike of kind RIDER_EXTERNAL in the slot with its look and engine sound, bodies disabled,
// for riders whose states come from outside (old bike definition names mapped).
// Null when the bike cannot be made; the slot is then empty.
Bike *race_add_external_bike(int32_t slot, const char *def, const char *number, const char *gear,
                             const char *helmet, const char *bike_texture, const char *wheel_texture);
// Frees every slot's bike (shutdown); the lines are saved by lines_save beforehand.
void race_shutdown(void);

// The race start-up begins: every slot reset; with a demo file named on the command
// line that opens, the demo's track and its riders in playback (the lineup left
// empty for them), else a robot in slot 0 on the track named with --track. The track
// is loaded afresh; no time limit, 1000 laps, the Robot Skill setting. Nothing when
// no track is known (title screen). Returns 1 when a race was started.
int race_start_from_command_line(void);

// The installed track folder (track_dirs entry, interned) equal to a folder name that
// came from outside data (a demo file, a race server); null with a message when the
// name is not an installed track. race_find_installed_track: the same without the
// message, for callers that print their own.
const char *race_installed_track(const char *folder);
const char *race_find_installed_track(const char *folder);

// One race step.
void race_tick(void);
// Wall-clock seconds of the race step's parts, summed over the ticks run while `on` is
// set (for benchmarks; nothing is measured while it is 0): contact generation (with
// the remote riders' placing), the world step, the riders (robots, bike steps, gate
// passing) and the whole step; and the parts of those that stay on the game thread:
// the bike pairs of the contacts and the riders' pass in slot order.
struct RaceTickProfile {
    int32_t on;
    int32_t ticks;
    double contacts, world_step, riders, total;
    double pairs, riders_in_order;
};
extern RaceTickProfile race_tick_profile;
// Seconds of a steady clock while race_tick_profile.on is set, else 0.
double race_profile_clock(void);
// 1 when the rider can no longer matter to the race.
int race_out_of_contention(const Bike *bike);
// The lineup of the race last started (MAX_RIDERS entries), null after a time trial.
const LineupKind *race_lineup(void);
// The "--warp" restart: once the race is over (its final order built), every lineup
// entry moves one place on (entry i to i + 1, the last to 0) and the race starts again
// with the Record Demo, Minutes, Laps and Robot Skill settings. 1 when it restarted.
int race_warp_restart(void);
// Previous Bike (delta -1) / Next Bike (+1): the rider next to the viewed one in the
// running order (the viewed slot's position, or the count when it is not in it),
// clamped to the order, becomes the viewed slot — only while the viewed rider is not
// local, or connected to a race server while warming up (own start gate RACE_NO_SLOT),
// or in spy mode. Nothing with an empty running order.
void race_view_neighbour(int32_t delta, int server_connected);
// The false-start rule for the local bike (before its bike step): a bike that leaves
// its place on the grid before the drop is held, brakes on, until 15 s after it, and
// "15 second false start penalty" is printed. Online leaving is moving 3 ft from the
// grid spot; offline, where the start gates hold the grid, it is moving 3 ft and
// getting past the line of the own start gate (round the end of the row).
void race_false_start_rule(Bike *bike);

// Copies what the lower layers read of the race into their records: the race clock
// into physics_race for the bike physics (each slot's assist view is filled just before
// its bike step); the clock, the slots'
// bikes and the head of the running order into robots_race for the robots. Called
// wherever those change, and at the start of every race step.
void race_sync_records(void);
// Sets the race clock and copies it into the lower layers' records at once: every change
// of race.tick is made here (race start, the race step, demo seeks, the multiplayer
// client's first server tick), so the physics and the robots never read another clock.
void race_set_clock(int32_t tick);
// The kind of the slot a bike rides in (RIDER_EXTERNAL for a bike of no slot).
RiderKind race_kind_of(const Bike *bike);
