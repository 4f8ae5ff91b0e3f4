// Fuzz target: the points series readers. The input up to its first zero byte is a
// ".series" file, the rest its "_standings" file. Garbage must be refused or read
// without a crash, a leak or a read outside the point tables; what is read is then
// used as the menus use it (meeting ranks, the next event's lineup).
#include "fuzz_vfile.h"

#include <cstring>

#include "race/series.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One installed track for the events to name.
    static const char *dirs[1] = { "tracks/ring" }, *names[1] = { "Ring" };
    track_dirs = dirs;
    setting_track.options = names;
    setting_track.count = 1;

    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
    const size_t head = zero ? (size_t)(zero - data) : size;
    VFile *f = open_bytes(data, head);
    if (!f) return 0;
    PointsSeries s;
    const int ok = series_read(f, "f.series", &s);
    vfs_close(f);
    if (!ok) return 0;
    VFile *st = zero ? open_bytes(zero + 1, size - head - 1) : nullptr;
    series_read_standings(st, &s);
    vfs_close(st);
    LineupKind lineup[MAX_RIDERS];
    while (series_event_lineup(&s, lineup)) s.completed_events++;
    series_release(&s);
    return 0;
}
