// gates: the timing_gates reader and writer.
#include "terrain/gates.h"
#include "terrain/track.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/vfs.h"
#include "platform/tavi_log.h"
#include "util/con.h"
#include "util/mem.h"
#include "settings/settings.h"
#include "util/str.h"
#include "util/vec3.h"
#include "terrain/terrain.h"

TimingGates timing_gates;

float gates_normalize_angle(float a)
{
    // Compared in float: the float nearest pi (just above it) is "exactly pi".
    if (a >= -(float)PI && a <= (float)PI) return a;
    if (!std::isfinite(a)) return 0.0f;
    const double x = ((double)a + PI) / (2 * PI);
    return (float)((x - floor(x)) * (2 * PI) - PI);
}

void gates_free(void)
{
    free(timing_gates.checkpoints);
    free(timing_gates.laps);
    const char *name = timing_gates.file_name;
    memset(&timing_gates, 0, sizeof timing_gates);
    timing_gates.file_name = name;
}

// One lap entry brought into range; *segment says whether it ends a segment.
static int32_t normalise_entry(int32_t v, int32_t checkpoints, int *segment)
{
    *segment = v < GATE_NO_SEGMENT;
    int32_t flag = 0;
    if (v < 0) v = 0;
    if (v >= GATE_NO_SEGMENT) {
        flag = GATE_NO_SEGMENT;
        v %= GATE_NO_SEGMENT;
    }
    if (v > checkpoints - 1) v = checkpoints - 1 < 0 ? 0 : checkpoints - 1;
    return flag + v;
}

// Reads lap entries ("%d") into out, at most MAX_LAP_ENTRIES; further entries are
// read and dropped so that the next section is still found.
static int32_t read_lap(VFile *f, int32_t *out, const char *section)
{
    int32_t count = 0, v, extra = 0;
    while (vfs_scanf(f, "%d", &v) == 1) {
        if (count < MAX_LAP_ENTRIES)
            out[count++] = v;
        else
            extra++;
    }
    if (extra)
        con_printf("timing_gates warning: %d %s entries beyond %d skipped", extra, section, MAX_LAP_ENTRIES);
    return count;
}

namespace {

// What the sections of one file read before they are kept: the checkpoints and the two
// lap lists.
struct GatesRead {
    Checkpoint *checkpoints;
    int32_t *first, *normal;
    int32_t checkpoint_count, first_count, normal_count;
};

// The start gates ("[x y z] angle" each), each with its statue; past the cap or out of
// range they are skipped with one line each.
void read_start_gates(VFile *f)
{
    float x, y, z, a;
    int32_t extra = 0, refused = 0;
    while (vfs_scanf(f, " [ %f %f %f ] %f ", &x, &y, &z, &a) == 4) {
        if (timing_gates.start_count >= MAX_START_GATES) {
            extra++;
            continue;
        }
        const float v[4] = { x, y, z, a };
        if (!track_values_in_range(v, 4)) {
            refused++;
            continue;
        }
        const int32_t i = timing_gates.start_count++;
        a = gates_normalize_angle(a);
        timing_gates.start_x[i] = x;
        timing_gates.start_y[i] = y;
        timing_gates.start_z[i] = z;
        timing_gates.start_angle[i] = a;
        timing_gates.start_statue[i] = track_add_statue(x - 3 * sinf(a), y, z - 3 * cosf(a), a,
                                                        "@startgate.zm", "@startgate.ppm", "@startgate.shp");
    }
    if (extra) con_printf("timing_gates warning: %d start gates beyond %d skipped", extra, MAX_START_GATES);
    if (refused)
        con_printf("timing_gates warning: %d start gates with numbers out of range skipped\n", refused);
}

// The checkpoints ("width [position] [direction]" each), at most MAX_CHECKPOINTS.
void read_checkpoints(VFile *f, GatesRead *r)
{
    Checkpoint c = {};
    int32_t &ncp = r->checkpoint_count;
    int32_t extra = 0;
    while (vfs_scanf(f, "%f [ %f %f %f ] [ %f %f %f ] ", &c.width, &c.position[0], &c.position[1],
                     &c.position[2], &c.direction[0], &c.direction[1], &c.direction[2]) == 7) {
        // The lap lists name checkpoints by their place in the file, so one cannot
        // be left out: an unusable checkpoint leaves the track without checkpoints.
        const float v[7] = { c.width,        c.position[0],  c.position[1], c.position[2],
                             c.direction[0], c.direction[1], c.direction[2] };
        if (!track_values_in_range(v, 7)) {
            con_printf(
                "timing_gates warning: checkpoint %d has numbers out of range, the track "
                "has no checkpoints\n",
                ncp + extra);
            ncp = extra = 0;
            break;
        }
        if (ncp < MAX_CHECKPOINTS)
            r->checkpoints[ncp++] = c;
        else
            extra++;
    }
    if (extra) con_printf("timing_gates warning: %d checkpoints beyond %d skipped", extra, MAX_CHECKPOINTS);
}

// The sections in their order, each one optional; text that is no next section ends
// the file with one line.
void read_sections(VFile *f, GatesRead *r)
{
    char word[81];
    int have = vfs_scanf(f, " %80s ", word) == 1;
    if (have && !strcmp(word, "startinggate:")) {
        read_start_gates(f);
        have = vfs_scanf(f, " %80s ", word) == 1;
    }
    if (have && !strcmp(word, "checkpoints:")) {
        read_checkpoints(f, r);
        have = vfs_scanf(f, " %80s ", word) == 1;
    }
    if (have && !strcmp(word, "firstlap:")) {
        r->first_count = read_lap(f, r->first, "firstlap");
        have = vfs_scanf(f, " %80s ", word) == 1;
    }
    if (have && !strcmp(word, "normallap:")) r->normal_count = read_lap(f, r->normal, "normallap");
    // A record that could not be read ends its section, and the text after it is then
    // no keyword: everything from there is skipped.
    if ((have && strcmp(word, "normallap:") != 0) || !vfs_eof(f))
        con_printf(
            "timing_gates warning: unreadable text before byte %lld, the rest of the file "
            "is skipped\n",
            (long long)vfs_tell(f));
}

// The lap entries brought into range and, when there are checkpoints and both laps
// hold a real segment, the checkpoints and laps kept in timing_gates.
void keep_gates(GatesRead *r)
{
    const int32_t ncp = r->checkpoint_count, nfirst = r->first_count, nnormal = r->normal_count;
    int32_t a = 0, b = 0, seg;
    for (int32_t i = 0; i < nfirst; i++) {
        r->first[i] = normalise_entry(r->first[i], ncp, &seg);
        a += seg;
    }
    for (int32_t i = 0; i < nnormal; i++) {
        r->normal[i] = normalise_entry(r->normal[i], ncp, &seg);
        b += seg;
    }
    if (ncp > 0 && nfirst > 0 && nnormal > 0 && a > 0 && b > 0) {
        timing_gates.checkpoints = (Checkpoint *)mem_alloc_or_die(sizeof(Checkpoint) * ncp);
        memcpy(timing_gates.checkpoints, r->checkpoints, sizeof(Checkpoint) * ncp);
        timing_gates.laps = (int32_t *)mem_alloc_or_die(sizeof(int32_t) * (nfirst + nnormal));
        memcpy(timing_gates.laps, r->first, sizeof(int32_t) * nfirst);
        memcpy(timing_gates.laps + nfirst, r->normal, sizeof(int32_t) * nnormal);
        timing_gates.checkpoint_count = ncp;
        timing_gates.first_lap_count = nfirst;
        timing_gates.normal_lap_count = nnormal;
        timing_gates.first_lap_segments = a;
        timing_gates.normal_lap_segments = b;
        if (run_options.debug_level >= 1)
            tavi_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", ncp, nfirst,
                     nnormal);
    }
}

}  // namespace

// Back to no gates, the start gates' fall heights at 1 and without statues.
static void no_gates(void)
{
    gates_free();
    for (int32_t i = 0; i < MAX_START_GATES; i++) {
        timing_gates.start_fall[i] = 1.0f;
        timing_gates.start_statue[i] = -1;
    }
}

int gates_read(const char *file_name)
{
    timing_gates.file_name = file_name ? str_intern(file_name) : nullptr;
    no_gates();
    if (!file_name || !vfs_name_is_safe(file_name)) return 1;
    VFile *f = vfs_open(file_name, "rb");
    if (!f) return 1;

    GatesRead r = {};
    r.checkpoints = (Checkpoint *)mem_calloc_or_die(MAX_CHECKPOINTS, sizeof(Checkpoint));
    r.first = (int32_t *)mem_alloc_or_die(sizeof(int32_t) * MAX_LAP_ENTRIES);
    r.normal = (int32_t *)mem_alloc_or_die(sizeof(int32_t) * MAX_LAP_ENTRIES);
    read_sections(f, &r);
    // A gzip file refused as broken (its line named it) leaves no gates.
    const int broken = vfs_broken(f);
    vfs_close(f);
    if (broken) {
        no_gates();
    } else {
        keep_gates(&r);
    }
    free(r.checkpoints);
    free(r.first);
    free(r.normal);
    return !broken;
}

// Writes every section that is not empty. 1 when every write succeeded.
static int write_gates(VFile *f)
{
    const TimingGates &g = timing_gates;
    int ok = 1;
    // Nine significant digits bring every float back unchanged.
    if (g.start_count > 0) {
        ok &= vfs_puts(f, "startinggate:\n") >= 0;
        for (int32_t i = 0; i < g.start_count; i++)
            ok &= vfs_printf(f, "[%.9g %.9g %.9g] %.9g\n", (double)g.start_x[i], (double)g.start_y[i],
                             (double)g.start_z[i], (double)g.start_angle[i]) > 0;
    }
    if (g.checkpoint_count > 0) {
        ok &= vfs_puts(f, "checkpoints:\n") >= 0;
        for (int32_t i = 0; i < g.checkpoint_count; i++) {
            const Checkpoint &c = g.checkpoints[i];
            ok &= vfs_printf(f, "%.9g [%.9g %.9g %.9g] [%.9g %.9g %.9g]\n", (double)c.width,
                             (double)c.position[0], (double)c.position[1], (double)c.position[2],
                             (double)c.direction[0], (double)c.direction[1], (double)c.direction[2]) > 0;
        }
    }
    if (g.first_lap_count > 0) {
        ok &= vfs_puts(f, "firstlap:\n") >= 0;
        for (int32_t i = 0; i < g.first_lap_count; i++) ok &= vfs_printf(f, "%d ", g.laps[i]) > 0;
        ok &= vfs_puts(f, "\n") >= 0;
    }
    if (g.normal_lap_count > 0) {
        ok &= vfs_puts(f, "normallap:\n") >= 0;
        for (int32_t i = 0; i < g.normal_lap_count; i++)
            ok &= vfs_printf(f, "%d ", g.laps[g.first_lap_count + i]) > 0;
        ok &= vfs_puts(f, "\n") >= 0;
    }
    ok &= vfs_flush(f) == 0 && !ferror(f->stream);
    return ok;
}

int gates_write(VfsReplace *r)
{
    VFile *f = timing_gates.file_name ? vfs_replace_open(r, timing_gates.file_name) : nullptr;
    if (!f) {
        const int e = errno;
        con_print("Can't open 'timing_gates'\n");
        errno = e;
        return 0;
    }
    const int ok = write_gates(f) ? vfs_replace_close(r) : (vfs_replace_cancel(r), 0);
    if (!ok) {
        const int e = errno;
        con_print("Can't write 'timing_gates'\n");
        errno = e;
    }
    return ok;
}

int gates_save(void)
{
    VfsReplace r;
    return track_save_commit(&r, "timing_gates", gates_write(&r));
}
