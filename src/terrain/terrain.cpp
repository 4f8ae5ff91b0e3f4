// terrain: loading, saving and freeing the ground files of a track folder.
#include "terrain/terrain.h"
#include "data/tex.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "data/image.h"
#include "data/rmd160.h"
#include "data/vfs.h"
#include "data/vfs_warn.h"
#include "platform/tavi_log.h"
#include "util/con.h"
#include "util/mem.h"
#include "settings/settings.h"
#include "util/str.h"
#include "terrain/tile.h"
#include "terrain/track.h"

static Terrain s_terrain;
Terrain *terrain = &s_terrain;
TerrainHooks terrain_hooks;

static size_t bit_bytes(int64_t bits) { return (size_t)((bits + 7) / 8); }

static int64_t quadtree_nodes(int32_t n) { return ((int64_t(1) << (2 * (n + 1))) - 1) / 3; }

// Base ground textures per side: 2^(n-6), one per 64 x 64 tiles.
static int32_t base_per_side(int32_t n) { return n >= 6 ? 1 << (n - 6) : 1; }

void terrain_reset(Terrain *t)
{
    memset(t, 0, sizeof *t);
    t->cam_cell_x = NO_POSITION;
    t->cam_cell_z = NO_POSITION;
    t->render_method = GROUND_RENDER_NONE;
    t->ground_texture_dim = 128;
}

VFile *track_open_file(const char *folder, const char *name, const char *mode, int complain)
{
    char full[1024];
    snprintf(full, sizeof full, "%s/%s", folder, name);
    VFile *f = vfs_name_is_safe(full) ? vfs_open(full, mode) : nullptr;
    if (!f && complain) con_printf("Can't open '%.950s'", full);
    return f;
}

static void load_fail(Terrain *t, const char *message)
{
    if (message) con_print(message);
    terrain_free(t);
}

// ---- Heights ---------------------------------------------------------------------------

// Fills the heights from the 16-bit samples, digesting them in storage order.
static void heights_from_samples(Terrain *t, const uint16_t *samples, int32_t w, int32_t h, Rmd160Ctx *digest)
{
    const int32_t n = t->grid_size;
    const double lo = t->min_height, scale = ((double)t->max_height - lo) * (1.0 / 65535);
    for (int32_t j = 0; j < n; j++) {
        const int32_t row = j < h - 1 ? j : h - 1;
        for (int32_t i = 0; i < n; i++) {
            const int32_t col = i < w - 1 ? i : w - 1;
            const uint16_t s = samples[(size_t)row * w + col];
            const uint8_t bytes[2] = { (uint8_t)(s & 255), (uint8_t)(s >> 8) };
            rmd160_update(digest, bytes, 2);
            t->heights[(size_t)j * n + i] = (float)(lo + s * scale);
        }
    }
}

// Heights from the binary body after ':' or from terrain.png. 0 on a short body or
// on a terrain.png that is there but cannot be read as an image (a cut-off file is a
// broken track, not a flat one); a track without terrain.png is flat.
static int read_heights(Terrain *t, VFile *hf, const char *folder)
{
    const int32_t n = t->grid_size;
    const size_t count = (size_t)n * n;
    Rmd160Ctx digest;
    rmd160_init(&digest);
    if (vfs_getc(hf) == ':') {
        uint16_t *samples = (uint16_t *)mem_alloc_or_die(count * 2);
        uint8_t *bytes = (uint8_t *)samples;
        // A gzip body that fails its check at the end gave every sample, but not the
        // track's.
        if (vfs_read(hf, bytes, count * 2) != count * 2 || vfs_broken(hf)) {
            free(samples);
            return 0;
        }
        for (size_t k = 0; k < count; k++) samples[k] = (uint16_t)(bytes[2 * k] | bytes[2 * k + 1] << 8);
        heights_from_samples(t, samples, n, n, &digest);
        free(samples);
    } else {
        char name[1024];
        snprintf(name, sizeof name, "%s/terrain.png", folder);
        uint16_t *samples;
        int32_t w, h;
        VFile *png = vfs_data_name_is_safe(name) ? vfs_open(name, "rb") : nullptr;
        if (!png && vfs_data_name_present(name)) {
            // There, but not a file that opens (a device, a folder, a link out of the
            // folders): a broken track, not a flat one.
            con_printf("Can't read '%.950s'", name);
            return 0;
        }
        if (!png) {
            for (size_t k = 0; k < count; k++) t->heights[k] = t->min_height;
        } else {
            vfs_close(png);
            if (!img_read_png_gray16(name, &samples, &w, &h)) {
                con_printf("Can't read '%.950s'", name);
                return 0;
            }
            heights_from_samples(t, samples, w, h, &digest);
            free(samples);
        }
    }
    rmd160_final(&digest);
    if (run_options.debug_level >= 2) {
        char hex[41];
        for (int k = 0; k < 20; k++) snprintf(hex + 2 * k, 3, "%02x", digest.digest[k]);
        tavi_log("%s\n", hex);
    }
    return 1;
}

// Header "%d %f %f %f": what is wrong with values no track can have, or null. The
// world stays within the million feet that track objects are held to, so positions,
// heights and their sums stay finite and meaningful in float.
static const char *header_problem(int32_t n, float spacing, float lo, float hi)
{
    if (n < TERRAIN_GRID_LOG2_MIN || n > TERRAIN_GRID_LOG2_MAX) return "the grid size must be 7 .. 12";
    if (!(spacing >= TERRAIN_SPACING_MIN && spacing <= TERRAIN_SPACING_MAX))
        return "the spacing must be 1/64 .. 1000 feet";
    if (!((double)(1 << (n + 1)) * spacing <= TRACK_VALUE_LIMIT))
        return "the world would be wider than a million feet";
    if (!(std::fabs(lo) <= TRACK_VALUE_LIMIT && std::fabs(hi) <= TRACK_VALUE_LIMIT))
        return "the heights must lie within a million feet of 0";
    if (!(lo <= hi)) return "the lowest height is above the highest";
    return nullptr;
}

// The sides that the shading file's header gives, checked before the grid is
// allocated: a wrong size is found without spending the grid's memory and time. 1
// when the sides are N x N or cannot be told here (the full read reports those).
static int shading_size_ok(const char *folder, int32_t N)
{
    VFile *f = track_open_file(folder, "shadingx2.ppm", "rb", 0);
    if (!f) f = track_open_file(folder, "shading.ppm", "rb", 0);
    if (!f) return 1;
    int32_t w, h;
    const int known = img_read_size(f, &w, &h);
    vfs_close(f);
    if (!known || (w == N && h == N)) return 1;
    con_printf("Bad shading dimensions (%dx%d)", w, h);
    return 0;
}

// ---- Shading, tile map, shadows ----------------------------------------------------------

// 1 loaded, 0 failed (message printed).
static int read_shading(Terrain *t, const char *folder)
{
    int halve = 0;
    VFile *f = track_open_file(folder, "shadingx2.ppm", "rb", 0);
    if (!f) {
        f = track_open_file(folder, "shading.ppm", "rb", 1);
        if (!f) return 0;
        halve = 1;
    }
    uint8_t *p;
    int32_t w, h;
    int ok = img_read_ppm_or_delta(f, &p, &w, &h);
    // A gzip file refused as broken (its line named it) gives no shading.
    if (ok && vfs_broken(f)) {
        free(p);
        ok = 0;
    }
    vfs_close(f);
    if (!ok) {
        con_print("Error reading shading");
        return 0;
    }
    if (w != t->grid_size || h != t->grid_size) {
        con_printf("Bad shading dimensions (%dx%d)", w, h);
        free(p);
        return 0;
    }
    const size_t bytes = (size_t)w * h * 3;
    for (size_t k = 0; k < bytes; k++) t->shading[k] = halve ? p[k] >> 1 : p[k];
    free(p);
    return 1;
}

static int read_tiles(Terrain *t, const char *folder)
{
    VFile *f = track_open_file(folder, "tileinfo", "rb", 0);
    const char *which = "tileinfo";
    if (f) {
        terrain_parse_tileinfo(t, f);
    } else {
        f = track_open_file(folder, "texturelist", "rb", 1);
        if (!f) return 0;
        which = "texturelist";
        terrain_parse_texturelist(t, f);
    }
    // A gzip file refused as broken (its line named it) gives no tile types.
    const int broken = vfs_broken(f);
    vfs_close(f);
    if (broken) return 0;
    if (t->tile_type_count < 1) {
        // The tile map needs at least one type to point at.
        con_printf("No tile types in '%s/%s'", folder, which);
        return 0;
    }
    return 1;
}

static int read_tilemap(Terrain *t, const char *folder)
{
    VFile *f = track_open_file(folder, "tilemap", "rb", 1);
    if (!f) return 0;
    const int32_t s = 1 << t->grid_log2;
    const size_t count = (size_t)s * s;
    const size_t got = vfs_read(f, t->tilemap, count);
    // A gzip file refused as broken (its line named it) gives no tile map.
    const int broken = vfs_broken(f);
    vfs_close(f);
    if (got != count || broken) {
        con_print("Error reading tilemap");
        return 0;
    }
    const int32_t last = t->tile_type_count - 1;
    for (size_t k = 0; k < count; k++)
        if (t->tilemap[k] > last) t->tilemap[k] = (uint8_t)last;
    return 1;
}

static int read_shadows(Terrain *t, const char *folder)
{
    const size_t count = (size_t)t->grid_size * t->grid_size;
    VFile *f = track_open_file(folder, "shadows.pgm", "rb", 0);
    if (!f) {
        memset(t->shadows, 0, count);
        return 1;
    }
    uint8_t *p;
    int32_t w, h;
    int ok = img_read_pgm(f, &p, &w, &h);
    // A gzip file refused as broken (its line named it) gives no shadows.
    if (ok && vfs_broken(f)) {
        free(p);
        ok = 0;
    }
    vfs_close(f);
    if (!ok) {
        con_print("Error reading shadows");
        return 0;
    }
    if (w != t->grid_size || h != t->grid_size) {
        tavi_log("Bad shadow dimensions (%dx%d)\n", w, h);
        free(p);
        return 0;
    }
    for (size_t k = 0; k < count; k++) t->shadows[k] = (uint8_t)(255 - p[k]);
    free(p);
    return 1;
}

// ---- Decals ---------------------------------------------------------------------------------

static void read_decals(Terrain *t, const char *folder)
{
    VFile *f = track_open_file(folder, "decals", "rb", 0);
    if (!f) return;
    static VfsWarnCap warnings;
    char name[1024];
    Decal d;
    while (memset(&d, 0, sizeof d),
           !track_load_cancelled() && vfs_scanf(f, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle,
                                                &d.size, &d.aspect, name) == 6) {
        if (t->decals.count >= TERRAIN_DECALS_MAX) {
            con_printf("Too many decals: only the first %d are kept", (int)TERRAIN_DECALS_MAX);
            break;
        }
        // A decal without a positive size and aspect covers nothing and would divide
        // by zero when it is rasterised: it is dropped here.
        if (!(d.size > 0.0f) || !(d.aspect > 0.0f) || !std::isfinite(d.size) || !std::isfinite(d.aspect)) {
            vfs_warn(&warnings, "Dropping decal '%.200s' with size %g and aspect %g\n", name, d.size,
                     d.aspect);
            continue;
        }
        // The picture is asked for only under a safe data name; a decal whose picture
        // is missing keeps its place and name so that saving the track keeps it too.
        if (vfs_data_name_is_safe(name)) {
            if (t->render_method == GROUND_RENDER_SOFTWARE) {
                if (!img_load_cached(name, &d.pixels, &d.width, &d.height)) {
                    d.pixels = nullptr;
                    d.width = d.height = 0;
                }
            } else {
                d.texture = tex_load(name);
            }
        }
        d.sin_angle = sinf(d.angle);
        d.cos_angle = cosf(d.angle);
        d.name = mem_strdup_or_die(name);
        if (!grow_append(&t->decals, &d)) free(d.name);
    }
    vfs_warn_end(&warnings, "decals");
    // A gzip file refused as broken (its line named it) leaves no decal.
    if (vfs_broken(f)) {
        for (int32_t i = 0; i < t->decals.count; i++) free(grow_item<Decal>(&t->decals, i)->name);
        t->decals.count = 0;
    }
    vfs_close(f);
}

// ---- Load ---------------------------------------------------------------------------------

static void log_texture_memory(const char *fmt)
{
    if (run_options.debug_level >= 1) tavi_log(fmt, (unsigned long)tex_memory);
}

// The height field could not be read: said naming the file, and the record emptied.
static void heights_fail(Terrain *t, const char *folder)
{
    con_printf("Error reading heights from '%.950s/terrain.hf'", folder);
    load_fail(t, nullptr);
}

// terrain.hf: the grid's size and spacing, the heights, the LOD distances. 1, or 0 with
// the record emptied and the reason printed.
static int load_height_field(Terrain *t, const char *folder)
{
    VFile *hf = track_open_file(folder, "terrain.hf", "rb", 1);
    if (!hf) return 0;
    int32_t n;
    float spacing, lo, hi;
    if (vfs_scanf(hf, "%d %f %f %f ", &n, &spacing, &lo, &hi) != 4) {
        vfs_close(hf);
        con_print("Bad height field parameters");
        heights_fail(t, folder);
        return 0;
    }
    if (const char *problem = header_problem(n, spacing, lo, hi)) {
        vfs_close(hf);
        con_printf("Bad height field parameters (%d %g %g %g): %s", n, spacing, lo, hi, problem);
        heights_fail(t, folder);
        return 0;
    }
    const int32_t N = (1 << (n + 1)) + 1;
    if (!shading_size_ok(folder, N)) {
        vfs_close(hf);
        load_fail(t, nullptr);
        return 0;
    }
    const size_t verts = (size_t)N * N;
    t->folder = str_intern(folder);
    t->grid_log2 = n;
    t->grid_size = N;
    t->spacing = spacing;
    t->tile_size = 2 * spacing;
    t->world_size = (float)(1 << (n + 1)) * spacing;
    t->max_height = hi;
    t->min_height = lo;
    t->lod_tolerance = run_options.ground_lod_tolerance;
    t->generation = 1;
    t->lod_pass_level = n;
    const int64_t nodes = quadtree_nodes(n);
    t->split_bits = (uint8_t *)mem_calloc_or_die(bit_bytes(nodes), 1);
    t->heights = (float *)mem_alloc_or_die(verts * sizeof(float));
    if (!read_heights(t, hf, folder)) {
        vfs_close(hf);
        heights_fail(t, folder);
        return 0;
    }
    t->lod_distance = (float *)mem_calloc_or_die((size_t)nodes, sizeof(float));
    t->lod_distance_next = (float *)mem_calloc_or_die((size_t)nodes, sizeof(float));
    if (terrain_hooks.lod_update) terrain_hooks.lod_update(t, 2147483647);
    vfs_close(hf);

    return 1;
}

// The GroundRenderMethod asked for, or the one the driver can do, and its texture size.
static void choose_render_method(Terrain *t, int32_t method)
{
    int32_t dim = run_options.ground_texture_size;
    if (dim < 32 || dim > 1024) dim = 128;
    if (method == GROUND_RENDER_FBO && terrain_hooks.create_framebuffer &&
        terrain_hooks.create_framebuffer(t)) {
        t->render_method = GROUND_RENDER_FBO;
        t->ground_texture_dim = dim;
        con_print("Terrain texture rendering with framebuffer objects");
    } else {
        t->framebuffer = 0;
        t->render_method = method == GROUND_RENDER_COPY ? GROUND_RENDER_COPY : GROUND_RENDER_SOFTWARE;
        t->ground_texture_dim = dim < 256 ? dim : 256;
        con_print(t->render_method == GROUND_RENDER_COPY ? "Terrain texture rendering with CopyTexSubImage"
                                                         : "Terrain texture rendering with TexSubImage");
    }
}

// shading.ppm, the tile pictures and the tile map. 1, or 0 with the record emptied.
static int load_ground_pictures(Terrain *t, const char *folder)
{
    const int32_t N = t->grid_size, S = 1 << t->grid_log2;
    const size_t verts = (size_t)N * N;
    t->shading = (uint8_t *)mem_alloc_or_die(verts * 3);
    if (!read_shading(t, folder)) {
        load_fail(t, nullptr);
        return 0;
    }
    log_texture_memory("%lu bytes texture memory used before ground tiles loaded\n");
    if (!read_tiles(t, folder)) {
        load_fail(t, nullptr);
        return 0;
    }
    log_texture_memory("%lu bytes texture memory used after ground tiles loaded\n");
    t->tilemap = (uint8_t *)mem_alloc_or_die((size_t)S * S);
    if (!read_tilemap(t, folder)) {
        load_fail(t, nullptr);
        return 0;
    }

    return 1;
}

// The low-detail shading textures of the hardware methods, built from the shading.
static void make_lowdetail_textures(Terrain *t)
{
    const int32_t n = t->grid_log2;
    t->lowdetail_per_side = ((1 << (n + 1)) + 447) / 448;
    const int32_t lowdetail = t->lowdetail_per_side * t->lowdetail_per_side;
    t->lowdetail_dirty = (uint8_t *)mem_calloc_or_die(bit_bytes(lowdetail), 1);
    if (t->render_method != GROUND_RENDER_SOFTWARE) {
        t->lowdetail_textures = (uint32_t *)mem_calloc_or_die((size_t)lowdetail, sizeof(uint32_t));
        if (terrain_hooks.build_lowdetail) terrain_hooks.build_lowdetail(t);
        memset(t->lowdetail_dirty, 0, bit_bytes(lowdetail));
        t->lowdetail_next = 0;
        log_texture_memory("%lu bytes texture memory used after low detail ground textures\n");
    }
}

// The base textures (all dirty), the composition's scratch picture and the placeholders.
static void make_ground_textures(Terrain *t)
{
    const int32_t n = t->grid_log2;
    const int32_t bases = base_per_side(n) * base_per_side(n);
    t->base_textures = (uint32_t *)mem_calloc_or_die((size_t)bases, sizeof(uint32_t));
    t->base_dirty = (uint8_t *)mem_alloc_or_die(bit_bytes(bases));
    memset(t->base_dirty, 0xff, bit_bytes(bases));
    t->scratch = (uint8_t *)mem_alloc_or_die(TERRAIN_SCRATCH_BYTES);
    if (terrain_hooks.make_placeholders) terrain_hooks.make_placeholders(t);
}

// The decals and their grid.
static void load_decals(Terrain *t, const char *folder)
{
    grow_init(&t->decals, (int32_t)sizeof(Decal));
    for (GrowArray &cell : t->decal_grid.cells) grow_init(&cell, (int32_t)sizeof(int32_t));
    for (GrowArray &list : t->decal_grid.scratch) grow_init(&list, (int32_t)sizeof(int32_t));
    read_decals(t, folder);
    if (terrain_hooks.decal_grid_insert)
        for (int32_t i = 0; i < t->decals.count; i++) terrain_hooks.decal_grid_insert(t, i);
}

int terrain_load(Terrain *t, const char *folder, int32_t method)
{
    terrain_free(t);
    if (!load_height_field(t, folder)) return 0;
    choose_render_method(t, method);
    if (!load_ground_pictures(t, folder)) return 0;
    make_lowdetail_textures(t);
    const size_t verts = (size_t)t->grid_size * t->grid_size;
    t->shadows = (uint8_t *)mem_alloc_or_die(verts);
    if (!read_shadows(t, folder)) {
        load_fail(t, nullptr);
        return 0;
    }

    make_ground_textures(t);
    load_decals(t, folder);
    return 1;
}

// ---- Free ---------------------------------------------------------------------------------

void terrain_free(Terrain *t)
{
    if (terrain_hooks.release_framebuffer && t->heights) terrain_hooks.release_framebuffer(t);
    if (terrain_hooks.release_textures && t->heights) terrain_hooks.release_textures(t);
    for (int32_t i = 0; i < t->decals.count; i++) free(grow_item<Decal>(&t->decals, i)->name);
    grow_free(&t->decals);
    for (GrowArray &cell : t->decal_grid.cells) grow_free(&cell);
    for (GrowArray &list : t->decal_grid.scratch) grow_free(&list);
    for (char *&name : t->tile_name) free(name);
    free(t->heights);
    free(t->lod_distance);
    free(t->lod_distance_next);
    free(t->lowdetail_textures);
    free(t->shading);
    free(t->shadows);
    free(t->tilemap);
    free(t->split_bits);
    free(t->lowdetail_dirty);
    free(t->base_dirty);
    free(t->base_textures);
    free(t->scratch);
    terrain_reset(t);
}

// ---- Save ---------------------------------------------------------------------------------

static const char *const s_save_files[TERRAIN_SAVE_FILES] = {
    "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals",
};

// Opens the temporary file of save file k; prints "Can't open" on failure.
static VFile *save_open(const Terrain *t, int k, VfsReplace *r)
{
    char name[1024];
    snprintf(name, sizeof name, "%s/%s", t->folder, s_save_files[k]);
    VFile *f = vfs_replace_open(r, name);
    if (!f) con_printf("Can't open '%s'", s_save_files[k]);
    return f;
}

// Closes the temporary file; 1 when every write reached the disk, else (the file
// dropped) 0 after "Error writing".
static int save_close(VfsReplace *r, int k, int ok)
{
    ok = ok ? vfs_replace_close(r) : (vfs_replace_cancel(r), 0);
    if (!ok) con_printf("Error writing '%s'", s_save_files[k]);
    return ok;
}

static int save_ppm(const Terrain *t, int k, int doubled, VfsReplace *r)
{
    VFile *f = save_open(t, k, r);
    if (!f) return 0;
    const int32_t n = t->grid_size;
    int ok = vfs_printf(f, "P6\n%d %d\n255\n", n, n) > 0;
    const size_t bytes = (size_t)n * n * 3;
    if (doubled) {
        uint8_t row[4096];
        for (size_t k0 = 0; ok && k0 < bytes; k0 += sizeof row) {
            const size_t m = bytes - k0 < sizeof row ? bytes - k0 : sizeof row;
            for (size_t k1 = 0; k1 < m; k1++) {
                const int v = t->shading[k0 + k1] * 2;
                row[k1] = (uint8_t)(v > 255 ? 255 : v);
            }
            ok = vfs_write(f, row, m) == m;
        }
    } else {
        ok = ok && vfs_write(f, t->shading, bytes) == bytes;
    }
    return save_close(r, k, ok);
}

void terrain_height_range(const Terrain *t, float *lo, float *hi)
{
    const size_t verts = (size_t)t->grid_size * t->grid_size;
    *lo = *hi = t->heights[0];
    for (size_t k = 1; k < verts; k++) {
        if (t->heights[k] < *lo) *lo = t->heights[k];
        if (t->heights[k] > *hi) *hi = t->heights[k];
    }
}

// The heights as 16-bit samples, lo .. hi onto 0 .. 65535 (the caller frees them).
static uint16_t *height_samples(const Terrain *t, float lo, float hi)
{
    const size_t verts = (size_t)t->grid_size * t->grid_size;
    uint16_t *samples = (uint16_t *)mem_alloc_or_die(verts * 2);
    const double range = (double)hi - lo;
    for (size_t k = 0; k < verts; k++) {
        double s = hi > lo ? ((double)t->heights[k] - lo) / range * 65535.0 : 0.0;
        s = floor(s + 0.5);
        samples[k] = (uint16_t)(s < 0 ? 0 : s > 65535 ? 65535 : s);
    }
    return samples;
}

int terrain_write_height_png(const Terrain *t, VFile *f, float lo, float hi)
{
    uint16_t *samples = height_samples(t, lo, hi);
    const int ok = img_write_png_gray16_file(f, samples, t->grid_size, t->grid_size);
    free(samples);
    return ok;
}

int terrain_write(Terrain *t, VfsReplace r[TERRAIN_SAVE_FILES])
{
    for (int k = 0; k < TERRAIN_SAVE_FILES; k++) r[k].active = 0;
    if (!t->heights || !t->folder) return 0;
    float lo, hi;
    terrain_height_range(t, &lo, &hi);
    t->min_height = lo;
    t->max_height = hi;

    int ok = 0;
    if (VFile *f = save_open(t, 0, &r[0]))
        // Nine significant digits bring every float back unchanged.
        ok = save_close(&r[0], 0,
                        vfs_printf(f, "%d %.9g %.9g %.9g\n", t->grid_log2, (double)t->spacing, (double)lo,
                                   (double)hi) > 0);

    if (VFile *f = ok ? save_open(t, 1, &r[1]) : nullptr) {
        uint16_t *samples = height_samples(t, lo, hi);
        errno = 0;
        ok = img_write_png_gray16_file(f, samples, t->grid_size, t->grid_size);
        free(samples);
        ok = ok ? vfs_replace_close(&r[1]) : (vfs_replace_cancel(&r[1]), 0);
        const int e = errno;
        if (!ok) {
            con_print("Can't write 'terrain.png'");
            errno = e;
        }
    } else {
        ok = 0;
    }

    ok = ok && save_ppm(t, 2, 1, &r[2]) && save_ppm(t, 3, 0, &r[3]);

    if (VFile *f = ok ? save_open(t, 4, &r[4]) : nullptr) {
        const size_t tiles = (size_t)1 << (2 * t->grid_log2);
        ok = save_close(&r[4], 4, vfs_write(f, t->tilemap, tiles) == tiles);
    } else {
        ok = 0;
    }

    if (VFile *f = ok ? save_open(t, 5, &r[5]) : nullptr) {
        int written = 1;
        for (int32_t i = 0; written && i < t->decals.count; i++) {
            const Decal *d = grow_item<Decal>(&t->decals, i);
            written = vfs_printf(f, "[%f %f] %f %f %f %s\n", (double)d->x, (double)d->z, (double)d->angle,
                                 (double)d->size, (double)d->aspect, d->name) > 0;
        }
        ok = save_close(&r[5], 5, written);
    } else {
        ok = 0;
    }
    if (!ok)
        for (int k = 0; k < TERRAIN_SAVE_FILES; k++) vfs_replace_cancel(&r[k]);
    return ok;
}

int terrain_save(Terrain *t)
{
    VfsReplace r[TERRAIN_SAVE_FILES];
    if (!terrain_write(t, r)) return 0;
    // Every file is complete: only now do they replace the track's files, all
    // together (terrain.png's samples are scaled to terrain.hf's range), so a failed
    // save leaves the old set, never a mix of old and new.
    int32_t failed = 0;
    if (vfs_replace_commit_all(r, TERRAIN_SAVE_FILES, &failed)) return 1;
    const int e = errno;
    con_printf("Can't rename '%s'", s_save_files[failed]);
    errno = e;
    return 0;
}

const char *terrain_save_file(int k) { return k >= 0 && k < TERRAIN_SAVE_FILES ? s_save_files[k] : nullptr; }

// ---- Background work ---------------------------------------------------------------------

void terrain_update_step(Terrain *t)
{
    if (!t->heights) return;
    if (terrain_hooks.lod_update) terrain_hooks.lod_update(t, 1000);
    if (terrain_hooks.update_lowdetail && t->render_method != GROUND_RENDER_SOFTWARE)
        terrain_hooks.update_lowdetail(t, 1);
}

void terrain_complete_update(Terrain *t)
{
    if (!t->heights) return;
    if (terrain_hooks.lod_update) terrain_hooks.lod_update(t, 2147483647);
    if (terrain_hooks.update_lowdetail && t->render_method != GROUND_RENDER_SOFTWARE)
        terrain_hooks.update_lowdetail(t, 1);
    t->cam_cell_x = NO_POSITION;
}
