// startup: video modes, MMX test, track and demo lists, first-frame GL state,
// physics world and scratch lists, the shutdown sequence and signal handlers.
#include "shell/startup.h"
#include "settings/cfg.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "util/mem.h"
#include "settings/settings.h"
#include "util/sort.h"
#include "util/str.h"
#include "data/vfs.h"
#include "physics/bike.h"
#include "physics/object_grid.h"
#include "physics/physics_world.h"
#include "util/pool.h"
#include "net/net.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_track.h"
#include "race/series.h"
#include "render/camera.h"
#include "robots/lines.h"
#include "platform/tavi_audio.h"
#include "platform/tavi_audio_record.h"
#include "platform/tavi_core.h"
#include "platform/tavi_input.h"
#include "platform/tavi_log.h"
#include "platform/tavi_window.h"
#include "render/shader.h"
#include "sound/engsnd.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <GL/gl.h>
#include <ode/ode.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

int32_t window_mode_index;
VideoModeSize *video_mode_sizes;
static void *s_video_block;  // sizes, text pointers and texts in one block

const char *const *track_names;
int32_t track_count;
static char **s_track_dirs;
static char **s_track_names;

const char *const *demo_paths;
const char *const *demo_names;
int32_t demo_count;
static char **s_demo_paths;
static char **s_demo_names;

uint32_t hud_tach_texture, hud_shifter_texture, hud_pitboard_texture, title_texture;

const float STARTUP_CLEAR_COLOUR[4] = { 0.196078f, 0.6f, 0.8f, 0.0f };

// ---- Video modes -------------------------------------------------------------------

enum { VIDEO_MODE_TEXT = 22 };

void startup_video_modes_from(const TaviDisplayMode *modes)
{
    int32_t n = 2;
    if (modes)
        for (const TaviDisplayMode *m = modes; m->width != 0; m++)
            if (m->bits_per_pixel == modes[0].bits_per_pixel) n++;

    size_t bytes = (size_t)n * (sizeof(VideoModeSize) + sizeof(char *) + VIDEO_MODE_TEXT);
    char *block = (char *)mem_calloc_or_die(1, bytes);
    VideoModeSize *sizes = (VideoModeSize *)block;
    const char **texts = (const char **)(block + (size_t)n * sizeof(VideoModeSize));
    char *text = (char *)(texts + n);

    texts[0] = "Default Fullscreen";
    texts[1] = "Windowed";
    int32_t k = 2;
    if (modes) {
        for (const TaviDisplayMode *m = modes; m->width != 0; m++) {
            if (m->bits_per_pixel != modes[0].bits_per_pixel) continue;
            char *t = text + (size_t)k * VIDEO_MODE_TEXT;
            snprintf(t, VIDEO_MODE_TEXT, "%dx%d", m->width, m->height);
            texts[k] = t;
            sizes[k].width = m->width;
            sizes[k].height = m->height;
            k++;
        }
    }
    free(s_video_block);
    s_video_block = block;
    video_mode_sizes = sizes;
    setting_video_mode.options = texts;
    setting_video_mode.count = n;
    if (setting_video_mode.index >= n || setting_video_mode.index < 0) setting_video_mode.index = 0;
}

void startup_build_video_modes(void)
{
    startup_video_modes_from(tavi_display_modes());
    // The window's largest size, for the config's xres and yres read next.
    if (!tavi_desktop_size(&display_width, &display_height)) display_width = display_height = 0;
}

// ---- MMX ---------------------------------------------------------------------------

void startup_detect_mmx(void)
{
    mmx_present = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 23))) mmx_present = 1;
#endif
    if (!mmx_present) tavi_log("This CPU does not have MMX!\n");
}

// ---- Track list --------------------------------------------------------------------

enum { DESC_LINE_MAX = 1023 };

char *startup_track_display_name(const char *folder)
{
    size_t n = strlen(folder);
    char *name = (char *)mem_alloc_or_die(n + sizeof "@/desc");
    snprintf(name, n + sizeof "@/desc", "@%s/desc", folder);
    VFile *f = vfs_open(name, "rb");
    free(name);
    if (!f) return mem_strdup_or_die(folder);

    // Only as much as the name keeps is read: the rest of a long first line (a small
    // gzip file can stand for gigabytes of one line) would cost start-up its time.
    char line[DESC_LINE_MAX + 1];
    int len = 0;
    while (len < DESC_LINE_MAX) {
        int c = vfs_getc(f);
        if (c < 0 || c == '\r' || c == '\n' || c == 0) break;
        line[len++] = (char)c;
    }
    line[len] = 0;
    // A gzip file refused as broken (its line named it) names no track: the folder does.
    const int broken = vfs_broken(f);
    vfs_close(f);
    return mem_strdup_or_die(broken ? folder : line);
}

int64_t startup_list_comparisons;

static int compare_ignoring_case(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
}

static bool ends_with(const char *text, size_t n, const char *suffix)
{
    size_t m = strlen(suffix);
    return n >= m && memcmp(text + n - m, suffix, m) == 0;
}

static void free_text_array(char **texts, int32_t count)
{
    if (!texts) return;
    for (int32_t i = 0; i < count; i++) free(texts[i]);
    free(texts);
}

// 1 when the sorted, end-marked name list holds the name: a binary search.
static bool sorted_list_has(const char *const *names, int32_t count, const char *name)
{
    int32_t lo = 0, hi = count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        startup_list_comparisons++;
        const int c = strcmp(names[mid], name);
        if (c == 0) return true;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// A track as it is listed: its folder and display name (heap texts).
struct TrackRow {
    char *dir, *name;
};

static int32_t compare_track_rows(const void *a, const void *b)
{
    startup_list_comparisons++;
    return compare_ignoring_case(((const TrackRow *)a)->name, ((const TrackRow *)b)->name);
}

int32_t startup_build_track_list(void)
{
    free_text_array(s_track_dirs, track_count);
    free_text_array(s_track_names, track_count);
    s_track_dirs = s_track_names = nullptr;
    track_count = 0;

    const char *const *names = vfs_list_data_files();
    int32_t name_count = 0;
    while (names && names[name_count]) name_count++;
    TrackRow *rows = nullptr;
    int32_t cap = 0, left_out = 0;
    bool stopped = false;
    for (int32_t i = 0; i < name_count; i++) {
        const char *name = names[i];
        size_t n = strlen(name);
        size_t cut;
        if (ends_with(name, n, "/terrain.hf"))
            cut = n - strlen("/terrain.hf");
        else if (ends_with(name, n, "/terrain.hf.gz"))
            cut = n - strlen("/terrain.hf.gz");
        else
            continue;
        if (cut == 0) continue;  // "terrain.hf" at the top is no folder
        // A folder holding both terrain.hf and terrain.hf.gz is one track: the names
        // are distinct and sorted, so the plain one is looked up, not searched for.
        if (name[n - 1] == 'z') {
            char plain[VFS_NAME_MAX + 1];
            if (n - 3 < sizeof plain) {
                memcpy(plain, name, n - 3);
                plain[n - 3] = 0;
                if (sorted_list_has(names, name_count, plain)) continue;
            }
        }
        if (track_count == STARTUP_TRACKS_MAX) {
            left_out++;
            continue;
        }
        // Each track costs a "desc" read: a quit request stops the listing between
        // them (after the first, so that start-up still has a track to end with).
        if (track_count > 0 && vfs_quit_requested()) {
            stopped = true;
            break;
        }
        if (track_count == cap) {
            cap = cap ? cap * 2 : 16;
            rows = (TrackRow *)mem_realloc_or_die(rows, (size_t)cap * sizeof(TrackRow));
        }
        char *folder = (char *)mem_alloc_or_die(cut + 1);
        memcpy(folder, name, cut);
        folder[cut] = 0;
        rows[track_count].dir = folder;
        rows[track_count].name = startup_track_display_name(folder);
        track_count++;
    }
    if (left_out > 0)
        tavi_log("%d tracks left out: at most %d are listed\n", (int)left_out, (int)STARTUP_TRACKS_MAX);
    if (stopped) tavi_log("Track list cut short at %d tracks: asked to quit\n", (int)track_count);

    // By display name ignoring case; names that differ only in case keep no order.
    sort_heap(rows, (size_t)track_count, sizeof(TrackRow), compare_track_rows);
    if (track_count > 0) {
        s_track_dirs = (char **)mem_alloc_or_die((size_t)track_count * sizeof(char *));
        s_track_names = (char **)mem_alloc_or_die((size_t)track_count * sizeof(char *));
    }
    for (int32_t i = 0; i < track_count; i++) {
        s_track_dirs[i] = rows[i].dir;
        s_track_names[i] = rows[i].name;
    }
    free(rows);
    if (run_options.debug_level >= 1)
        for (int32_t i = 0; i < track_count; i++) tavi_log("%s -> %s\n", s_track_dirs[i], s_track_names[i]);

    track_dirs = s_track_dirs;
    track_names = s_track_names;
    setting_track.options = s_track_names;
    setting_track.count = track_count;
    if (setting_track.index >= track_count || setting_track.index < 0) setting_track.index = 0;
    return track_count;
}

int startup_select_track(const char *folder)
{
    if (!folder) return 0;
    for (int32_t i = 0; i < track_count; i++) {
        if (strcmp(s_track_dirs[i], folder) == 0) {
            setting_track.index = i;
            return 1;
        }
    }
    return 0;
}

// ---- Demo list ---------------------------------------------------------------------

// The demo candidates of the index, for the duplicate pass: the entries' names in
// index order, and a permutation of them sorted by name, then position.
static const char *const *s_demo_sort_names;

static int32_t compare_demo_positions(const void *a, const void *b)
{
    startup_list_comparisons++;
    const int32_t i = *(const int32_t *)a, j = *(const int32_t *)b;
    const int c = strcmp(s_demo_sort_names[i], s_demo_sort_names[j]);
    return c != 0 ? c : i - j;
}

int32_t startup_build_demo_list(void)
{
    free_text_array(s_demo_paths, demo_count);
    free_text_array(s_demo_names, demo_count);
    s_demo_paths = s_demo_names = nullptr;
    demo_count = 0;

    // The candidates in index order (source, then name).
    int32_t entries = 0;
    const DataFileEntry *files = vfs_data_files(&entries);
    const char **found = nullptr;
    int32_t found_count = 0, cap = 0;
    for (int32_t e = 0; files && e < entries; e++) {
        const char *name = files[e].name;
        if (strncmp(name, "demos/", 6) != 0 || !ends_with(name, strlen(name), ".skdemo")) continue;
        if (found_count == cap) {
            cap = cap ? cap * 2 : 16;
            found = (const char **)mem_realloc_or_die(found, (size_t)cap * sizeof(char *));
        }
        found[found_count++] = name;
    }
    // The index holds a name once per place it was found; list each demo once, at its
    // first place. One sort by name (ties by place) puts a name's places together.
    int32_t *order = (int32_t *)mem_alloc_or_die((size_t)(found_count > 0 ? found_count : 1) *
                                                 sizeof(int32_t));
    bool *first = (bool *)mem_calloc_or_die((size_t)(found_count > 0 ? found_count : 1), sizeof(bool));
    for (int32_t k = 0; k < found_count; k++) order[k] = k;
    s_demo_sort_names = found;
    sort_heap(order, (size_t)found_count, sizeof(int32_t), compare_demo_positions);
    s_demo_sort_names = nullptr;
    for (int32_t k = 0; k < found_count; k++) {
        startup_list_comparisons += k > 0;
        first[order[k]] = k == 0 || strcmp(found[order[k - 1]], found[order[k]]) != 0;
    }
    free(order);

    int32_t listed = 0, left_out = 0;
    for (int32_t k = 0; k < found_count; k++) listed += first[k];
    if (listed > STARTUP_DEMOS_MAX) {
        left_out = listed - STARTUP_DEMOS_MAX;
        listed = STARTUP_DEMOS_MAX;
    }
    if (listed > 0) {
        s_demo_paths = (char **)mem_alloc_or_die((size_t)listed * sizeof(char *));
        s_demo_names = (char **)mem_alloc_or_die((size_t)listed * sizeof(char *));
    }
    for (int32_t k = 0; k < found_count && demo_count < listed; k++) {
        if (!first[k]) continue;
        if (vfs_quit_requested()) {
            tavi_log("Demo list cut short at %d demos: asked to quit\n", (int)demo_count);
            break;
        }
        const char *name = found[k];
        const size_t n = strlen(name);
        const char *slash = strrchr(name, '/');
        const char *start = slash ? slash + 1 : name;
        const char *dot = strrchr(start, '.');
        size_t len = dot ? (size_t)(dot - start) : strlen(start);
        char *display = (char *)mem_alloc_or_die(len + 1);
        memcpy(display, start, len);
        display[len] = 0;
        char *path = (char *)mem_alloc_or_die(n + 2);
        path[0] = '@';
        memcpy(path + 1, name, n + 1);
        s_demo_paths[demo_count] = path;
        s_demo_names[demo_count] = display;
        demo_count++;
        if (run_options.debug_level >= 1) tavi_log("%s -> %s\n", path, display);
    }
    free(first);
    free(found);
    if (left_out > 0)
        tavi_log("%d demos left out: at most %d are listed\n", (int)left_out, (int)STARTUP_DEMOS_MAX);
    demo_paths = s_demo_paths;
    demo_names = s_demo_names;
    return demo_count;
}

void startup_free_lists(void)
{
    free_text_array(s_track_dirs, track_count);
    free_text_array(s_track_names, track_count);
    free_text_array(s_demo_paths, demo_count);
    free_text_array(s_demo_names, demo_count);
    s_track_dirs = s_track_names = s_demo_paths = s_demo_names = nullptr;
    track_dirs = nullptr;
    track_names = nullptr;
    demo_paths = demo_names = nullptr;
    track_count = demo_count = 0;
    setting_track.options = nullptr;
    setting_track.count = 0;
    setting_track.index = 0;
    free(s_video_block);
    s_video_block = nullptr;
    video_mode_sizes = nullptr;
    setting_video_mode.options = nullptr;
    setting_video_mode.count = 0;
}

// ---- First frame -------------------------------------------------------------------

void startup_first_frame_gl(void)
{
    shader_startup(setting_ground_mipmaps.index == 1, setting_use_shader.index == 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(STARTUP_CLEAR_COLOUR[0], STARTUP_CLEAR_COLOUR[1], STARTUP_CLEAR_COLOUR[2],
                 STARTUP_CLEAR_COLOUR[3]);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (run_options.flat_shading) glShadeModel(GL_FLAT);
}

// ---- Physics world -----------------------------------------------------------------

static bool s_ode_open;

void startup_physics_create(void)
{
    dInitODE2(0);
    s_ode_open = true;
    physics_world_check_ode();
    bike_world = dWorldCreate();
    dWorldSetGravity(bike_world, 0.0, -32.0, 0.0);
    bike_contact_group = dJointGroupCreate(0);
    // The race step's workers, owned here: the contact pass and the riders share out
    // the pool's, and the world step's islands go to the same workers (ode_jobs).
    const int32_t threads = pool_start(settings_worker_threads());
    physics_world_set_threads(threads);
    tavi_log("Worker threads: %d\n", (int)threads);
}

void startup_physics_destroy_contacts(void)
{
    if (bike_contact_group) dJointGroupDestroy(bike_contact_group);
    bike_contact_group = nullptr;
}

void startup_physics_destroy_world(void)
{
    pool_stop();
    physics_world_set_threads(0);
    if (bike_world) dWorldDestroy(bike_world);
    bike_world = nullptr;
    if (s_ode_open) dCloseODE();
    s_ode_open = false;
}

// ---- Shutdown ----------------------------------------------------------------------

void startup_scratch_create(void)
{
    objgrid_init();
    cam_keyframes_init();
}

void startup_shutdown(LoopState *ls)
{
    // Leave the race server, if connected, and reset the client; then the points
    // series records the event being raced, if any.
    net_drop_connection();
    series_save_event_result();
    series_free_all();
    lines_save_loaded();
    lines_empty_all();
    startup_physics_destroy_contacts();
    // Race control frees each slot's bike with its engine sound.
    tavi_log("Deallocating bikes\n");
    race_shutdown();
    tavi_log("Finished deallocating bikes\n");
    // The playback closes, and the recording is closed and given the name set with
    // namedemo: quitting (from the menu or by a signal) keeps the demo as named.
    demo_play_close();
    demo_record_stop();
    engsnd_shutdown();
    if (track_dir)
        race_track_free();
    else if (terrain)
        terrain_free(terrain);
    track_dir = nullptr;
    startup_physics_destroy_world();
    objgrid_shutdown();
    cam_keyframes_free();

    if (ls->cursor_x) tavi_axis_close(ls->cursor_x);
    if (ls->cursor_y) tavi_axis_close(ls->cursor_y);
    ls->cursor_x = ls->cursor_y = nullptr;
    control_close_binding_axes();

    if (ls->audio) tavi_audio_close(ls->audio);
    ls->audio = nullptr;
    engsnd_device = nullptr;
    if (ls->audio_record) tavi_audio_record_close(ls->audio_record);
    ls->audio_record = nullptr;

    if (ls->window) tavi_gl_window_close(ls->window);
    ls->window = nullptr;

    cfg_write();
    startup_free_lists();
    tavi_log_close();
    tavi_sleep(1, 0);
}

// ---- Signals -----------------------------------------------------------------------

static void on_quit_signal(int) { loop_request_quit(); }

void startup_install_signal_handlers(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A video reader that quits must not kill the program before its shutdown: the
    // write to the closed pipe fails instead, and the loop ends the run in order.
    signal(SIGPIPE, SIG_IGN);
}
