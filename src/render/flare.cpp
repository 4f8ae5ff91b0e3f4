// flare: lens flare visibility by read-back, edge fading and the additive elements.
#include "render/flare.h"
#include "util/vec3.h"

#include <GL/gl.h>

#include <cmath>

#include "render/camera.h"
#include "render/render.h"
#include "settings/settings.h"
#include "terrain/track.h"

// Works in two passes over lens_flares: flare_visibility first stores a screen position and an
// intensity in each flare, then flare_draw_all draws the flares whose intensity is not 0. The
// reads finish before any blending starts, because one flare's added light could otherwise
// brighten the pixel that decides another. The two passes share only the LensFlare records.
int64_t flare_pixels_read;

namespace {

void read_frame_pixel(int32_t x, int32_t y, uint8_t rgb[3], float *depth)
{
    if (depth)
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    else
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    flare_pixels_read++;
}

float edge_fade(float s, float half, float k)
{
    if (s < -half + k) return clampf((s + half) / k, 0, 1);
    if (s > half - k) return clampf((half - s) / k, 0, 1);
    return 1.0f;
}

}  // namespace

void flare_visibility(LensFlare *f, const float cam[3], const float rot[9], int32_t width, int32_t height,
                      float hw, float hh,
                      void (*read_pixel)(int32_t x, int32_t y, uint8_t rgb[3], float *depth))
{
    // Every early return below leaves this 0, which makes the drawing pass skip the flare.
    f->intensity = 0;
    float v[3];
    // A FLARE_POINT has a world position; for other kinds position is already a direction, so
    // camera movement does not shift it.
    for (int k = 0; k < 3; k++) v[k] = f->kind == FLARE_POINT ? f->position[k] - cam[k] : f->position[k];
    float c[3];
    // Multiplies by the transpose of rot, taking world axes to camera axes; the view looks along
    // -z.
    for (int k = 0; k < 3; k++) c[k] = rot[k] * v[0] + rot[3 + k] * v[1] + rot[6 + k] * v[2];
    const float x = c[0], y = c[1], z = c[2];
    // In front of the camera and inside the view (a source at the camera has z = 0).
    if (!(z < 0) || !(hw > 0) || !(hh > 0)) return;
    // The negated comparisons also reject NaN.
    if (!(fabsf(x) <= -z * hw) || !(fabsf(y) <= -z * hh)) return;
    const float sx = x / -z, sy = y / -z;
    f->screen[0] = sx;
    f->screen[1] = sy;
    const int32_t px = (int32_t)(clampf((sx + hw) / (2 * hw), 0, 1) * (float)width);
    const int32_t py = (int32_t)(clampf((sy + hh) / (2 * hh), 0, 1) * (float)height);
    // A source exactly on the right or top edge clamps to 1 and gives px == width or py == height,
    // one past the last pixel.
    if (px < 0 || px >= width || py < 0 || py >= height) return;
    uint8_t rgb[3] = { 255, 255, 255 };
    float depth = 1.0f;
    if (read_pixel) {
        read_pixel(px, py, rgb, nullptr);
        if (!(rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223)) return;
        read_pixel(px, py, rgb, &depth);
    }
    // Turns window depth into distance scaled linearly from 0 at 0.25 to 1 at 5000: depth 1 gives
    // 1250 / 0.25 = 5000, hence about 1.
    const float d = (-1250.0f / (depth * 4999.75f - 5000.0f) - 0.25f) * 0.00020001f;
    const float need = f->kind == FLARE_POINT ? clampf((-z - 0.25f) * 0.00020001f, 0, 1) : 0.4f;
    if (!(d >= need)) return;
    const float k = fminf(hw, hh) / 32;
    f->intensity = fminf(edge_fade(sx, hw, k), edge_fade(sy, hh, k));
}

void flare_draw_all(const float cam[3], const float rot[9])
{
    if (lens_flares.count <= 0 || setting_lens_flare.index != 1) return;
    for (int32_t i = 0; i < lens_flares.count; i++)
        flare_visibility(grow_item<LensFlare>(&lens_flares, i), cam, rot, render_width, render_height,
                         view_half_width, view_half_height, read_frame_pixel);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    for (int32_t i = 0; i < lens_flares.count; i++) {
        const LensFlare *f = grow_item<LensFlare>(&lens_flares, i);
        if (f->intensity == 0) continue;
        const float sx = f->screen[0], sy = f->screen[1];
        const int32_t n = f->count < 0 ? 0 : f->count > LENS_FLARE_ELEMENTS ? LENS_FLARE_ELEMENTS : f->count;
        for (int32_t e = 0; e < n; e++) {
            glBindTexture(GL_TEXTURE_2D, f->texture[e]);
            glColor4f(f->intensity * f->colour[e][0], f->intensity * f->colour[e][1],
                      f->intensity * f->colour[e][2], 1.0f);
            const float a = f->factors[e][0], b = f->factors[e][1], s = f->size[e];
            // b scales the source position and a adds a perpendicular shift. With a = 0, b = -0.5
            // and a source at (0.4, 0.2), the centre is (-0.2, -0.1).
            const float cx = b * sx + a * sy, cy = b * sy - a * sx;
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(cx - s, cy + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - s, cy - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + s, cy - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + s, cy + s, -1);
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}
