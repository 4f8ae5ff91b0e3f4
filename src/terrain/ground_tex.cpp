// Ground texture composition in software (method 1): the picture of one texture and
// the software decal rasteriser. Uploading it, and methods 2 and 3, are render's.
#include "terrain/ground_tex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/image.h"
#include "util/con.h"
#include "util/grow.h"
#include "util/vec3.h"
#include "settings/settings.h"
#include "terrain/terrain.h"

namespace {

// Builds the RGB picture of one square of ground on the CPU, in t->scratch.
// ground_compose_software makes three passes whose order matters: tile pictures, then decals in
// list order, then shading, which therefore applies to tiles and decals alike. A decal takes its
// position in texels from ground_place_decal, its corners, steps and mip level from
// draw_decal_software, and its clipped rows from ground_blit_decal. The scratch picture is reused,
// so a caller must be done with it before the next composition.
inline int32_t fixed16(double v)
{
    // Rounds down on both sides of zero, so a value just below 0 stays below it: -0.00001 becomes
    // -1, where truncation would give 0. Results are held at the int32 limits because converting a
    // larger double is undefined.
    const double f = floor(v * 65536.0);
    return f < -2147483648.0 ? INT32_MIN : f > 2147483647.0 ? INT32_MAX : (int32_t)f;
}

// Column of the chain p0 -> p1 -> p2 at row position y.
float chain_x(const float p0[2], const float p1[2], const float p2[2], float y)
{
    const float *a = y <= p1[1] ? p0 : p1, *b = y <= p1[1] ? p1 : p2;
    const float dy = b[1] - a[1];
    // A level segment has no single column for a row and would divide by zero, so its far end
    // answers. An unturned decal has such a segment along its top.
    if (!(fabsf(dy) > 0)) return y <= p1[1] ? p1[0] : p2[0];
    return a[0] + (b[0] - a[0]) * (y - a[1]) / dy;
}

}  // namespace

GroundDecalPlacement ground_place_decal(const Terrain *t, const Decal *d, int32_t x0, int32_t z0,
                                        int32_t size, int32_t dim)
{
    // Texels per foot. A tile is two grid spacings wide, so with dim 256, size 4 and spacing 8 the
    // square is 64 feet and k is 4.
    const float k = (float)dim / ((float)size * 2 * t->spacing);
    GroundDecalPlacement p;
    p.centre[0] = (d->x - (float)x0 * 2 * t->spacing) * k;
    p.centre[1] = (d->z - (float)z0 * 2 * t->spacing) * k;
    const float ha = d->size * d->aspect * k / 2, hb = d->size * k / 2;
    p.A[0] = d->cos_angle * ha;
    p.A[1] = -d->sin_angle * ha;
    p.B[0] = d->sin_angle * hb;
    p.B[1] = d->cos_angle * hb;
    return p;
}

namespace {

void draw_decal_software(const Terrain *t, uint8_t *pic, int32_t dim, const Decal *d, int32_t x0, int32_t z0,
                         int32_t size)
{
    const GroundDecalPlacement p = ground_place_decal(t, d, x0, z0, size, dim);
    float c[4][2];
    for (int i = 0; i < 4; i++) {
        const float sa = (i & 1) ? 1.0f : -1.0f, sb = (i & 2) ? 1.0f : -1.0f;
        // Bit 0 of i picks the side along A and bit 1 the side along B, so corner 0 is centre - A
        // - B, the same point as ref below.
        c[i][0] = p.centre[0] + sa * p.A[0] + sb * p.B[0];
        c[i][1] = p.centre[1] + sa * p.A[1] + sb * p.B[1];
    }
    // Sorted for the rasteriser: top, left, right, bottom.
    int order[4] = { 0, 1, 2, 3 };
    // Ties in row go to the smaller column, so a decal with level edges still gets a definite top
    // and bottom corner, diagonally opposite each other.
    std::sort(order, order + 4,
              [&](int a, int b) { return c[a][1] < c[b][1] || (c[a][1] == c[b][1] && c[a][0] < c[b][0]); });
    float corners[4][2];
    memcpy(corners[0], c[order[0]], sizeof corners[0]);
    // The two middle corners are told apart by column, not row, since either may be the higher
    // one. The left chain has to hold the smaller column or the spans come out empty.
    const bool swap = c[order[1]][0] > c[order[2]][0];
    memcpy(corners[1], c[order[swap ? 2 : 1]], sizeof corners[1]);
    memcpy(corners[2], c[order[swap ? 1 : 2]], sizeof corners[2]);
    memcpy(corners[3], c[order[3]], sizeof corners[3]);
    const float ref[2] = { p.centre[0] - p.A[0] - p.B[0], p.centre[1] - p.A[1] - p.B[1] };
    const float k = (float)dim / ((float)size * 2 * t->spacing);
    int32_t w = d->width, h = d->height;
    const float wide = d->aspect * d->size * k, tall = d->size * k;
    // Projects one destination column (sc) and one row (sr) onto the decal's own axes, then scales
    // by picture texels per destination texel. Unturned, sc is (w / wide, 0) and sr is (0, h /
    // tall).
    float sc[2] = { w * d->cos_angle / wide, h * d->sin_angle / tall };
    float sr[2] = { -w * d->sin_angle / wide, h * d->cos_angle / tall };
    int32_t level = 0;
    // Lengths are compared squared: a level is dropped while either step covers 2 or more picture
    // texels. A 256 x 256 picture over 50 x 50 texels steps 5.12, then 2.56, then 1.28, and so
    // uses level 2.
    while (w > 1 && h > 1 && (sc[0] * sc[0] + sc[1] * sc[1] >= 4 || sr[0] * sr[0] + sr[1] * sr[1] >= 4)) {
        level++;
        w = w / 2 > 1 ? w / 2 : 1;
        h = h / 2 > 1 ? h / 2 : 1;
        sc[0] /= 2, sc[1] /= 2, sr[0] /= 2, sr[1] /= 2;
    }
    const uint8_t *src = d->pixels + img_mip_level_offset(d->width, d->height, 4, level);
    ground_blit_decal(pic, dim, src, w, h, corners, ref, sc, sr);
}

}  // namespace

void ground_blit_decal(uint8_t *dst, int32_t side, const uint8_t *pic, int32_t w, int32_t h,
                       const float corners[4][2], const float ref[2], const float sc[2], const float sr[2])
{
    if (!pic || w < 1 || h < 1) return;
    const float *top = corners[0], *left = corners[1], *right = corners[2], *bottom = corners[3];
    if (!(std::isfinite(top[1]) && std::isfinite(bottom[1]))) return;
    // A row is covered when its centre lies below the top corner and not below the bottom one. Top
    // 2.5 starts at row 3 and bottom 5.5 ends at row 5, so decals meeting at a level edge do not
    // both draw a row.
    const double first = floor((double)top[1] - 0.5) + 1, last = floor((double)bottom[1] - 0.5);
    const int32_t r0 = (int32_t)std::max(first, 0.0), r1 = (int32_t)std::min(last, (double)side - 1);
    const bool magnified = sc[0] * sc[0] + sc[1] * sc[1] < 1 || sr[0] * sr[0] + sr[1] * sr[1] < 1;
    for (int32_t row = r0; row <= r1; row++) {
        const float y = (float)row + 0.5f;
        const float xl = chain_x(top, left, bottom, y), xr = chain_x(top, right, bottom, y);
        // Columns include a centre exactly on the left edge and exclude one on the right: edges
        // 2.5 and 5.5 give columns 2 to 4.
        const double cf = ceil((double)xl - 0.5), cl = ceil((double)xr - 0.5) - 1;
        const int32_t c0 = (int32_t)std::max(cf, 0.0), c1 = (int32_t)std::min(cl, (double)side - 1);
        if (c1 < c0) continue;
        // Measured from the centre of the first column left after clipping, so a decal cut off by
        // the picture's left side starts at the matching picture texel.
        const double px = (double)c0 + 0.5 - ref[0], py = (double)y - ref[1];
        const int32_t u = fixed16(px * sc[0] + py * sr[0]), v = fixed16(px * sc[1] + py * sr[1]);
        const int32_t du = fixed16(sc[0]), dv = fixed16(sc[1]);
        uint8_t *span = dst + ((size_t)row * side + c0) * 3;
        const int32_t len = c1 - c0 + 1;
        if (magnified) {
            if (mmx_present)
                ground_span_blend_bilinear(span, len, pic, w, h, u, v, du, dv);
            else
                ground_span_blend_bilinear_plain(span, len, pic, w, h, u, v, du, dv);
        } else {
            if (mmx_present)
                ground_span_blend_nearest(span, len, pic, w, h, u, v, du, dv);
            else
                ground_span_blend_nearest_plain(span, len, pic, w, h, u, v, du, dv);
        }
    }
}

int32_t ground_compose_software(Terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    const int32_t dim = t->ground_texture_dim, S = 1 << t->grid_log2;
    uint8_t *pic = t->scratch;
    // Tiles outside the terrain or without a picture write nothing below, so without this clear
    // they would show the previous composition.
    memset(pic, 0, (size_t)dim * dim * 3);
    for (int32_t j = 0; j < size; j++) {
        for (int32_t i = 0; i < size; i++) {
            const int32_t tx = x0 + i, tz = z0 + j;
            if (tx < 0 || tz < 0 || tx >= S || tz >= S) continue;
            const int32_t type = t->tilemap[(size_t)tz * S + tx];
            const uint8_t *pixels = t->tile_image[type];
            if (!pixels) continue;  // no picture: the tile stays black
            int32_t w = t->tile_image_width[type], h = t->tile_image_height[type];
            if (w < 1 || h < 1) continue;
            const double left = (double)i * dim / size, right = (double)(i + 1) * dim / size;
            const double top = (double)j * dim / size, bottom = (double)(j + 1) * dim / size;
            // Rounding each edge by the same rule makes a tile end where its neighbour starts,
            // with no gap or overlap when dim is not a multiple of size. With dim 10 and size 4
            // the edges fall at 0, 2, 5, 7 and 10.
            const int32_t c0 = clampi((int32_t)ceil(left - 0.5), 0, dim);
            const int32_t c1 = clampi((int32_t)ceil(right - 0.5), 0, dim);
            const int32_t rw0 = clampi((int32_t)ceil(top - 0.5), 0, dim);
            const int32_t rw1 = clampi((int32_t)ceil(bottom - 0.5), 0, dim);
            // Only the middle 7/8 of the tile picture is shown; the 0.0625 offsets below skip the
            // first 1/16. A 64-texel picture is read from 4 to 60.
            double sx = w * 0.875 / (right - left), sy = h * 0.875 / (bottom - top);
            int32_t level = 0;
            const int32_t w0 = w, h0 = h;
            // Stops as soon as one axis is down to a step of 1 or less. A 256-texel picture over
            // 32 columns steps 7, 3.5, 1.75, 0.875 and ends at level 3.
            while (w > 1 && h > 1 && sx > 1 && sy > 1) {
                level++;
                w = w / 2 > 1 ? w / 2 : 1;
                h = h / 2 > 1 ? h / 2 : 1;
                sx /= 2;
                sy /= 2;
            }
            const uint8_t *src = pixels + img_mip_level_offset(w0, h0, 4, level);
            const int32_t du = fixed16(sx);
            // Computed after the loop above because sx and w must belong to the chosen level.
            const int32_t u0 = fixed16((c0 + 0.5 - left) * sx + 0.0625 * w);
            for (int32_t row = rw0; row < rw1; row++) {
                const int32_t sr = clampi((int32_t)((row + 0.5 - top) * sy + 0.0625 * h), 0, h - 1);
                const uint8_t *line = src + (size_t)sr * w * 4;
                uint8_t *out = pic + ((size_t)row * dim + c0) * 3;
                int32_t u = u0;
                for (int32_t col = c0; col < c1; col++, out += 3, u += du) {
                    const uint8_t *s = line + (size_t)clampi(u >> 16, 0, w - 1) * 4;
                    out[0] = s[0];
                    out[1] = s[1];
                    out[2] = s[2];
                }
            }
        }
    }

    int32_t drawn = 0;
    if (t->decals.items) {
        const float span = 2 * t->spacing;
        // The query answers by whole grid cells, so each decal is tested again against the exact
        // square. Only decals drawn count toward the limit. No other query may run in this loop,
        // since it could overwrite the list.
        const GrowArray *list = decal_grid_query(t, x0 * span, z0 * span, (x0 + size) * span,
                                                 (z0 + size) * span);
        for (int32_t k = 0; list && k < list->count && drawn < GROUND_DECALS_PER_TEXTURE; k++) {
            const Decal *d = grow_item<Decal>(&t->decals, *grow_item<int32_t>(list, k));
            if (!d || !d->pixels || !decal_is_valid(d) ||
                !decal_touches(d, x0 * span, z0 * span, (x0 + size) * span, (z0 + size) * span))
                continue;
            draw_decal_software(t, pic, dim, d, x0, z0, size);
            drawn++;
        }
    }

    // Shading at each texel's corner, in grid units.
    const int32_t step = (int32_t)((int64_t)size * 2 * 65536 / dim);
    // Two grid cells per tile, hence the factor 2. With size 64 and dim 256 the step is 32768,
    // half a cell per texel.
    const int32_t u0 = x0 * 2 * 65536;
    for (int32_t row = 0; row < dim; row++) {
        const int32_t v = z0 * 2 * 65536 + row * step;
        uint8_t *line = pic + (size_t)row * dim * 3;
        if (mmx_present)
            ground_span_shade(line, dim, t->shading, t->grid_size, u0, v, step);
        else
            ground_span_shade_plain(line, dim, t->shading, t->grid_size, u0, v, step);
    }
    return drawn;
}
