// Sky pictures: the five sky-box faces "sky-n.ppm", "sky-e.ppm", "sky-s.ppm",
// "sky-w.ppm", "sky-u.ppm" (north is -z, east +x), the environment map
// "sky-env.ppm" that shiny parts reflect, the lens-flare sprites, and the particle
// "roost.png" that spinning wheels throw.
//
// Every face pixel is coloured from its direction, so the faces meet without seams.
// The pictures follow the way the world frame draws the box: looking at a side face
// from the inside, its right-hand edge is the next face clockwise seen from above
// (n, e, s, w) and its top edge touches the up face. The up face is seen as when
// looking up from facing north: its bottom edge touches the north face, its top edge
// the south face, its right edge the east face. The box maps texture coordinates
// 1/128 .. 127/128 onto each face, so a picture spans a little more than its face:
// the texel at coordinate 1/128 lies exactly on the cube's edge. The environment map is the angular map the model drawer reads:
// the centre looks straight up, and the distance from the centre grows with the angle
// from up, reaching straight down at half the picture's width.
#include "datagen.h"
#include "datagen_image.h"
#include "datagen_sky.h"

#include <cmath>

const float DG_SUN_DIRECTION[3] = { -0.42f, 0.72f, 0.55f };  // toward the sun, unnormalised
const float DG_FOG_COLOUR[3] = { 0.74f, 0.80f, 0.86f };
// The sun's disc in the sky pictures. The lens flare shows only where the frame is
// brighter than 223 in every channel at the sun, so its blue stays above 0.88 (237).
static const float SUN_DISC[3] = { 1.0f, 0.98f, 0.93f };

static void normalise(float v[3])
{
    float l = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

DgColour dg_sky_colour(const float dir_in[3])
{
    float d[3] = { dir_in[0], dir_in[1], dir_in[2] };
    normalise(d);
    float sun[3] = { DG_SUN_DIRECTION[0], DG_SUN_DIRECTION[1], DG_SUN_DIRECTION[2] };
    normalise(sun);
    const DgColour horizon = dg_rgb(DG_FOG_COLOUR[0], DG_FOG_COLOUR[1], DG_FOG_COLOUR[2]);
    const DgColour zenith = dg_rgb(0.24f, 0.45f, 0.82f);
    const DgColour ground = dg_rgb(0.40f, 0.43f, 0.36f);
    if (d[1] < 0) return dg_mix(horizon, ground, dg_smoothstep(0.0f, 0.18f, -d[1]));
    DgColour c = dg_mix(horizon, zenith, powf(d[1], 0.45f));
    // Clouds on a plane above the track, thinning toward the horizon.
    float u = d[0] / (d[1] + 0.08f) * 1.6f, v = d[2] / (d[1] + 0.08f) * 1.6f;
    float n = dg_fbm2(77u, u + 10.0f, v + 10.0f, 5);
    float cloud = dg_smoothstep(0.05f, 0.55f, n) * dg_smoothstep(0.02f, 0.25f, d[1]);
    c = dg_mix(c, dg_rgb(0.96f, 0.96f, 0.97f), cloud * 0.85f);
    // The glow around the sun.
    float cosang = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
    float glow = powf(dg_clamp(cosang, 0, 1), 64.0f) * 0.6f + powf(dg_clamp(cosang, 0, 1), 900.0f);
    c = dg_mix(c, dg_rgb(SUN_DISC[0], SUN_DISC[1], SUN_DISC[2]), dg_clamp(glow, 0, 1));
    return c;
}

static void face(const DgOutput &out, const char *name, int which)
{
    const int32_t S = 256;
    DgImage img = dg_image(S, S, 3, dg_rgb(0, 0, 0));
    for (int32_t y = 0; y < S; y++)
        for (int32_t x = 0; x < S; x++) {
            // Cube coordinates: -1 .. 1 between texture coordinates 1/128 and 127/128, v up.
            const float wide = 64.0f / 63.0f;
            float u = ((x + 0.5f) / S * 2 - 1) * wide, v = (1 - (y + 0.5f) / S * 2) * wide;
            float d[3];
            switch (which) {
            case 0:
                d[0] = u;
                d[1] = v;
                d[2] = -1;
                break;  // north, right is east
            case 1:
                d[0] = 1;
                d[1] = v;
                d[2] = u;
                break;  // east, right is south
            case 2:
                d[0] = -u;
                d[1] = v;
                d[2] = 1;
                break;  // south, right is west
            case 3:
                d[0] = -1;
                d[1] = v;
                d[2] = -u;
                break;  // west, right is north
            default:
                d[0] = u;
                d[1] = 1;
                d[2] = v;
                break;  // up, top edge south, right east
            }
            dg_set(img, x, y, dg_sky_colour(d));
        }
    dg_write_ppm(dg_path(out.global, name), img);
}

static void environment(const DgOutput &out)
{
    const int32_t S = 256;
    DgImage img = dg_image(S, S, 3, dg_rgb(0, 0, 0));
    for (int32_t y = 0; y < S; y++)
        for (int32_t x = 0; x < S; x++) {
            float dx = (x + 0.5f) / S - 0.5f, dz = (y + 0.5f) / S - 0.5f;
            float r = sqrtf(dx * dx + dz * dz);
            float angle = dg_clamp(r * 2 * DG_PI, 0, DG_PI);
            float s = r > 0 ? sinf(angle) / r : 0;
            float d[3] = { dx * s, cosf(angle), dz * s };
            dg_set(img, x, y, dg_sky_colour(d));
        }
    dg_write_ppm(dg_path(out.global, "sky-env.ppm"), img);
}

// Lens-flare sprites, drawn additively: a soft glow and a thin ring.
static void flares(const DgOutput &out)
{
    const int32_t S = 128;
    DgImage glow = dg_image(S, S, 3, dg_rgb(0, 0, 0));
    DgImage ring = dg_image(S, S, 3, dg_rgb(0, 0, 0));
    for (int32_t y = 0; y < S; y++)
        for (int32_t x = 0; x < S; x++) {
            float dx = (x + 0.5f) / S * 2 - 1, dy = (y + 0.5f) / S * 2 - 1;
            float r = sqrtf(dx * dx + dy * dy);
            float g = powf(dg_clamp(1 - r, 0, 1), 2.2f);
            dg_set(glow, x, y, dg_rgb(g, g * 0.95f, g * 0.85f));
            float k = expf(-powf((r - 0.8f) / 0.07f, 2.0f)) * 0.8f + dg_clamp(0.8f - r, 0, 1) * 0.08f;
            dg_set(ring, x, y, dg_rgb(k * 0.8f, k * 0.9f, k));
        }
    dg_write_png_game(dg_path(out.global, "flare-glow.png"), glow);
    dg_write_png_game(dg_path(out.global, "flare-ring.png"), ring);
}

void dg_sky(const DgOutput &out)
{
    static const char *const names[5] = { "sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm" };
    for (int k = 0; k < 5; k++) face(out, names[k], k);
    environment(out);
    flares(out);
}

// The clod of dirt a spinning wheel throws: a light, lumpy blob whose colour the
// tile's emitter tints, with soft transparent edges.
void dg_particles(const DgOutput &out)
{
    const int32_t S = 64;
    DgImage img = dg_image(S, S, 4, dg_rgb8(255, 255, 255, 0));
    for (int32_t y = 0; y < S; y++)
        for (int32_t x = 0; x < S; x++) {
            float dx = (x + 0.5f) / S * 2 - 1, dy = (y + 0.5f) / S * 2 - 1;
            float r = sqrtf(dx * dx + dy * dy);
            float edge = 0.72f + 0.22f * dg_fbm2(5u, atan2f(dy, dx) * 1.5f + 3, 1.0f, 3);
            float a = dg_smoothstep(edge, edge - 0.25f, r);
            float shade = 0.75f + 0.25f * dg_fbm2(9u, dx * 4 + 5, dy * 4 + 5, 3) - 0.15f * dy;
            dg_set(img, x, y,
                   dg_rgb(dg_clamp(shade, 0, 1), dg_clamp(shade * 0.97f, 0, 1), dg_clamp(shade * 0.93f, 0, 1),
                          a));
        }
    dg_write_png(dg_path(out.global, "roost.png"), img);
}
