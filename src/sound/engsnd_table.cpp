// engsnd_table: SOUNDTABLE files, their 16-bit recordings, the table cache and the
// sample cache.
#include "sound/engsnd.h"
#include "data/vfs.h"
#include "util/con.h"
#include "util/grow.h"
#include "util/mem.h"
#include "util/str.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Reads recordings and SOUNDTABLE grids and keeps both in caches searched by name. A table that is
// not cached yet is parsed in file order: the header, the row speeds, the column loads, then the
// cells row by row, each fetching its recording through the sample cache. Cells naming the same
// file share one sample array, owned by the sample cache, while a table owns its block and its
// remap lists. The synthesis divides by the cycle counts and searches the axes on the strength of
// the checks made here.
struct SampleFile {
    const char *path;  // interned
    float *samples;
    int32_t count;
};

static SoundTable *s_tables;  // cache list, newest first
static GrowArray s_samples;   // SampleFile
// Tells engsnd_shutdown whether there is an array to free, and sample_file whether to make one
// first.
static bool s_samples_made;

// The count stays 0 on every failure. The buffer doubles from 4096 floats and so lands exactly on
// ENGSND_MAX_SAMPLES (4096 * 1024): a recording of that length is kept, and one sample more
// refuses the whole file instead of cutting it.
float *engsnd_read_samples(VFile *f, int32_t *count)
{
    *count = 0;
    int32_t capacity = 0, n = 0;
    float *out = nullptr;
    uint8_t bytes[4096];
    int carry = -1;  // a low byte waiting for its high byte
    size_t got;
    while ((got = vfs_read(f, bytes, sizeof bytes)) > 0) {
        for (size_t k = 0; k < got; k++) {
            if (carry < 0) {
                carry = bytes[k];
                continue;
            }
            if (n == capacity) {
                if (capacity >= ENGSND_MAX_SAMPLES) {
                    free(out);
                    return nullptr;
                }
                const int32_t grown = capacity ? capacity * 2 : 4096;
                float *more = (float *)realloc(out, (size_t)grown * sizeof *out);
                if (!more) {
                    free(out);
                    return nullptr;
                }
                out = more;
                capacity = grown;
            }
            // The bytes 00 80 make 0x8000, which is -32768 and becomes -1.0; the largest value,
            // 32767, stays just below 1.
            const int16_t v = (int16_t)(uint16_t)((unsigned)carry | ((unsigned)bytes[k] << 8));
            out[n++] = (float)v * (1.0f / 32768.0f);
            carry = -1;
        }
    }
    // An odd last byte is still in carry here and is dropped, so a file of one byte also ends up
    // without a sample.
    if (n == 0) {
        free(out);
        return nullptr;
    }
    *count = n;
    return out;
}

// The recording of a data-file name from the cache, or read and cached; null when it
// cannot be opened, holds no sample or memory runs out.
static const SampleFile *sample_file(const char *name)
{
    if (!s_samples_made) {
        if (!grow_init(&s_samples, (int32_t)sizeof(SampleFile))) return nullptr;
        s_samples_made = true;
    }
    for (int32_t i = 0; i < s_samples.count; i++) {
        const SampleFile *s = grow_item<SampleFile>(&s_samples, i);
        if (strcmp(s->path, name) == 0) return s;
    }
    if (!vfs_name_is_safe(name)) return nullptr;
    VFile *f = vfs_open(name, "rb");
    if (!f) return nullptr;
    SampleFile s;
    s.samples = engsnd_read_samples(f, &s.count);
    // A gzip file refused as broken (its line named it) gives no recording.
    if (s.samples && vfs_broken(f)) {
        free(s.samples);
        s.samples = nullptr;
    }
    vfs_close(f);
    if (!s.samples) return nullptr;
    // Interned because the caller's name is a local buffer in read_cell, while the cache entry
    // outlives it.
    s.path = str_intern(name);
    // Until the append succeeds nothing else owns the samples, so a failure has to free them here.
    if (!grow_append(&s_samples, &s)) {
        free(s.samples);
        return nullptr;
    }
    return grow_item<SampleFile>(&s_samples, s_samples.count - 1);
}

// Also takes a half-read table: its block was zeroed, so cells not reached have a null remap. The
// recordings are left alone, since other tables may share them.
void engsnd_table_free(SoundTable *t)
{
    if (!t) return;
    for (int32_t i = 0; i < t->rows * t->columns; i++) free(t->cells[i].remap);
    free(t);
}

// 1 when the values are numbers in ascending order.
static bool ascending(const float *v, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        if (!std::isfinite(v[i])) return false;
        // Equal neighbours pass. The synthesis pairs the first value above its input with the one
        // before it, which is not above it, so the two differ and its interpolation does not
        // divide by zero.
        if (i > 0 && v[i] < v[i - 1]) return false;
    }
    return true;
}

// One cell: the remap list ended by -1, then the cycles and the recording's name.
static bool read_cell(VFile *f, SoundTableCell *cell, int32_t row, int32_t column)
{
    GrowArray remap;
    if (!grow_init(&remap, (int32_t)sizeof(int32_t))) return false;
    for (;;) {
        int32_t v;
        if (vfs_scanf(f, "%d", &v) != 1) {
            con_printf("(%d, %d) Bad remap entry\n", row, column);
            grow_free(&remap);
            return false;
        }
        if (v == -1) break;
        if (remap.count >= ENGSND_MAX_SAMPLES || !grow_append(&remap, &v)) {
            con_printf("(%d, %d) Bad remap entry\n", row, column);
            grow_free(&remap);
            return false;
        }
    }
    float cycles = 0.0f;
    char name[1024];
    name[0] = '\0';
    const int got = vfs_scanf(f, "%f %1023s", &cycles, name);
    const SampleFile *s = got == 2 ? sample_file(name) : nullptr;
    // A cycle count below one would divide by zero in the synthesis; more cycles than
    // samples leave no sample to a cycle.
    if (!s || !(cycles >= 1.0f) || !(cycles <= (float)s->count)) {
        con_printf("(%d, %d) Error reading '%.512s'\n", row, column, name);
        grow_free(&remap);
        return false;
    }
    // The pointer and count are copied out of the cache entry, so the cell does not depend on
    // where the entry itself is stored.
    cell->samples = s->samples;
    cell->sample_count = s->count;
    // A fraction is cut off: 2.5 cycles count as 2.
    cell->cycles = (int32_t)cycles;
    cell->remap_count = remap.count;
    cell->remap = nullptr;
    if (remap.count > 0) {
        // Entries are reduced to 0..cycles-1, so with 4 cycles an entry of 7 plays cycle 3. An
        // empty list leaves remap null, which start_voice takes as playing in turn; it would
        // otherwise divide by a remap_count of 0.
        cell->remap = (int32_t *)mem_alloc_or_die((size_t)remap.count * sizeof(int32_t));
        for (int32_t k = 0; k < remap.count; k++)
            cell->remap[k] = (int32_t)((uint32_t)*grow_item<int32_t>(&remap, k) % (uint32_t)cell->cycles);
    }
    grow_free(&remap);
    return true;
}

SoundTable *engsnd_read_table(VFile *f, const char *name)
{
    int32_t rows = 0, columns = 0;
    if (vfs_scanf(f, "SOUNDTABLE %d %d", &rows, &columns) != 2) return nullptr;
    // The side limits are tested first, which keeps rows * columns at 2^20 at most and clear of
    // overflow.
    if (rows < 1 || columns < 1 || rows > ENGSND_MAX_TABLE_SIDE || columns > ENGSND_MAX_TABLE_SIDE ||
        rows * columns > ENGSND_MAX_TABLE_CELLS)
        return nullptr;
    const size_t cells = (size_t)rows * (size_t)columns;
    const size_t name_len = strlen(name) + 1;
    const size_t bytes = sizeof(SoundTable) + cells * sizeof(SoundTableCell) + name_len;
    SoundTable *t = (SoundTable *)mem_alloc_or_die(bytes);
    memset(t, 0, bytes);
    t->cells = (SoundTableCell *)(t + 1);
    char *stored = (char *)(t->cells + cells);
    memcpy(stored, name, name_len);
    t->name = stored;
    t->rows = rows;
    t->columns = columns;

    // One buffer serves both axes in turn, hence the larger of the two sizes.
    float *values = (float *)mem_alloc_or_die((size_t)(rows > columns ? rows : columns) * sizeof(float));
    bool ok = true;
    for (int32_t i = 0; ok && i < rows; i++) ok = vfs_scanf(f, "%f", &values[i]) == 1;
    ok = ok && ascending(values, rows);
    for (int32_t i = 0; ok && i < rows; i++)
        for (int32_t j = 0; j < columns; j++) t->cells[i * columns + j].rpm = values[i];
    for (int32_t j = 0; ok && j < columns; j++) ok = vfs_scanf(f, "%f", &values[j]) == 1;
    ok = ok && ascending(values, columns);
    for (int32_t j = 0; ok && j < columns; j++)
        for (int32_t i = 0; i < rows; i++) t->cells[i * columns + j].load = values[j];
    free(values);

    for (int32_t i = 0; ok && i < rows; i++)
        for (int32_t j = 0; ok && j < columns; j++) ok = read_cell(f, &t->cells[i * columns + j], i, j);
    // Recordings already read for the good cells stay in the sample cache.
    if (!ok) {
        engsnd_table_free(t);
        return nullptr;
    }
    return t;
}

SoundTable *engsnd_load_table(const char *name)
{
    for (SoundTable *t = s_tables; t; t = t->next)
        if (strcmp(t->name, name) == 0) return t;
    if (!vfs_name_is_safe(name)) return nullptr;
    VFile *f = vfs_open(name, "rb");
    if (!f) return nullptr;
    SoundTable *t = engsnd_read_table(f, name);
    // A gzip file refused as broken (its line named it) gives no table.
    if (t && vfs_broken(f)) {
        engsnd_table_free(t);
        t = nullptr;
    }
    vfs_close(f);
    // A failure is not remembered, so the next request for the name opens the file again.
    if (!t) return nullptr;
    t->next = s_tables;
    s_tables = t;
    return t;
}

// Engine sounds built on a cached table keep pointers to it and to its samples, so none may be
// filled after this. Both caches are left empty and can be used again.
void engsnd_shutdown(void)
{
    while (s_tables) {
        SoundTable *next = s_tables->next;
        engsnd_table_free(s_tables);
        s_tables = next;
    }
    if (s_samples_made) {
        for (int32_t i = 0; i < s_samples.count; i++) free(grow_item<SampleFile>(&s_samples, i)->samples);
        grow_free(&s_samples);
        s_samples_made = false;
    }
}
