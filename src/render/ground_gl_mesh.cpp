// Drawing the LOD mesh: the fans the terrain's walk hands on, sent as vertex arrays
// (or immediate-mode calls with --novertexarrays), binding each node's ground texture
// only when it changes.
#include <GL/gl.h>

#include <cstddef>

#include "render/ground_gl.h"
#include "settings/settings.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

namespace {

// Turns the triangle fans of the terrain walk into GL calls. ground_gl_draw resets the shared s_gl
// record, points the GL at its buffers and starts the walk, which calls gl_fan_sink with a fan;
// the sink binds the texture if needed, overwrites the buffers and draws at once. Heights come
// from a row-major grid of grid_size columns.
inline float height_at(const Terrain *t, int32_t c, int32_t r)
{
    return t->heights[(size_t)r * t->grid_size + c];
}

struct GlFans {
    uint32_t last_texture;
    int32_t last_level;
    int32_t arrays;
    // Reused by successive fans, so a fan may have at most 10 vertices.
    float vertices[10][3];
    float texcoords[10][2];
};
GlFans s_gl;

// Sets blending and the texture mode only on a change, so nothing else may alter them during the
// walk.
void bind_fan_texture(const LodFan *f)
{
    if (f->texture == s_gl.last_texture && f->texture_level == s_gl.last_level) return;
    s_gl.last_texture = f->texture;
    s_gl.last_level = f->texture_level;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, f->texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void gl_fan_sink(void *, const Terrain *t, const LodFan *f)
{
    bind_fan_texture(f);
    // The texture spans 2 << level grid columns: at level 3 that is 16, so a vertex 4 columns from
    // the origin gets 0.25.
    const float inv = 1.0f / (float)(2 << f->texture_level);
    for (int32_t k = 0; k < f->count; k++) {
        s_gl.vertices[k][0] = (float)f->column[k] * t->spacing;
        s_gl.vertices[k][1] = height_at(t, f->column[k], f->row[k]);
        s_gl.vertices[k][2] = (float)f->row[k] * t->spacing;
        s_gl.texcoords[k][0] = (float)(f->column[k] - f->origin_column) * inv;
        s_gl.texcoords[k][1] = (float)(f->row[k] - f->origin_row) * inv;
    }
    if (s_gl.arrays) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, f->count);
    } else {
        glBegin(GL_TRIANGLE_FAN);
        for (int32_t k = 0; k < f->count; k++) {
            glTexCoord2fv(s_gl.texcoords[k]);
            glVertex3fv(s_gl.vertices[k]);
        }
        glEnd();
    }
}

}  // namespace

void ground_gl_draw(Terrain *t)
{
    if (!t->heights || !t->split_bits || !t->lod_distance) return;
    s_gl.last_texture = 0;
    // Other drawing rebinds textures between frames; -1 matches no real level, so the first fan
    // binds.
    s_gl.last_level = -1;
    s_gl.arrays = !run_options.no_vertex_arrays;
    glColor4f(1, 1, 1, 1);
    if (s_gl.arrays) {
        glVertexPointer(3, GL_FLOAT, 0, s_gl.vertices);
        glTexCoordPointer(2, GL_FLOAT, 0, s_gl.texcoords);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    terrain_lod_mark_splits(t);
    terrain_lod_walk(t, gl_fan_sink, nullptr);
    if (s_gl.arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Wraps to 1 instead of overflowing, and skips 0, the stamp given to fresh placeholders.
    t->stamp_clock = t->stamp_clock >= 2147483647 ? 1 : t->stamp_clock + 1;
}
