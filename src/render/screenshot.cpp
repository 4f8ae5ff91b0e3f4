// Screenshots: the finished frame as "screenshot%03d.png" in the home folder.
#include <GL/gl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "data/image.h"
#include "data/vfs.h"
#include "render/render.h"
#include "util/con.h"

namespace {

int32_t s_next = 0;  // 0: not searched yet

// Names passed over in one press before it gives up: refused ones (each refusal was
// logged), and taken ones (another game on the same home saved those meanwhile; each
// costs only a look at the name).
enum { SCREENSHOT_TRIES = 16, SCREENSHOT_TAKEN_TRIES = 10000 };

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
    const int32_t w = render_width, h = render_height;
    uint8_t *pixels = w > 0 && h > 0 ? (uint8_t *)malloc((size_t)w * h * 3) : nullptr;
    char name[64];
    if (!pixels) {
        snprintf(name, sizeof name, "screenshot%03d.png", render_next_screenshot_number());
        con_printf("Can't save \"%s\": out of memory", name);
        return;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    // A screenshot is only ever a new file: a name that is there already (one another
    // game on the same home saved after this one listed the files) is passed over, as
    // is one refused for what stands there (a link, a folder), which would refuse every
    // later screenshot too. A write that failed for another reason (a full disk) keeps
    // its number, and only a file that was written is reported as saved.
    int ok = 0;
    for (int refusals = 0, taken = 0; !ok && refusals < SCREENSHOT_TRIES && taken < SCREENSHOT_TAKEN_TRIES;) {
        const int32_t number = render_next_screenshot_number();
        snprintf(name, sizeof name, "screenshot%03d.png", number);
        char data_name[80];
        snprintf(data_name, sizeof data_name, "@%s", name);
        errno = 0;
        ok = img_write_png_rgb_new(data_name, pixels, w, h);
        const int refused = errno == ELOOP || errno == EISDIR || errno == EINVAL;
        const int exists = !ok && errno == EEXIST;
        refusals += refused;
        taken += exists;
        if (ok || refused || exists) s_next = number + 1;
        if (!ok && !refused && !exists) break;
    }
    free(pixels);
    con_printf(ok ? "Saved \"%s\"" : "Can't save \"%s\"", name);
}
