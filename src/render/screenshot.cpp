// Screenshots: the finished frame as "screenshot%03d.png" in the home folder.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "data/image.h"
#include "data/vfs.h"
#include "render/render.h"
#include "util/con.h"

namespace {

int32_t s_next = 0;  // 0: not searched yet

int32_t find_next(void)
{
    unsigned highest = 0;
    const char *const *names = vfs_list_data_files();
    for (int32_t i = 0; names && names[i]; i++) {
        unsigned n;
        if (sscanf(names[i], "screenshot%u.ppm", &n) == 1 && n > highest && n < 100000000u) highest = n;
    }
    return (int32_t)highest + 1;
}

}  // namespace

int32_t render_next_screenshot_number(void)
{
    if (s_next == 0) s_next = find_next();
    return s_next;
}

void render_screenshot_reset_for_test(void) { s_next = 0; }

void render_save_screenshot(void)
{
    const int32_t number = render_next_screenshot_number();
    const int32_t w = render_width, h = render_height;
    char name[64];
    snprintf(name, sizeof name, "screenshot%03d.png", number);
    uint8_t *pixels = w > 0 && h > 0 ? (uint8_t *)malloc((size_t)w * h * 3) : nullptr;
    if (!pixels) {
        con_printf("Can't save \"%s\": out of memory", name);
        return;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    char data_name[80];
    snprintf(data_name, sizeof data_name, "@%s", name);
    const int ok = img_write_png_rgb(data_name, pixels, w, h);
    free(pixels);
    // Only a file that was written is reported as saved; a failed write keeps the number.
    if (!ok) {
        con_printf("Can't save \"%s\"", name);
        return;
    }
    s_next = number + 1;
    con_printf("Saved \"%s\"", name);
}
