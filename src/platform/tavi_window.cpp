// tavi_window: the host-independent part of the display modes: building the list and
// choosing a full-screen size.
#include "platform/tavi_window.h"
#include "platform/tavi_log.h"

#include <cstdlib>

// Turns the host's modes into a zero-terminated list and picks from it the mode that covers a
// wanted size with the least excess. The builder puts a usable desktop mode first, then drops
// unlisted depths and repeats; the chooser walks the entries until one is all zero. The list is
// allocated here and passes to the caller.
static bool usable_depth(int32_t bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

TaviDisplayMode *tavi_display_modes_build(const TaviHostMode *desktop, const TaviHostMode *modes, int count)
{
    if (count < 0) count = 0;
    // Room for the desktop mode, count host modes and the end entry, which calloc has already
    // zeroed.
    TaviDisplayMode *list = (TaviDisplayMode *)calloc((size_t)count + 2, sizeof *list);
    if (!list) return nullptr;
    int n = 0;
    if (desktop) {
        if (usable_depth(desktop->bits_per_pixel)) {
            tavi_log("Registry mode is %dx%dx%d@%dhz\n", desktop->width, desktop->height,
                     desktop->bits_per_pixel, desktop->refresh);
            list[n++] = { desktop->width, desktop->height, desktop->bits_per_pixel };
        } else {
            tavi_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop->width, desktop->height,
                     desktop->bits_per_pixel, desktop->refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const TaviHostMode &m = modes[i];
        if (!usable_depth(m.bits_per_pixel)) {
            tavi_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits_per_pixel, m.refresh);
            continue;
        }
        bool seen = false;
        // The desktop entry is searched too, so the host's own copy of it is not listed twice.
        for (int k = 0; k < n && !seen; k++)
            seen = list[k].width == m.width && list[k].height == m.height &&
                   list[k].bits_per_pixel == m.bits_per_pixel;
        if (seen) continue;  // another refresh rate of a listed mode
        tavi_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits_per_pixel, m.refresh);
        list[n++] = { m.width, m.height, m.bits_per_pixel };
    }
    return list;
}

void tavi_choose_fullscreen_mode(const TaviDisplayMode *modes, int32_t want_w, int32_t want_h,
                                 int32_t desktop_w, int32_t desktop_h, int32_t *out_w, int32_t *out_h)
{
    *out_w = desktop_w;
    *out_h = desktop_h;
    if (want_w == 0 || want_h == 0 || !modes) return;
    int64_t best = -1;
    for (const TaviDisplayMode *m = modes; m->width || m->height || m->bits_per_pixel; m++) {
        if (m->width < want_w || m->height < want_h) continue;
        // For 640x480, 800x600 has an excess of 280 and 1024x768 one of 672, so 800x600 wins.
        // Depth plays no part, and on a tie the earlier entry stays.
        int64_t excess = (int64_t)m->width + m->height - want_w - want_h;
        if (best < 0 || excess < best) {
            best = excess;
            *out_w = m->width;
            *out_h = m->height;
        }
    }
}
