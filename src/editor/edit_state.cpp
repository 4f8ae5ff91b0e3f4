// edit_state: the editor record, its undo ring, its files and its random numbers.
#include "editor/edit_state.h"
#include "editor/edit_gradient.h"
#include "editor/edit_input.h"

#include "data/vfs.h"
#include "race/race.h"
#include "terrain/gates.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "util/con.h"
#include "util/mem.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

EditorState editor;

const char *const edit_mode_labels[EDIT_MODE_COUNT] = {
    "Raise",
    "Lower",
    "Smooth",
    "Smudge",
    "Snap",
    "Gradient Linear Paint",
    "Gradient Linear Add",
    "Gradient Radial Paint",
    "Gradient Radial Add",
    "Gradient Placement",
    "Gradient Edit",
    "Timing Gate",
    "Billboards",
    "Statues",
    "Tilemap Edit",
    "Decals",
};

// ---- Random numbers --------------------------------------------------------------------

// The classic 15-bit linear congruential generator: our own, so every host draws the
// same numbers in the same range 0 .. 32767. Seeded once for the run, like the C
// library's generator it replaces, so draws continue from one track to the next.
static uint32_t s_rand_state = 1;

int32_t edit_rand(void)
{
    s_rand_state = s_rand_state * 1103515245u + 12345u;
    return (int32_t)((s_rand_state >> 16) & 0x7fff);
}

// ---- Start and end ---------------------------------------------------------------------

static size_t grid_vertices(const Terrain *t) { return (size_t)t->grid_size * (size_t)t->grid_size; }

int32_t edit_plain_tile_count(const Terrain *t)
{
    int32_t n = 0;
    while (n < t->tile_type_count && n < TILE_TYPE_MAX) {
        const int32_t d = t->transition[n];
        if (((d >> 16) & 0xff) != n || ((d >> 8) & 0xff) != n) break;
        n++;
    }
    return n;
}

static void free_gradients(void)
{
    for (int32_t i = 0; i < editor.gradients.count; i++) {
        Gradient *g = grow_item<Gradient>(&editor.gradients, i);
        grow_free(&g->points);
        grow_free(&g->types);
    }
    grow_free(&editor.gradients);
}

void edit_free(void)
{
    for (UndoSlot &s : editor.undo) {
        free(s.shading);
        free(s.heights);
        s.shading = nullptr;
        s.heights = nullptr;
    }
    free(editor.pre_stroke);
    editor.pre_stroke = nullptr;
    free_gradients();
    editor.selected_gradient = -1;
    editor.selected_point = -1;
    editor.undo_filled = 0;
    editor.undo_next = 0;
    editor.terrain = nullptr;
}

void edit_init(Terrain *t)
{
    edit_free();
    editor.terrain = t;
    editor.dirty = 0;
    editor.view_x = t->world_size * 0.5f;
    editor.view_z = t->world_size * 0.5f;
    editor.left_state = 0;
    editor.right_state = 0;
    editor.stroke_steps = 0;
    editor.mode = EDIT_MODE_RAISE;
    editor.selected_gate = -1;
    grow_init(&editor.gradients, sizeof(Gradient));
    editor.selected_point = -1;
    editor.selected_gradient = -1;
    // The billboards before the track's own are the dirt clods' and the flaggers': a copy
    // of one of those is no billboard of the track (it has no picture and is never
    // saved), so a first click in the Billboards tool copies the track's first billboard.
    editor.selected_billboard = first_file_billboard < billboards.count ? first_file_billboard : -1;
    editor.last_placed_billboard = -1;
    editor.selected_statue = 0;
    editor.selected_decal = 0;
    editor.undo_next = 0;
    editor.undo_filled = 0;

    const size_t verts = grid_vertices(t);
    for (UndoSlot &s : editor.undo) {
        s.shading = (uint8_t *)mem_alloc_or_die(verts * 3);
        s.heights = (float *)mem_alloc_or_die(verts * sizeof(float));
    }
    editor.pre_stroke = (float *)mem_alloc_or_die(verts * sizeof(float));

    editor.status = "OK";
    edit_undo_snapshot();  // slot 0: next = 1, filled = 1

    const int32_t plain = edit_plain_tile_count(t);
    editor.tile_max = plain > 1 ? plain - 1 : 0;
    edit_panel_reset_tile(editor.tile_max);

    if (track_dir) {
        char *name = track_file("edinfo");
        VFile *f = vfs_open(name, "rb");
        free(name);
        if (f) {
            edit_edinfo_read(f);
            vfs_close(f);
        }
    }
    editor.status = "OK";
}

static void hook_editor_start(void)
{
    if (terrain && terrain->heights) edit_init(terrain);
}

void edit_track_hooks_install(void)
{
    race_hooks.editor_start = hook_editor_start;
    race_hooks.editor_free = edit_free;
}

// ---- Undo ------------------------------------------------------------------------------

void edit_undo_snapshot(void)
{
    Terrain *t = editor.terrain;
    if (!t || !editor.pre_stroke) return;
    const size_t verts = grid_vertices(t);
    UndoSlot *s = &editor.undo[editor.undo_next];
    memcpy(editor.pre_stroke, t->heights, verts * sizeof(float));
    memcpy(s->heights, t->heights, verts * sizeof(float));
    if (t->shading)
        memcpy(s->shading, t->shading, verts * 3);
    else
        memset(s->shading, 128, verts * 3);
    editor.undo_next = (editor.undo_next + 1) % EDIT_UNDO_LEVELS;
    if (editor.undo_filled < EDIT_UNDO_LEVELS) editor.undo_filled++;
    editor.dirty = 0;
}

void edit_undo_commit(void)
{
    editor.status = "OK";
    if (editor.dirty) edit_undo_snapshot();
}

void edit_undo_step(void)
{
    edit_undo_commit();
    Terrain *t = editor.terrain;
    if (!t || editor.undo_filled <= 1) {
        editor.status = "No more undo levels!";
        return;
    }
    editor.undo_filled--;
    editor.undo_next = (editor.undo_next + EDIT_UNDO_LEVELS - 1) % EDIT_UNDO_LEVELS;
    const UndoSlot *s = &editor.undo[(editor.undo_next + EDIT_UNDO_LEVELS - 1) % EDIT_UNDO_LEVELS];
    const size_t verts = grid_vertices(t);
    editor.dirty = 0;
    memcpy(editor.pre_stroke, s->heights, verts * sizeof(float));
    memcpy(t->heights, s->heights, verts * sizeof(float));
    if (t->shading) memcpy(t->shading, s->shading, verts * 3);
    t->generation++;
    terrain_invalidate_region(t, 0, 0, t->grid_size, t->grid_size);
    editor.status = "Undo!";
}

void edit_enter(void)
{
    Terrain *t = editor.terrain;
    if (!t || !editor.pre_stroke || editor.undo_filled < 1) return;
    const UndoSlot *s = &editor.undo[(editor.undo_next + EDIT_UNDO_LEVELS - 1) % EDIT_UNDO_LEVELS];
    const size_t verts = grid_vertices(t);
    const bool heights_changed = memcmp(s->heights, t->heights, verts * sizeof(float)) != 0;
    const bool shading_changed = t->shading && memcmp(s->shading, t->shading, verts * 3) != 0;
    if (heights_changed || shading_changed) edit_undo_snapshot();
}

void edit_set_mode(int32_t mode)
{
    if (mode < 0 || mode >= EDIT_MODE_COUNT) return;
    if (mode != editor.mode) edit_undo_commit();
    editor.mode = mode;
}

// ---- edinfo ----------------------------------------------------------------------------

// The text after `keyword` and the blanks behind it when the line starts with the
// keyword followed by white space or the end; null otherwise.
static const char *command_arguments(const char *line, const char *keyword)
{
    const size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0) return nullptr;
    const char *p = line + n;
    if (*p && !isspace((unsigned char)*p)) return nullptr;
    while (*p && isspace((unsigned char)*p)) p++;
    return p;
}

static bool all_finite(const float *v, int count)
{
    for (int i = 0; i < count; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void edit_edinfo_read(VFile *f)
{
    char line[EDIT_LINE_SIZE];
    while (vfs_gets(f, line, sizeof line)) {
        const char *p = line;
        while (*p && isspace((unsigned char)*p)) p++;
        const char *args;
        if ((args = command_arguments(p, "add_gradient"))) {
            float v[4];
            // A line that does not scan (or holds a number that is not finite) is
            // skipped: the gradient read last stays selected and takes the points.
            if (sscanf(args, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4 || !all_finite(v, 4)) continue;
            edit_gradient_new();
            Gradient *g = edit_selected_gradient();
            if (!g) continue;
            g->points.count = 0;
            g->types.count = 0;
            g->start_x = v[0];
            g->start_z = v[1];
            g->end_x = v[2];
            g->end_z = v[3];
        } else if ((args = command_arguments(p, "add_point"))) {
            int type;
            float v[2];
            Gradient *g = edit_selected_gradient();
            if (!g || sscanf(args, "%d %f %f", &type, &v[0], &v[1]) != 3 || !all_finite(v, 2)) continue;
            const GradientPoint pt = { v[0], v[1] };
            const uint8_t seg = type == 1 ? EDIT_SEGMENT_CURVE : EDIT_SEGMENT_LINE;
            const int ok_point = grow_append(&g->points, &pt);
            const int ok_type = grow_append(&g->types, &seg);
            // Both arrays keep one entry per point whatever growth failed.
            if (ok_point != ok_type) {
                if (g->points.count > g->types.count) g->points.count = g->types.count;
                if (g->types.count > g->points.count) g->types.count = g->points.count;
            }
        }
    }
    // A gzip file refused as broken (its line named it) leaves no gradient of it.
    if (vfs_broken(f)) {
        free_gradients();
        grow_init(&editor.gradients, sizeof(Gradient));
        editor.selected_gradient = -1;
    }
    editor.status = "OK";
}

// Writes the edinfo lines into its temporary file: 1 when complete, else 0 after the
// message with nothing left.
static int edinfo_write(VfsReplace *r)
{
    char *name = track_dir ? track_file("edinfo") : nullptr;
    VFile *f = name ? vfs_replace_open(r, name) : nullptr;
    free(name);
    if (!f) {
        const int e = errno;
        con_print("Can't open 'edinfo'\n");
        errno = e;
        return 0;
    }
    int ok = 1;
    for (int32_t i = 0; ok && i < editor.gradients.count; i++) {
        const Gradient *g = grow_item<Gradient>(&editor.gradients, i);
        ok = vfs_printf(f, "add_gradient %f %f %f %f\n", (double)g->start_x, (double)g->start_z,
                        (double)g->end_x, (double)g->end_z) > 0;
        for (int32_t k = 0; ok && k < g->points.count; k++) {
            const GradientPoint *p = grow_item<GradientPoint>(&g->points, k);
            const uint8_t *type = grow_item<uint8_t>(&g->types, k);
            ok = vfs_printf(f, "add_point %d %f %f\n", type ? *type : 0, (double)p->distance,
                            (double)p->height) > 0;
        }
    }
    ok = ok ? vfs_replace_close(r) : (vfs_replace_cancel(r), 0);
    if (!ok) {
        const int e = errno;
        con_print("Can't write 'edinfo'\n");
        errno = e;
    }
    return ok;
}

int edit_edinfo_write(void)
{
    VfsReplace r;
    return track_save_commit(&r, "edinfo", edinfo_write(&r));
}

// ---- Save ------------------------------------------------------------------------------

// The status of a failed save: the saver's own message (the last console line) names
// the file, the system says why.
static void save_failed(int e)
{
    char what[EDIT_STATUS_SIZE];
    snprintf(what, sizeof what, "%s", con_line(0));
    what[strcspn(what, "\n")] = 0;
    if (e)
        snprintf(editor.save_status, sizeof editor.save_status, "Save failed: %.60s (%.35s)", what,
                 e == ELOOP ? "a symbolic link" : strerror(e));
    else
        snprintf(editor.save_status, sizeof editor.save_status, "Save failed: %.96s", what);
    editor.status = editor.save_status;
}

int edit_save_all(void)
{
    if (!editor.terrain || !track_dir) {
        snprintf(editor.save_status, sizeof editor.save_status, "Save failed: no track loaded");
        editor.status = editor.save_status;
        return 0;
    }
    // Every file of the save is written to a temporary file of its own first; only when
    // all are complete do they replace the track's files, together. So a save that fails
    // anywhere keeps every old file, and "Saved!" means every new one is in place.
    enum { FILES = 4 + TERRAIN_SAVE_FILES };
    VfsReplace files[FILES] = {};  // billboards, timing gates, the terrain's, statues, edinfo
    errno = 0;
    const int written = track_write_billboards(&files[0]) && gates_write(&files[1]) &&
                        terrain_write(editor.terrain, &files[2]) &&
                        track_write_statues(&files[2 + TERRAIN_SAVE_FILES]) &&
                        edinfo_write(&files[3 + TERRAIN_SAVE_FILES]);
    if (!written) {
        const int e = errno;
        for (VfsReplace &r : files) vfs_replace_cancel(&r);
        save_failed(e);
        return 0;
    }
    int32_t failed = 0;
    if (!vfs_replace_commit_all(files, FILES, &failed)) {
        const int e = errno;
        con_printf("Can't rename '%s'", files[failed].name);
        save_failed(e);
        return 0;
    }
    editor.status = "Saved!";
    return 1;
}
