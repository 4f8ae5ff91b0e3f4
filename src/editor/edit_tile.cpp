// Tile painting with corner transitions.
#include "editor/edit_tile.h"

#include "editor/edit_brush.h"
#include "editor/edit_state.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "util/vec3.h"

#include <cmath>

namespace {

// The ground at each corner (bit k of the corner bits) of a tile type.
void corner_grounds(const Terrain *t, int32_t type, int32_t out[4])
{
    // For a descriptor with base 1, other 2 and corner bits 3, corners 0 and 1 show ground 2 and
    // corners 2 and 3 show ground 1.
    const int32_t d = t->transition[type];
    const int32_t base = d >> 16 & 255, other = d >> 8 & 255, bits = d & 15;
    for (int k = 0; k < 4; k++) out[k] = bits & (1 << k) ? other : base;
}

int32_t clamp_index(double v, int32_t hi)
{
    // Both bounds are tested before the cast, so only a value within 0..hi is converted to an
    // integer.
    if (!(v > 0)) return 0;  // NaN too
    return v > hi ? hi : (int32_t)v;
}

}  // namespace

void edit_tile_set_corner(Terrain *t, int32_t x, int32_t z, int32_t ground, int32_t mask)
{
    const int32_t S = 1 << t->grid_log2;
    const int32_t cx = clampi(x, 0, S - 1), cz = clampi(z, 0, S - 1);
    int32_t want[4];
    corner_grounds(t, t->tilemap[(size_t)cz * S + cx], want);
    int done = 1;
    for (int k = 0; k < 4; k++)
        if (mask & (1 << k) && want[k] != ground) done = 0;
    // A tile that already shows the ground at these corners is kept, so a variant picked at random
    // by the brush isn't replaced by the first matching type.
    if (done) return;
    for (int k = 0; k < 4; k++)
        if (mask & (1 << k)) want[k] = ground;
    // Types are compared by their four grounds, not by descriptor, so swapped base and other with
    // inverted bits match too.
    for (int32_t type = 0; type < t->tile_type_count; type++) {
        int32_t has[4];
        corner_grounds(t, type, has);
        if (has[0] != want[0] || has[1] != want[1] || has[2] != want[2] || has[3] != want[3]) continue;
        // Clamping only keeps the read above inside the map; a neighbour beyond the edge fails
        // this test and nothing is written.
        if (x == cx && z == cz && !t->locked) {
            t->modified = 1;
            t->tilemap[(size_t)z * S + x] = (uint8_t)type;
        }
        return;
    }
}

void edit_tile_apply(const EditBrush *b, int32_t tile)
{
    Terrain *t = editor.terrain;
    if (!t || tile < 0 || tile >= t->tile_type_count) return;
    // Each mask holds the neighbour's corners that touch the painted tile: the one at (-1, -1)
    // touches it with its (+x, +z) corner, bit 1.
    static const struct {
        int8_t dx, dz, mask;
    } neighbours[8] = {
        { -1, -1, 1 }, { 0, -1, 3 }, { 1, -1, 2 }, { -1, 0, 5 },
        { 1, 0, 10 },  { -1, 1, 4 }, { 0, 1, 12 }, { 1, 1, 8 },
    };
    const int32_t N = t->grid_size, S = 1 << t->grid_log2;
    const double r = edit_brush_outer_radius(b), sp = t->spacing;
    const int32_t x0 = clamp_index(std::floor((b->x - r) / sp), N - 2),
                  x1 = clamp_index(std::ceil((b->x + r) / sp), N - 2);
    const int32_t z0 = clamp_index(std::floor((b->z - r) / sp), N - 2),
                  z1 = clamp_index(std::ceil((b->z + r) / sp), N - 2);
    terrain_reshade_region(t, x0, z0, x1, z1);
    int32_t candidates[TILE_TYPE_MAX], count = 0;
    // The tile matches itself, so count is at least 1.
    for (int32_t k = 0; k < t->tile_type_count; k++)
        if (t->transition[k] == t->transition[tile]) candidates[count++] = k;
    // Odd vertices are tile centres: x0 = 4 starts at 5, the middle of tile 2, which spans
    // vertices 4 to 6.
    for (int32_t z = z0 | 1; z < z1; z += 2)
        for (int32_t x = x0 | 1; x < x1; x += 2) {
            const double dx = x * sp - b->x, dz = z * sp - b->z;
            if (dx * dx + dz * dz > r * r) continue;
            const int32_t tx = x / 2, tz = z / 2;
            const int32_t type = count > 1 ? candidates[edit_rand() % count] : tile;
            if (tx < S && tz < S && !t->locked) {
                t->modified = 1;
                t->tilemap[(size_t)tz * S + tx] = (uint8_t)type;
            }
            for (const auto &n : neighbours) edit_tile_set_corner(t, tx + n.dx, tz + n.dz, tile, n.mask);
        }
}

void edit_tile_held_step(const EditBrush *b, float tile)
{
    if (!editor.terrain) return;
    // The count is tested before it is raised, so step 0 of a stroke paints at once.
    if (editor.stroke_steps++ % EDIT_BRUSH_CADENCE == 0) edit_tile_apply(b, (int32_t)tile);
}
