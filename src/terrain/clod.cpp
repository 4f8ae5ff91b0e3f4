// clod: the dirt-clod pool, its two intrusive lists, spawning and the per-tick flight.
#include "terrain/clod.h"

#include "util/con.h"
#include "settings/settings.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Moves clods between a free and an active list threaded through the same next field, so a record
// is on one list at a time. Until dirt_clods_reset builds the free list, its head is null and
// spawning returns 0. Spawning takes the free head, digs the ground and pushes the clod onto the
// active list; each step moves the active clods and, on landing, piles up the amount that was dug
// and frees the record.
DirtClod dirt_clods[DIRT_CLOD_COUNT];
DirtClod *dirt_clod_free;
DirtClod *dirt_clod_active;
DirtClodBillboards dirt_clod_billboards;

void dirt_clods_reset(void)
{
    for (int32_t i = 0; i < DIRT_CLOD_COUNT; i++) {
        DirtClod *c = &dirt_clods[i];
        c->next = i + 1 < DIRT_CLOD_COUNT ? &dirt_clods[i + 1] : nullptr;
        ClodBillboard b;
        if (dirt_clod_billboards.get && dirt_clod_billboards.get(c->billboard, &b)) {
            b.texture = 0;
            dirt_clod_billboards.set(c->billboard, &b);
        }
    }
    dirt_clod_free = &dirt_clods[0];
    dirt_clod_active = nullptr;
}

// Ground moved by a clod of this amount byte: 0 unless --erode asked for erosion.
static float erosion_amount(const DirtClod *c) { return (float)c->amount * run_options.erosion / 1020.0f; }

int dirt_clod_spawn(const float position[3], const float velocity[3], float amount, const RoostType *roost,
                    int32_t tick)
{
    DirtClod *c = dirt_clod_free;
    if (!c || !roost) return 0;
    dirt_clod_free = c->next;
    for (int k = 0; k < 3; k++) {
        c->position[k] = position[k];
        c->velocity[k] = velocity[k];
    }
    if (!(amount > 0.0f)) amount = 0.0f;  // also a NaN amount throws nothing
    if (amount > 0.25f) amount = 0.25f;
    // Scales 0 .. 0.25 onto a byte, dropping the fraction: 0.125 gives 127.5, stored as 127.
    // Digging and landing both work from this byte, so the rounding does not unbalance them.
    const int32_t byte = (int32_t)(amount * 1020.0f);
    c->amount = (uint8_t)(byte < 0 ? 0 : byte > 255 ? 255 : byte);
    c->roost = roost;
    terrain_deform(terrain, c->position[0], c->position[2], -erosion_amount(c), tick);
    ClodBillboard b;
    if (dirt_clod_billboards.get && dirt_clod_billboards.get(c->billboard, &b)) {
        for (int k = 0; k < 3; k++) b.position[k] = c->position[k];
        b.size = roost->size;
        b.texture = roost->texture;
        b.r = roost->r;
        b.g = roost->g;
        b.b = roost->b;
        b.a = roost->a;
        dirt_clod_billboards.set(c->billboard, &b);
    }
    c->next = dirt_clod_active;
    dirt_clod_active = c;
    return 1;
}

static uint8_t fade(uint8_t value, int8_t step)
{
    // The sum is made in 32 bits so it can be clamped: 250 + 10 stops at 255 instead of wrapping
    // to 4.
    const int32_t v = (int32_t)value + step;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

void dirt_clods_step(int32_t tick)
{
    const float dt = (float)TICK_SECONDS;
    // Points at the pointer that leads to the current clod, so the head and later clods are
    // unlinked alike, without a previous pointer.
    DirtClod **link = &dirt_clod_active;
    while (*link) {
        DirtClod *c = *link;
        const RoostType *r = c->roost;
        for (int k = 0; k < 3; k++) c->position[k] += c->velocity[k] * dt;
        const float drag = dt * r->drag;
        for (int k = 0; k < 3; k++) c->velocity[k] -= c->velocity[k] * drag;
        // Gravity comes after drag, so this tick's pull is not damped until the next tick.
        c->velocity[1] -= 32.0f * dt;

        ClodBillboard b;
        const int shown = dirt_clod_billboards.get && dirt_clod_billboards.get(c->billboard, &b);
        if (shown) {
            for (int k = 0; k < 3; k++) b.position[k] = c->position[k];
            b.size += dt * r->grow;
            b.r = fade(b.r, r->fade_r);
            b.g = fade(b.g, r->fade_g);
            b.b = fade(b.b, r->fade_b);
            b.a = fade(b.a, r->fade_a);
        }
        // Only a falling clod can land; one still rising from below the surface flies on.
        const int landed = c->velocity[1] < 0 &&
                           terrain_height_at(terrain, c->position[0], c->position[2]) > c->position[1];
        if (shown) {
            if (landed) b.texture = 0;
            dirt_clod_billboards.set(c->billboard, &b);
        }
        if (landed) {
            terrain_deform(terrain, c->position[0], c->position[2], erosion_amount(c), tick);
            *link = c->next;
            // The active list has already been joined past c; overwriting next before that would
            // lose the clods behind it.
            c->next = dirt_clod_free;
            dirt_clod_free = c;
        } else {
            link = &c->next;
        }
    }
}
