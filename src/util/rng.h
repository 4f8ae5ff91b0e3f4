// rng: the MT19937 generator (reference seeding and tempering). Race start seeds it,
// so every draw of a race is reproducible. One static state; game thread only.
#pragma once
#include <cstdint>

void rng_seed(uint32_t seed);
uint32_t rng_next(void);
