// Ground texture composition: software (method 1), frame-buffer copy (method 2) and
// framebuffer object (method 3), and the software decal rasteriser.
#include "terrain/ground_tex.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/image.h"
#include "platform/glcaps.h"
#include "util/con.h"
#include "util/grow.h"
#include "settings/settings.h"
#include "terrain/terrain.h"

namespace {

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

inline int32_t fixed16(double v)
{
    const double f = floor(v * 65536.0);
    return f < -2147483648.0 ? INT32_MIN : f > 2147483647.0 ? INT32_MAX : (int32_t)f;
}

// Column of the chain p0 -> p1 -> p2 at row position y.
float chain_x(const float p0[2], const float p1[2], const float p2[2], float y)
{
    const float *a = y <= p1[1] ? p0 : p1, *b = y <= p1[1] ? p1 : p2;
    const float dy = b[1] - a[1];
    if (!(fabsf(dy) > 0)) return y <= p1[1] ? p1[0] : p2[0];
    return a[0] + (b[0] - a[0]) * (y - a[1]) / dy;
}

// Geometry of one decal over a square of tiles, in texels of a dim-sided picture.
struct DecalPlacement {
    float centre[2], A[2], B[2];
};

DecalPlacement place_decal(const Terrain *t, const Decal *d, int32_t x0, int32_t z0, int32_t size,
                           int32_t dim)
{
    const float k = (float)dim / ((float)size * 2 * t->spacing);
    DecalPlacement p;
    p.centre[0] = (d->x - (float)x0 * 2 * t->spacing) * k;
    p.centre[1] = (d->z - (float)z0 * 2 * t->spacing) * k;
    const float ha = d->size * d->aspect * k / 2, hb = d->size * k / 2;
    p.A[0] = d->cos_angle * ha;
    p.A[1] = -d->sin_angle * ha;
    p.B[0] = d->sin_angle * hb;
    p.B[1] = d->cos_angle * hb;
    return p;
}

void draw_decal_software(const Terrain *t, uint8_t *pic, int32_t dim, const Decal *d, int32_t x0, int32_t z0,
                         int32_t size)
{
    const DecalPlacement p = place_decal(t, d, x0, z0, size, dim);
    float c[4][2];
    for (int i = 0; i < 4; i++) {
        const float sa = (i & 1) ? 1.0f : -1.0f, sb = (i & 2) ? 1.0f : -1.0f;
        c[i][0] = p.centre[0] + sa * p.A[0] + sb * p.B[0];
        c[i][1] = p.centre[1] + sa * p.A[1] + sb * p.B[1];
    }
    // Sorted for the rasteriser: top, left, right, bottom.
    int order[4] = { 0, 1, 2, 3 };
    std::sort(order, order + 4,
              [&](int a, int b) { return c[a][1] < c[b][1] || (c[a][1] == c[b][1] && c[a][0] < c[b][0]); });
    float corners[4][2];
    memcpy(corners[0], c[order[0]], sizeof corners[0]);
    const bool swap = c[order[1]][0] > c[order[2]][0];
    memcpy(corners[1], c[order[swap ? 2 : 1]], sizeof corners[1]);
    memcpy(corners[2], c[order[swap ? 1 : 2]], sizeof corners[2]);
    memcpy(corners[3], c[order[3]], sizeof corners[3]);
    const float ref[2] = { p.centre[0] - p.A[0] - p.B[0], p.centre[1] - p.A[1] - p.B[1] };
    const float k = (float)dim / ((float)size * 2 * t->spacing);
    int32_t w = d->width, h = d->height;
    const float wide = d->aspect * d->size * k, tall = d->size * k;
    float sc[2] = { w * d->cos_angle / wide, h * d->sin_angle / tall };
    float sr[2] = { -w * d->sin_angle / wide, h * d->cos_angle / tall };
    int32_t level = 0;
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
    const double first = floor((double)top[1] - 0.5) + 1, last = floor((double)bottom[1] - 0.5);
    const int32_t r0 = (int32_t)std::max(first, 0.0), r1 = (int32_t)std::min(last, (double)side - 1);
    const bool magnified = sc[0] * sc[0] + sc[1] * sc[1] < 1 || sr[0] * sr[0] + sr[1] * sr[1] < 1;
    for (int32_t row = r0; row <= r1; row++) {
        const float y = (float)row + 0.5f;
        const float xl = chain_x(top, left, bottom, y), xr = chain_x(top, right, bottom, y);
        const double cf = ceil((double)xl - 0.5), cl = ceil((double)xr - 0.5) - 1;
        const int32_t c0 = (int32_t)std::max(cf, 0.0), c1 = (int32_t)std::min(cl, (double)side - 1);
        if (c1 < c0) continue;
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
            const int32_t c0 = clampi((int32_t)ceil(left - 0.5), 0, dim);
            const int32_t c1 = clampi((int32_t)ceil(right - 0.5), 0, dim);
            const int32_t rw0 = clampi((int32_t)ceil(top - 0.5), 0, dim);
            const int32_t rw1 = clampi((int32_t)ceil(bottom - 0.5), 0, dim);
            double sx = w * 0.875 / (right - left), sy = h * 0.875 / (bottom - top);
            int32_t level = 0;
            const int32_t w0 = w, h0 = h;
            while (w > 1 && h > 1 && sx > 1 && sy > 1) {
                level++;
                w = w / 2 > 1 ? w / 2 : 1;
                h = h / 2 > 1 ? h / 2 : 1;
                sx /= 2;
                sy /= 2;
            }
            const uint8_t *src = pixels + img_mip_level_offset(w0, h0, 4, level);
            const int32_t du = fixed16(sx);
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

void ground_upload_software(Terrain *t)
{
    int32_t dim = t->ground_texture_dim;
    uint8_t *level = t->scratch;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, dim, dim, GL_RGB, GL_UNSIGNED_BYTE, level);
    for (int32_t l = 1; dim > 1; l++) {
        const int32_t half = dim / 2;
        uint8_t *next = level + (size_t)dim * dim * 3;
        for (int32_t r = 0; r < half; r++) {
            for (int32_t c = 0; c < half; c++) {
                const uint8_t *a = level + ((size_t)(2 * r) * dim + 2 * c) * 3;
                const uint8_t *b = a + (size_t)dim * 3;
                for (int k = 0; k < 3; k++)
                    next[((size_t)r * half + c) * 3 + k] = (uint8_t)((a[k] + a[3 + k] + b[k] + b[3 + k]) >>
                                                                     2);
            }
        }
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, half, half, GL_RGB, GL_UNSIGNED_BYTE, next);
        level = next;
        dim = half;
    }
}

// ---- Methods 2 and 3 -------------------------------------------------------------------------------

namespace {

// A point of the square (texels of a dim-sided picture) in the drawing plane.
inline void plane_point(float cx, float cy, int32_t dim, float out[2])
{
    out[0] = -1.0f + cx * 2.0f / (float)dim;
    out[1] = -1.0f + cy * 2.0f / (float)dim;
}

int32_t draw_decals_gl(Terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    const int32_t dim = t->ground_texture_dim;
    const float span = 2 * t->spacing;
    const GrowArray *list = decal_grid_query(t, x0 * span, z0 * span, (x0 + size) * span, (z0 + size) * span);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    uint32_t bound = 0;
    bool open = false;
    int32_t drawn = 0;
    for (int32_t k = 0; list && k < list->count && drawn < GROUND_DECALS_PER_TEXTURE; k++) {
        const Decal *d = grow_item<Decal>(&t->decals, *grow_item<int32_t>(list, k));
        if (!d || !d->texture || !decal_is_valid(d) ||
            !decal_touches(d, x0 * span, z0 * span, (x0 + size) * span, (z0 + size) * span))
            continue;
        if (d->texture != bound) {
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, d->texture);
            bound = d->texture;
            glBegin(GL_QUADS);
            open = true;
        }
        const DecalPlacement p = place_decal(t, d, x0, z0, size, dim);
        int32_t pieces = 1;
        if (ground_ati_workaround == 1 && d->size > 256) {
            pieces = 2;
            while (d->size / (float)pieces > 256 && pieces < GROUND_DECAL_MAX_PIECES) pieces *= 2;
        }
        for (int32_t pb = 0; pb < pieces; pb++) {
            for (int32_t pa = 0; pa < pieces; pa++) {
                static const int8_t quad[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
                for (const auto &q : quad) {
                    const float s = (float)(pa + q[0]) / pieces, tt = (float)(pb + q[1]) / pieces;
                    const float cx = p.centre[0] + (2 * s - 1) * p.A[0] + (2 * tt - 1) * p.B[0];
                    const float cy = p.centre[1] + (2 * s - 1) * p.A[1] + (2 * tt - 1) * p.B[1];
                    float xy[2];
                    plane_point(cx, cy, dim, xy);
                    glTexCoord2f(s, tt);
                    glVertex3f(xy[0], xy[1], -1.0f);
                }
            }
        }
        drawn++;
    }
    if (open) glEnd();
    return drawn;
}

void draw_shading_gl(Terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    if (!t->lowdetail_textures) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);  // doubles the product: 128 is neutral
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const int32_t per = t->lowdetail_per_side;
    const int32_t cells = size * 2, cx0 = x0 * 2, cz0 = z0 * 2;
    auto coord = [&](int32_t cell, int32_t index) {
        const float scale = index == per - 1 ? t->lowdetail_texel_scale : 1.0f / 512;
        return ((float)(cell - 448 * index + 32) + 0.5f) * scale;
    };
    for (int32_t r0 = cz0; r0 < cz0 + cells;) {
        const int32_t r1 = std::min({ r0 + 64, cz0 + cells, (r0 / 448 + 1) * 448 });
        for (int32_t c0 = cx0; c0 < cx0 + cells;) {
            const int32_t c1 = std::min({ c0 + 64, cx0 + cells, (c0 / 448 + 1) * 448 });
            const int32_t ix = c0 / 448, iz = r0 / 448;
            if (ix < per && iz < per) {
                glBindTexture(GL_TEXTURE_2D, t->lowdetail_textures[ix + iz * per]);
                const float X0 = -1.0f + (float)(c0 - cx0) * 2 / cells,
                            X1 = -1.0f + (float)(c1 - cx0) * 2 / cells;
                const float Y0 = -1.0f + (float)(r0 - cz0) * 2 / cells,
                            Y1 = -1.0f + (float)(r1 - cz0) * 2 / cells;
                const float s0 = coord(c0, ix), s1 = coord(c1, ix), t0 = coord(r0, iz), t1 = coord(r1, iz);
                glBegin(GL_QUADS);
                glTexCoord2f(s0, t0);
                glVertex3f(X0, Y0, -1);
                glTexCoord2f(s1, t0);
                glVertex3f(X1, Y0, -1);
                glTexCoord2f(s1, t1);
                glVertex3f(X1, Y1, -1);
                glTexCoord2f(s0, t1);
                glVertex3f(X0, Y1, -1);
                glEnd();
            }
            c0 = c1;
        }
        r0 = r1;
    }
}

int32_t compose_hardware(Terrain *t, uint32_t texture, int32_t x0, int32_t z0, int32_t size)
{
    const int32_t dim = t->ground_texture_dim, S = 1 << t->grid_log2;
    const bool fbo = t->render_method == GROUND_RENDER_FBO;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, dim, dim);
    if (fbo) {
        gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
        gl_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                           texture, 0);
        const GLenum status = gl_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            con_printf("Framebuffer error %x", (unsigned)status);
            gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glDepthMask(GL_TRUE);
            return 0;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    uint32_t bound = ~0u;
    const float step = 2.0f / size;
    for (int32_t j = 0; j < size; j++) {
        for (int32_t i = 0; i < size; i++) {
            const int32_t tx = x0 + i, tz = z0 + j;
            if (tx < 0 || tz < 0 || tx >= S || tz >= S) continue;
            const uint32_t tex = t->tile_texture[t->tilemap[(size_t)tz * S + tx]];
            if (tex != bound) {
                glBindTexture(GL_TEXTURE_2D, tex);
                bound = tex;
            }
            const float X0 = -1 + i * step, Y0 = -1 + j * step;
            glBegin(GL_QUADS);
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(X0, Y0, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(X0 + step, Y0, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(X0 + step, Y0 + step, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(X0, Y0 + step, -1);
            glEnd();
        }
    }
    const int32_t drawn = t->decals.items ? draw_decals_gl(t, x0, z0, size) : 0;
    draw_shading_gl(t, x0, z0, size);

    glBindTexture(GL_TEXTURE_2D, texture);
    if (fbo) {
        gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, dim, dim);
    }
    glDepthMask(GL_TRUE);
    return drawn;
}

}  // namespace

void ground_render_texture(Terrain *t, uint32_t texture, int32_t x0, int32_t z0, int32_t size)
{
    if (!t->heights || size < 1) return;
    int32_t drawn;
    if (t->render_method == GROUND_RENDER_COPY || t->render_method == GROUND_RENDER_FBO) {
        drawn = compose_hardware(t, texture, x0, z0, size);
    } else {
        drawn = ground_compose_software(t, x0, z0, size);
        glBindTexture(GL_TEXTURE_2D, texture);
        ground_upload_software(t);
    }
    t->decals_drawn += size * size + drawn;
}
