// Gate positions, laps, segments and the per-bike progress queries.
#include <gtest/gtest.h>

#include "race_env.h"
#include "race/race_gates.h"
#include "robots/robots_race.h"

using GateArithmetic = FakeGates;

TEST_F(GateArithmetic, PositionTableOverFlaggedListsOfDifferentLengths)
{
    // F = 3 (A = 2), N = 4 (B = 3); entries 2 and 4 are flagged.
    gates({ 0, 1, 100002 }, { 3, 100004, 5, 6 });
    struct Row {
        int32_t p, entry, gate, flagged, lap_line, segment, section;
    };
    const Row rows[] = {
        { 0, 0, 0, 0, 0, 0, 0 },  { 1, 1, 1, 0, 0, 1, 1 },  { 2, 2, 2, 1, 1, 2, 2 },
        { 3, 3, 3, 0, 0, 2, 2 },  { 4, 4, 4, 1, 0, 3, 3 },  { 5, 5, 5, 0, 0, 3, 3 },
        { 6, 6, 6, 0, 1, 4, 4 },  { 7, 3, 3, 0, 0, 5, 2 },  { 9, 5, 5, 0, 0, 6, 3 },
        { 10, 6, 6, 0, 1, 7, 4 }, { 11, 3, 3, 0, 0, 8, 2 }, { 14, 6, 6, 0, 1, 10, 4 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.p);
        EXPECT_EQ(gates_lap_entry(r.p), r.entry);
        EXPECT_EQ(gates_gate_of_position(r.p), r.gate);
        EXPECT_EQ(gates_position_flagged(r.p), r.flagged);
        EXPECT_EQ(gates_is_lap_line(r.p), r.lap_line);
        EXPECT_EQ(gates_segment_of_position(r.p), r.segment);
        EXPECT_EQ(gates_section_of_segment(gates_segment_of_position(r.p)), r.section);
    }
    const int32_t laps_at[][2] = { { 0, 0 }, { 2, 0 }, { 3, 1 }, { 6, 1 }, { 7, 2 }, { 11, 3 } };
    for (const auto &c : laps_at) EXPECT_EQ(gates_laps_at(c[0]), c[1]) << c[0];
    EXPECT_EQ(gates_end_of_lap(1), 2);
    EXPECT_EQ(gates_end_of_lap(3), 10);
    EXPECT_EQ(gates_gate_of_position(-1), -1);
}

TEST_F(GateArithmetic, ShortFirstLapAndNoGates)
{
    gates({ 4 }, { 0, 1, 2, 3, 4 });
    EXPECT_TRUE(gates_is_lap_line(0));
    EXPECT_TRUE(gates_is_lap_line(5));
    EXPECT_FALSE(gates_is_lap_line(4));
    EXPECT_EQ(gates_laps_at(1), 1);
    EXPECT_EQ(gates_laps_at(6), 2);
    EXPECT_EQ(gates_gate_of_position(6), 0);

    memset(&timing_gates, 0, sizeof timing_gates);
    Bike *b = bike(0, { 10, 20, 30, 40 });
    race.final_lap = 1;
    EXPECT_EQ(race_lap_number(b), 0);
    EXPECT_EQ(race_lap_time(b, 1), 0.0f);
    EXPECT_EQ(gates_gate_of_position(2), -1);
    EXPECT_EQ(race_check_finished(b), 0);
    EXPECT_EQ(race_finish_at_lap_line(b), 0);
}

TEST_F(GateArithmetic, LapTimesFromGateTicks)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.drop_tick = 100;
    // Positions 0..7: lap 1 ends at 2, lap 2 at 6.
    Bike *b = bike(0, { 200, 300, 400, 500, 600, 700, 912, 1000 });
    EXPECT_EQ(race_lap_number(b), 2);
    EXPECT_EQ(race_lap_ticks(b, 1), 300);
    EXPECT_EQ(race_lap_ticks(b, 2), 512);
    EXPECT_FLOAT_EQ(race_lap_time(b, 2), 4.0f);
    EXPECT_FLOAT_EQ(race_lap_time(b, -1), 4.0f);  // the last completed lap
    EXPECT_EQ(race_lap_time(b, 3), 0.0f);
    EXPECT_EQ(race_lap_time(b, 0), 0.0f);
    *grow_item<int32_t>(&race_progress(b)->gate_ticks, 2) = -1;  // lap line skipped
    EXPECT_EQ(race_lap_time(b, 1), 0.0f);
    EXPECT_EQ(race_lap_time(b, 2), 0.0f);
}

TEST_F(GateArithmetic, SetGateTimeFillsSkippedPositions)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    Bike *b = bike(0, { 10, 20 });
    race_set_gate_time(b, 5, 77);
    ASSERT_EQ(race_progress(b)->gate_ticks.count, 6);
    for (int p = 2; p <= 4; p++) EXPECT_EQ(race_gate_time(b, p), -1) << p;
    EXPECT_EQ(race_gate_time(b, 5), 77);
    EXPECT_EQ(race_gate_time(b, 6), -1);
    EXPECT_EQ(race_gate_time(b, -1), -1);
}

// The positions a race can reach, for the gate times a server sends.
TEST_F(GateArithmetic, PositionLimitOfLapsAndTimedRaces)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });  // F = 3, N = 4
    struct Row {
        const char *what;
        int32_t time_limit, laps, final_lap, limit;
    };
    const Row rows[] = {
        // Two laps end at position 6; one lap more is slack.
        { "two laps", 0, 2, 2, 3 + 2 * 4 },
        // 400 ticks at one gate a tick are 100 laps, then the two after the time.
        { "timed, final lap not known", 400, 2, RACE_LAP_UNKNOWN, 3 + (100 + 3) * 4 },
        { "timed, final lap known", 400, 2, 9, 3 + 9 * 4 },
        { "laps beyond 32 bits of positions", 0, 0, 0x7FFFFFFF, 0x7FFFFFFF },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        race.time_limit = r.time_limit;
        race.laps = r.laps;
        race.final_lap = r.final_lap;
        EXPECT_EQ(race_gate_position_limit(), r.limit);
    }
    memset(&timing_gates, 0, sizeof timing_gates);
    EXPECT_EQ(race_gate_position_limit(), 0);
}

TEST_F(GateArithmetic, RewindBackAndForward)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    Bike *b = bike(0, { 10, 20, 30, 40, 50 });
    race_progress(b)->finished = 1;
    b->fell = 1;
    race_progress(b)->fall_noted = 1;
    race_rewind_progress(b, 3);  // behind next_gate 5
    EXPECT_EQ(race_progress(b)->next_gate, 3);
    EXPECT_EQ(race_progress(b)->gate_ticks.count, 3);
    EXPECT_EQ(race_progress(b)->finished, 0);
    EXPECT_EQ(race_down(b), 0);

    race_progress(b)->finished = 1;
    b->fell = 1;
    race_rewind_progress(b, 6);  // ahead: ticks and finished stay
    EXPECT_EQ(race_progress(b)->next_gate, 6);
    EXPECT_EQ(race_progress(b)->gate_ticks.count, 3);
    EXPECT_EQ(race_progress(b)->finished, 1);
    EXPECT_EQ(race_down(b), 0);
}

TEST_F(GateArithmetic, FinishedAgainstTheLeader)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    race.final_lap = 2;  // P = 6
    Bike *leader = bike(0, { 10, 20, 30, 40, 50, 60, 70, 80 });
    Bike *behind = bike(1, { 15, 25 });          // still on lap 1
    Bike *lapped = bike(2, { 12, 22, 32, 42 });  // lap line 2 before T
    Bike *late = bike(3, { 11, 21, 71, 81 });    // lap line 2 after T
    race_update_standings();
    ASSERT_EQ(race_order[0].slot, 0);
    EXPECT_EQ(race_check_finished(leader), 1);
    EXPECT_EQ(race_check_finished(behind), 0);  // tested with its tick at 0
    EXPECT_EQ(race_check_finished(lapped), 0);
    EXPECT_EQ(race_check_finished(late), 1);
    EXPECT_EQ(race_progress(late)->finished, 1);

    // The lap-line rule: the leader has passed P, so a rider crossing a lap line ends.
    race_progress(behind)->finished = 0;
    EXPECT_EQ(race_finish_at_lap_line(behind), 1);
}

// A rider is down from the bike's fall until the race clears it, and never once
// finished; the race's note of the fall (down 2) goes with the bike's report.
TEST_F(GateArithmetic, DownFromTheFallUntilClearedOrFinished)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    Bike *b = bike(0, { 10, 20 });
    EXPECT_EQ(race_down(b), 0);
    EXPECT_EQ(race_rider_down(b), 0);
    b->fell = 1;
    EXPECT_EQ(race_down(b), 1);
    EXPECT_EQ(race_rider_down(b), 1);
    race_progress(b)->fall_noted = 1;
    EXPECT_EQ(race_down(b), 2);
    race_progress(b)->finished = 1;
    EXPECT_EQ(race_rider_down(b), 0) << "a finished rider is not down";
    race_rewind_progress(b, 2);
    EXPECT_EQ(b->fell, 0);
    EXPECT_EQ(race_down(b), 0);
}

// The robots read each rider's progress from the race's copy in robots_race, kept at
// every change; a copy of another bike, or of this bike before a reset, reads as none.
TEST_F(GateArithmetic, TheRobotsCopyFollowsEveryChange)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    Bike *b = bike(2, { 10, 20 });
    race_sync_records();
    EXPECT_EQ(robots_race_bike(2), b);
    EXPECT_EQ(robots_race_next_gate(b), 2);
    EXPECT_EQ(robots_race_gate_tick(b, 1), 20);
    for (int32_t p = 2; p < 40; p++) race_set_gate_time(b, p, 100 + p);  // grows the store
    EXPECT_EQ(robots_race_gate_tick(b, 39), 139);
    EXPECT_EQ(robots_race_gate_tick(b, 40), -1);
    race_rewind_progress(b, 1);
    EXPECT_EQ(robots_race_next_gate(b), 1);
    EXPECT_EQ(robots_race_gate_tick(b, 1), -1);
    race_mark_finished(b);
    EXPECT_EQ(robots_race_finished(b), 1);
    b->resets++;  // as bike_reset does
    EXPECT_EQ(robots_race_next_gate(b), 0);
    EXPECT_EQ(robots_race_finished(b), 0);
    EXPECT_EQ(robots_race_gate_tick(b, 0), -1);
    EXPECT_EQ(race_progress(b)->next_gate, 0) << "the race's own record follows the reset too";
}

// The layers above read the progress through the view: the record while it is of the bike
// as it is; for a bike reset or replaced since, none passed, the record itself left for
// race control to renew.
TEST_F(GateArithmetic, TheProgressViewReadsTheBikeAsItIsAndWritesNothing)
{
    gates({ 0, 1, 2 }, { 3, 4, 5, 6 });
    Bike *b = bike(3, { 10, 20 });
    race_mark_finished(b);
    const RaceProgress *g = race_progress(b);
    EXPECT_EQ(race_progress_view(b), g);

    b->resets++;  // as bike_reset does
    EXPECT_NE(race_progress_view(b), g);
    EXPECT_EQ(race_progress_view(b)->next_gate, 0);
    EXPECT_EQ(race_progress_view(b)->finished, 0);
    EXPECT_EQ(race_progress_view(b)->gate_ticks.count, 0);
    EXPECT_EQ(g->next_gate, 2) << "the view renews nothing";
    EXPECT_EQ(g->finished, 1);

    Bike *other = bike(3, { 30 });  // another bike in the slot, its record made
    EXPECT_EQ(race_progress_view(other)->next_gate, 1);
    EXPECT_EQ(race_progress_view(b)->next_gate, 0) << "the slot's record is of the other bike now";
}
