// ground_tex: the ground textures the LOD mesh maps onto the terrain, the terrain's
// side — the software picture of one texture from tile pictures, decals and per-vertex
// shading, the span routines it uses, the per-frame scheduler (base textures, six nested
// windows following the camera, one window texture per frame) that hands each texture
// due to a composer, vertex shading from sun, shadows and ambient, the low-detail
// shading textures of the hardware methods (through the GPU seam), invalidation and the
// 8 x 8 decal grid. Uploading, the hardware composition methods, placeholders and the
// framebuffer object are the render layer's (render/ground_gl.h). State lives on the
// Terrain record; game thread only.
// Pictures are RGB rows, texel columns along +x and rows along +z; fixed point is
// 16.16 unless named otherwise.
#pragma once
#include <cstdint>

struct Terrain;
struct Decal;
struct GrowArray;

// Window levels below this are not used (6 or more: base textures only).
extern int32_t terrain_first_window_level;
// Pieces per side beyond which a decal is not split further on the ATI path.
enum { GROUND_DECAL_MAX_PIECES = 64 };
// Decals composed into one ground texture at most, in index order; the cost of a
// texture stays bounded however many decals overlap it.
enum { GROUND_DECALS_PER_TEXTURE = 256 };

// ---- Composition ------------------------------------------------------------------------
// Method 1 without the upload: the dim x dim RGB picture in t->scratch. Returns the
// number of decals drawn.
int32_t ground_compose_software(Terrain *t, int32_t x0, int32_t z0, int32_t size);

// Where a decal lies over a square of size x size tiles from tile (x0, z0), in texels of a
// dim-sided picture: its centre and its half axes A (its own x) and B (its own z).
struct GroundDecalPlacement {
    float centre[2], A[2], B[2];
};
GroundDecalPlacement ground_place_decal(const Terrain *t, const Decal *d, int32_t x0, int32_t z0,
                                        int32_t size, int32_t dim);

// Draws one turned decal into a software picture. corners: top, left, right, bottom
// (x = column, y = row in texels); ref: where picture position (0, 0) lies; steps in
// picture texels per destination column and row.
void ground_blit_decal(uint8_t *dst, int32_t side, const uint8_t *pic, int32_t w, int32_t h,
                       const float corners[4][2], const float ref[2], const float step_col[2],
                       const float step_row[2]);

// Span routines. With mmx_present set the composition uses the vectorised forms (SSE2);
// the _plain forms are the reference arithmetic. Both give the same pictures.
void ground_span_blend_nearest(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h, int32_t u,
                               int32_t v, int32_t du, int32_t dv);
void ground_span_blend_bilinear(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h,
                                int32_t u, int32_t v, int32_t du, int32_t dv);
void ground_span_shade(uint8_t *dst, int32_t len, const uint8_t *shading, int32_t grid, int32_t u, int32_t v,
                       int32_t du);
void ground_span_blend_nearest_plain(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h,
                                     int32_t u, int32_t v, int32_t du, int32_t dv);
void ground_span_blend_bilinear_plain(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h,
                                      int32_t u, int32_t v, int32_t du, int32_t dv);
void ground_span_shade_plain(uint8_t *dst, int32_t len, const uint8_t *shading, int32_t grid, int32_t u,
                             int32_t v, int32_t du);

// ---- Scheduling, shading, low-detail textures ---------------------------------------------
// Composes `texture` for tiles x0 .. x0+size-1, z0 .. z0+size-1 and leaves it with valid
// mipmaps (render's ground_gl_render_texture).
typedef void (*GroundComposer)(Terrain *t, uint32_t texture, int32_t x0, int32_t z0, int32_t size);
// The per-frame schedule: every dirty base texture, the windows moved to the camera in
// cam_pos, then at most one window texture, each handed to compose.
void ground_update(Terrain *t, GroundComposer compose);
void terrain_shade_vertex(const Terrain *t, int32_t column, int32_t row, uint8_t out[3]);
void terrain_invalidate_region(Terrain *t, int32_t column0, int32_t row0, int32_t column1, int32_t row1);
void terrain_reshade_region(Terrain *t, int32_t column0, int32_t row0, int32_t column1, int32_t row1);
void ground_build_lowdetail(Terrain *t);                  // load: create every texture
void ground_update_lowdetail(Terrain *t, int32_t count);  // 0 = every dirty one
// Deletes the window, base and low-detail textures (through the GPU seam).
void ground_release_textures(Terrain *t);
// The sun direction the shading and the world's light use (a zero vector: the default).
void ground_sun_direction(float out[3]);

// ---- Decal grid ----------------------------------------------------------------------------
// 1 when the decal has a drawable footprint (size and aspect above 0, finite).
int decal_is_valid(const Decal *d);
// 1 when the decal's bounding box overlaps the world rectangle (edges included).
int decal_touches(const Decal *d, float x0, float z0, float x1, float z1);
void decal_invalidate_area(Terrain *t, int32_t decal);
void decal_grid_insert(Terrain *t, int32_t decal);
void decal_grid_remove(Terrain *t, int32_t decal);
void decal_grid_rebuild(Terrain *t);
// Ascending decal indices over the world rectangle, each once (valid until the next query).
const GrowArray *decal_grid_query(Terrain *t, float x0, float z0, float x1, float z1);

// Fills terrain_hooks with the LOD update and the terrain's own ground-texture entries
// (the GL ones are render's ground_gl_install_hooks).
void ground_tex_install_hooks(void);
