// clod: the pool of dirt clods that spinning wheels throw and that land again. A fixed
// pool of DIRT_CLOD_COUNT records linked into a free list and an active list (no
// allocation while riding). Each clod shows through one billboard of the track; the
// track's billboard list is reached through the two functions in dirt_clod_billboards.
// Units: feet, feet per second; one step is one simulation tick. Game thread only.
#pragma once
#include <cstdint>

struct RoostType;

enum { DIRT_CLOD_COUNT = 2000 };

struct DirtClod {
    float position[3];
    float velocity[3];
    int32_t billboard;       // index of the Billboard that shows it
    uint8_t amount;          // thrown amount 0 .. 0.25 scaled by 1020
    const RoostType *roost;  // emitter that threw it
    DirtClod *next;          // free or active list
};

extern DirtClod dirt_clods[DIRT_CLOD_COUNT];
extern DirtClod *dirt_clod_free;    // head of the free list
extern DirtClod *dirt_clod_active;  // head of the active list

// What a clod changes on its billboard.
struct ClodBillboard {
    float position[3];
    float size;
    uint32_t texture;  // 0 = hidden
    uint8_t r, g, b, a;
};
// A test seam within the terrain layer: the track module, which owns the billboards,
// installs these (track_install_hooks, at start-up) so that the clods' tests run without
// a track. get returns 0 for an index that is not a billboard. While null, clods fly
// without a billboard.
struct DirtClodBillboards {
    int (*get)(int32_t index, ClodBillboard *out);
    void (*set)(int32_t index, const ClodBillboard *in);
};
extern DirtClodBillboards dirt_clod_billboards;

// Race start: every clod free in array order, the active list empty, every clod
// billboard hidden.
void dirt_clods_reset(void);
// Throws a clod in race tick `tick` (it seeds the ground's shading dither where the
// clod digs); 1, or 0 when the pool is empty (nothing is dug then).
int dirt_clod_spawn(const float position[3], const float velocity[3], float amount, const RoostType *roost,
                    int32_t tick);
// Advances every flying clod by one tick of the race, `tick`; landed clods return to
// the free list.
void dirt_clods_step(int32_t tick);
