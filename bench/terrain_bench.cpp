// Speed of the ground queries (per query) and of loading a 513 x 513 track.
#include "data/vfs.h"
#include "settings/settings.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Measures single height and normal queries, and whole loads, on a track it generates itself. The
// first call of bench_track() writes the track files and points the environment at their folder,
// so it has to come before terrain_load opens "@t". The two query benchmarks share the global
// terrain and load it, outside the timed loop, when it has no heights yet.
const int n = 8, N = 513, S = 256;

// A 513 x 513 track folder in a temporary data folder, made once.
struct BenchTrack {
    std::string dir;
    BenchTrack()
    {
        char tmpl[] = "/tmp/skarvo-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("SK_HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        setenv("TAVI_LOGFILE", (dir + "/log.txt").c_str(), 1);
        const std::string track = dir + "/t";
        mkdir(track.c_str(), 0700);
        std::string hf = std::to_string(n) + " 2 0 80\n:";
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                // Samples are stored low byte first: i = 1, j = 1 gives 977 + 131 + 7 = 1115,
                // written as 91, then 4.
                const uint16_t s = (uint16_t)((i * 977 + j * 131 + i * j * 7) & 0xffff);
                hf += (char)(s & 255);
                hf += (char)(s >> 8);
            }
        put(track + "/terrain.hf", hf);
        put(track + "/shadingx2.ppm", "P6 513 513 255\n" + std::string(N * N * 3, (char)128));
        put(track + "/tileinfo", "texture @dirt.png\naddtile\ntexture @grass.png\naddtile\n");
        put(track + "/tilemap", std::string(S * S, 1));
        run_options.ground_texture_size = 256;
        run_options.ground_lod_tolerance = 0.125f;
    }
    static void put(const std::string &path, const std::string &bytes)
    {
        // Binary mode and an explicit size, because the height samples contain zero bytes.
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

BenchTrack &bench_track()
{
    static BenchTrack t;
    return t;
}

// Query points spread over the whole terrain (and a little beyond it).
std::vector<float> query_points()
{
    std::vector<float> p;
    uint32_t x = 12345;
    for (int k = 0; k < 4096; k++) {
        // The fixed start value and 32-bit wraparound give the same points in every run. The top
        // 24 bits fit a float exactly, so coordinates run from -30 to just under 1070.
        x = x * 1664525u + 1013904223u;
        p.push_back((float)(x >> 8) / (float)(1 << 24) * 1100.0f - 30.0f);
    }
    return p;
}

void BM_HeightAt(benchmark::State &state)
{
    bench_track();
    if (!terrain->heights && !terrain_load(terrain, "@t", GROUND_RENDER_SOFTWARE)) {
        state.SkipWithError("load failed");
        return;
    }
    const std::vector<float> p = query_points();
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height_at(terrain, p[k], p[k + 1]));
        // Steps through 2048 coordinate pairs: after k = 4094 the mask returns it to 0, so p[k +
        // 1] stays within the 4096 values.
        k = (k + 2) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightAt);

void BM_NormalAt(benchmark::State &state)
{
    bench_track();
    if (!terrain->heights && !terrain_load(terrain, "@t", GROUND_RENDER_SOFTWARE)) {
        state.SkipWithError("load failed");
        return;
    }
    const std::vector<float> p = query_points();
    size_t k = 0;
    float out[3];
    for (auto _ : state) {
        terrain_normal_at(terrain, p[k], p[k + 1], out);
        benchmark::DoNotOptimize(out);
        k = (k + 2) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalAt);

void BM_Load513(benchmark::State &state)
{
    bench_track();
    for (auto _ : state) {
        if (!terrain_load(terrain, "@t", GROUND_RENDER_SOFTWARE)) {
            state.SkipWithError("load failed");
            return;
        }
        // Freeing lies inside the timed loop, so its cost counts towards the result.
        terrain_free(terrain);
    }
}
BENCHMARK(BM_Load513)->Unit(benchmark::kMillisecond);

}  // namespace
