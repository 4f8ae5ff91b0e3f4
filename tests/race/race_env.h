// Fixtures of the race and robot tests. FakeGates: a lap list set by hand (no track
// loaded) with bikes that are only records of gate progress. RaceEnv: a data-layer run
// in a temporary folder with the ring track installed, the null GPU back end and a
// fresh ODE world; races start through race_start and run through race_tick.
#pragma once
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "data/datagen_fixture.h"
#include "race/race_track.h"
#include "data/vfs_test_env.h"
#include "physics/bike.h"
#include "physics/physics_race.h"
#include "platform/gpu.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "terrain/gates_seq.h"
#include "harness/race_harness.h"
#include "race/race_standings.h"
#include "robots/lines.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/track.h"

#include <filesystem>
#include <string>

// The links a hostile home folder may hold in place of a file the race writes, each
// made at path and pointing into outside (a folder holding the file "target").
struct HostileLink {
    const char *label;
    void (*make)(const std::string &path, const std::string &outside);
};
inline const HostileLink HOSTILE_LINKS[] = {
    { "dangling link",
      [](const std::string &p, const std::string &o) { std::filesystem::create_symlink(o + "/made", p); } },
    { "link to a file",
      [](const std::string &p, const std::string &o) { std::filesystem::create_symlink(o + "/target", p); } },
    { "link to a folder",
      [](const std::string &p, const std::string &o) { std::filesystem::create_directory_symlink(o, p); } },
};
// What outside holds afterwards: "target" with its own bytes, nothing else.
inline bool outside_untouched(const std::string &outside)
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(outside))
        n += e.path().filename() != "target" ? 2 : 1;
    std::FILE *f = std::fopen((outside + "/target").c_str(), "rb");
    char buf[16] = {};
    const size_t got = f ? std::fread(buf, 1, sizeof buf - 1, f) : 0;
    if (f) std::fclose(f);
    return n == 1 && std::string(buf, got) == "not ours";
}

class FakeGates : public VfsEnv {
protected:
    std::vector<int32_t> laps;
    std::vector<Checkpoint> checkpoints;
    std::vector<Bike *> fakes;

    // First-lap and normal-lap entries (GATE_NO_SEGMENT added for flagged ones).
    void gates(std::initializer_list<int32_t> first, std::initializer_list<int32_t> normal)
    {
        laps.assign(first);
        laps.insert(laps.end(), normal);
        timing_gates.laps = laps.data();
        timing_gates.first_lap_count = (int32_t)first.size();
        timing_gates.normal_lap_count = (int32_t)normal.size();
        int32_t a = 0, b = 0;
        for (int32_t e : first) a += e < GATE_NO_SEGMENT;
        for (int32_t e : normal) b += e < GATE_NO_SEGMENT;
        timing_gates.first_lap_segments = a;
        timing_gates.normal_lap_segments = b;
        checkpoints.assign(16, Checkpoint{});
        timing_gates.checkpoints = checkpoints.data();
        timing_gates.checkpoint_count = 16;
    }
    // A bike record in slot s with the given ticks (-1 = skipped); next_gate = count.
    Bike *bike(int32_t s, std::initializer_list<int32_t> ticks)
    {
        Bike *b = (Bike *)calloc(1, sizeof(Bike));
        static int32_t fake_ids;
        b->id = --fake_ids;  // below every bike_create's: a record of its own
        b->slot = s;
        for (int32_t t : ticks) grow_append(&race_progress(b)->gate_ticks, &t);
        race_progress(b)->next_gate = (int32_t)ticks.size();
        race.bikes[s] = b;
        race.kinds[s] = RIDER_LOCAL;
        fakes.push_back(b);
        return b;
    }
    void SetUp() override
    {
        VfsEnv::SetUp();
        memset(&timing_gates, 0, sizeof timing_gates);
        race_order_count = 0;
        race_final = 0;
        race.tick = 0;
        race.drop_tick = 0;
        race.time_limit = 0;
        race.laps = 2;
        race.final_lap = 2;
        race.halfway_lap = 1;
        race_online = 0;
    }
    void TearDown() override
    {
        for (Bike *b : fakes) {
            race.bikes[b->slot] = nullptr;
            race_progress_free(b);
            free(b);
        }
        memset(&timing_gates, 0, sizeof timing_gates);
        race_order_count = 0;
        race_final = 0;
        race_online = 0;
        physics_race_reset();
        VfsEnv::TearDown();
    }
};

class RaceEnv : public VfsEnv {
protected:
    std::vector<LineupKind> lineup;

    void SetUp() override
    {
        VfsEnv::SetUp();
        settings_reset_for_test();
        cmdline_reset_for_test();
        run_options.debug_level = 0;
        run_options.ground_texture_size = 64;
        run_options.ground_lod_tolerance = 0.125f;
        saved_gpu = gpu;
        gpu = &gpu_null_driver;
        race_harness_world_create();
        ring(RING_TRACK_DEFAULT);
        race_harness_install_track("tracks/ring", "Ring");
        race.tick = 0;
        race_online = 0;
        race_force_reload = 0;
        lines_skill = -1;
        lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
    }
    void TearDown() override
    {
        race_shutdown();
        if (track_dir) race_track_free();
        track_dir = nullptr;
        race_online = 0;
        race_final = 0;
        lines_skill = -1;
        race_harness_world_destroy();
        track_dirs = nullptr;
        gpu = saved_gpu;
        settings_reset_for_test();
        cmdline_reset_for_test();
        physics_race_reset();
        VfsEnv::TearDown();
    }
    void ring(const RingTrack &r)
    {
        ASSERT_TRUE(race_harness_write_ring((data + "/tracks/ring").c_str(), &r));
    }
    // The generator's small test track "testtrack", made into the data folder, as the
    // one installed track (in place of the ring).
    void use_test_track()
    {
        ASSERT_EQ(datagen_fixtures(data), 0) << read_file(data + ".out");
        vfs_reset_for_test();
        race_harness_install_track("testtrack", "Test Track");
    }
    void set_lineup(std::initializer_list<LineupKind> entries)
    {
        lineup.assign(MAX_RIDERS, LINEUP_EMPTY);
        int s = 0;
        for (LineupKind k : entries) lineup[s++] = k;
    }
    void start(int32_t time_limit, int32_t laps, int32_t skill = SKILL_NOVICE)
    {
        race_start(lineup.data(), 0, 0, time_limit, laps, skill);
    }
    // The ODE world made again for a second race in one test (bikes freed first).
    void fresh_world()
    {
        race_shutdown();
        race_harness_world_destroy();
        race_harness_world_create();
    }
    int32_t riders_present() const
    {
        int32_t n = 0;
        for (int s = 0; s < MAX_RIDERS; s++) n += race.bikes[s] != nullptr;
        return n;
    }

private:
    const GpuDriver *saved_gpu = nullptr;
};
