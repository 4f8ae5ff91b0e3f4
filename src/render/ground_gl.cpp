// The GL side of the ground textures: the software picture's upload, methods 2 and 3,
// placeholders, the framebuffer object and the per-frame update.
#include "render/ground_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/image.h"
#include "data/tex.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_log.h"
#include "util/con.h"
#include "util/grow.h"
#include "util/mem.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"

// Fills ground textures by one of two routes. ground_gl_update hands ground_gl_render_texture to
// the terrain's scheduler as a callback; that either draws tiles, decals and shading with the GL
// and moves the result into the texture, or has the picture composed in t->scratch and uploads it
// with its mipmaps. The textures start as checkerboards whose filter settings are chosen to suit
// the later copy. Framebuffer creation and the placeholders are reached from the terrain through
// terrain_hooks.
int32_t ground_gl_ati_workaround = -1;

// Builds the mipmaps in place, packed one after another behind level 0, so t->scratch must have
// room for the whole chain. The bound texture must already have storage for these levels, since
// glTexSubImage2D only replaces contents.
void ground_gl_upload_software(Terrain *t)
{
    int32_t dim = t->ground_texture_dim;
    uint8_t *level = t->scratch;
    // Rows are 3 * dim bytes without padding. At widths 2 and 1 that is 6 and 3 bytes, which an
    // alignment of 4 would misread.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, dim, dim, GL_RGB, GL_UNSIGNED_BYTE, level);
    // Ends after the 1 x 1 level: dim = 256 uploads levels 1 to 8. dim should be a power of two,
    // or halving drops a row and a column.
    for (int32_t l = 1; dim > 1; l++) {
        const int32_t half = dim / 2;
        uint8_t *next = level + (size_t)dim * dim * 3;
        for (int32_t r = 0; r < half; r++) {
            for (int32_t c = 0; c < half; c++) {
                const uint8_t *a = level + ((size_t)(2 * r) * dim + 2 * c) * 3;
                const uint8_t *b = a + (size_t)dim * 3;
                // Averages a 2 x 2 block per channel, rounding down: 10, 11, 11, 11 sum to 43 and
                // give 10.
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

// Blends the decals that touch the square over the tiles already drawn and returns how many were
// drawn, at most GROUND_DECALS_PER_TEXTURE. Later entries in the list cover earlier ones.
int32_t draw_decals_gl(Terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    const int32_t dim = t->ground_texture_dim;
    // A tile is two grid spacings wide, so tile numbers times span are world coordinates.
    const float span = 2 * t->spacing;
    const GrowArray *list = decal_grid_query(t, x0 * span, z0 * span, (x0 + size) * span, (z0 + size) * span);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    // Decals without a texture are skipped, so 0 never matches and the first decal drawn always
    // binds and opens a batch.
    uint32_t bound = 0;
    bool open = false;
    int32_t drawn = 0;
    for (int32_t k = 0; list && k < list->count && drawn < GROUND_DECALS_PER_TEXTURE; k++) {
        const Decal *d = grow_item<Decal>(&t->decals, *grow_item<int32_t>(list, k));
        if (!d || !d->texture || !decal_is_valid(d) ||
            !decal_touches(d, x0 * span, z0 * span, (x0 + size) * span, (z0 + size) * span))
            continue;
        if (d->texture != bound) {
            // A texture cannot be bound between glBegin and glEnd, so the open batch is closed
            // first. Neighbouring decals with the same texture share one batch.
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, d->texture);
            bound = d->texture;
            glBegin(GL_QUADS);
            open = true;
        }
        const GroundDecalPlacement p = ground_place_decal(t, d, x0, z0, size, dim);
        int32_t pieces = 1;
        if (ground_gl_ati_workaround == 1 && d->size > 256) {
            // Doubles the cuts per side until a piece is at most 256 or the limit is reached: size
            // 600 goes from 2 pieces (300) to 4 (150), if the limit allows 4.
            pieces = 2;
            while (d->size / (float)pieces > 256 && pieces < GROUND_DECAL_MAX_PIECES) pieces *= 2;
        }
        for (int32_t pb = 0; pb < pieces; pb++) {
            for (int32_t pa = 0; pa < pieces; pa++) {
                static const int8_t quad[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
                for (const auto &q : quad) {
                    const float s = (float)(pa + q[0]) / pieces, tt = (float)(pb + q[1]) / pieces;
                    // A and B reach from the centre to the middle of the sides, so s = 0, tt = 0
                    // is the corner centre - A - B and s = tt = 1 the opposite one. Pieces compute
                    // shared corners from the same fractions, which keeps the decal's shape and
                    // texture mapping unchanged by the cutting.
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

// Multiplies the finished tiles and decals by the low-detail textures, so it has to run last.
// Without those textures the picture stays unshaded.
void draw_shading_gl(Terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    if (!t->lowdetail_textures) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);  // doubles the product: 128 is neutral
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const int32_t per = t->lowdetail_per_side;
    // Works in cells of half a tile, the unit in which the low-detail textures are laid out.
    const int32_t cells = size * 2, cx0 = x0 * 2, cz0 = z0 * 2;
    // Each texture advances 448 cells, and its first cell lies 32 texels in, leaving a border for
    // filtering. Cell 500 in texture 1 is texel 500 - 448 + 32 = 84, sampled at its centre as 84.5
    // / 512. The last texture in a row or column has its own scale.
    auto coord = [&](int32_t cell, int32_t index) {
        const float scale = index == per - 1 ? t->lowdetail_texel_scale : 1.0f / 512;
        return ((float)(cell - 448 * index + 32) + 0.5f) * scale;
    };
    for (int32_t r0 = cz0; r0 < cz0 + cells;) {
        // A strip ends at 64 cells, at the region's end or at the next multiple of 448, whichever
        // is first, so one quad never needs two textures. From 400 with the region ending at 520,
        // the strips end at 448, 512 and 520.
        const int32_t r1 = std::min({ r0 + 64, cz0 + cells, (r0 / 448 + 1) * 448 });
        for (int32_t c0 = cx0; c0 < cx0 + cells;) {
            const int32_t c1 = std::min({ c0 + 64, cx0 + cells, (c0 / 448 + 1) * 448 });
            const int32_t ix = c0 / 448, iz = r0 / 448;
            // Cells beyond the last low-detail texture are left unshaded, which also keeps the
            // array index below per * per on the high side.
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

// Draws tiles, then decals, then shading into a dim x dim viewport, and transfers the result to
// texture. It returns the number of decals drawn. The viewport, both matrices and the disabled
// depth test are left as set here, so whoever draws next must set its own.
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
            // Goes back to the window's frame buffer before giving up; otherwise later drawing
            // would still go to the incomplete one.
            gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glDepthMask(GL_TRUE);
            return 0;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With the near plane at 0.5 and half extents of 0.5, the view at z = -1 spans -1 to 1,
    // exactly the square that plane_point and the quads below use.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    // Not 0, because a tile's texture entry could be 0 and must still be bound.
    uint32_t bound = ~0u;
    const float step = 2.0f / size;
    for (int32_t j = 0; j < size; j++) {
        for (int32_t i = 0; i < size; i++) {
            const int32_t tx = x0 + i, tz = z0 + j;
            // Keeps the tilemap index in range for squares that reach over the map's edge.
            if (tx < 0 || tz < 0 || tx >= S || tz >= S) continue;
            const uint32_t tex = t->tile_texture[t->tilemap[(size_t)tz * S + tx]];
            if (tex != bound) {
                glBindTexture(GL_TEXTURE_2D, tex);
                bound = tex;
            }
            const float X0 = -1 + i * step, Y0 = -1 + j * step;
            glBegin(GL_QUADS);
            // Uses only the inner 7/8 of the tile texture, 1/16 in from each side; on a 64-texel
            // tile that is texels 4 to 60.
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

    // The passes above changed the binding, and both the mipmap generation and the copy act on the
    // bound texture.
    glBindTexture(GL_TEXTURE_2D, texture);
    if (fbo) {
        // The texture must stop being the render target before its mipmaps are built from it.
        gl_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        // Writes level 0 only. The smaller levels follow through the automatic generation that
        // ground_gl_make_placeholder switches on, or are not sampled because it chose GL_NEAREST.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, dim, dim);
    }
    glDepthMask(GL_TRUE);
    return drawn;
}

}  // namespace

// Has the signature ground_update expects of its callback. The software route binds the texture
// only after composing, since ground_gl_upload_software writes to whatever is bound.
void ground_gl_render_texture(Terrain *t, uint32_t texture, int32_t x0, int32_t z0, int32_t size)
{
    if (!t->heights || size < 1) return;
    int32_t drawn;
    if (t->render_method == GROUND_RENDER_COPY || t->render_method == GROUND_RENDER_FBO) {
        drawn = compose_hardware(t, texture, x0, z0, size);
    } else {
        drawn = ground_compose_software(t, x0, z0, size);
        glBindTexture(GL_TEXTURE_2D, texture);
        ground_gl_upload_software(t);
    }
    t->decals_drawn += size * size + drawn;
}

void ground_gl_update(Terrain *t)
{
    if (!t->heights) return;
    // Decided once: any value of 0 or more is kept on later frames. A missing renderer string
    // counts as no match.
    if (ground_gl_ati_workaround < 0) {
        ground_gl_ati_workaround = gl_caps.renderer && strstr(gl_caps.renderer, "ATI Radeon X1270") ? 1 : 0;
        if (ground_gl_ati_workaround) tavi_log("Working around ATI Radeon X1270 bug\n");
    }
    ground_update(t, ground_gl_render_texture);
}

// ---- Placeholders and the framebuffer object ---------------------------------------------------

uint32_t ground_gl_make_placeholder(Terrain *t, int32_t square, int32_t brightness)
{
    const int32_t dim = t->ground_texture_dim;
    // Avoids a division by zero in the pattern.
    if (square < 1) square = 1;
    uint8_t *p = (uint8_t *)mem_alloc_or_die(img_mip_chain_size(dim, dim, 3));
    for (int32_t row = 0; row < dim; row++)
        for (int32_t col = 0; col < dim; col++) {
            const int v = (((col / square) ^ (row / square)) & 1) ? 255 : 0;
            memset(p + ((size_t)row * dim + col) * 3, v * brightness / 255, 3);
        }
    img_build_mips_rgb(p, dim, dim);
    const uint32_t id = tex_create(p, dim, dim, 3, 0);
    free(p);
    // Only under the GL driver is id a GL texture name, so the direct GL calls are limited to it.
    if (gpu == &gpu_gl_driver && id) {
        glBindTexture(GL_TEXTURE_2D, id);
        GLint min_filter = GL_LINEAR_MIPMAP_NEAREST;
        if (t->render_method == GROUND_RENDER_COPY) {
            // glCopyTexSubImage2D replaces level 0 alone. Automatic generation rebuilds the rest;
            // without it the filter must stay on level 0, or distant ground would keep showing the
            // checkerboard's mipmaps.
            if (gl_caps.has_generate_mipmap)
                glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
            else
                min_filter = GL_NEAREST;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return id;
}

void ground_gl_make_placeholders(Terrain *t)
{
    for (int32_t l = 0; l < WINDOW_LEVELS; l++)
        for (int32_t row = 0; row < 4; row++)
            for (int32_t col = 0; col < 4; col++) {
                t->window_textures[l][row][col] = ground_gl_make_placeholder(t, 8, 96);
                // Cleared so that the new placeholder does not count as a composed picture.
                t->window_drawn[l][row][col] = 0;
                t->window_stamp[l][row][col] = 0;
            }
    // One base texture per 64 tiles of a side: grid_log2 = 10 gives 16 x 16. grid_log2 must be at
    // least 6 for the shift to be valid.
    const int32_t side = 1 << (t->grid_log2 - 6);
    for (int32_t i = 0; t->base_textures && i < side * side; i++)
        t->base_textures[i] = ground_gl_make_placeholder(t, 16, 64);
}

// Returns 0 when the extension, its entry point or a name is not available, and 1 otherwise.
// Attaching a texture is left to compose_hardware, which does it for every picture.
int ground_gl_create_framebuffer(Terrain *t)
{
    if (!gl_caps.has_framebuffer_object || !gl_procs.glGenFramebuffersEXT) return 0;
    GLuint fbo = 0;
    gl_procs.glGenFramebuffersEXT(1, &fbo);
    t->framebuffer = fbo;
    return fbo != 0;
}

// Can be called repeatedly or without a framebuffer, because the name is cleared after deletion.
void ground_gl_release_framebuffer(Terrain *t)
{
    if (t->framebuffer && gl_caps.has_framebuffer_object && gl_procs.glDeleteFramebuffersEXT) {
        GLuint fbo = t->framebuffer;
        gl_procs.glDeleteFramebuffersEXT(1, &fbo);
    }
    t->framebuffer = 0;
}

void ground_gl_install_hooks(void)
{
    terrain_hooks.create_framebuffer = ground_gl_create_framebuffer;
    terrain_hooks.release_framebuffer = ground_gl_release_framebuffer;
    terrain_hooks.make_placeholders = ground_gl_make_placeholders;
}
