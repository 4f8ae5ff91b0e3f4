// Race start: lineups, the robot rows, grid placement, track reloading, the time
// trial and the start from the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "data/tex.h"
#include "physics/contact.h"
#include "race_env.h"
#include "terrain/ground.h"
#include "race/race_gates.h"

using RaceStart = RaceEnv;

static std::string number_of(int s) { return race.bikes[s] ? race.bikes[s]->number : "<none>"; }

TEST_F(RaceStart, EmptyLineupGetsOneRobot)
{
    start(0, 3);
    ASSERT_EQ(riders_present(), 1);
    ASSERT_NE(race.bikes[0], nullptr);
    EXPECT_EQ(race.kinds[0], RIDER_ROBOT);
    EXPECT_EQ(viewed_slot, 0);
    EXPECT_EQ(race.final_lap, 3);
    EXPECT_EQ(race.halfway_lap, 2);
    EXPECT_GE(race.drop_tick, 1664);
    EXPECT_LE(race.drop_tick, 1919);
    EXPECT_EQ(race_order_count, 1);
    EXPECT_EQ(race_final, 0);
}

TEST_F(RaceStart, OnlyTheFirstPlayerRides)
{
    set_lineup({ LINEUP_ROBOT, LINEUP_PLAYER, LINEUP_PLAYER, LINEUP_EMPTY, LINEUP_REMOTE });
    start(0, 2);
    EXPECT_EQ(race.kinds[0], RIDER_ROBOT);
    EXPECT_EQ(race.kinds[1], RIDER_LOCAL);
    EXPECT_EQ(race.bikes[2], nullptr);
    EXPECT_EQ(race.kinds[2], RIDER_EXTERNAL);
    EXPECT_EQ(race.bikes[4], nullptr);  // no race server: no remote rider
    EXPECT_EQ(viewed_slot, 1);
    EXPECT_EQ(number_of(1), "999");
    EXPECT_STREQ(race.bikes[1]->def.name, setting_bike.options[setting_bike.index]);
    const dReal *p = dBodyGetPosition(race.bikes[1]->bodies[BIKE_FRAME]);
    EXPECT_FLOAT_EQ(start_spot[0], (float)p[0]);
    EXPECT_FLOAT_EQ(start_spot[2], (float)p[2]);
}

TEST_F(RaceStart, RobotRowsByNumberAndClass)
{
    set_lineup({ LINEUP_ROBOT_NUMBER + 42, LINEUP_ROBOT_NUMBER + 7, LINEUP_ROBOT_125, LINEUP_ROBOT_250,
                 LINEUP_ROBOT_NUMBER + 42 });
    start(0, 2);
    EXPECT_EQ(number_of(0), "42");
    EXPECT_STREQ(race.bikes[0]->def.name, "tcf250(2008)");  // through the old names
    // 7 is no row's number: the next shuffled row, whatever it is.
    EXPECT_NE(number_of(1), "42");
    EXPECT_NE(number_of(1), "<none>");
    EXPECT_NE(std::string(race.bikes[2]->def.name).find("125"), std::string::npos);
    EXPECT_NE(std::string(race.bikes[3]->def.name).find("250"), std::string::npos);
    EXPECT_NE(number_of(4), "42");  // row 42 was given out
    std::set<std::string> numbers;
    for (int s = 0; s < 5; s++) numbers.insert(number_of(s));
    EXPECT_EQ(numbers.size(), 5u);
}

// Each rider is seated as its description says: a robot as its lineup row (a row's
// missing texture is the definition's own), a bike added from outside as its caller
// names it. Every field lands in its own place.
TEST_F(RaceStart, RidersWearWhatTheirDescriptionNames)
{
    set_lineup({ LINEUP_ROBOT_NUMBER + 27, LINEUP_ROBOT_NUMBER + 33 });
    start(0, 2);
    ASSERT_NE(race.bikes[0], nullptr);
    ASSERT_NE(race.bikes[1], nullptr);
    ASSERT_NE(race_add_external_bike(2, "tcf250", "77", "@gear-x.png", "@helmet-x.png", "@bike-x.png",
                                     "@wheels-x.png"),
              nullptr);
    struct Want {
        int slot;
        const char *definition, *number, *textures[BIKE_TEXTURE_KINDS];  // null: the definition's own
    } wants[] = {
        { 0,
          "gy125",
          "27",
          { "@gy125-alt1.png", "@wheels-alt1.png", "@rider_head-alt3.png", "@rider_body-alt2.png" } },
        { 1, "tc125", "33", { nullptr, nullptr, nullptr, nullptr } },
        { 2, "tcf250", "77", { "@bike-x.png", "@wheels-x.png", "@helmet-x.png", "@gear-x.png" } },
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(w.slot);
        const Bike *b = race.bikes[w.slot];
        ASSERT_NE(b, nullptr);
        EXPECT_NE(std::string(b->def.name).find(w.definition), std::string::npos) << b->def.name;
        EXPECT_EQ(number_of(w.slot), w.number);
        const char *worn[BIKE_TEXTURE_KINDS] = { bike_get_bike_texture_name(b),
                                                 bike_get_wheel_texture_name(b),
                                                 bike_get_helmet_texture_name(b),
                                                 bike_get_gear_texture_name(b) };
        for (int k = 0; k < BIKE_TEXTURE_KINDS; k++) {
            const char *want = w.textures[k] ? w.textures[k] : bike_default_texture_name(b, k);
            EXPECT_STREQ(worn[k], want) << "kind " << k;
        }
    }
}

TEST_F(RaceStart, RobotsStopWhenEveryRowIsTaken)
{
    lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
    for (int s = 0; s < 90; s++) lineup[s] = s % 3 == 0 ? LINEUP_ROBOT_125 : LINEUP_ROBOT;
    start(0, 2);
    EXPECT_EQ(riders_present(), ROBOT_LINEUP_ROWS);
    std::set<std::string> numbers;
    for (int s = 0; s < ROBOT_LINEUP_ROWS; s++) numbers.insert(number_of(s));
    EXPECT_EQ(numbers.size(), (size_t)ROBOT_LINEUP_ROWS);
    for (int s = ROBOT_LINEUP_ROWS; s < 90; s++) {
        EXPECT_EQ(race.bikes[s], nullptr) << s;
        EXPECT_EQ(race.kinds[s], RIDER_EXTERNAL) << s;
    }
}

TEST_F(RaceStart, GridRowsBehindTheStartGates)
{
    RingTrack r = RING_TRACK_DEFAULT;
    r.start_gates = 3;
    ring(r);
    set_lineup({ LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT, LINEUP_ROBOT });
    start(0, 2);
    ASSERT_EQ(timing_gates.start_count, 3);
    // Slot 5 is gate 2, row 1: 10 ft further back than slot 2 along the gate's heading.
    const float a = timing_gates.start_angle[2];
    const dReal *p2 = dBodyGetPosition(race.bikes[2]->bodies[BIKE_FRAME]);
    const dReal *p5 = dBodyGetPosition(race.bikes[5]->bodies[BIKE_FRAME]);
    EXPECT_NEAR(p5[0] - p2[0], 10 * std::sin(a), 1e-3);
    EXPECT_NEAR(p5[2] - p2[2], 10 * std::cos(a), 1e-3);
    EXPECT_NEAR(p5[1], p2[1], 1e-4);
    // Each bike stands free of the ground, less than one raising step above it.
    for (int s = 0; s < 6; s++) {
        Bike *b = race.bikes[s];
        EXPECT_EQ(contact_bike_terrain(b), 0) << s;
        bike_translate(b, 0, -0.25f, 0);
        EXPECT_NE(contact_bike_terrain(b), 0) << s;
        bike_translate(b, 0, 0.25f, 0);
    }
    dJointGroupEmpty(bike_contact_group);
    EXPECT_EQ(timing_gates.start_fall[0], 1.0f);
}

TEST_F(RaceStart, SameTrackIsKeptUnlessAReloadIsAsked)
{
    start(0, 2);
    ASSERT_NE(track_dir, nullptr);
    const uint32_t generation = tex_generation;
    start(0, 2);
    EXPECT_EQ(tex_generation, generation);
    race_force_reload = 1;
    start(0, 2);
    EXPECT_EQ(tex_generation, generation + 1);
    EXPECT_EQ(race_force_reload, 0);
    EXPECT_EQ(riders_present(), 1);
}

TEST_F(RaceStart, TrackThatFailsToLoadLeavesNoRiders)
{
    set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT });
    start(0, 2);
    ASSERT_EQ(riders_present(), 2);
    race_harness_install_track("tracks/missing", "Missing");
    start(0, 2);
    EXPECT_EQ(riders_present(), 0);
    EXPECT_EQ(track_dir, nullptr);
}

TEST_F(RaceStart, TimeTrialOnTheFlyingStartLine)
{
    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    EXPECT_EQ(time_trial, 1);
    EXPECT_EQ(race.tick, 38400);
    EXPECT_EQ(lap_best_ticks, 0);
    ASSERT_EQ(riders_present(), 1);
    Bike *b = race.bikes[0];
    EXPECT_EQ(race.kinds[0], RIDER_LOCAL);
    const int32_t p = timing_gates.first_lap_count - 2;
    EXPECT_EQ(race_progress(b)->next_gate, p);
    // Facing the gate's direction: the frame's forward (-z) along it.
    const Checkpoint &c = timing_gates.checkpoints[gates_gate_of_position(p)];
    dVector3 fwd;
    dBodyVectorToWorld(b->bodies[BIKE_FRAME], 0, 0, -1, fwd);
    EXPECT_NEAR(fwd[0], c.direction[0], 1e-4);
    EXPECT_NEAR(fwd[2], c.direction[2], 1e-4);
}

// A time trial has no start: started while the race before still had its gates up
// (the attract race behind the menu before its drop), every start gate lies flat at
// once and stays so, not standing across the straight for the whole trial.
TEST_F(RaceStart, TimeTrialStartGatesLieFlatEvenAfterARaceBeforeItsDrop)
{
    lineup[0] = LINEUP_ROBOT;
    race_start(lineup.data(), 0, 0, 0, 3, SKILL_NOVICE);
    ASSERT_GE(timing_gates.start_count, 1);
    for (int i = 0; i < 64; i++) race_tick();
    ASSERT_LT(race.tick, race.drop_tick);
    auto flat = [](int32_t g, float *off) {
        const Statue *st = grow_item<Statue>(&statues, timing_gates.start_statue[g]);
        float m[9];
        terrain_slope_orientation(m, st->x, st->z, st->angle);
        *off = 0;
        for (int k = 0; k < 9; k++) *off = std::fmax(*off, std::fabs(st->rotation[k] - m[k]));
    };
    float off;
    flat(0, &off);
    ASSERT_GT(off, 0.1f) << "the gates stand up before the drop";

    race_start(nullptr, 0, 0, 0, 1000, SKILL_NOVICE);
    for (int i = 0; i < 8; i++) race_tick();
    for (int32_t g = 0; g < timing_gates.start_count; g++) {
        SCOPED_TRACE(g);
        EXPECT_EQ(timing_gates.start_fall[g], 0.0f);
        flat(g, &off);
        EXPECT_LT(off, 1e-6f);
    }
}

TEST_F(RaceStart, InstalledTracksOnlyFromOutsideNames)
{
    EXPECT_STREQ(race_installed_track("tracks/ring"), "tracks/ring");
    EXPECT_EQ(race_installed_track("tracks/ring/../ring"), nullptr);
    EXPECT_EQ(race_installed_track("tracks/other"), nullptr);
    EXPECT_EQ(race_installed_track("/etc"), nullptr);
    EXPECT_EQ(race_installed_track(nullptr), nullptr);
}

TEST_F(RaceStart, CommandLineTrackStartsARobotRace)
{
    EXPECT_EQ(race_start_from_command_line(), 0);
    EXPECT_EQ(riders_present(), 0);
    command_line.track = "tracks/ring";
    EXPECT_EQ(race_start_from_command_line(), 1);
    ASSERT_EQ(riders_present(), 1);
    EXPECT_EQ(race.kinds[0], RIDER_ROBOT);
    EXPECT_EQ(race.final_lap, 1000);
    EXPECT_EQ(race.time_limit, 0);
    EXPECT_STREQ(track_dir, "tracks/ring");
}

// Laps, time limits and gate-drop ticks that reach race start out of range (from a
// caller, or online from the server) are brought into range with one log line, so the
// lap and tick sums of the race, the standings and the robots never overflow: each
// race runs its first seconds (past the gate drop where there is one) under UBSan.
TEST_F(RaceStart, ClockOutOfRangeIsBroughtIntoRange)
{
    struct Row {
        int32_t time_limit, laps, server_drop;  // server_drop: online when not 0
        int32_t want_time_limit, want_laps, want_drop;
    } rows[] = {
        { 0, INT32_MAX, 0, 0, RACE_LAPS_MAX, -1 },
        { -1, INT32_MAX, 0, 0, RACE_LAPS_MAX, -1 },
        { INT32_MIN, -3, 0, 0, 0, -1 },
        { 0, 3, INT32_MIN, 0, 3, 0 },
        { 600 * 128, 2, INT32_MAX, 600 * 128, 2, RACE_DROP_TICK_MAX },
        { INT32_MAX, 100000, 1, INT32_MAX, 100000, 1 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.time_limit << " " << r.laps << " " << r.server_drop);
        fresh_world();
        set_lineup({ LINEUP_ROBOT, LINEUP_ROBOT });
        race_server_lineup = r.server_drop ? lineup.data() : nullptr;
        race_net.server_track = "tracks/ring";
        race_net.gate_drop_tick = r.server_drop;
        race.tick = 0;
        start(r.time_limit, r.laps);
        EXPECT_EQ(race.time_limit, r.want_time_limit);
        EXPECT_EQ(race.laps, r.want_laps);
        if (r.want_drop >= 0) {
            EXPECT_EQ(race.drop_tick, r.want_drop);
        }
        ASSERT_EQ(riders_present(), 2);
        if (race.time_limit == 0) {
            EXPECT_EQ(race.halfway_lap, (r.want_laps + 1) / 2);
        }
        race_harness_run(nullptr, 0, 2200, nullptr, nullptr);
        EXPECT_EQ(race_final, 0);
        race_server_lineup = nullptr;
        race_online = 0;
    }
    const std::string text = read_file(log);
    size_t lines = 0;
    for (size_t at = text.find("Race clock out of range"); at != std::string::npos;
         at = text.find("Race clock out of range", at + 1))
        lines++;
    EXPECT_EQ(lines, 5u);
}
