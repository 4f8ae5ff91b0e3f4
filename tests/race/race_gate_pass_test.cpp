// Gate passing and line learning with a bike moved by hand so that its front wheel
// goes through the ring track's gates, one tick at a time.
#include <gtest/gtest.h>

#include <cmath>

#include "terrain/gates_seq.h"
#include "race/race_env.h"
#include "physics/snapshot.h"
#include "race/race_gates.h"
#include "robots/lines.h"
#include "util/pool.h"

namespace {

class GatePass : public RaceEnv {
protected:
    Bike *b = nullptr;

    void SetUp() override
    {
        RaceEnv::SetUp();
        set_lineup({ LINEUP_PLAYER });
        start(0, 1000);
        b = race.bikes[0];
        ASSERT_NE(b, nullptr);
        race.tick = 0;
        idle();
    }
    // The whole bike moved so that its front wheel, as the gate test measures it (where
    // the bike's packed state puts it), is at (x, z).
    void wheel_at(float x, float z)
    {
        for (int k = 0; k < 3; k++) {
            uint8_t state[RIDER_STATE_SIZE];
            bike_pack_state(b, state);
            double w[3];
            bike_state_front_wheel(b, state, w);
            for (dBodyID body : b->bodies) {
                const dReal *p = dBodyGetPosition(body);
                dBodySetPosition(body, p[0] + (x - w[0]), p[1], p[2] + (z - w[2]));
            }
        }
    }
    // Front wheel `along` ft past checkpoint `gate` and `side` ft to its side.
    void wheel_through(int gate, float along = 2, float side = 0)
    {
        const Checkpoint &c = timing_gates.checkpoints[gate];
        wheel_at(c.position[0] + c.direction[0] * along - c.direction[2] * side,
                 c.position[2] + c.direction[2] * along + c.direction[0] * side);
    }
    void idle() { wheel_at(512, 512); }  // the middle of the ring: near no gate
    void step()
    {
        race_gates_step(b);
        race.tick++;
    }
    // `ticks` ticks away from the gates, then one tick through the gate of position p.
    void ride_to(int32_t p, int ticks)
    {
        idle();
        for (int i = 1; i < ticks; i++) step();
        wheel_through(gates_gate_of_position(p));
        step();
        idle();
    }
    int32_t stored(int32_t section)
    {
        int32_t n = 0;
        for (int i = 0; i < LINE_SLOTS; i++) n += lines_slot(section, i)->count != 0;
        return n;
    }
};

TEST_F(GatePass, SkippedGateCountsAndCanBeTakenBack)
{
    ride_to(1, 10);  // gate 0 missed: k = +1
    EXPECT_EQ(race_progress(b)->next_gate, 2);
    EXPECT_EQ(race_gate_time(b, 0), -1);
    EXPECT_EQ(race_gate_time(b, 1), 9);
    ride_to(0, 10);  // back through it: k = -2
    EXPECT_EQ(race_progress(b)->next_gate, 1);
    EXPECT_EQ(race_gate_time(b, 0), 19);
    ride_to(1, 10);  // and on again
    EXPECT_EQ(race_progress(b)->next_gate, 2);
    EXPECT_EQ(race_gate_time(b, 1), 29);
    ride_to(0, 10);  // a gate behind with its tick: ignored
    EXPECT_EQ(race_progress(b)->next_gate, 2);
}

TEST_F(GatePass, LapLineAheadCannotBeSkipped)
{
    for (int32_t p = 0; p < 6; p++) ride_to(p, 4);
    ASSERT_EQ(race_progress(b)->next_gate, 6);
    ride_to(8, 4);  // past the unpassed lap line 7
    EXPECT_EQ(race_progress(b)->next_gate, 6);
    ride_to(7, 4);
    EXPECT_EQ(race_progress(b)->next_gate, 8);
    EXPECT_EQ(race_lap_number(b), 1);
}

TEST_F(GatePass, ThroughTheHalfDiscOnly)
{
    const struct {
        float along, side;
        bool passes;
    } cases[] = {
        { 2, 0, true },    { 0.01f, 0, true }, { 0.5f, 29.9f, true }, { -0.5f, 0, false },  // from behind
        { 2, 31, false },   // beside the gate, outside its width
        { 25, 25, false },  // past it but outside the disc
    };
    for (const auto &c : cases) {
        wheel_through(0, c.along, c.side);
        EXPECT_EQ(race_gate_crossed(b, 0) != 0, c.passes) << c.along << " " << c.side;
    }
    EXPECT_EQ(race_gate_crossed(b, -1), 0);
    EXPECT_EQ(race_gate_crossed(b, 999), 0);
}

TEST_F(GatePass, CrashCancelsLearningOfItsSectionOnly)
{
    ride_to(0, 64);
    ride_to(1, 64);  // learns section 0
    EXPECT_EQ(stored(0), 1);
    idle();
    for (int i = 0; i < 30; i++) step();
    b->fell = 1;  // crash while riding segment 2
    step();
    EXPECT_EQ(race_down(b), 2);
    ride_to(2, 34);  // learns section 1 (before the crash)
    EXPECT_EQ(race_down(b), 0);
    EXPECT_EQ(stored(1), 1);
    ride_to(3, 64);  // section 2 was crashed in
    EXPECT_EQ(stored(2), 0);
    ride_to(4, 64);
    EXPECT_EQ(stored(3), 1);
    const LineSlot *s = lines_slot(1, 0);
    EXPECT_EQ(s->time_a, 127 - 63);
    EXPECT_EQ(s->time_b, 192 - 63);
    EXPECT_EQ(s->count, 2);  // a sample every 32 ticks
    EXPECT_NE(s->line_id, 0);
}

TEST_F(GatePass, IdenticalLapsStoreOneLinePerSection)
{
    // Lap 1, then two normal laps ridden the same way (same spots, same ticks).
    for (int32_t p = 0; p < 3 * 8; p++) ride_to(p, 64);
    ride_to(24, 64);  // the last normal-lap section learned
    const int32_t A = timing_gates.first_lap_segments;
    for (int32_t sec = A; sec < A + timing_gates.normal_lap_segments; sec++) EXPECT_EQ(stored(sec), 1) << sec;
    for (int32_t sec = 1; sec < A; sec++) EXPECT_EQ(stored(sec), 1) << sec;
}

TEST_F(GatePass, FinishedBikesAndTracksWithoutGatesDoNothing)
{
    race_progress(b)->finished = 1;
    ride_to(0, 4);
    EXPECT_EQ(race_progress(b)->next_gate, 0);
    race_progress(b)->finished = 0;
    ride_to(0, 4);
    EXPECT_EQ(race_progress(b)->next_gate, 1);
}

void gates_step_job(void *bike, int32_t) { race_gates_step((Bike *)bike); }
void standings_job(void *, int32_t) { race_update_standings(); }

using GatePassDeathTest = GatePass;

// Gate passing and the running order are written in slot order between the race
// step's runs; from inside a run (here on the calling thread, as with no workers) the
// mistake stops the program instead of making a race that depends on the threads.
TEST_F(GatePassDeathTest, WritersInsideAParallelRunAreStopped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(pool_run(1, gates_step_job, b), "gate passing runs in slot order");
    EXPECT_DEATH(pool_run(1, standings_job, nullptr), "running order is rebuilt between the runs");
    race_gates_step(b);  // between runs: fine
}

}  // namespace
