// Track load and free, the track objects and their files, lighting and the digest.
#include "terrain/track.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/rmd160.h"
#include "data/tex.h"
#include "data/vfs.h"
#include "data/vfs_warn.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_log.h"
#include "util/con.h"
#include "util/mem.h"
#include "settings/settings.h"
#include "util/str.h"
#include "util/sk_assert.h"
#include "util/vec3.h"
#include "terrain/clod.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

const char *track_dir = nullptr;
const char *track_longname = nullptr;
uint8_t track_digest[20];
GrowArray billboards;
GrowArray billboard_sort_list;
GrowArray statues;
GrowArray flaggers;
int32_t first_file_billboard = 0, first_file_statue = 0;
StartFlagger start_flagger;
LapBoardFlagger lap_board_flagger;
// Before any lighting file is read the sun is the default one, normalised.
Lighting lighting = { { 0.57735026918962576f, 0.57735026918962576f, 0.57735026918962576f }, {}, {}, {} };
GrowArray lens_flares;
uint32_t sky_textures[SKY_FACES];
uint32_t sky_env_texture = 0;
float fog_colour[3];
float fog_density = 0.0f;
uint32_t map_texture = 0;
TrackHooks track_hooks;
int32_t track_statue_spheres = 0;

char *track_file(const char *name)
{
    size_t n = strlen(track_dir) + strlen(name) + 3;
    char *s = (char *)mem_alloc_or_die(n);
    snprintf(s, n, "@%s/%s", track_dir, name);
    return s;
}

namespace {

enum { NAME_SIZE = 1024 };

char *track_folder(void)
{
    size_t n = strlen(track_dir) + 2;
    char *s = (char *)mem_alloc_or_die(n);
    snprintf(s, n, "@%s", track_dir);
    return s;
}

// Warnings of one track load: the first few in full, then how many more. Outside a
// load (the editor adding objects) every warning is printed.
VfsWarnCap name_warnings, shape_warnings;
bool loading;
int32_t shapes_dropped;  // statues of this load left without their shape

void end_warnings(void)
{
    vfs_warn_end(&name_warnings, "the track's file names");
    vfs_warn_end(&shape_warnings, "the track's statues");
    if (shapes_dropped > 0)
        con_printf(
            "Too many collision spheres: the shapes of %d statues not loaded, the "
            "statues may hold %d spheres together\n",
            shapes_dropped, (int)TRACK_STATUE_SPHERES_MAX);
    shapes_dropped = 0;
}

void warned(void)
{
    if (!loading) end_warnings();
}

// Names read from track files may only reach files inside the data and home folders:
// "@" data names, which the data-file layer keeps there.
const char *safe_name(const char *name)
{
    if (!name || vfs_data_name_is_safe(name)) return name;
    vfs_warn(&name_warnings, "Warning: refused file name '%.900s'", name);
    warned();
    return nullptr;
}

bool load_cancelled(void) { return track_load_cancelled() != 0; }

// Billboards past the dirt clods' that the track's files may add.
bool billboards_full(void)
{
    return billboards.count >= (int32_t)DIRT_CLOD_COUNT + (int32_t)TRACK_BILLBOARDS_MAX;
}

// The line of a file whose objects were cut at their cap.
void say_dropped(const char *what, int32_t dropped, int32_t kept)
{
    if (dropped > 0) con_printf("Too many %s: %d dropped, only the first %d are kept\n", what, dropped, kept);
}

// Feeds the rest of the file to the digest; a quit request stops the reading.
void digest_rest(Rmd160Ctx *ctx, VFile *f)
{
    uint8_t block[4096];
    size_t got;
    while (!load_cancelled() && (got = vfs_read(f, block, sizeof block)) > 0) rmd160_update(ctx, block, got);
}

uint32_t load_texture(const char *name)
{
    name = safe_name(name);
    return name ? tex_load(name) : 0;
}

const char *null_word(const char *word) { return strcmp(word, "null") == 0 ? nullptr : word; }

// The end of an object file's records, one line for each thing to say: how many
// records were refused for their numbers, and where a record that could not be read
// stopped the file (last_scan is the result of the scan that failed).
void records_done(VFile *f, const char *file, int32_t records, int32_t refused, int last_scan)
{
    if (refused > 0) con_printf("%s warning: %d records with numbers out of range skipped\n", file, refused);
    if (last_scan >= 0 || !vfs_eof(f))
        con_printf("%s warning: record %d cannot be read, the rest of the file is skipped\n", file,
                   records + refused + 1);
}

void digest_file(Rmd160Ctx *ctx, const char *folder, const char *name)
{
    VFile *f = track_open_file(folder, name, "rb", 0);
    if (!f) return;
    // The file's own reader reads it again and says what is wrong with it.
    vfs_set_quiet(f);
    digest_rest(ctx, f);
    vfs_close(f);
}

void log_memory(const char *after)
{
    if (run_options.debug_level >= 1)
        tavi_log("%lu bytes texture memory used after %s\n", (unsigned long)tex_memory, after);
}

// The dirt clods reach their billboards through these.
int clod_get(int32_t index, ClodBillboard *out)
{
    Billboard *b = grow_item<Billboard>(&billboards, index);
    if (!b) return 0;
    out->position[0] = b->x;
    out->position[1] = b->y;
    out->position[2] = b->z;
    out->size = b->size;
    out->texture = b->texture;
    out->r = b->r;
    out->g = b->g;
    out->b = b->b;
    out->a = b->a;
    return 1;
}

void clod_set(int32_t index, const ClodBillboard *in)
{
    Billboard *b = grow_item<Billboard>(&billboards, index);
    if (!b) return;
    b->x = in->position[0];
    b->y = in->position[1];
    b->z = in->position[2];
    b->size = in->size;
    b->texture = in->texture;
    b->r = in->r;
    b->g = in->g;
    b->b = in->b;
    b->a = in->a;
}

void lists_init(void)
{
    grow_init(&billboards, sizeof(Billboard));
    grow_init(&billboard_sort_list, sizeof(int32_t));
    grow_init(&statues, sizeof(Statue));
    grow_init(&flaggers, sizeof(Flagger));
}

void lists_free(void)
{
    for (int32_t i = 0; i < statues.count; i++) {
        Statue *s = grow_item<Statue>(&statues, i);
        if (s->shape && track_hooks.shape_free) track_hooks.shape_free(s->shape);
        s->shape = nullptr;
    }
    grow_free(&lens_flares);
    grow_free(&statues);
    grow_free(&billboards);
    grow_free(&billboard_sort_list);
    grow_free(&flaggers);
}

const char *lookup_longname(const char *dir)
{
    for (int32_t i = 0; track_dirs && i < setting_track.count; i++)
        if (track_dirs[i] && strcmp(track_dirs[i], dir) == 0) return setting_track.options[i];
    return dir;
}

// What one record of an object file came to.
enum RecordRead {
    RECORD_KEPT,     // read and added
    RECORD_REFUSED,  // read, but its numbers are out of range: skipped
    RECORD_DROPPED,  // read, but its objects are at their cap: skipped
    RECORD_END,      // could not be read: the file ends here
};

// The lengths of the object lists, to take back what one file added.
struct ObjectCounts {
    int32_t billboards, sort_slots, statues, flaggers, spheres;
};

ObjectCounts object_counts(void)
{
    return { billboards.count, billboard_sort_list.count, statues.count, flaggers.count,
             track_statue_spheres };
}

void drop_objects_since(const ObjectCounts &c)
{
    for (int32_t i = c.statues; i < statues.count; i++) {
        Statue *s = grow_item<Statue>(&statues, i);
        if (s->shape && track_hooks.shape_free) track_hooks.shape_free(s->shape);
    }
    statues.count = c.statues;
    billboards.count = c.billboards;
    billboard_sort_list.count = c.sort_slots;
    flaggers.count = c.flaggers;
    track_statue_spheres = c.spheres;
}

// An object file of the track folder, read one record at a time by read_records.
struct RecordFile {
    const char *name;  // the file's name in the folder, also what its lines call it
    // Records before the capped ones (the flaggers file's start and lap board
    // flaggers): no cap drops them, and the cap's line does not count them as kept.
    int32_t fixed;
    // Reads record number `record` (from 0) and adds what it holds; *scan is left the
    // result of the last scan, which for RECORD_END is the one that failed.
    RecordRead (*read)(VFile *f, int32_t record, int *scan);
    // Puts the fixed records back as they were before the file was read (null
    // without fixed records).
    void (*reset)(void);
};

// Reads the records of one object file until one cannot be read or a quit request
// comes (it is answered before each record), then says what was dropped at the cap,
// refused or left unread, unless the quit request came.
void read_records(const RecordFile &file)
{
    char *name = track_file(file.name);
    VFile *f = vfs_open(name, "rb");
    free(name);
    if (!f) return;
    const ObjectCounts before = object_counts();
    int32_t kept = 0, capped_kept = 0, refused = 0, dropped = 0;
    int scan = -1;
    for (int32_t record = 0; !load_cancelled(); record++) {
        const RecordRead got = file.read(f, record, &scan);
        if (got == RECORD_END) break;
        if (got == RECORD_REFUSED) {
            refused++;
        } else if (got == RECORD_DROPPED) {
            SK_ASSERT(record >= file.fixed && "the fixed records have no cap");
            dropped++;
        } else {
            kept++;
            if (record >= file.fixed) capped_kept++;
        }
    }
    // A file refused as broken (its line said so, naming it) loads nothing: what it
    // added before the fault showed is taken out again, so that no part of it is
    // raced on, nor saved back by the editor as if it were the whole.
    if (vfs_broken(f)) {
        drop_objects_since(before);
        if (file.fixed > 0) file.reset();
    } else if (!load_cancelled()) {
        // A quit request abandons the load: what the file would have said does not matter.
        say_dropped(file.name, dropped, capped_kept);
        records_done(f, file.name, kept + dropped, refused, scan);
    }
    vfs_close(f);
}

// The flaggers file's texture names, read before the record they belong to is added.
char flagger_names[5][NAME_SIZE];

// The start flagger: walk start, walk end, size, aspect, walk time, then five textures,
// the first also the billboard's, which stands at the walk start.
RecordRead read_start_flagger(VFile *f, int *scan)
{
    float v[9];
    if ((*scan = vfs_scanf(f, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4],
                           &v[5], &v[6], &v[7], &v[8])) != 9)
        return RECORD_END;
    for (int k = 0; k < 5; k++)
        if ((*scan = vfs_scanf(f, " %1023s ", flagger_names[k])) != 1) return RECORD_END;
    if (!track_values_in_range(v, 9)) return RECORD_REFUSED;
    StartFlagger &s = start_flagger;
    memcpy(s.walk_start, v, sizeof s.walk_start);
    memcpy(s.walk_end, v + 3, sizeof s.walk_end);
    s.walk_time = v[8];
    s.billboard = track_add_billboard(v[0], v[1], v[2], v[6], v[7], flagger_names[0]);
    for (int k = 0; k < 5; k++) s.textures[k] = load_texture(flagger_names[k]);
    return RECORD_KEPT;
}

// The lap board flagger: position, size, aspect, then four textures, the first also
// the billboard's.
RecordRead read_lap_board_flagger(VFile *f, int *scan)
{
    float p[5];
    if ((*scan = vfs_scanf(f, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &p[3], &p[4])) != 5)
        return RECORD_END;
    for (int k = 0; k < 4; k++)
        if ((*scan = vfs_scanf(f, " %1023s ", flagger_names[k])) != 1) return RECORD_END;
    if (!track_values_in_range(p, 5)) return RECORD_REFUSED;
    lap_board_flagger.billboard = track_add_billboard(p[0], p[1], p[2], p[3], p[4], flagger_names[0]);
    for (int k = 0; k < 4; k++) lap_board_flagger.textures[k] = load_texture(flagger_names[k]);
    return RECORD_KEPT;
}

// A corner flagger: position, size, aspect, four checkpoints (-1 none), the billboard's
// and normal texture, the flag texture.
RecordRead read_corner_flagger(VFile *f, int *scan)
{
    float p[5];
    int32_t cp[4];
    if ((*scan = vfs_scanf(f, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &p[3], &p[4], &cp[0],
                           &cp[1], &cp[2], &cp[3])) != 9 ||
        (*scan = vfs_scanf(f, " %1023s ", flagger_names[0])) != 1 ||
        (*scan = vfs_scanf(f, " %1023s ", flagger_names[1])) != 1)
        return RECORD_END;
    if (!track_values_in_range(p, 5)) return RECORD_REFUSED;
    if (billboards_full()) return RECORD_DROPPED;
    const float size = p[3], aspect = p[4];
    Flagger fl;
    fl.billboard = track_add_billboard(p[0], p[1], p[2], size, aspect, flagger_names[0]);
    fl.normal_texture = load_texture(flagger_names[0]);
    fl.flag_texture = load_texture(flagger_names[1]);
    int32_t count = timing_gates.checkpoint_count;
    for (int k = 0; k < 4; k++) {
        int32_t c = cp[k] < -1 ? -1 : cp[k];
        if (c >= count) c = count - 1;
        fl.checkpoints[k] = c;
    }
    grow_append(&flaggers, &fl);
    return RECORD_KEPT;
}

RecordRead read_flagger(VFile *f, int32_t record, int *scan)
{
    if (record == 0) return read_start_flagger(f, scan);
    if (record == 1) return read_lap_board_flagger(f, scan);
    return read_corner_flagger(f, scan);
}

void reset_flaggers(void)
{
    start_flagger = StartFlagger{};
    start_flagger.billboard = -1;
    start_flagger.walk_time = 1.0f;
    lap_board_flagger = LapBoardFlagger{};
    lap_board_flagger.billboard = -1;
}

const RecordFile FLAGGERS = { .name = "flaggers", .fixed = 2, .read = read_flagger, .reset = reset_flaggers };

void read_flaggers(void)
{
    reset_flaggers();
    read_records(FLAGGERS);
}

// A billboard: x, y offset, z, size, aspect, then its picture (colour prefix and texture).
RecordRead read_billboard(VFile *f, int32_t, int *scan)
{
    static char picture[NAME_SIZE];
    float v[5];
    if ((*scan = vfs_scanf(f, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], picture)) != 6)
        return RECORD_END;
    if (!track_values_in_range(v, 5)) return RECORD_REFUSED;
    if (billboards_full()) return RECORD_DROPPED;
    track_add_billboard(v[0], v[1], v[2], v[3], v[4], picture);
    return RECORD_KEPT;
}

// A statue: x, y offset, z, angle, then model, texture and shape ("null" for none).
RecordRead read_statue(VFile *f, int32_t, int *scan)
{
    static char model[NAME_SIZE], texture[NAME_SIZE], shape[NAME_SIZE];
    float v[4];
    if ((*scan = vfs_scanf(f, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], model,
                           texture, shape)) != 7)
        return RECORD_END;
    // A camera-facing statue's distance is 2^angle: from 128 on that is infinite.
    if (!track_values_in_range(v, 4) || v[3] >= 128.0f) return RECORD_REFUSED;
    if (statues.count >= TRACK_STATUES_MAX) return RECORD_DROPPED;
    track_add_statue(v[0], v[1], v[2], v[3], null_word(model), null_word(texture), null_word(shape));
    return RECORD_KEPT;
}

const RecordFile BILLBOARDS = { .name = "billboards", .fixed = 0, .read = read_billboard, .reset = nullptr };
const RecordFile STATUES = { .name = "statues", .fixed = 0, .read = read_statue, .reset = nullptr };

// A map candidate is only a guess at a name: one that is not there is passed over
// quietly, and only one that is there goes to the texture cache (which reports a file
// it cannot read).
uint32_t load_if_present(const char *name)
{
    VFile *f = vfs_open(name[0] == '!' ? name + 1 : name, "rb");
    if (!f) return 0;
    vfs_close(f);
    return tex_load(name);
}

// The normal or specular map beside a statue texture T, else beside its model M.
uint32_t find_map(const char *T, const char *M, const char *kind)
{
    static const char *const REPEAT_ENDS[3] = { "-repeat.png", "-repeat.ppm", "-repeat.seq" };
    static const char *const EXT[3] = { ".seq", ".png", ".ppm" };
    size_t tl = strlen(T);
    bool repeat = false;
    for (const char *end : REPEAT_ENDS)
        repeat = repeat || (tl >= strlen(end) && strcmp(T + tl - strlen(end), end) == 0);
    const char *cut = strrchr(T, repeat ? '-' : '.');
    char candidate[2 * NAME_SIZE];
    if (cut) {
        for (const char *ext : EXT) {
            snprintf(candidate, sizeof candidate, "%.*s%s%s%s", (int)(cut - T), T, kind,
                     repeat ? "-repeat" : "", ext);
            if (uint32_t id = load_if_present(candidate)) return id;
        }
    }
    const char *mcut = M ? strrchr(M, '.') : nullptr;
    if (mcut) {
        for (const char *ext : EXT) {
            snprintf(candidate, sizeof candidate, "%.*s%s%s", (int)(mcut - M), M, kind, ext);
            if (uint32_t id = load_if_present(candidate)) return id;
        }
    }
    return 0;
}

LensFlare new_flare(void)
{
    LensFlare f;
    memset(&f, 0, sizeof f);
    for (int i = 0; i < LENS_FLARE_ELEMENTS; i++) {
        f.colour[i][0] = f.colour[i][1] = f.colour[i][2] = 1.0f;
        f.size[i] = 1.0f;
    }
    return f;
}

// 1 when every value is finite; otherwise counts the line as refused. The runtime's
// scanner reads "nan" and "inf" and turns 1e39 into an infinite float.
int finite_values(const float *v, int n, int32_t *refused)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) {
            (*refused)++;
            return 0;
        }
    return 1;
}

// A lighting argument of n numbers (format holds exactly n "%f"): 1 when all were read
// and are finite.
int read_finite(const char *arg, const char *format, int n, float *v, int32_t *refused)
{
    if (sscanf(arg, format, &v[0], &v[1], &v[2], &v[3]) != n) return 0;
    return finite_values(v, n, refused);
}

}  // namespace

int track_load_cancelled(void) { return track_hooks.load_cancelled && track_hooks.load_cancelled() ? 1 : 0; }

int track_values_in_range(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!(std::fabs(v[i]) <= TRACK_VALUE_LIMIT)) return 0;
    return 1;
}

void track_install_hooks(void)
{
    dirt_clod_billboards.get = clod_get;
    dirt_clod_billboards.set = clod_set;
}

const char *track_parse_billboard_spec(const char *spec, uint8_t rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = 255;
    if (!spec) return nullptr;
    if (strlen(spec) > 7 && spec[0] == '#' && spec[7] == '#') {
        for (int i = 1; i < 7; i++)
            if (!isxdigit((unsigned char)spec[i])) return spec;
        char hex[7];
        memcpy(hex, spec + 1, 6);
        hex[6] = '\0';
        unsigned long v = strtoul(hex, nullptr, 16);
        rgb[0] = (uint8_t)(v >> 16);
        rgb[1] = (uint8_t)(v >> 8);
        rgb[2] = (uint8_t)v;
        return spec + 8;
    }
    return spec;
}

int32_t track_add_billboard(float x, float y_offset, float z, float size, float aspect, const char *spec)
{
    Billboard b;
    memset(&b, 0, sizeof b);
    uint8_t rgb[3];
    const char *texture = track_parse_billboard_spec(spec, rgb);
    b.texture = texture ? load_texture(texture) : 0;
    b.r = rgb[0];
    b.g = rgb[1];
    b.b = rgb[2];
    b.a = 255;
    b.x = x;
    b.z = z;
    b.y = terrain_height_at(terrain, x, z) + y_offset;
    b.y_offset = y_offset;
    b.size = size;
    b.aspect = aspect;
    int32_t zero = 0;
    grow_append(&billboard_sort_list, &zero);
    grow_append(&billboard_sort_list, &zero);
    grow_append(&billboards, &b);
    return billboards.count - 1;
}

int32_t track_add_statue(float x, float y_offset, float z, float angle, const char *model,
                         const char *texture, const char *shape)
{
    Statue s;
    memset(&s, 0, sizeof s);
    model = safe_name(model);
    texture = safe_name(texture);
    shape = safe_name(shape);
    s.facing_distance = angle >= 3.25f ? std::pow(2.0f, angle) : 0.0f;
    if (model) s.model = model_load(model);
    if (s.model && texture) {
        s.texture = tex_load(texture);
        if (!gl_caps.has_fragment_shader || texture_units > 1)
            s.normal_map = find_map(texture, model, "_norm");
        if (!gl_caps.has_fragment_shader || texture_units > 2)
            s.specular_map = find_map(texture, model, "_spec");
    }
    if (shape) {
        s.shape_name = str_intern(shape);
        if (track_hooks.shape_create) {
            s.shape = track_hooks.shape_create(shape);
            if (!s.shape) {
                vfs_warn(&shape_warnings, "Warning: missing shape file %.900s", shape);
                warned();
            }
        }
        const int32_t spheres = s.shape && track_hooks.shape_spheres ? track_hooks.shape_spheres(s.shape) : 0;
        if (loading && spheres > TRACK_STATUE_SPHERES_MAX - track_statue_spheres) {
            if (track_hooks.shape_free) track_hooks.shape_free(s.shape);
            s.shape = nullptr;
            shapes_dropped++;
        } else if (loading) {
            track_statue_spheres += spheres;
        }
    }
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.angle = angle;
    s.y = terrain_height_at(terrain, x, z) + y_offset;
    terrain_slope_orientation(s.rotation, x, z, angle);
    s.last_touch_tick = 0;
    s.last_lean_tick = 0;
    grow_append(&statues, &s);
    return statues.count - 1;
}

void track_reseat_statue(Statue *s)
{
    s->facing_distance = s->angle >= 3.25f ? std::pow(2.0f, s->angle) : 0.0f;
    s->y = terrain_height_at(terrain, s->x, s->z) + s->y_offset;
    terrain_slope_orientation(s->rotation, s->x, s->z, s->angle);
}

uint32_t track_load_texture_variant(const char *name, const char *suffix, const char *new_suffix)
{
    if (!name) return 0;
    char *variant = str_replace_suffix(name, suffix, new_suffix);
    if (!variant) return 0;
    uint32_t id = tex_load(variant);
    free(variant);
    return id;
}

// Opens a track file's temporary file for writing; null after "Can't open 'file'".
static VFile *save_begin(const char *file, VfsReplace *r)
{
    char *name = track_file(file);
    VFile *f = vfs_replace_open(r, name);
    free(name);
    if (!f) {
        const int e = errno;
        con_printf("Can't open '%s'\n", file);
        errno = e;
    }
    return f;
}

// Closes the temporary file: 1 when every write reached it, else (the file dropped)
// 0 after "Can't write 'file'".
static int save_end(VfsReplace *r, const char *file, int ok)
{
    ok = ok ? vfs_replace_close(r) : (vfs_replace_cancel(r), 0);
    if (!ok) {
        const int e = errno;
        con_printf("Can't write '%s'\n", file);
        errno = e;
    }
    return ok;
}

int track_save_commit(VfsReplace *r, const char *file, int written)
{
    if (!written) return 0;
    if (vfs_replace_commit(r)) return 1;
    const int e = errno;
    con_printf("Can't write '%s'\n", file);
    errno = e;
    return 0;
}

int track_write_billboards(VfsReplace *r)
{
    VFile *f = save_begin("billboards", r);
    if (!f) return 0;
    int ok = 1;
    for (int32_t i = first_file_billboard; ok && i < billboards.count; i++) {
        const Billboard *b = grow_item<Billboard>(&billboards, i);
        const char *texture = tex_name(b->texture);
        if (!texture) continue;
        ok = vfs_printf(f, "[%f %f %f] %f %f ", b->x, b->y_offset, b->z, b->size, b->aspect) > 0;
        if (b->r == 255 && b->g == 255 && b->b == 255)
            ok = ok && vfs_printf(f, "%s\n", texture) > 0;
        else
            ok = ok && vfs_printf(f, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, texture) > 0;
    }
    return save_end(r, "billboards", ok);
}

int track_write_statues(VfsReplace *r)
{
    VFile *f = save_begin("statues", r);
    if (!f) return 0;
    int ok = 1;
    for (int32_t i = first_file_statue; ok && i < statues.count; i++) {
        const Statue *s = grow_item<Statue>(&statues, i);
        const char *model = model_name(s->model), *texture = tex_name(s->texture);
        ok = vfs_printf(f, "[%f %f %f] %f %s %s %s\n", s->x, s->y_offset, s->z, s->angle,
                        model ? model : "null", texture ? texture : "null",
                        s->shape_name ? s->shape_name : "null") > 0;
    }
    return save_end(r, "statues", ok);
}

int track_save_billboards(void)
{
    VfsReplace r;
    return track_save_commit(&r, "billboards", track_write_billboards(&r));
}

int track_save_statues(void)
{
    VfsReplace r;
    return track_save_commit(&r, "statues", track_write_statues(&r));
}

// ---- lighting ------------------------------------------------------------------------

namespace {

// What one read of a lighting file carries from line to line: the lens flare being
// built (its elements come before its point or vector line) and the count of lines
// refused for numbers that are not finite.
struct LightingRead {
    LensFlare flare;
    int32_t refused;
};

// One key of a lighting file: its handler with the record or index it fills.
struct LightingKey {
    const char *key;
    void (*read)(const LightingKey &k, char *arg, LightingRead *r);
    float *colour;  // the colour a colour key sets
    int32_t which;  // the sky face, or the kind of a flare position
};

void lighting_sun_vector(const LightingKey &, char *arg, LightingRead *r)
{
    // A zero (or too long to normalise) vector has no direction: the default sun stays.
    float v[3];
    if (read_finite(arg, " [ %f %f %f ] ", 3, v, &r->refused) && std::isfinite(dot3(v, v)) &&
        dot3(v, v) > 0.0f)
        memcpy(lighting.sun_direction, v, 3 * sizeof(float));
}

void lighting_colour(const LightingKey &k, char *arg, LightingRead *r)
{
    float v[3];
    if (read_finite(arg, " [ %f %f %f ] ", 3, v, &r->refused)) memcpy(k.colour, v, 3 * sizeof(float));
}

void lighting_sky_face(const LightingKey &k, char *arg, LightingRead *)
{
    sky_textures[k.which] = load_texture(arg);
}

void lighting_sky_env(const LightingKey &, char *arg, LightingRead *) { sky_env_texture = load_texture(arg); }

void lighting_flare_element(const LightingKey &, char *arg, LightingRead *r)
{
    static char texture[NAME_SIZE];
    float e[6];  // factors a and b, colour, size
    LensFlare &flare = r->flare;
    if (sscanf(arg, " [ %f %f ] [ %f %f %f ] %f %1023s", &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], texture) ==
            7 &&
        finite_values(e, 6, &r->refused) && flare.count < LENS_FLARE_ELEMENTS) {
        int i = flare.count++;
        flare.factors[i][0] = e[0];
        flare.factors[i][1] = e[1];
        memcpy(flare.colour[i], e + 2, 3 * sizeof(float));
        flare.size[i] = e[5];
        flare.texture[i] = load_texture(texture);
    }
}

// The flare built so far is placed (at a point or along a direction) and stored.
void lighting_flare_position(const LightingKey &k, char *arg, LightingRead *r)
{
    float v[3];
    if (read_finite(arg, " [ %f %f %f ] ", 3, v, &r->refused)) {
        r->flare.kind = k.which;
        memcpy(r->flare.position, v, 3 * sizeof(float));
        grow_append(&lens_flares, &r->flare);
        r->flare = new_flare();
    }
}

void lighting_fog(const LightingKey &, char *arg, LightingRead *r)
{
    float v[4];
    if (read_finite(arg, " [ %f %f %f ] %f ", 4, v, &r->refused)) {
        memcpy(fog_colour, v, 3 * sizeof(float));
        fog_density = v[3];
    }
}

const LightingKey LIGHTING_KEYS[] = {
    { "sun_vector", lighting_sun_vector, nullptr, 0 },
    { "sun_color", lighting_colour, lighting.sun_colour, 0 },
    { "ambient", lighting_colour, lighting.ambient, 0 },
    { "global_ambient", lighting_colour, lighting.global_ambient, 0 },
    { "sky_n", lighting_sky_face, nullptr, SKY_N },
    { "sky_e", lighting_sky_face, nullptr, SKY_E },
    { "sky_s", lighting_sky_face, nullptr, SKY_S },
    { "sky_w", lighting_sky_face, nullptr, SKY_W },
    { "sky_u", lighting_sky_face, nullptr, SKY_U },
    { "sky_env", lighting_sky_env, nullptr, 0 },
    { "flare_element", lighting_flare_element, nullptr, 0 },
    { "flare_point", lighting_flare_position, nullptr, FLARE_POINT },
    { "flare_vector", lighting_flare_position, nullptr, FLARE_VECTOR },
    { "fog", lighting_fog, nullptr, 0 },
};

// Splits a line in place into its key and the argument after it (blanks around
// both, the line end and a trailing carriage return dropped).
void lighting_split_line(char *line, char **key_out, char **arg_out)
{
    char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    char *key = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
    char *key_end = p;
    while (*p == ' ' || *p == '\t') p++;
    char *arg = p;
    char *nl = strchr(arg, '\n');
    if (nl) *nl = '\0';
    *key_end = '\0';
    // Trailing blanks and a carriage return are not part of a texture name.
    for (size_t n = strlen(arg); n > 0 && isspace((unsigned char)arg[n - 1]); n--) arg[n - 1] = '\0';
    *key_out = key;
    *arg_out = arg;
}

// The defaults a lighting file starts from (also for a track without one).
void lighting_reset(void)
{
    grow_free(&lens_flares);
    grow_init(&lens_flares, sizeof(LensFlare));
    lighting = Lighting{ { 1, 1, 1 }, { 1, 1, 1 }, { 0.5f, 0.5f, 0.5f }, { 0.2f, 0.2f, 0.2f } };
    memset(sky_textures, 0, sizeof sky_textures);
    sky_env_texture = 0;
    fog_density = 0.0f;
    memcpy(model_ambient, lighting.ambient, sizeof model_ambient);
    memcpy(model_global_ambient, lighting.global_ambient, sizeof model_global_ambient);
}

// After the file: the sun normalised, the default sky for faces not given, the fog and
// the models' ambient light set from what was read.
void lighting_finish(void)
{
    normalise3(lighting.sun_direction);
    static const char *const SKY_DEFAULTS[SKY_FACES] = { "@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                         "@sky-w.ppm", "@sky-u.ppm" };
    for (int k = 0; k < SKY_FACES; k++)
        if (!sky_textures[k]) sky_textures[k] = tex_load(SKY_DEFAULTS[k]);
    if (!sky_env_texture) sky_env_texture = tex_load("@sky-env.ppm");
    gpu->fog(fog_colour, fog_density);
    memcpy(model_ambient, lighting.ambient, sizeof model_ambient);
    memcpy(model_global_ambient, lighting.global_ambient, sizeof model_global_ambient);
}

}  // namespace

void lighting_read(const char *file_name)
{
    lighting_reset();
    VFile *f = vfs_open(file_name, "rb");
    if (!f) return;
    static char line[NAME_SIZE];
    LightingRead r;
    r.flare = new_flare();
    r.refused = 0;
    int32_t number = 0;
    static VfsWarnCap long_lines;
    int too_long;
    while (!load_cancelled() && vfs_gets_line(f, line, sizeof line, &too_long)) {
        number++;
        if (too_long) {
            vfs_warn(&long_lines,
                     "lighting warning: line %d is longer than %d bytes and is "
                     "skipped\n",
                     number, (int)sizeof line - 1);
            continue;
        }
        char *key, *arg;
        lighting_split_line(line, &key, &arg);
        if (!*key) continue;
        const LightingKey *k = nullptr;
        for (const LightingKey &entry : LIGHTING_KEYS)
            if (strcmp(key, entry.key) == 0) k = &entry;
        if (!k) {
            con_printf("Error reading lighting: Unknown identifier '%.950s'\n", key);
            break;
        }
        k->read(*k, arg, &r);
    }
    // A gzip file refused as broken (its line named it) leaves the lighting unset.
    const int broken = vfs_broken(f);
    vfs_close(f);
    vfs_warn_end(&long_lines, "lighting");
    if (broken) {
        lighting_reset();  // as without the file
        return;
    }
    if (r.refused > 0)
        con_printf("lighting warning: %d lines with numbers that are not finite skipped\n", r.refused);
    lighting_finish();
}

// The bounds of one load: what its gzip files may inflate and what its pictures may
// take of texture memory, each for the whole load.
static void budgets_begin(void)
{
    vfs_load_budget_begin();
    tex_budget_begin(TEX_TRACK_BUDGET);
    model_budget_begin(MODEL_TRACK_BUDGET);
    track_statue_spheres = 0;
    shapes_dropped = 0;
}

static void budgets_end(void)
{
    if (run_options.debug_level >= 1) {
        tavi_log("%lu bytes of texture memory taken by the track's pictures\n",
                 (unsigned long)tex_budget_used());
        tavi_log("%lu bytes of model data taken by the track's models\n", (unsigned long)model_budget_used());
        tavi_log("%d collision spheres held by the track's statues\n", (int)track_statue_spheres);
    }
    tex_budget_end();
    model_budget_end();
    vfs_load_budget_end();
}

// The end of the load's reading: the budgets closed, the warnings said.
static void close_load(void)
{
    budgets_end();
    end_warnings();
    loading = false;
}

// 1 once the program was asked to quit, after the one line that says so: the load
// answers it before the ground, after it and after the last file.
static int load_stopped(void)
{
    if (!load_cancelled()) return 0;
    tavi_log("Track load stopped: the program is quitting\n");
    return 1;
}

int track_load_begin(TrackLoad *load)
{
    load->stage = TRACK_LOAD_NONE;
    load->folder = nullptr;
    if (!track_dir) return 0;
    track_longname = lookup_longname(track_dir);
    loading = true;
    budgets_begin();
    rmd160_init(&load->digest);
    lists_init();
    if (track_hooks.loading_screen) track_hooks.loading_screen();
    load->folder = track_folder();
    load->stage = TRACK_LOAD_OPEN;
    static const char *const GROUND_FILES[] = { "terrain.hf", "terrain.png", "texturelist", "tilemap",
                                                "tileinfo" };
    for (const char *file : GROUND_FILES) digest_file(&load->digest, load->folder, file);
    return !load_stopped();
}

int track_load_ground(TrackLoad *load)
{
    if (run_options.debug_level >= 1) tavi_log("Loading '%s'\n", track_dir);
    int32_t method = setting_render_texture.index + 1;
    if (!terrain_load(terrain, load->folder, method)) return 0;
    load->stage = TRACK_LOAD_GROUND;
    log_memory("hf creation");
    return !load_stopped();
}

void track_load_gates(TrackLoad *load)
{
    digest_file(&load->digest, load->folder, "timing_gates");
    char *name = track_file("timing_gates");
    const ObjectCounts before = object_counts();
    if (!gates_read(name)) drop_objects_since(before);
    free(name);
}

void track_load_objects(TrackLoad *load)
{
    for (int32_t i = 0; i < DIRT_CLOD_COUNT; i++) {
        Billboard b;
        memset(&b, 0, sizeof b);
        b.size = 1.0f;
        b.aspect = 1.0f;
        int32_t zero = 0;
        grow_append(&billboard_sort_list, &zero);
        grow_append(&billboard_sort_list, &zero);
        grow_append(&billboards, &b);
        dirt_clods[i].billboard = billboards.count - 1;
    }

    read_flaggers();
    log_memory("flagger creation");
    first_file_statue = statues.count;
    first_file_billboard = billboards.count;
    read_records(BILLBOARDS);
    log_memory("billboard creation");
    digest_file(&load->digest, load->folder, "statues");
    read_records(STATUES);
    log_memory("statue creation");
}

void track_load_lighting(TrackLoad *)
{
    char *name = track_file("lighting");
    lighting_read(name);
    free(name);
    name = track_file("map.png");
    map_texture = tex_load(name);
    free(name);
}

int track_load_end(TrackLoad *load)
{
    // Each distinct shape file once, in statue order.
    for (int32_t i = 0; i < statues.count; i++) {
        const char *shape = grow_item<Statue>(&statues, i)->shape_name;
        if (!shape) continue;
        bool seen = false;
        for (int32_t j = 0; j < i && !seen; j++) seen = grow_item<Statue>(&statues, j)->shape_name == shape;
        if (seen) continue;
        VFile *f = vfs_open(shape, "rb");
        if (!f) continue;
        digest_rest(&load->digest, f);
        vfs_close(f);
    }
    close_load();
    load->stage = TRACK_LOAD_READ;
    return !load_stopped();
}

void track_load_keep(TrackLoad *load)
{
    SK_ASSERT(load->stage == TRACK_LOAD_READ && "the load was read to its end");
    rmd160_final(&load->digest);
    memcpy(track_digest, load->digest.digest, sizeof track_digest);
    free(load->folder);
    load->folder = nullptr;
}

void track_load_abandon(TrackLoad *load)
{
    if (load->stage == TRACK_LOAD_NONE) return;
    if (load->stage == TRACK_LOAD_READ) {
        // Read to the end: the whole track goes, as at any track free.
        track_free();
    } else {
        // Stopped before the objects: the ground (when it is there) and the lists go.
        if (load->stage == TRACK_LOAD_GROUND) terrain_free(terrain);
        close_load();
        lists_free();
    }
    free(load->folder);
    load->folder = nullptr;
    load->stage = TRACK_LOAD_NONE;
    track_dir = nullptr;
    track_longname = nullptr;
}

void track_free(void)
{
    tavi_log("Deallocating track\n");
    gates_free();
    lists_free();
    terrain_free(terrain);
    tavi_log("Finished deallocating track\n");
}
