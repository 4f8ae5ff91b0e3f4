// ground_gl: the GL side of the ground — uploading the software ground picture,
// composing a ground texture through the frame buffer (glCopyTexSubImage2D) or a
// framebuffer object, the placeholder textures, the framebuffer object itself, the
// per-frame ground update that the terrain's scheduler drives, and drawing the LOD
// mesh's fans (ground_gl_mesh.cpp). The terrain holds the state (the Terrain record);
// this only sends it to the GL. Game thread only, GL context current.
#pragma once
#include <cstdint>

struct Terrain;

// -1 until the first ground_gl_update, then 1 on an "ATI Radeon X1270" renderer.
extern int32_t ground_gl_ati_workaround;

// Composes `texture` for tiles x0 .. x0+size-1, z0 .. z0+size-1 by the terrain's method
// and leaves it with valid mipmaps; adds size^2 + decals drawn to decals_drawn.
void ground_gl_render_texture(Terrain *t, uint32_t texture, int32_t x0, int32_t z0, int32_t size);
// Halves the picture in t->scratch level after level and uploads every level into the
// bound texture (level 0 first).
void ground_gl_upload_software(Terrain *t);
// The per-frame ground update (ground_update composing through
// ground_gl_render_texture); the world frame and the editor view call it after writing
// cam_pos, before ground_gl_draw.
void ground_gl_update(Terrain *t);
// Draws the terrain for the camera written into t->cam_pos and t->cam_dir, and advances
// the terrain's stamp clock.
void ground_gl_draw(Terrain *t);

uint32_t ground_gl_make_placeholder(Terrain *t, int32_t square, int32_t brightness);
void ground_gl_make_placeholders(Terrain *t);  // window and base textures
int ground_gl_create_framebuffer(Terrain *t);  // method 3
void ground_gl_release_framebuffer(Terrain *t);

// Fills terrain_hooks' GL entries: the framebuffer object, the placeholders.
void ground_gl_install_hooks(void);
