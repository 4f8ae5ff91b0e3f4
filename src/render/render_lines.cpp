// The robots' riding lines drawn into the world frame at debug level 2: every line
// slot of the lines store as a white line strip, fading with distance from the camera.
#include "render/render.h"

#include "robots/lines.h"
#include "util/vec3.h"

#include <GL/gl.h>

void render_debug_lines(const float camera[3])
{
    if (!lines_store.slots) return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (int32_t section = 0; section < lines_store.sections; section++)
        for (int32_t i = 0; i < LINE_SLOTS; i++) {
            const LineSlot *slot = lines_slot(section, i);
            if (!slot || slot->count <= 0 || !slot->samples) continue;
            glBegin(GL_LINE_STRIP);
            for (int32_t k = 0; k < slot->count; k++) {
                const LineSample &s = slot->samples[k];
                const float dx = s.x - camera[0], dy = s.y - camera[1], dz = s.z - camera[2];
                float a = 1.0f - 0.001f * (dx * dx + dy * dy + dz * dz);
                a = clampf(a, 1.0f / 16, 1.0f);
                glColor4f(1.0f, 1.0f, 1.0f, a);
                glVertex3f(s.x, s.y, s.z);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}
