// gpu: the seam between the asset loaders and OpenGL. Texture creation, level upload,
// deletion, display-list compilation and the fog state go through the driver table
// `gpu`, so that race and physics tests can load a track and create textures without
// a GL context. Two back ends: gpu_gl_driver (the real one, needs a current context,
// the default) and gpu_null_driver (hands out ids and remembers each live texture's
// level sizes and bytes; compiles no display lists).
// Game thread only (the GL context is current there).
#pragma once
#include <cstdint>

struct GpuTextureParams {
    int32_t repeat_s, repeat_t;  // 1: repeat, 0: clamp (to edge when the driver can)
    uint8_t border[4];           // border colour, RGBA bytes
};

struct GpuDriver {
    const char *name;
    // Generates and binds a texture with its wrap, filters and border colour.
    uint32_t (*texture_create)(const GpuTextureParams *params);
    // Uploads one level of the bound texture; returns the bytes it occupies (for a
    // compressed level the size the driver reports).
    uint32_t (*texture_level)(int32_t level, int32_t width, int32_t height, int32_t bytes_per_pixel,
                              int32_t compress, const void *pixels);
    // Replaces one whole level of a texture (animation frames).
    void (*texture_sub_level)(uint32_t id, int32_t level, int32_t width, int32_t height,
                              int32_t bytes_per_pixel, const void *pixels);
    void (*texture_unbind)(void);
    void (*texture_delete)(uint32_t id);
    // Starts compiling a display list: its id, or 0 when lists are not available (the
    // caller then skips drawing into it). list_end closes it.
    uint32_t (*list_begin)(void);
    void (*list_end)(void);
    void (*list_delete)(uint32_t id);
    // Exponential fog of the given colour and density.
    void (*fog)(const float colour[3], float density);
};

extern const GpuDriver gpu_gl_driver;
extern const GpuDriver gpu_null_driver;
extern const GpuDriver *gpu;  // the back end in use; gpu_gl_driver until changed

// Inspection of the null back end, for tests: whether a texture id is live, the size
// of one of its uploaded levels (0 when absent), and the last fog set.
int gpu_null_texture_alive(uint32_t id);
int gpu_null_level_size(uint32_t id, int32_t level, int32_t *width, int32_t *height);
int gpu_null_texture_count(void);
void gpu_null_last_fog(float colour[3], float *density);
// The parameters it was created with, whether any level asked for compression, and
// how many times level 0 was replaced (animation frames).
int gpu_null_texture_info(uint32_t id, GpuTextureParams *params, int32_t *compressed, int32_t *sub_uploads);
