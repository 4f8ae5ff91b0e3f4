// Shared set-up of the race benchmarks: the generated game data (bench_data.h), the
// null GPU back end, the default track "stonebrook" installed and a fresh ODE world.
// Done once per program; the temporary folder goes at exit.
#pragma once
#include "bench_data.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gpu.h"
#include "race/race_harness.h"
#include "settings/settings.h"

inline void bench_race_environment(void)
{
    static bool ready = false;
    if (ready) return;
    ready = true;
    static std::string root = bench_game_data_folder("skarvo-race-bench");
    std::atexit([] {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    });
    gpu = &gpu_null_driver;
    run_options.ground_texture_size = 64;
    race_harness_install_track("stonebrook", "Stonebrook");
    race_harness_world_create();
}
