// Benchmarks of the shell's utilities: interning names (a few hundred, and a table of
// 100,000, which a look-up must not feel), heap sort.
#include "util/sort.h"
#include "util/str.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>

// Times str_intern on names interned before the timed loop, so that it measures look-ups rather
// than insertions, and sort_heap on random 32-bit keys.
static void BM_StrIntern(benchmark::State &state)
{
    std::vector<std::string> names;
    for (int i = 0; i < state.range(0); i++) names.push_back("textures/name" + std::to_string(i) + ".png");
    for (auto &n : names) str_intern(n.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(str_intern(names[i].c_str()));
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_StrIntern)->Arg(100)->Arg(400)->Arg(100000);

static int32_t cmp_u32(const void *a, const void *b)
{
    uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
    // Compared rather than subtracted: 0 - 4294967295 wraps to 1 and would order 0 after the
    // largest key.
    return x > y ? 1 : x < y ? -1 : 0;
}

static void BM_SortHeap(benchmark::State &state)
{
    std::mt19937 gen(1);
    std::vector<uint32_t> data(state.range(0));
    for (auto &v : data) v = gen();
    for (auto _ : state) {
        // Each iteration needs the unsorted keys again; the time of this copy is included in the
        // result.
        std::vector<uint32_t> copy = data;
        sort_heap(copy.data(), copy.size(), sizeof(uint32_t), cmp_u32);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortHeap)->Arg(160)->Arg(10000);
