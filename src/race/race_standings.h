// race_standings: the running order (rebuilt at every update, leader first), the lap
// count of a timed race, the end of the race, the final order with course-cutting
// penalties and the results file "@results.txt". Owns the two orders and race_final.
// Ticks of TICK_SECONDS. Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

struct Standing {  // 12 bytes
    int32_t slot;
    int32_t gates;  // positions passed
    int32_t tick;   // tick of the last position passed, 0 when none
};
static_assert(sizeof(Standing) == 12, "Standing is 12 bytes");

extern Standing race_order[160];  // running order
extern int32_t race_order_count;
extern Standing race_final_order[160];  // built once at the end of the race
extern int32_t race_final;              // 1 once the final order is built

// > 0 when a sorts after b: more positions first, then the earlier tick, then the slot.
int32_t race_compare_standing(const void *a, const void *b);
// Running order, half-way and final lap, end of race; nothing once the race is final.
void race_update_standings(void);
// Ticks added for the stretches the bike cut (skipped positions).
int32_t race_cut_penalty(const Bike *bike);
// The best lap (2 … L, lap 1 never counts) of a bike with its ticks; 0 with fewer than 2.
int32_t race_best_lap(const Bike *bike, int32_t *ticks);
// Writes "@results.txt" from the final order; 1 when written.
int race_write_results(void);
