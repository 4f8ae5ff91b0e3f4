// Fuzzes the ".saf" header reader and the reads of the members it finds: every
// member is opened over the same bytes and read to its end (gzip members, named
// "*.gz", through the gzip reader).
#include "data/vfs.h"
#include "data/vfs_local.h"
#include "util/grow.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TAVI_LOGFILE", "/dev/null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    FILE *stream = fmemopen((void *)data, size, "rb");
    if (!stream) return 0;
    GrowArray entries;
    grow_init(&entries, sizeof(DataFileEntry));
    int members = vfs_archive_read(stream, "fuzz.saf", (int64_t)size, 2, &entries);
    fclose(stream);
    if (members >= 0 && members != entries.count) abort();

    for (int32_t i = 0; i < entries.count; i++) {
        const DataFileEntry *e = grow_item<DataFileEntry>(&entries, i);
        if (e->offset < 0 || e->size < 0 || e->offset + e->size > (int64_t)size) abort();
        FILE *member = fmemopen((void *)data, size, "rb");
        if (!member) continue;
        fseeko(member, (off_t)e->offset, SEEK_SET);
        size_t len = strlen(e->name);
        int gzip = len > 3 && strcmp(e->name + len - 3, ".gz") == 0;
        VFile *f = vfs_open_stream(member, e->offset, e->size, gzip);
        if (!f) continue;
        uint8_t buf[3000];
        int64_t total = 0;
        size_t n;
        while ((n = vfs_read(f, buf, sizeof buf)) > 0) {
            total += (int64_t)n;
            if (total > (int64_t)64 << 20) break;  // a gzip bomb: enough
        }
        if (!gzip && total != e->size) abort();
        if (!gzip && e->size > 0) {
            if (!vfs_seek(f, 0) || vfs_getc(f) != data[e->offset]) abort();
        }
        vfs_close(f);
    }
    vfs_entries_drop(&entries, 0);
    grow_free(&entries);
    return 0;
}
