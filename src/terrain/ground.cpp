// ground: height, normal and slope queries; deformation and shading tint.
#include "terrain/ground.h"

#include <cmath>

#include "terrain/terrain.h"
#include "util/vec3.h"

// Height of vertex (i, j) with both indices clamped to the grid.
static inline float vertex_height(const Terrain *t, int32_t i, int32_t j)
{
    const int32_t last = t->grid_size - 1;
    i = i < 0 ? 0 : i > last ? last : i;
    j = j < 0 ? 0 : j > last ? last : j;
    return t->heights[(size_t)j * t->grid_size + i];
}

// Grid coordinate of a world coordinate, kept within one cell outside the grid so
// that the integer conversion is defined (NaN lands on the low edge).
static inline float grid_coord(const Terrain *t, float world)
{
    const float u = world * (1.0f / t->spacing);
    const float hi = (float)t->grid_size;
    return u >= -1.0f ? (u <= hi ? u : hi) : -1.0f;
}

// The triangle under (x, z): corner K0 with its neighbour K1 along x and K2 along z,
// and the barycentric weights t (toward K1) and f (toward K2).
struct Triangle {
    int32_t k0x, k0z, k1x, k1z, k2x, k2z;
    float t, f;
};

static inline Triangle triangle_at(const Terrain *t, float x, float z)
{
    const float u = grid_coord(t, x), v = grid_coord(t, z);
    const float fu = floorf(u), fv = floorf(v);
    const int32_t i = (int32_t)fu, j = (int32_t)fv;
    const float fx = u - fu, fz = v - fv;
    Triangle tr;
    float w;
    if (((i + j) & 1) == 0) {
        tr = { i + 1, j, i, j, i + 1, j + 1, 0, 0 };
        w = 1.0f - fx;
    } else {
        tr = { i, j, i + 1, j, i, j + 1, 0, 0 };
        w = fx;
    }
    if (fz + w <= 1.0f) {
        tr.t = w;
        tr.f = fz;
    } else {
        // The opposite triangle: K1 one row up is its corner, K0 one row up its x
        // neighbour and K1 its z neighbour.
        const Triangle o = { tr.k1x, tr.k1z + 1, tr.k0x, tr.k0z + 1, tr.k1x, tr.k1z, 0, 0 };
        tr = o;
        tr.t = 1.0f - w;
        tr.f = 1.0f - fz;
    }
    return tr;
}

int terrain_contains_point(const Terrain *t, float x, float y, float z)
{
    if (!t || !(t->world_size > 0.0f)) return 1;
    const float w = t->world_size, floor = t->min_height;
    // Written so that NaN fails every comparison.
    return x >= 0.0f && x <= w && z >= 0.0f && z <= w && y >= floor && y <= floor + w;
}

float terrain_height_at(const Terrain *t, float x, float z)
{
    if (!t->heights) return 0.0f;
    const Triangle tr = triangle_at(t, x, z);
    const float h0 = vertex_height(t, tr.k0x, tr.k0z);
    const float h1 = vertex_height(t, tr.k1x, tr.k1z);
    const float h2 = vertex_height(t, tr.k2x, tr.k2z);
    return h0 + tr.t * (h1 - h0) + tr.f * (h2 - h0);
}

void terrain_normal_at(const Terrain *t, float x, float z, float out[3])
{
    if (!t->heights) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
        return;
    }
    const Triangle tr = triangle_at(t, x, z);
    const float s = t->spacing;
    const float h0 = vertex_height(t, tr.k0x, tr.k0z);
    const float ax = (float)(tr.k1x - tr.k0x) * s, ay = vertex_height(t, tr.k1x, tr.k1z) - h0,
                az = (float)(tr.k1z - tr.k0z) * s;
    const float bx = (float)(tr.k2x - tr.k0x) * s, by = vertex_height(t, tr.k2x, tr.k2z) - h0,
                bz = (float)(tr.k2z - tr.k0z) * s;
    float n[3] = { ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx };
    if (n[1] < 0) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
}

void terrain_slope_orientation(float out[9], float x, float z, float heading)
{
    if (heading >= 3.25f) {
        for (int k = 0; k < 9; k++) out[k] = (k % 4 == 0) ? 1.0f : 0.0f;
        return;
    }
    float ax[3] = { cosf(heading), 0.0f, -sinf(heading) };
    float up[3] = { 0.0f, 1.0f, 0.0f };
    if (heading > -2 * PI_F) {
        const float h0 = terrain_height_at(terrain, x, z);
        const float h1 = terrain_height_at(terrain, x + 1.0f, z);
        const float h2 = terrain_height_at(terrain, x, z + 1.0f);
        up[0] = -(h1 - h0);
        up[2] = -(h2 - h0);
        normalise3(up);
    }
    float az[3];
    cross3(ax, up, az);
    normalise3(az);
    cross3(up, az, ax);
    normalise3(up);
    for (int k = 0; k < 3; k++) {
        out[k * 3 + 0] = ax[k];
        out[k * 3 + 1] = up[k];
        out[k * 3 + 2] = az[k];
    }
}

// ---- Shading tint -----------------------------------------------------------------------

void terrain_tint_vertex(Terrain *t, int32_t column, int32_t row, float factor, const int32_t offset[3],
                         int32_t dither_tick)
{
    // Without the ground shading there is nothing to tint toward.
    if (!t->shading || !terrain_hooks.shade_vertex) return;
    const int32_t last = t->grid_size - 1;
    column = column < 0 ? 0 : column > last ? last : column;
    row = row < 0 ? 0 : row > last ? last : row;
    uint8_t computed[3];
    terrain_hooks.shade_vertex(t, column, row, computed);
    const uint32_t tick = (uint32_t)dither_tick;
    const uint32_t seed = tick * 29773421u + (uint32_t)row * 29773421u + (uint32_t)column * 29773421u +
                          12345u;
    const float m = (float)((seed >> 16) & 0xfff) / 4095.0f;
    uint8_t *stored = t->shading + ((size_t)row * t->grid_size + column) * 3;
    for (int c = 0; c < 3; c++) {
        const int32_t e = (int32_t)stored[c] - (int32_t)computed[c];
        const float o = (float)(offset[c] - e) * factor;
        const float r = floorf(o);
        const int32_t step = (int32_t)r + (o - r > m ? 1 : 0);
        const int32_t v = (int32_t)stored[c] + step;
        stored[c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// ---- Deformation -----------------------------------------------------------------------

void terrain_deform(Terrain *t, float x, float z, float amount, int32_t tick)
{
    if (amount == 0.0f || !t->heights) return;
    const float u = x / t->spacing, v = z / t->spacing;
    // Far outside (or not a number) the kernel meets no vertex and no sane caller asks.
    if (!(u > -1e7f && u < 1e7f && v > -1e7f && v < 1e7f)) return;
    const int32_t c0 = (int32_t)floorf(u) - 1, r0 = (int32_t)floorf(v) - 1;
    float w[4][4];
    float sum = 0;
    for (int b = 0; b < 4; b++)
        for (int a = 0; a < 4; a++) {
            const float dx = (float)(c0 + a) - u, dz = (float)(r0 + b) - v;
            const float d = sqrtf(dx * dx + dz * dz) * 0.5f;
            w[b][a] = d <= 1.0f ? 1.0f - 3.0f * d * d + 2.0f * d * d * d : 0.0f;
            sum += w[b][a];
        }
    const int32_t n = t->grid_size;
    const int shade = t->shading && terrain_hooks.shade_vertex;
    static const int32_t darken[3] = { -32, -64, -64 };
    for (int b = 0; b < 4; b++) {
        for (int a = 0; a < 4; a++) {
            const float wk = w[b][a] / sum;
            const int32_t col = c0 + a, row = r0 + b;
            // The shading detail (stored minus computed) of the 3 x 3 around the vertex,
            // so that it survives the height change.
            int32_t detail[3][3][3];
            if (shade)
                for (int q = 0; q < 3; q++)
                    for (int p = 0; p < 3; p++) {
                        int32_t i = col + p - 1, j = row + q - 1;
                        i = i < 0 ? 0 : i >= n ? n - 1 : i;
                        j = j < 0 ? 0 : j >= n ? n - 1 : j;
                        uint8_t computed[3];
                        terrain_hooks.shade_vertex(t, i, j, computed);
                        const uint8_t *stored = t->shading + ((size_t)j * n + i) * 3;
                        for (int c = 0; c < 3; c++)
                            detail[q][p][c] = (int32_t)stored[c] - (int32_t)computed[c];
                    }
            const float h = vertex_height(t, col, row) + amount * wk;
            if (col >= 0 && col < n && row >= 0 && row < n && !t->locked) {
                t->modified = 1;
                if (h > t->max_height) t->max_height = h;
                if (h < t->min_height) t->min_height = h;
                t->heights[(size_t)row * n + col] = h;
            }
            if (shade) {
                for (int q = 0; q < 3; q++)
                    for (int p = 0; p < 3; p++)
                        terrain_tint_vertex(t, col + p - 1, row + q - 1, 1.0f, detail[q][p], tick);
                // Digging and piling both darken the ground, mostly in green and blue.
                terrain_tint_vertex(t, col, row, wk * 0.0625f, darken, tick);
            }
        }
    }
}
