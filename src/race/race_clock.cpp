// race_clock: the one writer of the race clock. Every change of race.tick is made by
// race_set_clock, which copies it into the lower layers' records at once; the ownership
// check compiles every other source with the clock const.
#include "race/race.h"

void race_set_clock(int32_t tick)
{
    race.tick = tick;
    race_sync_records();
}
