// Fuzzes the gzip reader: the input is a gzip file, read whole as a loose file and
// again as an archive member bounded by its size, in reads of varying length.
#include "data/vfs.h"
#include "data/vfs_local.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TAVI_LOGFILE", "/dev/null", 1);
    return 0;
}

static int64_t read_all(VFile *f, size_t step)
{
    static uint8_t buf[70000];
    int64_t total = 0;
    for (int round = 0;; round++) {
        size_t want = 1 + (step * (size_t)(round + 1)) % sizeof buf;
        size_t n = (round % 3 == 2) ? (vfs_getc(f) >= 0 ? 1 : 0) : vfs_read(f, buf, want);
        if (n == 0) break;
        total += (int64_t)n;
        if (total > (int64_t)64 << 20) break;
    }
    return total;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    size_t step = data[size - 1];
    for (int bounded = 0; bounded < 2; bounded++) {
        FILE *stream = fmemopen((void *)data, size, "rb");
        if (!stream) return 0;
        int64_t limit = bounded ? (int64_t)(size / 2) : VFS_NO_LIMIT;
        VFile *f = vfs_open_stream(stream, 0, limit, 1);
        if (!f) continue;
        if (vfs_seek(f, 0)) abort();  // never seekable
        read_all(f, step);
        if (f->compressed_read > (bounded ? limit : (int64_t)size)) abort();
        vfs_close(f);
    }
    return 0;
}
