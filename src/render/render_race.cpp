// The race state the world frame reads: the clock, the lap board's leader and the
// gates of the riders who are down, for the corner flaggers.
#include "render/render.h"

#include "physics/bike.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "race/race_standings.h"
#include "terrain/track.h"

enum { FRESH_STATE_TICKS = 128 };  // 1 s: a remote rider's state is fresh

static int32_t s_downed_gates[MAX_RIDERS];

int render_race_state(RenderRace *out)
{
    if (!track_dir) return 0;
    out->tick = race.tick;
    out->board_tick = race.board_tick;
    out->halfway_lap = race.halfway_lap;
    out->final_lap = race.final_lap;
    out->leader_gates = race_order_count > 0 ? race_order[0].gates : -1;
    int32_t n = 0;
    for (int32_t i = 0; i < race_order_count; i++) {
        const int32_t s = race_order[i].slot;
        if (s < 0 || s >= MAX_RIDERS) continue;
        const Bike *b = race.bikes[s];
        if (!b) continue;
        // Online, a remote rider whose last state is stale does not count.
        if (race_online && race.kinds[s] == RIDER_EXTERNAL && s != race_net.own_slot &&
            race.tick - race_net.last_update_tick[s] >= FRESH_STATE_TICKS)
            continue;
        if (race_rider_down(b)) s_downed_gates[n++] = race_order[i].gates;
    }
    out->downed_gates = s_downed_gates;
    out->downed_count = n;
    return 1;
}
