// flare: the track's lens flares, the last step of the world frame. For each flare it
// finds where the source falls on the screen, reads back one pixel of the finished
// frame (colour, then depth) to see whether the bright source is visible there, fades
// it near the screen edges, and draws its elements additively along the line through
// the screen centre. The flares are the track's (lens_flares); "Enable Lens Flares"
// turns the step off. Game thread, GL context current.
#pragma once
#include <cstdint>

struct LensFlare;

// Called with the identity model-view matrix and an always-passing depth function
// after the 3-D scene is complete. camera: the eye; rotation: as in camera.h.
void flare_draw_all(const float camera[3], const float rotation[9]);

// The first pass for one flare: its screen position and intensity for a camera, a
// window of width x height pixels and the view half extents. read_pixel (or null for
// "bright and far") reports a pixel's colour bytes, or its window depth when depth is
// given; the depth is asked for only when the colour is bright.
void flare_visibility(LensFlare *flare, const float camera[3], const float rotation[9], int32_t width,
                      int32_t height, float half_width, float half_height,
                      void (*read_pixel)(int32_t x, int32_t y, uint8_t rgb[3], float *depth));

// One-pixel read-backs made since start-up (colour and depth each count one).
extern int64_t flare_pixels_read;
