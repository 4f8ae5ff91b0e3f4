// Demo playback and recording on the ring track: seeking to the end of a 10-minute
// demo of 40 and of 160 riders in one jump and back to the start, and the cost of
// recording one frame per tick. A jump forward passes the gates over every frame it
// goes through (the player's Skip is a 1 s jump, 1/600 of this one); back, it starts
// again from a gate mark (goal: under 200 ms). The long demos are sparse files: a
// header, real records at the start and the end, and zeros between.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/vfs.h"
#include "physics/bike.h"
#include "physics/snapshot.h"
#include "platform/gpu.h"
#include "platform/tavi_log.h"
#include "race/demo.h"
#include "race/race.h"
#include "harness/race_harness.h"
#include "settings/settings.h"
#include "terrain/track.h"

namespace {

const int32_t TICKS = 128 * 600;  // 10 minutes
const int32_t REAL_FRAMES = 256;  // real records at each end

std::string s_root, s_home;

void environment(void)
{
    if (!s_root.empty()) return;
    char templ[] = "/tmp/demo_bench_XXXXXX";
    s_root = mkdtemp(templ);
    const std::string data = s_root + "/data", xdg = s_root + "/xdg";
    s_home = xdg + "/Skarvo/";
    std::filesystem::create_directories(s_home + "demos");
    setenv("SK_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    setenv("TAVI_LOGFILE", (s_root + "/log.txt").c_str(), 1);
    tavi_log_reset_for_test();
    vfs_reset_for_test();
    if (!race_harness_write_ring((data + "/tracks/ring").c_str(), &RING_TRACK_DEFAULT)) abort();
    gpu = &gpu_null_driver;
    run_options.ground_texture_size = 64;
    race_harness_install_track("tracks/ring", "Ring");
    race_harness_world_create();
}

// A race of `riders` demo riders playing a 10-minute demo of them.
void play_long_demo(int riders)
{
    environment();
    race_shutdown();
    const std::string name = "long" + std::to_string(riders) + ".skdemo";
    const std::string path = s_home + "demos/" + name;
    if (!std::filesystem::exists(path)) {
        std::string head = "SK05 " + std::to_string(riders) + " 0 10 1792\ntracks/ring\n";
        for (int i = 0; i < riders; i++) head += "||||\n" + std::to_string(i) + "\n";
        // Records of a bike at rest on the track, moved a little each frame.
        race_start(std::vector<LineupKind>(MAX_RIDERS, LINEUP_ROBOT).data(), 0, 0, 0, 10, SKILL_NOVICE);
        uint8_t rec[RIDER_STATE_SIZE];
        bike_pack_state(race.bikes[0], rec);
        race_shutdown();
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) abort();
        fwrite(head.data(), 1, head.size(), f);
        const int64_t frame = (int64_t)riders * RIDER_STATE_SIZE;
        auto frames = [&](int32_t from, int32_t to) {
            fseeko(f, (off_t)(head.size() + from * frame), SEEK_SET);
            for (int32_t t = from; t < to; t++)
                for (int i = 0; i < riders; i++) {
                    rec[0] = (uint8_t)(t + i);
                    fwrite(rec, 1, sizeof rec, f);
                }
        };
        frames(0, REAL_FRAMES);
        frames(TICKS + 1 - REAL_FRAMES, TICKS + 1);
        fclose(f);
    }
    demo_play_name = nullptr;
    std::string data_name = "@demos/" + name;
    demo_play_name = data_name.c_str();
    race_start(std::vector<LineupKind>(MAX_RIDERS, LINEUP_EMPTY).data(), 1, 0, 0, 10, SKILL_NOVICE);
    demo_play_name = nullptr;
    if (!demo_play_file) abort();
}

void BM_DemoSeekToEnd(benchmark::State &state)
{
    play_long_demo((int)state.range(0));
    for (auto _ : state) {
        demo_seek(600.0f);
        state.PauseTiming();
        if (race.tick != TICKS) state.SkipWithError("seek missed the end");
        demo_seek(-600.0f);
        state.ResumeTiming();
    }
    race_shutdown();
}

void BM_DemoSeekToStart(benchmark::State &state)
{
    play_long_demo((int)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        demo_seek(600.0f);
        state.ResumeTiming();
        demo_seek(-600.0f);
    }
    if (race.tick != 0) state.SkipWithError("seek missed the start");
    race_shutdown();
}

// One recorded frame of `riders` riders: every state packed and written, the file
// flushed once a second of race.
void BM_DemoRecordFrame(benchmark::State &state)
{
    play_long_demo((int)state.range(0));
    demo_play_close();
    for (int s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s]) race.kinds[s] = RIDER_ROBOT;
    if (!demo_record_start()) abort();
    for (auto _ : state) {
        race.tick++;
        demo_record_frame();
    }
    demo_record_stop();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    race_shutdown();
}

}  // namespace

BENCHMARK(BM_DemoSeekToEnd)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);
// A few runs: each one first seeks to the end, untimed.
BENCHMARK(BM_DemoSeekToStart)->Arg(40)->Arg(160)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoRecordFrame)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
