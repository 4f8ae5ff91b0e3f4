// Fuzzes the engine sound readers. The first byte picks one: even, the rest is a
// ".braap" definition applied to a copy of a built-in set (its "soundtable" lines
// find no file here); odd, the rest is a SOUNDTABLE file, read without caching (its
// recordings are not found) and, when it reads, checked and freed; every third
// input is also read as a raw recording.
#include "fuzz_vfile.h"
#include "sound/engsnd.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const int mode = data[0];
    data++;
    size--;
    VFile *f = open_bytes(data, size);
    if (!f) return 0;
    if (mode % 2 == 0) {
        EngineParams p = *engsnd_builtin_params(mode / 2 % 3);
        engsnd_read_def(&p, f);
        if (p.bias_count < 1 || p.bias_count > ENGSND_LIST || p.scale_count < 1 ||
            p.scale_count > ENGSND_LIST)
            abort();
        for (int k = 0; k < ENGSND_TAPS; k++)
            if (p.pipe_delays[k] < 1 || p.pipe_delays[k] > ENGSND_RING || !std::isfinite(p.pipe_gains[k]))
                abort();
    } else {
        SoundTable *t = engsnd_read_table(f, "fuzz.tbl");
        if (t) {
            if (t->rows < 1 || t->columns < 1) abort();
            for (int32_t i = 0; i < t->rows * t->columns; i++)
                if (t->cells[i].cycles < 1 || t->cells[i].sample_count < t->cells[i].cycles) abort();
        }
        engsnd_table_free(t);
    }
    vfs_close(f);
    if (mode % 3 == 0) {
        f = open_bytes(data, size);
        if (!f) return 0;
        int32_t n = 0;
        float *s = engsnd_read_samples(f, &n);
        if ((s != nullptr) != (n > 0) || (size_t)n != size / 2) abort();
        free(s);
        vfs_close(f);
    }
    engsnd_shutdown();
    return 0;
}
