// The two GPU back ends: OpenGL and the null driver for tests without a context.
#include "platform/gpu.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

namespace {

// ---- OpenGL ---------------------------------------------------------------

uint32_t gl_texture_create(const GpuTextureParams *p)
{
    // The new texture is left bound on return, because gl_texture_level takes no id and uploads to
    // whatever is bound.
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // GL_CLAMP goes in first as the fallback: if the driver rejects GL_CLAMP_TO_EDGE below, the
    // failed call leaves this value in place.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p->repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p->repeat_t ? GL_REPEAT : GL_CLAMP);
    // Drains errors left by earlier calls, so that the check below reflects the clamp-to-edge
    // calls alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Clamp-to-edge keeps the border colour out of the edge texels where the driver
    // has it; without it the nearest mip filter hides the seam best.
    if (!p->repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!p->repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With both axes repeating, neither call above ran, so this is true and the linear filter is
    // chosen.
    bool edge_ok = glGetError() == GL_NO_ERROR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    edge_ok ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLfloat border[4];
    // Scales bytes to GL's 0..1 range: 255 becomes 1.0 and 51 becomes 0.2.
    for (int i = 0; i < 4; i++) border[i] = p->border[i] / 255.0f;
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    return id;
}

uint32_t gl_texture_level(int32_t level, int32_t w, int32_t h, int32_t bpp, int32_t compress,
                          const void *pixels)
{
    GLenum format = bpp == 4 ? GL_RGBA : GL_RGB;
    GLenum internal = format;
    // These generic formats leave the choice of compression to the driver, which may store the
    // level uncompressed; hence the query after the upload.
    if (compress) internal = bpp == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB;
    glTexImage2D(GL_TEXTURE_2D, level, (GLint)internal, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
    if (compress) {
        GLint is_compressed = 0, size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &is_compressed);
        if (is_compressed) {
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
            if (size > 0) return (uint32_t)size;
        }
    }
    // Uncompressed size, also used when the driver reports no compressed size: 64 x 64 at 4 bytes
    // gives 16384.
    return (uint32_t)w * (uint32_t)h * (uint32_t)bpp;
}

void gl_texture_sub_level(uint32_t id, int32_t level, int32_t w, int32_t h, int32_t bpp, const void *pixels)
{
    // Unlike gl_texture_level this binds by id and ends with nothing bound, so a level upload that
    // follows needs a fresh bind.
    glBindTexture(GL_TEXTURE_2D, id);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, bpp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_texture_unbind(void) { glBindTexture(GL_TEXTURE_2D, 0); }

void gl_texture_delete(uint32_t id)
{
    GLuint t = id;
    glDeleteTextures(1, &t);
}

uint32_t gl_list_begin(void)
{
    GLuint id = glGenLists(1);
    // GL_COMPILE records the commands without running them. When glGenLists gives 0 no list is
    // opened, so there is nothing for gl_list_end to close.
    if (id) glNewList(id, GL_COMPILE);
    return id;
}

void gl_list_end(void) { glEndList(); }
void gl_list_delete(uint32_t id) { glDeleteLists(id, 1); }

void gl_fog(const float colour[3], float density)
{
    GLfloat c[4] = { colour[0], colour[1], colour[2], 1.0f };
    // GL_EXP keeps e^(-density * distance) of the fragment's colour: density 0.01 at distance 100
    // leaves about 37%. GL_FOG itself is not enabled here.
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, c);
}

// ---- null -----------------------------------------------------------------

enum { NULL_LEVELS = 16 };

struct NullTexture {
    uint32_t id;
    GpuTextureParams params;
    // Indexed by mip level; a width of 0 marks a level as not uploaded. Sixteen levels cover a
    // 32768-texel base halved down to 1.
    int32_t w[NULL_LEVELS], h[NULL_LEVELS];
    int32_t compressed;
    int32_t sub_uploads;
};

// Live textures fill the first s_null_count slots, in no fixed order.
NullTexture *s_null = nullptr;
int s_null_count = 0, s_null_capacity = 0;
// Counts up from 1, so 0 can mean both "no texture" and "nothing bound".
uint32_t s_null_next_id = 1;
uint32_t s_null_bound = 0;
float s_null_fog[4] = { 0, 0, 0, 0 };

// The pointer is good only until the next create or delete, since either may move entries.
NullTexture *null_find(uint32_t id)
{
    for (int i = 0; i < s_null_count; i++)
        if (s_null[i].id == id) return &s_null[i];
    return nullptr;
}

uint32_t null_texture_create(const GpuTextureParams *params)
{
    if (s_null_count == s_null_capacity) {
        int cap = s_null_capacity ? s_null_capacity * 2 : 16;
        NullTexture *n = (NullTexture *)realloc(s_null, (size_t)cap * sizeof(NullTexture));
        // A failed realloc leaves the old array valid, so the existing textures survive and the
        // caller gets 0.
        if (!n) return 0;
        s_null = n;
        s_null_capacity = cap;
    }
    NullTexture *t = &s_null[s_null_count++];
    // The slot may hold fresh realloc memory or a deleted texture's data; zeroing makes all levels
    // read as absent.
    memset(t, 0, sizeof *t);
    t->id = s_null_next_id++;
    t->params = *params;
    s_null_bound = t->id;
    return t->id;
}

uint32_t null_texture_level(int32_t level, int32_t w, int32_t h, int32_t bpp, int32_t compress, const void *)
{
    // Stands in for GL's implicit target. With nothing bound the lookup fails and nothing is
    // recorded, but the size is still returned.
    NullTexture *t = null_find(s_null_bound);
    if (t && level >= 0 && level < NULL_LEVELS) {
        t->w[level] = w;
        t->h[level] = h;
        t->compressed |= compress;
    }
    return (uint32_t)w * (uint32_t)h * (uint32_t)bpp;
}

void null_texture_sub_level(uint32_t id, int32_t level, int32_t, int32_t, int32_t, const void *)
{
    NullTexture *t = null_find(id);
    // Counting level 0 alone makes a frame that replaces several mip levels count once.
    if (t && level == 0) t->sub_uploads++;
}
void null_texture_unbind(void) { s_null_bound = 0; }

void null_texture_delete(uint32_t id)
{
    for (int i = 0; i < s_null_count; i++)
        if (s_null[i].id == id) {
            // The last entry fills the gap, keeping the array dense: deleting the first of three
            // moves the third into slot 0.
            s_null[i] = s_null[--s_null_count];
            return;
        }
}

// Reports lists as unavailable, so callers skip drawing into one.
uint32_t null_list_begin(void) { return 0; }
void null_list_end(void) {}
void null_list_delete(uint32_t) {}

void null_fog(const float colour[3], float density)
{
    memcpy(s_null_fog, colour, 3 * sizeof(float));
    // Slots 0 to 2 hold the colour and slot 3 the density, as gpu_null_last_fog reads them back.
    s_null_fog[3] = density;
}

}  // namespace

// The extern declaration in gpu.h gives this const table external linkage; without it, it would be
// private to this source.
const GpuDriver gpu_gl_driver = {
    .name = "gl",
    .texture_create = gl_texture_create,
    .texture_level = gl_texture_level,
    .texture_sub_level = gl_texture_sub_level,
    .texture_unbind = gl_texture_unbind,
    .texture_delete = gl_texture_delete,
    .list_begin = gl_list_begin,
    .list_end = gl_list_end,
    .list_delete = gl_list_delete,
    .fog = gl_fog,
};

const GpuDriver gpu_null_driver = {
    .name = "null",
    .texture_create = null_texture_create,
    .texture_level = null_texture_level,
    .texture_sub_level = null_texture_sub_level,
    .texture_unbind = null_texture_unbind,
    .texture_delete = null_texture_delete,
    .list_begin = null_list_begin,
    .list_end = null_list_end,
    .list_delete = null_list_delete,
    .fog = null_fog,
};

const GpuDriver *gpu = &gpu_gl_driver;

int gpu_null_texture_alive(uint32_t id) { return null_find(id) != nullptr; }
int gpu_null_texture_count(void) { return s_null_count; }

int gpu_null_level_size(uint32_t id, int32_t level, int32_t *width, int32_t *height)
{
    NullTexture *t = null_find(id);
    // On a 0 return the outputs are left unwritten, so callers must check the result first.
    if (!t || level < 0 || level >= NULL_LEVELS || t->w[level] == 0) return 0;
    *width = t->w[level];
    *height = t->h[level];
    return 1;
}

void gpu_null_last_fog(float colour[3], float *density)
{
    memcpy(colour, s_null_fog, 3 * sizeof(float));
    *density = s_null_fog[3];
}

int gpu_null_texture_info(uint32_t id, GpuTextureParams *params, int32_t *compressed, int32_t *sub_uploads)
{
    NullTexture *t = null_find(id);
    if (!t) return 0;
    *params = t->params;
    *compressed = t->compressed;
    *sub_uploads = t->sub_uploads;
    return 1;
}
