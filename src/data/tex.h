// tex: the texture manager. Turns data-file names into GL texture names, loading each
// file at most once per generation; also plain RGBA images for the terrain's software
// composition, ".seq" frame animations and number plates. Every cache entry carries
// the generation in which it was last used; tex_collect_garbage (after a track load)
// frees those of older generations, except generation 0 (start-up: fonts, menus, HUD),
// which stays for the whole run. Uploads go through the GPU seam (platform/gpu.h).
// Game thread only.
#pragma once
#include <cstdint>

#include "util/record_owner.h"

enum { TEX_REPEAT_S = 1, TEX_REPEAT_T = 2, TEX_COMPRESS = 4 };
enum { TEX_COMPRESS_NO = 0, TEX_COMPRESS_YES = 1, TEX_COMPRESS_ALWAYS = 2 };

// Read by the caches; advanced by tex_new_generation. Written only here: the other
// layers change it and tex_memory through the calls below (util/record_owner.h).
extern SK_DATA_WRITES uint32_t tex_generation;
// Bytes uploaded here (compressed levels at their stored size); tex_new_generation
// starts it again, freeing a number plate takes the plate's upload off it.
extern SK_DATA_WRITES uint32_t tex_memory;
// A track change: textures and images not used again from now on are stale for the
// next tex_collect_garbage, and the texture memory count starts again from 0 (what
// the new track and its riders load is counted from here).
void tex_new_generation(void);
// Set by start-up from the run options: mip levels to drop (model texture reduction),
// the "Compress Textures" index, and the debug level of the "deleting"/"Can't open"
// lines (also read by the model cache).
extern int32_t tex_detail;
extern int32_t tex_compress_mode;
extern int32_t asset_debug_level;

// Pictures are looked at in their header before they are decoded: one with a side
// above tex_side_limit() is refused with a line saying so (no track needs more; a
// larger one could not be uploaded, or would take most of the video memory alone).
enum { TEX_SIDE_MAX = 4096 };
// TEX_SIDE_MAX, or the driver's GL_MAX_TEXTURE_SIZE when that is smaller.
int32_t tex_side_limit(void);
// The texture memory one track's pictures may take: between tex_budget_begin and
// tex_budget_end, a picture (texture or cached image) whose chain would take the total
// past the budget is refused with a line saying so, and so are the rest; at the end
// one line says how many more were refused. 256 MiB is three pictures at the largest
// side, or over twenty times what the default track's pictures take (9 MB).
constexpr uint32_t TEX_TRACK_BUDGET = 256u << 20;
// The pictures read at start-up (fonts, HUD, title and menus) have a budget of their
// own: 64 MiB, sixteen times what the shipped ones take (4 MB).
constexpr uint32_t TEX_STARTUP_BUDGET = 64u << 20;
// `what` names the pictures in the refusal lines ("the track's pictures").
void tex_budget_begin(uint32_t bytes, const char *what = "the track's pictures");
void tex_budget_end(void);
// Bytes counted against the open budget so far (0 without one).
uint32_t tex_budget_used(void);
// For a picture read outside the caches (a font sheet): 1 when its header keeps to the
// side limit and its chain to the open budget, else 0 after the refusal line. What it
// then holds or uploads is charged with tex_budget_charge.
int tex_picture_allowed(const char *name);
void tex_budget_charge(uint64_t bytes);

// A leading "!" keeps full detail. The GL name, or 0 when the file is missing or bad.
uint32_t tex_load(const char *name);
// A cached RGBA chain (owned by the cache) with its size; 1, or 0.
int img_load_cached(const char *name, uint8_t **pixels, int32_t *width, int32_t *height);

// Uploads a whole mip chain (3 or 4 bytes per pixel) with the TEX_ flags.
uint32_t tex_create(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel,
                    int32_t flags);
uint32_t tex_create_plain(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel);
// Rescales to power-of-two sides when needed, drops up to `drop` leading levels while
// both sides exceed 128, then tex_create. The pixels stay the caller's.
uint32_t tex_create_pow2(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel,
                         int32_t drop, int32_t flags);
// Drops up to `drop` leading levels while both sides exceed 128, then rescales to
// power-of-two sides when needed. Returns the new chain (the old one freed when
// replaced) and updates the sides.
uint8_t *img_pow2_rescale(uint8_t *pixels, int32_t *width, int32_t *height, int32_t bytes_per_pixel,
                          int32_t drop);
// Calls up into the user interface, filled by start-up: plate_digits paints a
// text centred into level 0 of an RGBA image in the colour (r, g, b, a).
struct TexHooks {
    void (*plate_digits)(uint8_t *rgba, int32_t width, int32_t height, float r, float g, float b, float a,
                         const char *text);
};
extern TexHooks tex_hooks;

// A number plate of the given size and colours (3 bytes each), clamped and uncompressed:
// the text in the numbers font (through tex_hooks; without it the plate is blank),
// digit ink shading from background to foreground colour, transparent elsewhere.
uint32_t tex_create_number_plate(const char *text, int32_t width, int32_t height, const uint8_t foreground[3],
                                 const uint8_t background[3]);
// Deletes a plate of tex_create_number_plate and takes the bytes its upload counted off
// the texture memory (never below 0: the count may have started again since). 0 does
// nothing.
void tex_free_number_plate(uint32_t id);

const char *tex_name(uint32_t id);            // the name it was loaded under, or null
const char *tex_text(uint32_t id);            // its image text, or null
const char *img_name(const uint8_t *pixels);  // the name of cached image pixels, or null

void tex_anim_update(int32_t tick);
void tex_anim_start(uint32_t id, int32_t tick);
void tex_anim_stop(uint32_t id);

void tex_collect_garbage(void);

// The next power of two at or above n (n >= 1).
int32_t tex_next_pow2(int32_t n);
