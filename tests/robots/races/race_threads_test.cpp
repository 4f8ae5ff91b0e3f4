// The race step on worker threads gives the same race as on the game thread alone, bit
// for bit: robots from the grid through the gate drop and 3,000 ticks after it (1,000
// for the 160), with 1, 10, 40 and 160 riders and with demo riders beside robots, each
// run with 0, 1, 2, 4 and 7 workers (the race step's pool and as many ODE threads for
// the world step's islands) from a fresh world. Every body's state is hashed after every tick; the
// hashes of every tick, the final rider states, the running order and (for the one
// rider, raced to the end of its lap) the results file must all agree.
//
// Each run of a field is also a test of its own, RaceThreadsRun.Records/FIELDCOUNT,
// which writes what it recorded into the folder $SKARVO_RACE_THREADS_RECORDS names, so
// that CTest runs a field's five runs side by side; RaceThreads.FIELD...ForAnyThreads
// then compares the five records (CTest runs the records first, as the fixture the
// comparison requires). Without that variable the comparison runs the five races
// itself, one after the other in its process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "physics/bike.h"
#include "physics/physics_world.h"
#include "race/demo.h"
#include "race/race_standings.h"
#include "race/race_gates.h"
#include "robots/robot_plan.h"
#include "stonebrook_env.h"
#include "test_util.h"
#include "util/pool.h"

namespace {

const int32_t AFTER_DROP = 3000;

// make tsan races the fields for fewer ticks after the drop and with fewer robots (at
// most SKARVO_RACE_THREADS_AFTER_DROP and SKARVO_RACE_THREADS_ROBOTS): the same code on
// the same threads, in the time ThreadSanitizer allows.
int32_t at_most(const char *variable, int32_t n)
{
    const char *most = getenv(variable);
    const int32_t m = most && *most ? atoi(most) : 0;
    return m > 0 && m < n ? m : n;
}
int32_t ticks_after_drop(int32_t ticks) { return at_most("SKARVO_RACE_THREADS_AFTER_DROP", ticks); }

// FNV-1a over the bytes of every body's position, orientation and velocities.
uint64_t hash_bodies(void)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&](const dReal *v, int n) {
        const unsigned char *p = (const unsigned char *)v;
        for (size_t i = 0; i < n * sizeof(dReal); i++) h = (h ^ p[i]) * 1099511628211ull;
    };
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = race.bikes[s];
        if (!b) continue;
        for (dBodyID body : b->bodies) {
            mix(dBodyGetPosition(body), 3);
            mix(dBodyGetQuaternion(body), 4);
            mix(dBodyGetLinearVel(body), 3);
            mix(dBodyGetAngularVel(body), 3);
        }
    }
    return h;
}

struct RaceRecord {
    std::vector<uint64_t> hashes;  // one per tick
    std::string state, order, results;
    int32_t moved = 0;  // bikes through their first gate
};

void record_tick(void *context) { ((RaceRecord *)context)->hashes.push_back(hash_bodies()); }

// A record file: "race-threads 1\n", the tick count and the hashes, then the state,
// order and results as a length and their bytes, then the moved count.
bool write_record(const std::string &path, const RaceRecord &r)
{
    const std::string part = path + ".part";
    FILE *f = fopen(part.c_str(), "wb");
    if (!f) return false;
    const uint64_t ticks = r.hashes.size();
    bool ok = fputs("race-threads 1\n", f) >= 0 && fwrite(&ticks, sizeof ticks, 1, f) == 1 &&
              fwrite(r.hashes.data(), sizeof(uint64_t), ticks, f) == ticks;
    for (const std::string *s : { &r.state, &r.order, &r.results }) {
        const uint64_t n = s->size();
        ok = ok && fwrite(&n, sizeof n, 1, f) == 1 && fwrite(s->data(), 1, n, f) == n;
    }
    ok = ok && fwrite(&r.moved, sizeof r.moved, 1, f) == 1;
    ok = fclose(f) == 0 && ok;
    return ok && rename(part.c_str(), path.c_str()) == 0;
}

bool read_record(const std::string &path, RaceRecord *r)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[16] = {};
    uint64_t ticks = 0;
    bool ok = fgets(magic, sizeof magic, f) && strcmp(magic, "race-threads 1\n") == 0 &&
              fread(&ticks, sizeof ticks, 1, f) == 1 && ticks < (1u << 24);
    if (ok) {
        r->hashes.resize(ticks);
        ok = fread(r->hashes.data(), sizeof(uint64_t), ticks, f) == ticks;
    }
    for (std::string *s : { &r->state, &r->order, &r->results }) {
        uint64_t n = 0;
        ok = ok && fread(&n, sizeof n, 1, f) == 1 && n < (1u << 24);
        if (!ok) break;
        s->resize(n);
        ok = fread(s->data(), 1, n, f) == n;
    }
    ok = ok && fread(&r->moved, sizeof r->moved, 1, f) == 1 && fgetc(f) == EOF;
    fclose(f);
    return ok;
}

// The folder the game thread's records are shared through; empty when none is named.
std::string records_folder(void)
{
    const char *dir = getenv("SKARVO_RACE_THREADS_RECORDS");
    return dir && *dir ? dir : "";
}

// n robots on the grid (slots past the 80 lineup rows get bikes of their own).
void start_robots(int n, int laps)
{
    n = at_most("SKARVO_RACE_THREADS_ROBOTS", n);
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < n && s < ROBOT_LINEUP_ROWS; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 0, 0, laps, SKILL_AMATEUR);
    race_harness_fill_robot_slots(n);
    for (int s = ROBOT_LINEUP_ROWS; s < n; s++) robot_set_personality(race.bikes[s], "kesp");
    dJointGroupEmpty(bike_contact_group);
    race_update_standings();
}

// Ten robots raced with the demo recorder on; the demo riders of the field below.
void record_ten_robot_demo(void)
{
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < 10; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 1, 0, 3, SKILL_AMATEUR);
    race_harness_run(nullptr, 0, race.drop_tick + ticks_after_drop(AFTER_DROP), nullptr, nullptr);
    demo_record_stop();
}

// Ten robots raced against that demo in the slots after theirs.
void start_robots_beside_demo(void)
{
    LineupKind lineup[MAX_RIDERS] = {};
    for (int s = 0; s < 10; s++) lineup[s] = LINEUP_ROBOT;
    race.tick = 0;
    demo_play_name = nullptr;
    race_start(lineup, 1, 0, 0, 3, SKILL_AMATEUR);
    int demo_riders = 0;
    for (int s = 10; s < MAX_RIDERS; s++) demo_riders += race.bikes[s] && race.kinds[s] == RIDER_EXTERNAL;
    EXPECT_EQ(demo_riders, 10);
}

// One field raced for every worker count.
struct Field {
    const char *name;
    void (*prepare)(void);  // once in a process, in a fresh world, before its runs; may be null
    void (*start)(void);    // sets the race up in a fresh world
    int32_t cap;            // ticks to run; 0: to after_drop ticks after the gate drop
    bool results;           // raced to its end: the results file is compared too
    int32_t after_drop;     // with cap 0
};

// The hundred and sixty are raced through the crush of the start and the first bends,
// where the most pairs and the biggest islands are, and stopped sooner than the others.
const Field FIELDS[] = {
    { "OneRobotRacedToTheFinish", nullptr, [] { start_robots(1, 1); }, 30 * 60 * 128, true, 0 },
    { "TenRobots", nullptr, [] { start_robots(10, 3); }, 0, false, AFTER_DROP },
    { "FortyRobots", nullptr, [] { start_robots(40, 3); }, 0, false, AFTER_DROP },
    { "HundredSixtyRobots", nullptr, [] { start_robots(160, 3); }, 0, false, 1000 },
    { "RobotsBesideDemoRiders", record_ten_robot_demo, start_robots_beside_demo, 0, false, AFTER_DROP },
};
const int32_t THREADS[] = { 0, 1, 2, 4, 7 };

std::string record_path(const std::string &dir, const Field &field, int32_t threads)
{
    return dir + "/" + field.name + "-" + std::to_string(threads);
}

class RaceThreadsEnv : public StonebrookRobots {
protected:
    void TearDown() override
    {
        pool_stop();
        physics_world_set_threads(0);
        StonebrookRobots::TearDown();
    }

    void prepare(const Field &field)
    {
        if (!field.prepare) return;
        fresh_world();
        field.prepare();
    }

    // The field's race from a fresh world (as at program start, so that every run
    // begins alike) with `threads` workers; without workers, with what it must show:
    // the field under way.
    RaceRecord run(const Field &field, int32_t threads)
    {
        SCOPED_TRACE("worker threads " + std::to_string(threads));
        RaceRecord r;
        fresh_world();
        EXPECT_EQ(pool_start(threads), threads);
        EXPECT_EQ(physics_world_set_threads(threads), 1);
        field.start();
        const int32_t ticks = field.cap > 0 ? field.cap
                                            : race.drop_tick + ticks_after_drop(field.after_drop) - race.tick;
        race_harness_run(nullptr, 0, ticks, record_tick, &r);
        r.state.resize(race_harness_state(nullptr, 0));
        race_harness_state((uint8_t *)r.state.data(), r.state.size());
        r.order.assign((const char *)race_order, sizeof(Standing) * (size_t)race_order_count);
        for (int s = 0; s < MAX_RIDERS; s++)
            r.moved += race.bikes[s] && race_progress(race.bikes[s])->next_gate >= 1;
        if (field.results) {
            EXPECT_EQ(race_final, 1);
            r.results = slurp("@results.txt");
            const size_t date = r.results.find("|Date=");
            if (date != std::string::npos) r.results.erase(date, r.results.find('\r', date) - date);
        }
        if (threads == 0) {
            EXPECT_GT(r.moved, 0);
            EXPECT_FALSE(r.state.empty());
        }
        return r;
    }
};

struct FieldThreads {
    int field;
    int32_t threads;
};

class RaceThreadsRun : public RaceThreadsEnv, public testing::WithParamInterface<FieldThreads> {};

// One run of one field, written where the comparison reads it.
TEST_P(RaceThreadsRun, Records)
{
    const Field &field = FIELDS[GetParam().field];
    const int32_t threads = GetParam().threads;
    const std::string dir = records_folder();
    const std::string path = record_path(dir, field, threads);
    if (!dir.empty()) {
        std::filesystem::create_directories(dir);
        std::filesystem::remove(path);  // no record of an earlier build is left
    }
    prepare(field);
    const RaceRecord r = run(field, threads);
    if (HasFailure() || dir.empty()) return;
    ASSERT_TRUE(write_record(path, r)) << path;
    printf("%zu ticks recorded in %s\n", r.hashes.size(), path.c_str());
}

std::vector<FieldThreads> every_field_and_count(void)
{
    std::vector<FieldThreads> all;
    for (int f = 0; f < (int)(sizeof FIELDS / sizeof FIELDS[0]); f++)
        for (int32_t t : THREADS) all.push_back({ f, t });
    return all;
}

INSTANTIATE_TEST_SUITE_P(, RaceThreadsRun, testing::ValuesIn(every_field_and_count()),
                         [](const testing::TestParamInfo<FieldThreads> &i) {
                             const int32_t t = i.param.threads;
                             return std::string(FIELDS[i.param.field].name) +
                                    (t == 0 ? std::string("OnTheGameThread")
                                            : "With" + std::to_string(t) + (t == 1 ? "Worker" : "Workers"));
                         });

class RaceThreads : public RaceThreadsEnv {
protected:
    // Every worker count's race against the game thread's: the records of this CTest
    // run, or the races run here one after the other.
    void expect_same_for_all_threads(const Field &field)
    {
        const std::string dir = records_folder();
        if (dir.empty()) prepare(field);
        RaceRecord first;
        for (int32_t threads : THREADS) {
            SCOPED_TRACE("worker threads " + std::to_string(threads));
            RaceRecord r;
            if (dir.empty()) {
                r = run(field, threads);
                if (threads == 0) {
                    ASSERT_FALSE(HasFailure());
                }
            } else {
                const std::string path = record_path(dir, field, threads);
                ASSERT_TRUE(read_record(path, &r))
                    << path << ": not recorded (RaceThreadsRun.Records writes it)";
            }
            if (threads == 0) {
                first = std::move(r);
                continue;
            }
            ASSERT_EQ(r.hashes.size(), first.hashes.size());
            size_t diverged = 0;
            while (diverged < r.hashes.size() && r.hashes[diverged] == first.hashes[diverged]) diverged++;
            EXPECT_EQ(diverged, r.hashes.size()) << "body states first differ after tick " << diverged + 1;
            EXPECT_TRUE(r.state == first.state);
            EXPECT_TRUE(r.order == first.order);
            EXPECT_EQ(r.results, first.results);
        }
        printf("%zu ticks alike for %zu thread counts\n", first.hashes.size(),
               sizeof THREADS / sizeof THREADS[0]);
    }
};

// One robot raced to the end of its one lap: the results file too.
TEST_F(RaceThreads, OneRobotRacedToTheFinishIsTheSameForAnyThreads)
{
    expect_same_for_all_threads(FIELDS[0]);
}

TEST_F(RaceThreads, TenRobotsAreTheSameForAnyThreads) { expect_same_for_all_threads(FIELDS[1]); }

TEST_F(RaceThreads, FortyRobotsAreTheSameForAnyThreads) { expect_same_for_all_threads(FIELDS[2]); }

TEST_F(RaceThreads, HundredSixtyRobotsAreTheSameForAnyThreads) { expect_same_for_all_threads(FIELDS[3]); }

// Ten robots raced against a demo of ten robots (in the slots after theirs): the demo
// riders pass gates but get no contacts and no forces of their own.
TEST_F(RaceThreads, RobotsBesideDemoRidersAreTheSameForAnyThreads) { expect_same_for_all_threads(FIELDS[4]); }

}  // namespace
