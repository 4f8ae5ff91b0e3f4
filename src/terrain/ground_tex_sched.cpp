// Ground texture scheduling: base textures, the six camera windows, vertex shading,
// invalidation, low-detail shading textures and releasing the textures.
#include "terrain/ground_tex.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/image.h"
#include "data/tex.h"
#include "platform/gpu.h"
#include "util/mem.h"
#include "util/vec3.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Decides which ground textures are redrawn and when. Changes to the ground set dirty bits on base
// or low-detail textures and stamps on window textures; ground_update later hands the due ones to
// the composer and clears their marks. Under the hardware methods a change marks only the
// low-detail texture, and ground_update_lowdetail rebuilds that one before passing the mark on to
// the base and window textures. Window slots hold their texture, drawn flag and stamp in parallel
// arrays that must move together when the camera does.
int32_t terrain_first_window_level = 0;

namespace {

inline void set_bit(uint8_t *bits, int32_t i) { bits[i >> 3] |= (uint8_t)(1u << (i & 7)); }
inline void clear_bit(uint8_t *bits, int32_t i) { bits[i >> 3] &= (uint8_t) ~(1u << (i & 7)); }
inline int get_bit(const uint8_t *bits, int32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// A base texture spans 64 tiles, so grid_log2 8 gives 4 per side. The shift needs grid_log2 to be
// at least 6.
int32_t base_side(const Terrain *t) { return 1 << (t->grid_log2 - 6); }

int32_t first_level(void) { return terrain_first_window_level < 0 ? 0 : terrain_first_window_level; }

}  // namespace

void ground_sun_direction(float out[3])
{
    // Always a unit vector: the lighting reader refuses a sun without direction.
    memcpy(out, lighting.sun_direction, 3 * sizeof(float));
}

// ---- Vertex shading -------------------------------------------------------------------------

void terrain_shade_vertex(const Terrain *t, int32_t i, int32_t j, uint8_t out[3])
{
    const int32_t N = t->grid_size;
    i = clampi(i, 0, N - 1);
    j = clampi(j, 0, N - 1);
    auto point = [&](int32_t ci, int32_t cj, float p[3]) {
        // Only the height lookup is clamped. A neighbour beyond the edge keeps its true distance
        // and takes the edge height, so the triangles there do not collapse to nothing.
        p[0] = (float)ci * t->spacing;
        p[1] = t->heights[(size_t)clampi(cj, 0, N - 1) * N + clampi(ci, 0, N - 1)];
        p[2] = (float)cj * t->spacing;
    };
    // Listed in order around the vertex, so that each entry and the next form a triangle with it.
    // The cross product below takes the next one first, which makes the normals point up;
    // reversing the order would turn them away from the sun.
    static const int8_t ring[8][2] = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 },
                                       { 1, 1 },   { 0, 1 },  { -1, 1 }, { -1, 0 } };
    float p0[3], pk[8][3];
    point(i, j, p0);
    for (int k = 0; k < 8; k++) point(i + ring[k][0], j + ring[k][1], pk[k]);
    float n[3] = { 0, 0, 0 };
    for (int k = 0; k < 8; k++) {
        const float *a = pk[(k + 1) & 7], *b = pk[k];
        const float u[3] = { a[0] - p0[0], a[1] - p0[1], a[2] - p0[2] };
        const float v[3] = { b[0] - p0[0], b[1] - p0[1], b[2] - p0[2] };
        float c[3] = { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
        const float l = len3(c);
        // Each triangle counts equally whatever its area, so a steep, large one does not dominate
        // the average.
        if (l > 0)
            for (int m = 0; m < 3; m++) n[m] += c[m] / l;
    }
    const float l = len3(n);
    if (l > 0)
        for (float &m : n) m /= l;
    float sun[3];
    ground_sun_direction(sun);
    float light = dot3(n, sun);
    // Both clamps send NaN to 0: a byte conversion of NaN is undefined.
    light = light > 0 ? (light < 1 ? light : 1) : 0;
    // Shadow takes away sunlight only, and the ambient part is added afterwards. A shadow byte of
    // 51 leaves 0.8 of the sun and 255 leaves none; without a shadow map nothing is taken.
    light *= 1.0f - (t->shadows ? t->shadows[(size_t)j * N + i] : 0) / 255.0f;
    for (int c = 0; c < 3; c++) {
        const float value = lighting.sun_colour[c] * light + lighting.ambient[c];
        // Stored at half scale, leaving room for light above 1: a sum of 1.0 becomes 127 and 2.0
        // becomes 255.
        const float b = truncf(value * 0.5f * 255.0f);
        out[c] = (uint8_t)(b > 0 ? (b < 255 ? b : 255) : 0);
    }
}

// ---- Invalidation ---------------------------------------------------------------------------

static void stamp_windows(Terrain *t, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    const int32_t n = t->grid_log2;
    for (int32_t l = first_level(); l <= 5; l++) {
        const int32_t ox = terrain_window_origin(l, t->cam_cell_x, n);
        const int32_t oz = terrain_window_origin(l, t->cam_cell_z, n);
        // A level l texture covers 2 << l grid cells per side. The 64-bit type keeps the products
        // below from overflowing when the camera, and so the origin, is far away.
        const int64_t cells = int64_t(2) << l;
        for (int32_t row = 0; row < 4; row++) {
            const int64_t z0 = (oz + row) * cells, z1 = z0 + cells;
            // Touching counts as overlap, because textures that meet share the vertices on their
            // border. At level 2 (8 cells) a change at row 32 stamps both the texture for 24 to 32
            // and the one for 32 to 40.
            if (z1 < r0 || z0 > r1) continue;
            for (int32_t col = 0; col < 4; col++) {
                const int64_t x0 = (ox + col) * cells, x1 = x0 + cells;
                if (x1 < c0 || x0 > c1) continue;
                // An existing stamp is kept, so ground that changes every frame does not lose its
                // place in the queue. 0 means up to date and ground_update looks for stamps above
                // 0, so stamp_clock has to be positive here.
                if (!t->window_stamp[l][row][col]) t->window_stamp[l][row][col] = t->stamp_clock;
            }
        }
    }
}

static void invalidate_software(Terrain *t, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    if (!t->base_dirty) return;
    const int32_t side = base_side(t);
    // 128 grid cells are the 64 tiles of a base texture: column 300 falls into texture 2. A region
    // off the terrain marks the nearest border textures.
    const int32_t bx0 = clampi(c0 >> 7, 0, side - 1), bx1 = clampi(c1 >> 7, 0, side - 1);
    const int32_t bz0 = clampi(r0 >> 7, 0, side - 1), bz1 = clampi(r1 >> 7, 0, side - 1);
    for (int32_t bz = bz0; bz <= bz1; bz++)
        for (int32_t bx = bx0; bx <= bx1; bx++) set_bit(t->base_dirty, bz * side + bx);
    stamp_windows(t, c0, r0, c1, r1);
}

// Takes grid vertices, both ends included. Outside the software method only low-detail textures
// are marked here; the base and window textures follow when ground_update_lowdetail rebuilds them,
// so they are not recomposed from old shading.
void terrain_invalidate_region(Terrain *t, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    if (!t->heights) return;
    if (t->render_method == GROUND_RENDER_SOFTWARE) {
        invalidate_software(t, c0, r0, c1, r1);
        return;
    }
    if (!t->lowdetail_dirty) return;
    const int32_t per = t->lowdetail_per_side;
    const int32_t x0 = clampi(c0 / 448, 0, per - 1), x1 = clampi(c1 / 448, 0, per - 1);
    const int32_t z0 = clampi(r0 / 448, 0, per - 1), z1 = clampi(r1 / 448, 0, per - 1);
    for (int32_t z = z0; z <= z1; z++)
        for (int32_t x = x0; x <= x1; x++) set_bit(t->lowdetail_dirty, z * per + x);
}

// Rewrites the shading first and marks the textures after it. A vertex's shading depends on its
// eight neighbours, so after a height change the region must reach one vertex further on each side
// than the heights that changed.
void terrain_reshade_region(Terrain *t, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    if (!t->heights || !t->shading) return;
    const int32_t N = t->grid_size;
    for (int32_t j = clampi(r0, 0, N - 1); j <= clampi(r1, 0, N - 1); j++)
        for (int32_t i = clampi(c0, 0, N - 1); i <= clampi(c1, 0, N - 1); i++)
            terrain_shade_vertex(t, i, j, t->shading + ((size_t)j * N + i) * 3);
    terrain_invalidate_region(t, c0, r0, c1, r1);
}

// Called by the decal grid, which always uses the software rule: decals are composed
// into the ground textures directly by every method.
void ground_invalidate_decal_cells(Terrain *t, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    invalidate_software(t, c0, r0, c1, r1);
}

// ---- Scheduler ---------------------------------------------------------------------------------

void ground_update(Terrain *t, GroundComposer compose)
{
    if (!t->heights) return;
    const int32_t n = t->grid_log2;
    int32_t old_x[WINDOW_LEVELS], old_z[WINDOW_LEVELS];
    for (int32_t l = 0; l < WINDOW_LEVELS; l++) {
        const bool none = t->cam_cell_x < -999999;
        // The origins of the last frame have to be worked out before cam_cell_x and cam_cell_z are
        // overwritten below. With no earlier camera the origin is put so far away that every slot
        // counts as newly entered and is drawn afresh.
        old_x[l] = none ? -1000000 : terrain_window_origin(l, t->cam_cell_x, n);
        old_z[l] = none ? -1000000 : terrain_window_origin(l, t->cam_cell_z, n);
    }
    const int32_t side = base_side(t);
    for (int32_t bz = 0; bz < side; bz++) {
        for (int32_t bx = 0; bx < side; bx++) {
            const int32_t i = bz * side + bx;
            if (!t->base_dirty || !get_bit(t->base_dirty, i)) continue;
            // Base textures are not rationed: all dirty ones are composed in this call, unlike the
            // windows.
            compose(t, t->base_textures[i], bx * 64, bz * 64, 64);
            clear_bit(t->base_dirty, i);
        }
    }
    t->decals_drawn = 0;
    const double cx = floor((double)t->cam_pos[0] / t->spacing),
                 cz = floor((double)t->cam_pos[2] / t->spacing);
    // A camera position that is NaN or far off the low side gives -1000000000, which the next call
    // reads as no earlier camera.
    t->cam_cell_x = !(cx > -1e9) ? -1000000000 : cx > 1e9 ? 1000000000 : (int32_t)cx;
    t->cam_cell_z = !(cz > -1e9) ? -1000000000 : cz > 1e9 ? 1000000000 : (int32_t)cz;

    for (int32_t l = 5; l >= 0; l--) {
        const int32_t dx = terrain_window_origin(l, t->cam_cell_x, n) - old_x[l];
        const int32_t dz = terrain_window_origin(l, t->cam_cell_z, n) - old_z[l];
        if (dx == 0 && dz == 0) continue;
        // Copies are needed because the slots are reassigned in place, and a slot's old content
        // may be wanted after it has been overwritten.
        uint32_t tex[4][4];
        int32_t drawn[4][4], stamp[4][4];
        memcpy(tex, t->window_textures[l], sizeof tex);
        memcpy(drawn, t->window_drawn[l], sizeof drawn);
        memcpy(stamp, t->window_stamp[l], sizeof stamp);
        for (int32_t row = 0; row < 4; row++) {
            for (int32_t col = 0; col < 4; col++) {
                // Textures move with their positions; the ones that leave on one side
                // come back on the other to be recomposed.
                t->window_textures[l][row][col] = tex[terrain_mod4(row + dz)][terrain_mod4(col + dx)];
                // With dx = 1, columns 0 to 2 take over old columns 1 to 3 with their flags.
                // Column 3 gets the texture that left at column 0, but c = 4 is outside, so it is
                // marked undrawn. Its stamp can go too, as the coming composition covers earlier
                // changes.
                const int64_t r = (int64_t)row + dz, c = (int64_t)col + dx;
                const bool inside = r >= 0 && r < 4 && c >= 0 && c < 4;
                t->window_drawn[l][row][col] = inside ? drawn[r][c] : 0;
                t->window_stamp[l][row][col] = inside ? stamp[r][c] : 0;
            }
        }
    }

    // At most one window texture per frame: undrawn ones first, coarsest level first;
    // then the oldest invalidation.
    int32_t pick_l = -1, pick_row = 0, pick_col = 0;
    for (int32_t l = 5; l >= first_level() && pick_l < 0; l--)
        for (int32_t row = 0; row < 4 && pick_l < 0; row++)
            for (int32_t col = 0; col < 4 && pick_l < 0; col++)
                if (!t->window_drawn[l][row][col]) pick_l = l, pick_row = row, pick_col = col;
    if (pick_l < 0) {
        int32_t best = 0;
        for (int32_t l = first_level(); l <= 5; l++)
            for (int32_t row = 0; row < 4; row++)
                for (int32_t col = 0; col < 4; col++) {
                    const int32_t s = t->window_stamp[l][row][col];
                    // Smaller stamps are older. The strict comparison leaves a tie with the first
                    // one found, which is on the finer level.
                    if (s > 0 && (best == 0 || s < best))
                        best = s, pick_l = l, pick_row = row, pick_col = col;
                }
    }
    if (pick_l < 0) return;
    const int32_t ox = terrain_window_origin(pick_l, t->cam_cell_x, n);
    const int32_t oz = terrain_window_origin(pick_l, t->cam_cell_z, n);
    // Origins count in textures of the level, so shifting turns them into tiles: at level 3,
    // origin 5 and column 2 give tile 56, with a size of 8 tiles.
    compose(t, t->window_textures[pick_l][pick_row][pick_col], (ox + pick_col) << pick_l,
            (oz + pick_row) << pick_l, 1 << pick_l);
    t->window_drawn[pick_l][pick_row][pick_col] = 1;
    t->window_stamp[pick_l][pick_row][pick_col] = 0;
}

// ---- Low-detail shading textures -----------------------------------------------------------------

namespace {

int32_t lowdetail_side(const Terrain *t, int32_t index)
{
    // Each texture advances 448 grid cells and carries a 32-texel border on either side, 512 in
    // all. With grid_log2 9 the terrain has 1024 cells: textures 0 and 1 get 512, and texture 2
    // needs 1024 - 896 + 64 = 192, so 256.
    const int32_t need = (2 << t->grid_log2) - 448 * index + 64;
    const int32_t p = tex_next_pow2(need < 1 ? 1 : need);
    return p > 512 ? 512 : p;
}

// The W x H shading texels of low-detail texture (tx, tz) with their mip levels.
uint8_t *lowdetail_pixels(const Terrain *t, int32_t tx, int32_t tz, int32_t w, int32_t h)
{
    // The caller frees the buffer. It is sized for the whole mip chain, since the smaller levels
    // are written after level 0.
    uint8_t *p = (uint8_t *)mem_alloc_or_die(img_mip_chain_size(w, h, 3));
    const int32_t last = 2 << t->grid_log2, N = t->grid_size;
    for (int32_t row = 0; row < h; row++) {
        // Starts 32 vertices before the texture's own block, so neighbours overlap: texture 0
        // covers -32 to 479 and texture 1 starts at 416. Positions off the terrain repeat its edge
        // vertex.
        const int32_t j = clampi(tz * 448 - 32 + row, 0, last);
        for (int32_t col = 0; col < w; col++) {
            const int32_t i = clampi(tx * 448 - 32 + col, 0, last);
            memcpy(p + ((size_t)row * w + col) * 3, t->shading + ((size_t)j * N + i) * 3, 3);
        }
    }
    img_build_mips_rgb(p, w, h);
    return p;
}

}  // namespace

// Reads t->shading, so the vertices must be shaded before this runs.
void ground_build_lowdetail(Terrain *t)
{
    if (!t->lowdetail_textures || !t->shading) return;
    const int32_t per = t->lowdetail_per_side;
    for (int32_t tz = 0; tz < per; tz++) {
        for (int32_t tx = 0; tx < per; tx++) {
            const int32_t w = lowdetail_side(t, tx), h = lowdetail_side(t, tz);
            uint8_t *p = lowdetail_pixels(t, tx, tz, w, h);
            t->lowdetail_textures[tz * per + tx] = tex_create(p, w, h, 3, 0);
            free(p);
        }
    }
    t->lowdetail_texel_scale = 1.0f / (float)lowdetail_side(t, per - 1);
}

void ground_update_lowdetail(Terrain *t, int32_t count)
{
    if (!t->lowdetail_textures || !t->lowdetail_dirty || t->render_method == GROUND_RENDER_SOFTWARE) return;
    const int32_t per = t->lowdetail_per_side, total = per * per;
    int32_t rebuilt = 0;
    for (int32_t visit = 0; visit < total && (count == 0 || rebuilt < count); visit++) {
        // The position is kept on the Terrain between calls, so a small count works its way round
        // all textures instead of serving the first dirty ones again and again. Clean textures
        // passed over do not use up the count.
        const int32_t i = t->lowdetail_next;
        t->lowdetail_next = (t->lowdetail_next + 1) % total;
        if (!get_bit(t->lowdetail_dirty, i)) continue;
        clear_bit(t->lowdetail_dirty, i);
        const int32_t tx = i % per, tz = i / per;
        const int32_t c0 = tx * 448, r0 = tz * 448;
        // Marks the composed textures over this block, since their shading is now out of date.
        // Going through terrain_invalidate_region instead would set the low-detail bit just
        // cleared, and the texture would be rebuilt without end.
        invalidate_software(t, c0, r0, c0 + 448, r0 + 448);
        const int32_t w = lowdetail_side(t, tx), h = lowdetail_side(t, tz);
        uint8_t *p = lowdetail_pixels(t, tx, tz, w, h);
        for (int32_t level = 0;; level++) {
            // Each side halves on its own and stays at 1, so a 512 x 128 texture goes on until
            // both are 1, ten levels in all. The sizes match the existing texture because building
            // and updating both use lowdetail_side.
            const int32_t lw = w >> level > 1 ? w >> level : 1, lh = h >> level > 1 ? h >> level : 1;
            gpu->texture_sub_level(t->lowdetail_textures[i], level, lw, lh, 3,
                                   p + img_mip_level_offset(w, h, 3, level));
            if (lw == 1 && lh == 1) break;
        }
        gpu->texture_unbind();
        free(p);
        rebuilt++;
    }
}

// ---- Releasing the textures --------------------------------------------------------------------

void ground_release_textures(Terrain *t)
{
    for (int32_t l = 0; l < WINDOW_LEVELS; l++)
        for (int32_t row = 0; row < 4; row++)
            for (int32_t col = 0; col < 4; col++) {
                if (t->window_textures[l][row][col]) gpu->texture_delete(t->window_textures[l][row][col]);
                // Zeroing the handle makes a second release harmless, as a slot at 0 is skipped.
                t->window_textures[l][row][col] = 0;
            }
    // base_side would shift by a negative amount for grid_log2 below 6, so such a terrain is taken
    // to have no base textures.
    const int32_t side = t->grid_log2 >= 6 ? base_side(t) : 0;
    for (int32_t i = 0; t->base_textures && i < side * side; i++)
        if (t->base_textures[i]) gpu->texture_delete(t->base_textures[i]), t->base_textures[i] = 0;
    const int32_t per = t->lowdetail_per_side;
    for (int32_t i = 0; t->lowdetail_textures && i < per * per; i++)
        if (t->lowdetail_textures[i])
            gpu->texture_delete(t->lowdetail_textures[i]), t->lowdetail_textures[i] = 0;
}

// The entries below are assigned after the LOD installer has run, so they stand even where it sets
// the same ones.
void ground_tex_install_hooks(void)
{
    terrain_lod_install_hooks();
    terrain_hooks.build_lowdetail = ground_build_lowdetail;
    terrain_hooks.update_lowdetail = ground_update_lowdetail;
    terrain_hooks.decal_grid_insert = decal_grid_insert;
    terrain_hooks.release_textures = ground_release_textures;
    terrain_hooks.shade_vertex = terrain_shade_vertex;
}
