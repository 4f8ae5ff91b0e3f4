// rng: MT19937 regenerating one word per draw, which yields the reference sequence.
#include "util/rng.h"

#include "util/pool.h"
#include "util/sk_assert.h"

enum { MT_N = 624, MT_M = 397 };
static uint32_t s_mt[MT_N];
static uint32_t s_index;

void rng_seed(uint32_t seed)
{
    s_mt[0] = seed;
    for (uint32_t i = 1; i < MT_N; i++) s_mt[i] = 1812433253u * (s_mt[i - 1] ^ (s_mt[i - 1] >> 30)) + i;
    s_index = MT_N;
}

uint32_t rng_next(void)
{
    // One generator for the whole race: a draw inside a run would depend on the threads.
    SK_ASSERT(!pool_in_run() && "rng_next inside a parallel run");
    if (s_index >= MT_N) s_index = 0;
    uint32_t i = s_index;
    uint32_t y = (s_mt[i] & 0x80000000u) | (s_mt[(i + 1) % MT_N] & 0x7fffffffu);
    uint32_t v = s_mt[(i + MT_M) % MT_N] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    s_mt[i] = v;
    s_index++;
    v ^= v >> 11;
    v ^= (v << 7) & 0x9d2c5680u;
    v ^= (v << 15) & 0xefc60000u;
    v ^= v >> 18;
    return v;
}
