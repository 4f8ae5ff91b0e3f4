// race_harness: the headless race of the tests, the benchmarks and the data tools.
#include "harness/race_harness.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ode/ode.h>
#include <string>
#include <sys/stat.h>

#include "physics/physics_body.h"
#include "physics/bike.h"
#include "physics/handling.h"
#include "physics/physics_world.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "race/race_standings.h"
#include "robots/robot_rider.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/gates_seq.h"
#include "util/vec3.h"

// Runs a race without a window: writes a flat ring track to disk, makes it the one installed
// track, steers bikes from gate to gate with a simple proportional driver and steps race_tick. A
// caller writes and installs the track, creates the ODE world, starts a race and then calls
// race_harness_run, which sets the controls before each tick. The functions work on shared globals
// such as race, timing_gates and bike_world, so one race exists at a time. race_harness_state
// flattens the bikes to bytes so that runs can be compared.
const RingTrack RING_TRACK_DEFAULT = { 150.0f, 8, 30.0f, 4 };

static int write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only when flushed.
    return fclose(f) == 0 && ok;
}

static void make_dirs(const std::string &path)
{
    // Starting at 1 skips the empty name before a leading slash: "/a/b" makes "/a", then "/a/b".
    // mkdir results are ignored since a folder may already exist; a real failure shows up when
    // write_bytes opens a file.
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

int race_harness_write_ring(const char *folder, const RingTrack *ring)
{
    const std::string dir = folder;
    make_dirs(dir);
    const int N = 257, S = 128;
    std::string hf = "7 4 0 10\n:";
    hf.append((size_t)N * N * 2, '\0');
    std::string shade = "P6\n257 257\n255\n";
    shade.append((size_t)N * N * 3, (char)128);

    // Point at angle a on a circle of radius r, and the direction of travel there.
    const double cx = 512, cz = 512;
    auto at = [&](double a, double r, double out[4]) {
        out[0] = cx + r * std::cos(a);
        out[1] = cz - r * std::sin(a);
        out[2] = -std::sin(a);
        out[3] = -std::cos(a);
    };
    std::string g = "startinggate:\n";
    char line[256];
    for (int i = 0; i < ring->start_gates; i++) {
        double p[4];
        const double a = -PI / 2 - 0.25;
        // With the default radius of 150 the four gates stand at radii 138, 146, 154 and 162,
        // evenly about the racing line. The angle is 0.25 radians before gate 0, some 37 ft of
        // arc.
        at(a, ring->radius - 12 + 8 * i, p);
        // A bike heading a faces (-sin a, -cos a): the direction of travel.
        snprintf(line, sizeof line, "[%f 0 %f] %f\n", p[0], p[1], a);
        g += line;
    }
    g += "checkpoints:\n";
    for (int k = 0; k < ring->checkpoints; k++) {
        double p[4];
        // Gate 0 is at angle -PI / 2, which for radius 150 is the point (512, 662) with travel
        // towards +x; the rest follow at equal angles.
        at(-PI / 2 + 2 * PI * k / ring->checkpoints, ring->radius, p);
        snprintf(line, sizeof line, "%f [%f 0 %f] [%f 0 %f]\n", (double)ring->gate_width, p[0], p[1], p[2],
                 p[3]);
        g += line;
    }
    std::string lap;
    for (int k = 0; k < ring->checkpoints; k++) lap += std::to_string(k) + " ";
    g += "firstlap:\n" + lap + "\nnormallap:\n" + lap + "\n";

    // The chain stops at the first file that fails, leaving those already written in place.
    return write_bytes(dir + "/terrain.hf", hf) && write_bytes(dir + "/shadingx2.ppm", shade) &&
           write_bytes(dir + "/tileinfo", "texture @dirt.png\naddtile\n") &&
           write_bytes(dir + "/tilemap", std::string((size_t)S * S, '\0')) &&
           write_bytes(dir + "/desc", "Ring\n") && write_bytes(dir + "/timing_gates", g);
}

void race_harness_install_track(const char *folder, const char *name)
{
    // Static because the globals keep pointers to these arrays. The strings are not copied, so
    // folder and name must stay alive as long as the track is installed.
    static const char *dirs[1], *names[1];
    dirs[0] = folder;
    names[0] = name;
    track_dirs = dirs;
    setting_track.options = names;
    setting_track.count = 1;
    setting_track.index = 0;
}

void race_harness_world_create(void)
{
    // The static initialiser runs ODE's set-up once per process, however often a world is made and
    // destroyed.
    static const bool ready = dInitODE2(0) != 0;
    (void)ready;
    bike_world = dWorldCreate();
    dWorldSetGravity(bike_world, 0, -32, 0);
    bike_contact_group = dJointGroupCreate(0);
}

void race_harness_world_destroy(void)
{
    // The contact group and the threads go while the world still exists. The pointers are then
    // cleared, so a second call skips both destroys.
    if (bike_contact_group) dJointGroupDestroy(bike_contact_group);
    physics_world_set_threads(0);
    if (bike_world) dWorldDestroy(bike_world);
    bike_contact_group = nullptr;
    bike_world = nullptr;
}

void race_harness_control(const ScriptedRider *rider, Bike *b)
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    const dReal *v = physics_body_velocity(frame);
    // Horizontal speed only, so a jump or a drop does not disturb the throttle.
    const double speed_now = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    bike_set_clutch(b, 1.0f);
    bike_set_auto_shift(b, 1);
    if (!rider->early_start && race.tick <= race.drop_tick) {
        bike_set_throttle(b, 0.0f);
        bike_set_front_brake(b, 1.0f);
        bike_set_rear_brake(b, 1.0f);
        bike_set_steer(b, 0.0f);
        bike_set_sit_dab(b, 1.0f);  // a foot down while waiting
        return;
    }
    bike_set_sit_dab(b, 0.0f);
    int32_t aim = race_progress(b)->next_gate;
    // With cut_position 3, aims 3 and 4 both become 5, and the rider keeps heading there for as
    // long as the race still expects either of them.
    if (rider->cut_position > 0 && (aim == rider->cut_position || aim == rider->cut_position + 1))
        aim = rider->cut_position + 2;
    const int gate = gates_gate_of_position(aim);
    // With no gate to aim at, steering, throttle and brakes keep their last settings.
    if (gate < 0) return;
    // A point a little past the gate, so the bike rides through it on the racing line.
    const Checkpoint *c = &timing_gates.checkpoints[gate];
    const dReal *pos = physics_body_position(frame);
    dVector3 local;
    physics_body_to_local(frame, c->position[0] + c->direction[0] * 20.0f, pos[1],
                          c->position[2] + c->direction[2] * 20.0f, local);
    // Bikes face -z; x is the rider's right, and a positive steer turns right.
    const double angle = std::atan2(local[0], -local[2]);
    // The limit of 0.6 is reached at 0.75 radians off the line, about 43 degrees.
    const double steer = std::fmax(-0.6, std::fmin(0.6, angle * 0.8));
    bike_set_steer(b, (float)steer);
    // Full throttle from 5 ft/s too slow, brakes from more than 4 ft/s too fast, coasting between.
    // For a target of 30: 27 gives throttle 0.6, 32 coasts, 35 brakes at 0.3.
    const double err = rider->speed - speed_now;
    bike_set_throttle(b, err > 0 ? (float)std::fmin(1.0, err * 0.2) : 0.0f);
    const float brake = err < -4 ? 0.3f : 0.0f;
    bike_set_front_brake(b, brake);
    bike_set_rear_brake(b, brake);
}

void race_harness_steady_robots(void)
{
    for (int s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s] && race.kinds[s] == RIDER_ROBOT) bike_apply_handling(race.bikes[s]);
}

void race_harness_fill_robot_slots(int n)
{
    for (int s = ROBOT_LINEUP_ROWS; s < n && s < MAX_RIDERS; s++) {
        Bike *b = bike_create("tcf250(2008)", s, "1", nullptr, nullptr, nullptr, nullptr);
        race.bikes[s] = b;
        race.kinds[s] = RIDER_ROBOT;
        // The bike is still created but stays unplaced; the test also keeps the modulo below from
        // dividing by zero.
        if (timing_gates.start_count < 1) continue;
        // With 4 start gates slot 82 gets gate 2, row 20. Bikes face (-sin a, -cos a), so adding
        // the sine and cosine moves it back, here by 200.625 ft.
        const int gate = s % timing_gates.start_count, row = s / timing_gates.start_count;
        const float a = timing_gates.start_angle[gate];
        race_place_bike(b, timing_gates.start_x[gate] + 10.0f * ((float)row + 0.0625f) * std::sin(a),
                        timing_gates.start_z[gate] + 10.0f * ((float)row + 0.0625f) * std::cos(a), a);
    }
}

int32_t race_harness_run(const ScriptedRider *const *riders, int count, int32_t cap,
                         void (*after_tick)(void *context), void *context)
{
    int32_t ticks = 0;
    while (!race_final && ticks < cap) {
        for (int s = 0; s < count && s < MAX_RIDERS; s++)
            if (riders[s] && race.bikes[s]) {
                // A scripted rider drives the bike: the robot's own control stays off.
                robot_rider(race.bikes[s])->personality = 0;
                // Set ahead of race_tick, so the tick runs on this tick's controls.
                race_harness_control(riders[s], race.bikes[s]);
            }
        race_tick();
        ticks++;
        if (after_tick) after_tick(context);
    }
    return ticks;
}

static const char s_title_number[4] = "7";

int32_t race_harness_record_demo(int robots, int32_t ticks)
{
    static const ScriptedRider riders[8] = {
        { 30.0f, 0, 0 }, { 27.0f, 0, 0 }, { 28.5f, 0, 0 }, { 25.5f, 0, 0 },
        { 29.0f, 0, 0 }, { 26.0f, 0, 0 }, { 31.0f, 0, 0 }, { 24.5f, 0, 0 },
    };
    // Slot 0 is the player and there are eight scripted riders, which leaves at most seven robots.
    if (robots < 0) robots = 0;
    if (robots > 7) robots = 7;
    LineupKind lineup[MAX_RIDERS];
    for (LineupKind &k : lineup) k = LINEUP_EMPTY;
    lineup[0] = LINEUP_PLAYER;
    for (int i = 1; i <= robots; i++) lineup[i] = LINEUP_ROBOT;
    race.tick = 0;
    // The recorded player rides with a number of its own: with the player's default one
    // a newcomer watching the demo would see his own number on a rider of the demo.
    char number[sizeof s_title_number];
    snprintf(number, sizeof number, "%s", setting_number.buffer ? setting_number.buffer : "");
    settings_text_set(&setting_number, s_title_number);
    race_start(lineup, 0, 1, 0, 3, SKILL_NOVICE);
    // Restored before the early return below, so a recording that did not start leaves the
    // player's number in place too.
    settings_text_set(&setting_number, number);
    if (!demo_record_file) return 0;
    race_harness_steady_robots();
    const ScriptedRider *list[8];
    for (int i = 0; i < 8; i++) list[i] = &riders[i];
    const int32_t run = race_harness_run(list, robots + 1, ticks, nullptr, nullptr);
    demo_record_stop();
    return run;
}

size_t race_harness_state(uint8_t *out, size_t capacity)
{
    size_t n = 0;
    auto put = [&](const void *p, size_t k) {
        // A piece that does not fit is skipped but still counted, so nothing after it is written
        // either and the output is a prefix of whole pieces. A capacity of 0 just measures.
        if (n + k <= capacity) memcpy(out + n, p, k);
        n += k;
    };
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = race.bikes[s];
        // Empty slots leave no mark, so two states line up only when the same slots hold bikes.
        if (!b) continue;
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            dBodyID body = b->bodies[i];
            put(physics_body_position(body), 3 * sizeof(dReal));
            // An ODE rotation is three rows of four values, the fourth of each being padding.
            put(physics_body_rotation(body), 12 * sizeof(dReal));
            put(physics_body_velocity(body), 3 * sizeof(dReal));
            put(physics_body_angular_velocity(body), 3 * sizeof(dReal));
        }
        put(&race_progress(b)->next_gate, sizeof race_progress(b)->next_gate);
    }
    return n;
}
