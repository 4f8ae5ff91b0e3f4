// The level-of-detail mesh: distance pass, split marking and back-to-front fans.
#include "terrain/lod.h"

#include <cmath>
#include <cstring>

#include "settings/settings.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "util/vec3.h"

namespace {

// Heights are stored row by row. There is no range check: c and r must lie in 0 .. grid_size - 1.
inline float height_at(const Terrain *t, int32_t c, int32_t r)
{
    return t->heights[(size_t)r * t->grid_size + c];
}

// ---- Distance pass ---------------------------------------------------------------------

// One right triangle of a node: the right-angle corner and the directions of its legs.
struct LodTriangle {
    // The signs sx and sz are 1 or -1, and size is the leg length in cells. Starting from the
    // corner, both the slopes and the scan can be written once for all four orientations.
    int32_t cx, cz, sx, sz, size;
};

// The two phases are the halves on either side of the node's diagonal. Here h is half the node's
// side in cells: node (1, 0) with h = 1 spans columns 2 .. 4 and rows 0 .. 2, and its phase 0 has
// the corner (2, 2) with legs to +x and -z.
LodTriangle node_triangle(int32_t x, int32_t z, int32_t h, int32_t phase)
{
    const int32_t x0 = 2 * x * h, x1 = (2 * x + 2) * h, z0 = 2 * z * h, z1 = (2 * z + 2) * h;
    const int32_t size = 2 * h;
    // Nodes split along the diagonal opposite to the grid cells' rule.
    if (((x + z) & 1) == 0)
        return phase == 0 ? LodTriangle{ x0, z0, 1, 1, size } : LodTriangle{ x1, z1, -1, -1, size };
    return phase == 0 ? LodTriangle{ x0, z1, 1, -1, size } : LodTriangle{ x1, z0, -1, 1, size };
}

// Scans the rows of the triangle from t->lod_pass_row on, folding the largest plane
// error into lod_pass_error. 0 when the budget ran out (the next row is stored).
int scan_triangle(Terrain *t, const LodTriangle &tri)
{
    const int32_t size = tri.size;
    // The set-up cost is charged at the first row alone. A resumed triangle has a stored row of at
    // least 1 and is not charged again.
    if (t->lod_pass_row == 0) t->lod_budget -= 10;
    const double hc = height_at(t, tri.cx, tri.cz);
    // ga and gb are the height changes per cell along the legs, so hc + ga * k + gb * r is the
    // plane through the three corners, and the error is the vertical distance from it.
    const double ga = (height_at(t, tri.cx + tri.sx * size, tri.cz) - hc) / size;
    const double gb = (height_at(t, tri.cx, tri.cz + tri.sz * size) - hc) / size;
    float err = t->lod_pass_error;
    for (int32_t r = t->lod_pass_row; r <= size; r++) {
        const int32_t row = tri.cz + tri.sz * r;
        const double base = hc + gb * r;
        const float *line = t->heights + (size_t)row * t->grid_size;
        for (int32_t k = 0; k <= size - r; k++) {
            const float e = (float)fabs(line[tri.cx + tri.sx * k] - (base + ga * k));
            if (e > err) err = e;
        }
        t->lod_budget -= size - r - 1;
        // The budget is tested after a full row, so even a budget of 0 moves the pass on by one
        // row per call and it cannot get stuck.
        if (t->lod_budget < 0) {
            t->lod_pass_error = err;
            t->lod_pass_row = r + 1;
            return 0;
        }
    }
    t->lod_pass_error = err;
    return 1;
}

// Reads the array being filled, not the one in use, so the level asked for must be finished in
// this pass. Nodes outside the grid count as 0 and do not raise a maximum.
float stored_distance(const Terrain *t, int32_t level, int32_t x, int32_t z)
{
    const int32_t side = 1 << level;
    if (x < 0 || z < 0 || x >= side || z >= side) return 0.0f;
    return t->lod_distance_next[terrain_lod_node_index(level, x, z)];
}

// The squared subdivision distance of a node whose error is known.
float node_distance(const Terrain *t, int32_t level, int32_t x, int32_t z, float error)
{
    const float half_diagonal = t->world_size * ldexpf(1.0f, -level) * 0.7071067811865476f;
    // A larger error or a smaller tolerance moves the split further out. For a node side of 64,
    // error 2 and tolerance 0.01 this is 200 + 45.25 = 245.25, stored squared as about 60150.
    const float d = (error > 0 ? error / t->lod_tolerance : 0.0f) + half_diagonal;
    float best = d * d;
    if (level == t->grid_log2) return best;
    const int32_t fx = 2 * x, fz = 2 * z, fl = level + 1;
    // A node's distance is never below that of its four children.
    for (int c = 0; c < 4; c++) {
        const float v = stored_distance(t, fl, fx + (c & 1), fz + (c >> 1));
        if (v > best) best = v;
    }
    // The eight nodes of the child level that share an edge with this node's 2 x 2 children; the
    // diagonal ones are left out.
    static const int8_t around[8][2] = { { 0, -1 }, { 1, -1 }, { 2, 0 },  { 2, 1 },
                                         { 1, 2 },  { 0, 2 },  { -1, 1 }, { -1, 0 } };
    float de = 0.0f;
    for (const auto &o : around) {
        const float v = stored_distance(t, fl, fx + o[0], fz + o[1]);
        if (v > de) de = v;
    }
    // Far enough that a neighbour of a split child is split too: drawn neighbours
    // then differ by at most one level.
    const float reach = t->world_size * ldexpf(1.0f, -fl) * 3.1622776985168457f * 0.50048828125f + sqrtf(de);
    // From this node's centre to the centre of such a neighbour is 0.5 child sides one way and 1.5
    // the other, 1.5811 in all. The factor used is 1.5827, slightly more. So a camera within the
    // neighbour's distance is also within reach of this node.
    const float dp = reach * reach;
    return dp > best ? dp : best;
}

}  // namespace

// The first term counts the nodes of all coarser levels, so index (level, 0, 0) also serves as a
// node count. Level 2 starts at (16 - 1) / 3 = 5, and its node x = 1, z = 3 is 5 + 12 + 1 = 18.
int64_t terrain_lod_node_index(int32_t level, int32_t x, int32_t z)
{
    return ((int64_t(1) << (2 * level)) - 1) / 3 + (int64_t)z * (int64_t(1) << level) + x;
}

int terrain_lod_update(Terrain *t, int32_t budget)
{
    if (!t->heights || !t->lod_distance || !t->lod_distance_next) return 1;
    const int32_t n = t->grid_log2;
    // The sign carries the state: 0 or more is the generation last finished, negative is a pass
    // under way for that generation. If the heights change during a pass, it still finishes under
    // its old number, and the next call sees the difference and starts another.
    if (t->lod_pass_generation >= 0) {
        if (t->lod_pass_generation == t->generation) return 1;
        t->lod_pass_generation = -t->generation;
        t->lod_pass_level = n;
        t->lod_pass_x = t->lod_pass_z = 0;
        t->lod_pass_phase = 0;
        t->lod_pass_row = 0;
        t->lod_pass_error = 0.0f;
    }
    t->lod_budget = budget;
    // Levels run from the finest to the root, because node_distance reads the finished values of
    // the level below.
    while (t->lod_pass_level >= 0) {
        const int32_t L = t->lod_pass_level, side = 1 << L;
        const int32_t h = (t->grid_size - 1) >> (L + 1);
        while (t->lod_pass_z < side) {
            const int32_t x = t->lod_pass_x, z = t->lod_pass_z;
            while (t->lod_pass_phase < 2) {
                // On 0 the level, node, phase, row and error so far are all in the record, and the
                // next call continues from them.
                if (!scan_triangle(t, node_triangle(x, z, h, t->lod_pass_phase))) return 0;
                t->lod_pass_phase++;
                // The row restarts for the second triangle but the error does not: the node's
                // error is the larger of the two.
                t->lod_pass_row = 0;
            }
            t->lod_distance_next[terrain_lod_node_index(L, x, z)] = node_distance(t, L, x, z,
                                                                                  t->lod_pass_error);
            t->lod_pass_phase = 0;
            t->lod_pass_row = 0;
            t->lod_pass_error = 0.0f;
            if (++t->lod_pass_x == side) {
                t->lod_pass_x = 0;
                t->lod_pass_z++;
            }
        }
        t->lod_pass_level--;
        t->lod_pass_x = t->lod_pass_z = 0;
    }
    // Until this swap lod_distance holds the last complete pass, so drawing does not see a
    // half-filled one. The old array becomes the buffer of the next pass.
    float *swap = t->lod_distance;
    t->lod_distance = t->lod_distance_next;
    t->lod_distance_next = swap;
    t->lod_pass_level = n;
    t->lod_pass_x = t->lod_pass_z = 0;
    t->lod_pass_generation = -t->lod_pass_generation;
    return 1;
}

// ---- Window arithmetic ----------------------------------------------------------------------

int32_t terrain_floor_shift(int32_t value, int32_t shift)
{
    // Floor division by 2^shift, also for negative cells (camera off the terrain).
    const int64_t d = int64_t(1) << shift;
    // C++ division cuts towards zero, so negative values are negated and rounded up: -5 with shift
    // 2 gives -((5 + 3) / 4) = -2. In 64 bits the negation also holds for the lowest int32_t.
    const int64_t v = value;
    return (int32_t)(v >= 0 ? v / d : -((-v + d - 1) / d));
}

// The remainder in C++ takes the sign of the dividend; adding 4 turns -1 into 3.
int32_t terrain_mod4(int32_t value) { return (int32_t)(((int64_t)value % 4 + 4) % 4); }

int32_t terrain_window_origin(int32_t l, int32_t cam_cell, int32_t n)
{
    // A texture of level l spans 2^(l + 1) cells. Taking off half a texture before the floor
    // division keeps the camera 1.5 to 2.5 textures from the window's low side: l = 0 and cell 100
    // give 49 - 1 = 48, so the window covers cells 96 .. 103.
    const int64_t d = int64_t(2) << l;
    const int64_t c = (int64_t)cam_cell - (int64_t(1) << l);
    const int64_t v = (c >= 0 ? c / d : -((-c + d - 1) / d)) - 1;
    // The last origin that keeps four textures on the terrain, 124 for n = 7 and l = 0. Levels
    // with fewer than four textures per side start at 0.
    int64_t hi = n - l >= 31 ? INT32_MAX : (int64_t(1) << (n - l)) - 4;
    if (hi < 0) hi = 0;
    return (int32_t)(v < 0 ? 0 : v > hi ? hi : v);
}

// ---- Split marking ----------------------------------------------------------------------------

namespace {

inline void set_bit(uint8_t *bits, int64_t i) { bits[i >> 3] |= (uint8_t)(1u << (i & 7)); }
inline int get_bit(const uint8_t *bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

int32_t cell_of(float pos, float spacing)
{
    const double c = floor((double)pos / spacing);
    // Written as a negation so that NaN ends here too; converting NaN or a value out of range to
    // int32_t is undefined.
    if (!(c > -1.0e9)) return -1000000000;
    if (c > 1.0e9) return 1000000000;
    return (int32_t)c;
}

void mark_distance(Terrain *t, int32_t L, int32_t x, int32_t z)
{
    const int32_t h = (t->grid_size - 1) >> (L + 1);
    // The distance is measured to the node's centre in the ground plane; the camera's height does
    // not enter.
    const float dx = (float)((2 * x + 1) * h) * t->spacing - t->cam_pos[0];
    const float dz = (float)((2 * z + 1) * h) * t->spacing - t->cam_pos[2];
    const int64_t i = terrain_lod_node_index(L, x, z);
    // Both sides are squared, so no root is needed. A node that fails ends the descent, so nothing
    // below it is marked from here.
    if (!(dx * dx + dz * dz < t->lod_distance[i])) return;
    set_bit(t->split_bits, i);
    if (L == t->grid_log2) return;
    for (int c = 0; c < 4; c++) mark_distance(t, L + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
}

}  // namespace

int terrain_lod_is_split(const Terrain *t, int32_t L, int32_t x, int32_t z)
{
    const int32_t side = 1 << L;
    // Levels outside 0 .. n count as not split too, as do neighbours beyond the terrain's edge.
    if (L < 0 || L > t->grid_log2 || x < 0 || z < 0 || x >= side || z >= side) return 0;
    return get_bit(t->split_bits, terrain_lod_node_index(L, x, z));
}

void terrain_lod_mark_splits(Terrain *t)
{
    const int32_t n = t->grid_log2;
    t->cam_cell_x = cell_of(t->cam_pos[0], t->spacing);
    t->cam_cell_z = cell_of(t->cam_pos[2], t->spacing);
    t->triangles_drawn = 0;
    // One bit per axis, set when the direction is not negative: (-1, 0.5, 0) gives 2 + 4 = 6.
    t->view_octant = (t->cam_dir[0] >= 0) | (t->cam_dir[1] >= 0) << 1 | (t->cam_dir[2] >= 0) << 2;
    // The index of the first node below the finest level equals the number of nodes in levels 0 ..
    // n, 21845 for n = 7.
    const int64_t nodes = terrain_lod_node_index(n + 1, 0, 0);
    memset(t->split_bits, 0, (size_t)((nodes + 7) / 8));
    // Down to the level whose nodes each carry one base ground texture.
    for (int64_t i = 0; i < terrain_lod_node_index(n - 5, 0, 0); i++) set_bit(t->split_bits, i);

    // Around the camera the mesh must be fine enough for each window texture level.
    int32_t px0 = 0, px1 = 0, pz0 = 0, pz1 = 0;
    // A node of level L covers the same square as a window texture of level n - L, so window
    // origins serve directly as node numbers. Going from fine to coarse lets each level compare
    // itself with the finer range before it.
    for (int32_t L = n; L >= 1; L--) {
        const int32_t l = n - L, side = 1 << L;
        const int32_t ox = terrain_window_origin(l, t->cam_cell_x, n);
        const int32_t oz = terrain_window_origin(l, t->cam_cell_z, n);
        int32_t x0 = ox, x1 = ox + 4, z0 = oz, z1 = oz + 4;
        if (L < n) {
            // Doubling turns this level's numbers into those of the finer one. Where both ranges
            // end at the same border, this one grows by a node, so that a strip of this level
            // remains around the finer nodes: ox = 10 with px0 = 20 gives x0 = 9.
            if (2 * ox == px0) x0--;
            if (2 * (ox + 4) == px1) x1++;
            if (2 * oz == pz0) z0--;
            if (2 * (oz + 4) == pz1) z1++;
        }
        // A widened range can begin at -1, and near the root the window is larger than the level:
        // at L = 1 the end 4 becomes 2.
        x0 = clampi(x0, 0, side);
        x1 = clampi(x1, 0, side);
        z0 = clampi(z0, 0, side);
        z1 = clampi(z1, 0, side);
        for (int32_t z = z0; z < z1; z++)
            for (int32_t x = x0; x < x1; x++) set_bit(t->split_bits, terrain_lod_node_index(L, x, z));
        px0 = x0;
        px1 = x1;
        pz0 = z0;
        pz1 = z1;
    }
    // Distance marking just adds bits, so the forced splits set above stay.
    mark_distance(t, 0, 0, 0);
}

// ---- Walking the tree ---------------------------------------------------------------------------

namespace {

// What stays the same for a whole walk; the window origins are worked out once instead of for each
// fan.
struct Walk {
    Terrain *t;
    LodFanSink sink;
    void *context;
    int32_t origin_x[WINDOW_LEVELS], origin_z[WINDOW_LEVELS];
};

// Column and row steps from the centre, once around the node: even entries are edge midpoints, odd
// ones corners. draw_fan tells them apart by that bit, so the order must stay.
const int8_t RING[8][2] = { { 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 },
                            { 0, 1 },  { 1, 1 },   { 1, 0 },  { 1, -1 } };
// Child numbers (x + 2 z) by the camera's quadrant: first the child nearest the camera, last the
// one opposite, the two side children between.
const int8_t ORDER[4][4] = { { 0, 1, 2, 3 }, { 1, 3, 0, 2 }, { 2, 0, 3, 1 }, { 3, 2, 1, 0 } };
// The ring offset that turns fan positions written for quadrant 0 onto the camera's quadrant,
// matching the rows of ORDER.
const int8_t ROTATION[4] = { 0, 6, 2, 4 };
// Start and vertex count of the single fan over the unsplit children, by split mask. Mask 1 leaves
// three quadrants: start 2, count 7, ring positions 2 .. 7 and 0. Masks with count 0 have their
// own case in draw_node.
const int8_t T1[16] = { 0, 2, 0, 2, 0, 4, 0, 4, 6, 0, 0, 2, 6, 6, 0, 0 };
const int8_t T2[16] = { 0, 7, 0, 5, 0, 5, 0, 3, 7, 0, 5, 3, 5, 3, 3, 0 };

// The ground texture a node is mapped with.
void choose_texture(const Walk &w, int32_t L, int32_t x, int32_t z, LodFan *fan)
{
    const Terrain *t = w.t;
    const int32_t n = t->grid_log2;
    const int32_t tx = x << (n - L), tz = z << (n - L);
    const int32_t h = (t->grid_size - 1) >> (L + 1);
    const int32_t cc = (2 * x + 1) * h, cr = (2 * z + 1) * h;
    // A texture below level n - L is smaller than the node and could not cover it, so the search
    // starts at the node's own size and goes coarser.
    int32_t l = n - L > terrain_first_window_level ? n - L : terrain_first_window_level;
    if (l < 0) l = 0;
    for (; l <= 5; l++) {
        const int32_t px = tx >> l, pz = tz >> l;
        const int32_t ox = w.origin_x[l], oz = w.origin_z[l];
        if (px < ox || px >= ox + 4 || pz < oz || pz >= oz + 4) continue;
        const int32_t col = terrain_mod4(px - ox), row = terrain_mod4(pz - oz);
        // A window texture not marked as drawn is passed over, and the next coarser level is
        // tried.
        if (t->window_drawn[l][row][col] != 1) continue;
        fan->texture_level = l;
        fan->texture = t->window_textures[l][row][col];
        // Clearing the low l + 1 bits of the node's centre gives the texture's low corner in
        // cells: for l = 2 a texture spans 8 cells and centre 21 gives 16.
        const int32_t mask = ~((2 << l) - 1);
        fan->origin_column = cc & mask;
        fan->origin_row = cr & mask;
        return;
    }
    fan->texture_level = 6;
    fan->texture = t->base_textures ? t->base_textures[(tz >> 6) * (1 << (n - 6)) + (tx >> 6)] : 0;
    fan->origin_column = cc & ~127;
    fan->origin_row = cr & ~127;
}

void draw_fan(const Walk &w, int32_t L, int32_t x, int32_t z, int32_t start, int32_t count)
{
    if (count < 1) return;
    Terrain *t = w.t;
    LodFan fan;
    fan.level = L;
    fan.x = x;
    fan.z = z;
    choose_texture(w, L, x, z, &fan);
    const int32_t h = (t->grid_size - 1) >> (L + 1);
    const int32_t cc = (2 * x + 1) * h, cr = (2 * z + 1) * h;
    fan.column[0] = cc;
    fan.row[0] = cr;
    int32_t k = 1;
    for (int32_t i = 0; i < count; i++) {
        // Positions wrap around the ring. A count of 9 from 1 comes back to its first corner and
        // closes the fan.
        const int32_t p = (start + i) & 7;
        // A midpoint is left out where the neighbour across that edge is drawn at this
        // level's resolution; the ends of a partial fan always stay, so that it still
        // closes against the split child beside it.
        if ((p & 1) == 0 && (count == 9 || (i > 0 && i < count - 1))) {
            const int32_t nx = x + RING[p][0], nz = z + RING[p][1], side = 1 << L;
            // An unsplit neighbour is a quadrant of its parent's fan and has no vertex at this
            // midpoint; keeping it here could open a crack. At the terrain's edge the midpoint
            // stays.
            if (nx >= 0 && nz >= 0 && nx < side && nz < side && !terrain_lod_is_split(t, L, nx, nz)) continue;
        }
        fan.column[k] = cc + RING[p][0] * h;
        fan.row[k] = cr + RING[p][1] * h;
        k++;
    }
    fan.count = k;
    t->triangles_drawn += k - 1;
    // The fan lives on this stack frame, so a sink that needs it later must copy it.
    w.sink(w.context, t, &fan);
}

void draw_node(const Walk &w, int32_t L, int32_t x, int32_t z)
{
    Terrain *t = w.t;
    const int32_t h = (t->grid_size - 1) >> (L + 1);
    const float s = t->spacing;
    // Behind the camera plane as a whole: the node's corner farthest along the view.
    const float px = (float)((t->cam_dir[0] >= 0 ? 2 * x + 2 : 2 * x) * h) * s;
    const float pz = (float)((t->cam_dir[2] >= 0 ? 2 * z + 2 : 2 * z) * h) * s;
    // The height range of the whole terrain stands in for the node's own, which can keep a node
    // too many but needs no height per node.
    const float py = t->cam_dir[1] >= 0 ? t->max_height : t->min_height;
    const float dot = (px - t->cam_pos[0]) * t->cam_dir[0] + (py - t->cam_pos[1]) * t->cam_dir[1] +
                      (pz - t->cam_pos[2]) * t->cam_dir[2];
    // If even that corner is behind the camera, so is everything in the node, and its whole
    // subtree is dropped.
    if (dot < 0) return;
    if (L == t->grid_log2) {
        draw_fan(w, L, x, z, 1, 9);
        return;
    }
    const int32_t cc = (2 * x + 1) * h, cr = (2 * z + 1) * h;
    const int q = (t->cam_cell_x >= cc) | (t->cam_cell_z >= cr) << 1;
    const int8_t *o = ORDER[q];
    const int32_t b = ROTATION[q];
    int child_x[4], child_z[4];
    int m = 0;
    for (int i = 0; i < 4; i++) {
        child_x[i] = 2 * x + (o[i] & 1);
        child_z[i] = 2 * z + (o[i] >> 1);
        // Bit i belongs to the i-th child in camera order, not to child number i, so one set of
        // cases serves all four quadrants.
        if (terrain_lod_is_split(t, L + 1, child_x[i], child_z[i])) m |= 1 << i;
    }
    auto child = [&](int i) { draw_node(w, L + 1, child_x[i], child_z[i]); };
    auto fan = [&](int32_t start, int32_t count) { draw_fan(w, L, x, z, (start + 8) & 7, count); };
    switch (m) {
    case 0: fan(1, 9); return;
    case 15:
        child(3);
        child(2);
        child(1);
        child(0);
        return;
    case 2:
        // One side child is split, and no single fan would be right both before and after it. The
        // unsplit part is cut in two: the far quadrant with half of the other side child first,
        // then its other half with the near quadrant.
        fan(b + 3, 4);
        child(1);
        fan(b, 4);
        return;
    case 4:
        fan(b + 4, 4);
        child(2);
        fan(b + 7, 4);
        return;
    case 6:
        // The far and near quadrants touch only at the centre, so they are two fans, with the
        // split side children drawn between them.
        fan(b + 4, 3);
        child(1);
        child(2);
        fan(b, 3);
        return;
    case 9:
        child(3);
        fan(b + 6, 3);
        fan(b + 2, 3);
        child(0);
        return;
    default: break;
    }
    const int32_t start = b + T1[m], count = T2[m];
    // With the farthest child unsplit the fan contains the farthest quadrant and goes first.
    // Otherwise that child goes first, and the fan comes after the side children but before the
    // nearest child.
    if (!(m & 8)) {
        fan(start, count);
        if (m & 4) child(2);
        if (m & 2) child(1);
        if (m & 1) child(0);
    } else {
        child(3);
        if (m & 4) child(2);
        if (m & 2) child(1);
        fan(start, count);
        if (m & 1) child(0);
    }
}

}  // namespace

void terrain_lod_walk(Terrain *t, LodFanSink sink, void *context)
{
    Walk w;
    w.t = t;
    w.sink = sink;
    w.context = context;
    for (int32_t l = 0; l < WINDOW_LEVELS; l++) {
        w.origin_x[l] = terrain_window_origin(l, t->cam_cell_x, t->grid_log2);
        w.origin_z[l] = terrain_window_origin(l, t->cam_cell_z, t->grid_log2);
    }
    // The root is entered without looking at its split bit. terrain_lod_mark_splits must have run
    // for this camera, as the walk relies on its bits and camera cell.
    draw_node(w, 0, 0, 0);
}

// Has to run before terrain_load, which makes the first full pass through this hook; without it
// the distances stay 0 and only the forced splits remain.
void terrain_lod_install_hooks(void) { terrain_hooks.lod_update = terrain_lod_update; }
