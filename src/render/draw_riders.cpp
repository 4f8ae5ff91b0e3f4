// draw_riders: every rider of the world frame, opaque ones first and the fading ones
// (ghosts and demo riders near the local rider) after the billboards.
#include "render/draw_bike.h"

#include <ode/ode.h>

#include <cmath>

#include "physics/bike.h"
#include "race/race.h"
#include "render/render.h"
#include "settings/settings.h"

enum { FRESH_STATE_TICKS = 128 };           // 1 s: a remote rider's state is fresh

static int32_t local_slot(void)
{
    for (int32_t s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s] && race.kinds[s] == RIDER_LOCAL) return s;
    return -1;
}

float draw_rider_fade(int32_t s)
{
    if (s < 0 || s >= MAX_RIDERS || !race.bikes[s] || race.kinds[s] != RIDER_EXTERNAL) return 1.0f;
    if (race_online) {
        const int32_t own = race_net.own_slot;
        if (own >= MAX_RIDERS || !race.bikes[own]) return 1.0f;
        const bool stale = s != own && race.tick - race_net.last_update_tick[s] >= FRESH_STATE_TICKS;
        const bool out = !race_out_of_contention(race.bikes[own]) && race_out_of_contention(race.bikes[s]);
        return stale || out ? 0.0f : 1.0f;
    }
    const int32_t local = local_slot();
    if (local < 0) return 1.0f;
    const float F = (float)setting_ghost_fade_distance.value;
    // A fade distance of 0 means ghosts are never faded.
    if (!(F > 0.0f)) return 1.0f;
    const dReal *a = dBodyGetPosition(race.bikes[s]->bodies[BIKE_FRAME]);
    const dReal *b = dBodyGetPosition(race.bikes[local]->bodies[BIKE_FRAME]);
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    const float d = (float)sqrt(dx * dx + dy * dy + dz * dz);
    const float f = (d - F / 2) / (F - F / 2);
    return f < 0 ? 0.0f : f > 1 ? 1.0f : f;
}

void draw_riders(const float eye[3], int32_t viewed, int32_t deferred)
{
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        Bike *b = race.bikes[s];
        if (!b) continue;
        const float fade = draw_rider_fade(s);
        if ((fade < 1.0f) != (deferred != 0)) continue;
        // A rider at fade 0 is not drawn at all.
        if (!(fade > 0.0f)) continue;
        const int32_t mode = s != viewed ? DRAW_FULL : setting_hide_rider.index == 1 ? DRAW_FP_HIDDEN : DRAW_FP_BODY;
        model_alpha = fade;
        draw_bike(b, mode, eye);
    }
    model_alpha = 1.0f;
}
