// Whole races on the ring track, ridden by scripted riders through race_tick: laps,
// the finish and the results file, determinism, the false start, the falling start
// gates and learning riding lines with --learn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "race/race_gates.h"
#include "terrain/clod.h"
#include "terrain/terrain.h"
#include "race_env.h"
#include "util/con.h"

namespace {

const int32_t CAP = 128 * 240;  // 4 minutes of race time

class RaceRide : public RaceEnv {
protected:
    float top_speed = 0;

    static void watch_speed(void *context)
    {
        RaceRide *self = (RaceRide *)context;
        for (int s = 0; s < MAX_RIDERS; s++)
            if (race.bikes[s]) {
                const dReal *v = dBodyGetLinearVel(race.bikes[s]->bodies[BIKE_FRAME]);
                self->top_speed = std::fmax(self->top_speed,
                                            (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            }
    }
};

TEST_F(RaceRide, ScriptedRidersFinishATwoLapRace)
{
    set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT });
    start(0, 2);
    ASSERT_EQ(riders_present(), 2);
    race_harness_steady_robots();
    const ScriptedRider fast = { 30.0f, 0, 0 }, slow = { 24.0f, 0, 0 };
    const ScriptedRider *riders[2] = { &fast, &slow };
    const int32_t ticks = race_harness_run(riders, 2, CAP, watch_speed, this);
    ASSERT_EQ(race_final, 1) << "next gates " << race_progress(race.bikes[0])->next_gate << " "
                             << race_progress(race.bikes[1])->next_gate << " after " << ticks << " ticks";
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    // Shortest way through the gate discs: the inner polygon 30 ft inside the circle.
    const double lap_length = 8 * 2 * 120 * std::sin(M_PI / 8);
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        const Bike *b = race.bikes[s];
        EXPECT_EQ(race_progress(b)->finished, 1);
        EXPECT_EQ(race_progress(b)->next_gate, F + N);
        for (int32_t p = 0; p < race_progress(b)->next_gate; p++)
            EXPECT_GT(race_gate_time(b, p), race.drop_tick) << p;
        EXPECT_EQ(race_lap_number(b), 2);
        EXPECT_GT(race_lap_time(b, 2), lap_length / top_speed);
        EXPECT_LT(race_lap_time(b, 2), 90.0f);
        EXPECT_EQ(race_cut_penalty(b), 0);
    }
    EXPECT_EQ(race_final_order[0].slot, 0);
    EXPECT_LT(race_lap_time(race.bikes[0], 2), race_lap_time(race.bikes[1], 2));

    const std::string text = slurp("@results.txt");
    const size_t first = text.find("\r\n 999 | ");
    const size_t second = text.find("\r\n" + std::string(4 - strlen(race.bikes[1]->number), ' ') +
                                    race.bikes[1]->number + " | ");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_NE(text.find(" |    2 | ", first), std::string::npos);
    EXPECT_NE(text.find("\r\n16\r\n"), std::string::npos);
}

TEST_F(RaceRide, CuttingACornerIsPenalised)
{
    set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT });
    start(0, 2);
    race_harness_steady_robots();
    // The player rides straight from gate 2 to gate 5 in the second lap.
    const ScriptedRider cutter = { 30.0f, 0, 11 }, clean = { 26.0f, 0, 0 };
    const ScriptedRider *riders[2] = { &cutter, &clean };
    race_harness_run(riders, 2, CAP, nullptr, nullptr);
    ASSERT_EQ(race_final, 1);
    const Bike *b = race.bikes[0];
    EXPECT_EQ(race_gate_time(b, 11), -1);
    EXPECT_EQ(race_gate_time(b, 12), -1);
    EXPECT_EQ(race_progress(b)->next_gate, 16);
    const int32_t penalty = race_cut_penalty(b);
    // The field's time from position 10 to 13 (the clean rider's; the cutter's own first
    // lap has no such stretch), plus 1 s, minus the cutter's own.
    const Bike *o = race.bikes[1];
    EXPECT_EQ(penalty, race_gate_time(o, 13) - race_gate_time(o, 10) + 128 -
                           (race_gate_time(b, 13) - race_gate_time(b, 10)));
    EXPECT_GT(penalty, 128);
    EXPECT_EQ(race_cut_penalty(o), 0);
    const Standing *entry = race_final_order[0].slot == 0 ? &race_final_order[0] : &race_final_order[1];
    EXPECT_EQ(entry->tick, race_gate_time(b, 15) + penalty);
}

TEST_F(RaceRide, SameScriptSameStatesEveryTick)
{
    std::vector<std::string> runs[2];
    for (int run = 0; run < 2; run++) {
        fresh_world();
        race.tick = 0;          // the race start seeds its draws with this
        race_force_reload = 1;  // ruts of the first run must not stay
        set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT, LINEUP_ROBOT });
        start(0, 1);
        race_harness_steady_robots();
        const ScriptedRider a = { 30.0f, 0, 0 }, b = { 26.0f, 0, 0 }, c = { 34.0f, 1, 0 };
        const ScriptedRider *riders[3] = { &a, &b, &c };
        for (int t = 0; t < 2600; t++) {
            race_harness_run(riders, 3, 1, nullptr, nullptr);
            std::string bytes(race_harness_state(nullptr, 0), '\0');
            race_harness_state((uint8_t *)bytes.data(), bytes.size());
            runs[run].push_back(bytes);
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t t = 0; t < runs[0].size(); t++) ASSERT_EQ(runs[0][t], runs[1][t]) << "tick " << t;
    EXPECT_GT(race_progress(race.bikes[2])->next_gate, 0);  // the bikes did ride
}

// Online a move of 3 ft from the grid spot before the drop is a false start; offline,
// where the start gates hold the grid, only one that also takes the bike past the line
// of its own start gate.
TEST_F(RaceRide, FalseStartHoldsTheRiderWhoLeavesTheGrid)
{
    set_lineup({ LINEUP_PLAYER });
    start(0, 2);
    ASSERT_GE(timing_gates.start_count, 1);
    const ScriptedRider early = { 20.0f, 1, 0 };
    const ScriptedRider *riders[1] = { &early };
    {
        Bike *b = race.bikes[0];
        race.tick = race.drop_tick - 100;
        // The bike faces (-sin a, -cos a); the row runs across it.
        const float a = timing_gates.start_angle[0], sa = std::sin(a), ca = std::cos(a);
        bike_translate(b, 4 * ca, 0, -4 * sa);  // 4 ft along the row: still behind the gate
        race_false_start_rule(b);
        EXPECT_EQ(false_start_hold, 0);
        bike_translate(b, -4 * ca - 5 * sa, 0, 4 * sa - 5 * ca);  // 5 ft ahead: past its gate
        race_false_start_rule(b);
        EXPECT_EQ(false_start_hold, 2020);
        EXPECT_STREQ(con_line(0), "15 second false start penalty\n");
    }

    start(0, 2);
    race_online = 1;  // as when the server lineup started it
    race_net.own_slot = 0;
    race_net.own_start_gate = 0;
    int32_t detected = -1;
    for (int t = 0; t < 600 && detected < 0; t++) {
        race_harness_run(riders, 1, 1, nullptr, nullptr);
        if (false_start_hold > 0) detected = race.tick - 1;
    }
    ASSERT_GE(detected, 0);
    EXPECT_LT(detected, race.drop_tick);
    EXPECT_EQ(false_start_hold, 1920 + race.drop_tick - detected);
    EXPECT_STREQ(con_line(0), "15 second false start penalty\n");
    // Held: whatever the rider asks, the brakes are on and the throttle off.
    race_harness_run(riders, 1, 1, nullptr, nullptr);
    Bike *b = race.bikes[0];
    race_harness_control(&early, b);
    race_false_start_rule(b);
    EXPECT_EQ(b->throttle, 0.0f);
    EXPECT_EQ(b->front_brake, 1.0f);
    EXPECT_EQ(b->rear_brake, 1.0f);
    EXPECT_EQ(b->sit_dab, 1.0f);

    // Detected 100 ticks before the drop: 2020 ticks of hold.
    false_start_hold = 0;
    race.tick = race.drop_tick - 100;
    bike_translate(b, 4, 0, 0);
    race_false_start_rule(b);
    EXPECT_EQ(false_start_hold, 2020);
    race_online = 0;
    race_net.own_slot = RACE_NO_SLOT;
    race_net.own_start_gate = RACE_NO_SLOT;
}

TEST_F(RaceRide, StartGatesFallAfterTheDropLeanedOnOnlyBriefly)
{
    set_lineup({ LINEUP_PLAYER });
    start(0, 2);
    ASSERT_EQ(timing_gates.start_count, 4);
    ASSERT_GE(timing_gates.start_statue[1], 0);
    const ScriptedRider waiting = { 0.0f, 0, 0 };
    const ScriptedRider *riders[1] = { &waiting };
    Statue *held = grow_item<Statue>(&statues, timing_gates.start_statue[1]);
    Statue *wheeled = grow_item<Statue>(&statues, timing_gates.start_statue[2]);
    // Gate 1 is leaned on by a bike in every tick until 12 s after the drop; gate 2 only
    // has a wheel against it, in every tick.
    struct Ctx {
        Statue *held, *wheeled;
    } ctx = { held, wheeled };
    auto lean = [](void *c) {
        Ctx *x = (Ctx *)c;
        if (race.tick < race.drop_tick + 12 * 128)
            x->held->last_touch_tick = x->held->last_lean_tick = race.tick;
        x->wheeled->last_touch_tick = race.tick;
    };
    lean(&ctx);
    race_harness_run(riders, 1, race.drop_tick + 1 - race.tick, lean, &ctx);
    EXPECT_EQ(race.tick, race.drop_tick + 1);
    for (int g = 0; g < 4; g++) EXPECT_EQ(timing_gates.start_fall[g], 1.0f) << g;
    race_harness_run(riders, 1, 8, lean, &ctx);
    EXPECT_FLOAT_EQ(timing_gates.start_fall[0], 0.5f);
    EXPECT_FLOAT_EQ(timing_gates.start_fall[2], 0.5f);
    race_harness_run(riders, 1, 8, lean, &ctx);
    EXPECT_EQ(timing_gates.start_fall[0], 0.0f);
    EXPECT_EQ(timing_gates.start_fall[1], 1.0f);
    EXPECT_EQ(timing_gates.start_fall[2], 0.0f);
    // Gate 0's statue lies flat now: rotated back to the ground's orientation.
    Statue *down = grow_item<Statue>(&statues, timing_gates.start_statue[0]);
    EXPECT_NEAR(down->rotation[4], 1.0f, 1e-6);
    EXPECT_NEAR(held->rotation[4], std::cos(0.5890486f), 1e-6);

    // Gate 1 is held up for 1/8 s after the drop, then falls although it is still
    // leaned on, and stays down.
    race_harness_run(riders, 1, 8, lean, &ctx);
    EXPECT_FLOAT_EQ(timing_gates.start_fall[1], 0.5f);
    race_harness_run(riders, 1, 8, lean, &ctx);
    EXPECT_EQ(timing_gates.start_fall[1], 0.0f);
    EXPECT_NEAR(held->rotation[4], 1.0f, 1e-6);
    race_harness_run(riders, 1, race.drop_tick + 12 * 128 - race.tick, lean, &ctx);
    EXPECT_EQ(timing_gates.start_fall[1], 0.0f);
}

// The spray order starts one rider further on each tick, so a full clod pool does not
// always leave the same riders without dirt. Every wheel throws one clod a tick here
// (the ground's one emitter throws one, with no slip needed), and clods leave the
// emptied pool in array order, so the tick's clods 0 and 1 are the first rider's, 2 and
// 3 the second's: each pair lies by its bike.
TEST_F(RaceRide, WheelSprayStartsWithTheNextRiderEachTick)
{
    set_lineup({ LINEUP_PLAYER, LINEUP_ROBOT, LINEUP_ROBOT });
    start(0, 2);
    ASSERT_EQ(riders_present(), 3);
    ASSERT_EQ(run_options.roost_count, 1000);
    int32_t slots[3], m = 0;
    for (int32_t s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s]) slots[m++] = s;
    RoostType *e = terrain->roost[0];
    for (int k = 1; k < TILE_ROOST_SLOTS; k++) e[k].kind = ROOST_NONE;
    e[0].kind = ROOST_DIRT;
    e[0].count = 1;
    e[0].slip_threshold = 0;
    // The slot whose frame is nearest the middle of clods i and i + 1 (x and z).
    auto thrower = [&](int i) {
        const float x = 0.5f * (dirt_clods[i].position[0] + dirt_clods[i + 1].position[0]);
        const float z = 0.5f * (dirt_clods[i].position[2] + dirt_clods[i + 1].position[2]);
        int32_t best = -1;
        double nearest = 1e30;
        for (int32_t s : slots) {
            const dReal *p = dBodyGetPosition(race.bikes[s]->bodies[BIKE_FRAME]);
            const double d = (p[0] - x) * (p[0] - x) + (p[2] - z) * (p[2] - z);
            if (d < nearest) nearest = d, best = s;
        }
        EXPECT_LT(nearest, 3.0 * 3.0);
        return best;
    };
    // The bikes are put down just clear of the ground: a few ticks to settle on it.
    race_harness_run(nullptr, 0, 64, nullptr, nullptr);
    for (int t = 0; t < 4; t++) {
        const int32_t tick = race.tick;
        dirt_clods_reset();
        for (DirtClod &c : dirt_clods) c.roost = nullptr;
        race_tick();
        for (int i = 0; i < 6; i++) ASSERT_EQ(dirt_clods[i].roost, &e[0]) << "tick " << tick << " clod " << i;
        EXPECT_EQ(dirt_clods[6].roost, nullptr) << "tick " << tick;
        const std::vector<int32_t> order = { thrower(0), thrower(2), thrower(4) };
        const int32_t f = (int32_t)(((tick % 3) + 3) % 3);
        const std::vector<int32_t> want = { slots[f], slots[(f + 1) % 3], slots[(f + 2) % 3] };
        EXPECT_EQ(order, want) << "tick " << tick;
    }
}

TEST_F(RaceRide, LearnedLinesAreSavedAndReadBack)
{
    command_line.learn = 1;
    set_lineup({ LINEUP_PLAYER });
    start(0, 2, SKILL_AMATEUR);
    const ScriptedRider rider = { 30.0f, 0, 0 };
    const ScriptedRider *riders[1] = { &rider };
    race_harness_run(riders, 1, CAP, nullptr, nullptr);
    ASSERT_EQ(race_final, 1);
    std::vector<LineSlot> learned(lines_store.slots, lines_store.slots + lines_store.sections * LINE_SLOTS);
    std::vector<std::vector<LineSample>> samples;
    int32_t lines = 0;
    for (const LineSlot &s : learned) {
        samples.emplace_back(s.samples, s.samples + s.count);
        lines += s.count != 0;
    }
    // Sections 0 … 14 learned once each (the last one waits for a next section).
    EXPECT_GE(lines, timing_gates.first_lap_count + timing_gates.normal_lap_count - 2);

    // A new race start saves the skill's file, empties the store and reads it again.
    start(0, 2, SKILL_AMATEUR);
    EXPECT_NE(slurp("@tracks/ring/lines_amateur"), "<null>");
    for (size_t i = 0; i < learned.size(); i++) {
        const LineSlot &a = learned[i], &b = lines_store.slots[i];
        ASSERT_EQ(b.count, a.count) << i;
        EXPECT_EQ(b.time_a, a.time_a) << i;
        EXPECT_EQ(b.time_b, a.time_b) << i;
        for (int32_t k = 0; k < a.count; k++) {
            EXPECT_NEAR(b.samples[k].x, samples[i][k].x, 1e-4);
            EXPECT_NEAR(b.samples[k].z, samples[i][k].z, 1e-4);
            EXPECT_NEAR(b.samples[k].speed, samples[i][k].speed, 1e-4);
            EXPECT_NEAR(b.samples[k].lean, samples[i][k].lean, 1e-5);
        }
    }
    // Without --learn nothing is written.
    command_line.learn = 0;
    start(0, 2, SKILL_EXPERT);
    start(0, 2, SKILL_NOVICE);
    EXPECT_EQ(slurp("@tracks/ring/lines_expert"), "<null>");
}

}  // namespace
