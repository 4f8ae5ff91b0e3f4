// lines: the riding-lines store and its files.
#include "robots/lines.h"

#include "robots/robot_follow.h"

#include <cstdlib>
#include <cstring>

#include "data/vfs.h"
#include "platform/tavi_log.h"
#include "settings/cmdline.h"
#include "util/mem.h"
#include "util/pool.h"
#include "util/sk_assert.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <unistd.h>

LinesStore lines_store;
int32_t lines_skill = -1;
int32_t line_id_counter;

enum { FAILURE_TICKS = 640 };  // 5 s: what a failure adds to a line's expected time

void lines_alloc(int32_t sections)
{
    SK_ASSERT(!pool_in_run() && "the lines store is written between the runs");
    lines_free();
    if (sections <= 0) return;
    lines_store.slots = (LineSlot *)mem_calloc_or_die((size_t)sections * LINE_SLOTS, sizeof(LineSlot));
    lines_store.chains = (int32_t *)mem_calloc_or_die((size_t)sections * LINE_PLAN_MODES, sizeof(int32_t));
    lines_store.sections = sections;
    for (int32_t i = 0; i < sections * LINE_SLOTS; i++) {
        lines_empty_slot(&lines_store.slots[i]);
        lines_store.slots[i].last_picked = LINE_NOT_PICKED;
    }
    line_id_counter = 0;
}

void lines_free(void)
{
    SK_ASSERT(!pool_in_run() && "the lines store is written between the runs");
    if (lines_store.slots)
        for (int32_t i = 0; i < lines_store.sections * LINE_SLOTS; i++) free(lines_store.slots[i].samples);
    free(lines_store.slots);
    free(lines_store.chains);
    memset(&lines_store, 0, sizeof lines_store);
}

LineSlot *lines_slot(int32_t section, int32_t i)
{
    if (!lines_store.slots || section < 0 || section >= lines_store.sections || i < 0 || i >= LINE_SLOTS)
        return nullptr;
    return &lines_store.slots[section * LINE_SLOTS + i];
}

void lines_empty_slot(LineSlot *s)
{
    SK_ASSERT(!pool_in_run() && "the lines store is written between the runs");
    free(s->samples);
    s->samples = nullptr;
    s->count = 0;
    s->time_a = s->time_b = s->best_a = s->best_b = LINE_NO_TIME;
    s->completions = s->sum_a = s->sum_b = s->failures = 0;
    s->line_id = 0;
}

void lines_empty_all(void)
{
    for (int32_t i = 0; i < lines_store.sections * LINE_SLOTS; i++) lines_empty_slot(&lines_store.slots[i]);
}

void lines_reset_picked(void)
{
    SK_ASSERT(!pool_in_run() && "the lines store is written between the runs");
    for (int32_t i = 0; i < lines_store.sections * LINE_SLOTS; i++)
        lines_store.slots[i].last_picked = LINE_NOT_PICKED;
}

const char *lines_file_name(int32_t skill)
{
    static const char *const NAMES[3] = { "lines_novice", "lines_amateur", "lines_expert" };
    return skill >= 0 && skill < 3 ? NAMES[skill] : nullptr;
}

// Records read whole whose points lie outside the world, refused since the last load.
static int32_t s_outside;

static int read_sample(VFile *f, LineSample *s)
{
    return vfs_scanf(f, " [ %f %f %f ] %f %f", &s->x, &s->y, &s->z, &s->speed, &s->lean) == 5;
}

// Halves statistics that grew past what the averages need, keeping the averages.
static void rescale(LineSlot *s)
{
    for (int i = 0; i < 17 && (s->sum_b > 100000000 || s->completions > 65535 || s->failures > 65535); i++) {
        const int32_t h = s->completions / 2;
        if (h != 0) {
            s->sum_a = (s->sum_a / s->completions) * h;
            s->sum_b = (s->sum_b / s->completions) * h;
            s->completions = h;
        }
        s->failures /= 2;
    }
    if (s->sum_a > 100000000) s->sum_a = 100000000;
    if (s->sum_b > 100000000) s->sum_b = 100000000;
    if (s->completions > 65535) s->completions = 65535;
    if (s->failures > 65535) s->failures = 65535;
}

int lines_read_record(VFile *f, LineSlot *slot)
{
    int32_t v[9];
    if (vfs_scanf(f, " %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                  &v[8]) != 9)
        return 0;
    const int32_t count = v[0];
    // A count no line can have marks a damaged record; it is not read.
    if (count < 0 || count > LINE_MAX_SAMPLES) {
        tavi_log("riding lines: bad sample count %d\n", count);
        return 0;
    }
    LineSample s;
    if (!slot) {
        for (int32_t i = 0; i < count; i++)
            if (!read_sample(f, &s)) return 0;
        return 1;
    }
    LineSample *samples = count ? (LineSample *)mem_alloc_or_die((size_t)count * sizeof(LineSample))
                                : nullptr;
    for (int32_t i = 0; i < count; i++)
        if (!read_sample(f, &samples[i])) {
            free(samples);
            // Emptied whole: a count left without its samples would be read past.
            lines_empty_slot(slot);
            return 0;
        }
    // A line through points no rider can reach would lead its robot off the world: it
    // is refused, and as it was read whole the records behind it still count.
    for (int32_t i = 0; i < count; i++)
        if (!terrain_contains_point(terrain, samples[i].x, samples[i].y, samples[i].z)) {
            free(samples);
            lines_empty_slot(slot);
            s_outside++;
            return 1;
        }
    free(slot->samples);
    slot->samples = samples;
    slot->count = count;
    slot->time_a = v[1];
    slot->time_b = v[2];
    slot->completions = v[3];
    slot->best_a = v[4];
    slot->best_b = v[5];
    slot->sum_a = v[6];
    slot->sum_b = v[7];
    slot->failures = v[8];
    slot->line_id = ++line_id_counter;
    rescale(slot);
    return 1;
}

int32_t lines_load(const char *file_name)
{
    SK_ASSERT(!pool_in_run() && "the lines store is written between the runs");
    if (!lines_store.slots || !track_dir || !file_name) return 0;
    char *name = track_file(file_name);
    VFile *f = vfs_open(name, "rb");
    int32_t tried = 0;
    if (!f) {
        free(name);
        return 0;
    }
    int32_t sections = 0;
    s_outside = 0;
    if (vfs_scanf(f, "ct03 %d ", &sections) == 1 && sections == lines_store.sections) {
        for (int32_t sec = 0; sec < sections; sec++) {
            int32_t n = 0;
            if (vfs_scanf(f, " %d ", &n) != 1) break;
            if (run_options.debug_level >= 1) tavi_log("%d: %d\n", sec, n);
            // A line count is only as good as the records behind it: the file can hold
            // no more records than it has bytes, so the first one that does not read
            // ends the file (a count of 2147483647 in a 20-byte file is one try). After
            // a broken record the position is somewhere inside it, and nothing past it
            // can be trusted; what was read before it stays.
            int32_t i = 0;
            for (; i < n; i++) {
                tried++;
                if (!lines_read_record(f, lines_slot(sec, i))) break;
            }
            if (i < n) {
                if (vfs_broken(f)) break;  // the gzip fault's line named the file
                tavi_log(
                    "riding lines: '%s' section %d: line %d of %d unreadable, the rest of the file "
                    "is ignored\n",
                    name, sec, i + 1, n);
                break;
            }
        }
    }
    if (s_outside > 0)
        tavi_log("riding lines: '%s': %d line%s with points outside the track refused\n", name, s_outside,
                 s_outside == 1 ? "" : "s");
    // A gzip file refused as broken (its line named it) leaves no line of it learned.
    if (vfs_broken(f)) {
        lines_empty_all();
        tried = 0;
    }
    vfs_close(f);
    free(name);
    return tried;
}

static int write_store(VFile *f)
{
    int ok = vfs_printf(f, "ct03 %d\n", lines_store.sections) > 0;
    for (int32_t sec = 0; ok && sec < lines_store.sections; sec++) {
        int32_t n = 0;
        for (int32_t i = 0; i < LINE_SLOTS; i++) n += lines_slot(sec, i)->count != 0;
        ok = vfs_printf(f, "%d\n", n) > 0;
        for (int32_t i = 0; ok && i < LINE_SLOTS; i++) {
            const LineSlot *s = lines_slot(sec, i);
            if (!s->count) continue;
            ok = vfs_printf(f, "%d %d %d %d %d %d %d %d %d\n", s->count, s->time_a, s->time_b, s->completions,
                            s->best_a, s->best_b, s->sum_a, s->sum_b, s->failures) > 0;
            for (int32_t k = 0; ok && k < s->count; k++) {
                const LineSample *p = &s->samples[k];
                ok = vfs_printf(f, "[%f %f %f] %f %f\n", p->x, p->y, p->z, p->speed, p->lean) > 0;
            }
        }
    }
    if (ok) ok = vfs_flush(f) == 0 && !ferror(f->stream);
    return ok && fsync(fileno(f->stream)) == 0;
}

void lines_save(const char *file_name)
{
    if (!command_line.learn || !lines_store.slots || !track_dir || !file_name) return;
    // The home copy shadows the shipped one, so a cut file would be what every later
    // run reads: the lines go to a temporary file beside it, which replaces the old
    // file only when every byte reached the disk.
    char *name = track_file(file_name);
    VfsReplace r;
    VFile *f = vfs_replace_open(&r, name);
    const int ok = f && vfs_replace_finish(&r, write_store(f));
    if (!ok) tavi_log("Can't write '%s', previous riding lines kept\n", name);
    free(name);
}

int32_t lines_load_skill(int32_t skill)
{
    lines_skill = skill;
    return lines_load(lines_file_name(skill));
}

void lines_save_loaded(void)
{
    if (lines_skill != -1) lines_save(lines_file_name(lines_skill));
}

int32_t lines_expected_ticks(const LineSlot *s)
{
    int64_t e;
    if (s->completions > 0) {
        // Counts from a damaged file may be negative: no division by zero then.
        const int64_t tries = (int64_t)s->completions + s->failures;
        e = s->sum_b / s->completions + (tries > 0 ? ((int64_t)s->failures * FAILURE_TICKS) / tries : 0);
    } else
        e = ((int64_t)s->time_b * 5) / 4 + (s->failures > 0 ? FAILURE_TICKS : 0);
    return e > INT32_MAX ? INT32_MAX : e < INT32_MIN ? INT32_MIN : (int32_t)e;
}

static float dist2(const LineSample *a, const LineSample *b)
{
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

int32_t lines_choose_evict_slot(int32_t section)
{
    LineSlot *first = lines_slot(section, 0);
    if (!first) return -1;
    int32_t expected[LINE_SLOTS], reliable = 0;
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *s = &first[i];
        expected[i] = lines_expected_ticks(s);
        if (s->count) {
            bool alone = true;
            for (int32_t j = 0; j < LINE_SLOTS && alone; j++)
                if (j != i && first[j].count && dist2(&first[j].samples[0], &s->samples[0]) < 4.0f)
                    alone = false;
            // A line that starts where no other starts is kept longer.
            if (alone) expected[i] = (int32_t)(((int64_t)expected[i] * 3) / 4);
        }
        reliable += s->completions > s->failures;
    }
    int32_t choice = -1;
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *s = &first[i];
        if (!s->count) continue;
        if (reliable <= 22 && s->completions > s->failures) continue;
        if (choice < 0 || expected[i] > expected[choice]) choice = i;
    }
    return choice;
}

bool lines_straddle_xz(const float p[3], const float q[3], const float r[3], const float s[3])
{
    const float ux = q[0] - p[0], uz = q[2] - p[2];
    const float dr = ux * (r[2] - p[2]) - uz * (r[0] - p[0]);
    const float ds = ux * (s[2] - p[2]) - uz * (s[0] - p[0]);
    return (dr < 0.0f) != (ds < 0.0f);
}

static bool lines_cross(const LineSlot *a, const LineSlot *b)
{
    for (int32_t i = 0; i + 1 < a->count; i++) {
        const float *p = &a->samples[i].x, *q = &a->samples[i + 1].x;
        for (int32_t j = 0; j + 1 < b->count; j++) {
            const float *r = &b->samples[j].x, *s = &b->samples[j + 1].x;
            if (lines_straddle_xz(p, q, r, s) && lines_straddle_xz(r, s, p, q)) return true;
        }
    }
    return false;
}

// Whether a later slot with the same crossing count is the better one to drop.
static bool replaces(const LineSlot *choice, const LineSlot *later)
{
    if (choice->completions == 0) {
        if (later->completions > 0) return true;
        return later->time_b < choice->time_b;
    }
    if (later->completions == 0) return false;
    return (int64_t)later->sum_b / later->completions < (int64_t)choice->sum_b / choice->completions;
}

void lines_prune_first_lap(void)
{
    SK_ASSERT(!pool_in_run() && "the lines store is written between the runs");
    if (!lines_store.slots) return;
    const int32_t A = timing_gates.first_lap_segments;
    for (int32_t sec = 0; sec < A && sec < lines_store.sections; sec++) {
        LineSlot *first = lines_slot(sec, 0);
        int32_t n = 0;
        for (int32_t i = 0; i < LINE_SLOTS; i++) n += first[i].count != 0;
        while (n >= 44) {
            int32_t best = -1, best_crossings = 0;
            for (int32_t i = 0; i < LINE_SLOTS; i++) {
                if (first[i].count < 2) continue;
                int32_t c = 0;
                for (int32_t j = 0; j < LINE_SLOTS; j++)
                    if (j != i && first[j].count >= 2 && lines_cross(&first[j], &first[i])) c++;
                if (c <= 0) continue;
                if (best < 0 || c > best_crossings ||
                    (c == best_crossings && replaces(&first[best], &first[i]))) {
                    best = i;
                    best_crossings = c;
                }
            }
            if (best >= 0) lines_empty_slot(&first[best]);
            const int32_t evict = lines_choose_evict_slot(sec);
            if (evict >= 0) lines_empty_slot(&first[evict]);
            n -= 2;
        }
    }
}
