// startup_race: what start-up connects between the main loop and the layers below it —
// the one place every hook table is filled (it names the two entries that wait), the
// main loop's race side (track loaded, the viewed rider, the local rider's controls,
// the race step, the per-frame terrain work) and the drawing of the view each pass.
#include "shell/startup.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "settings/cmdline.h"
#include "shell/views.h"
#include "settings/settings.h"
#include "data/model.h"
#include "data/tex.h"
#include "data/vfs.h"
#include "editor/edit_draw.h"
#include "editor/edit_state.h"
#include "physics/bike.h"
#include "physics/object_grid.h"
#include "physics/shape.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "net/net.h"
#include "render/model_gl.h"
#include "render/bike_look.h"
#include "render/ground_gl.h"
#include "render/camera.h"
#include "render/render.h"
#include "sound/engsnd.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "platform/tavi_event.h"
#include "platform/tavi_window.h"
#include "shell/console.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/menu_race.h"
#include "ui/menu_setup.h"
#include "ui/text.h"
#include "ui/ui.h"

// ---- Hooks of the world ------------------------------------------------------------

void startup_status_screen(const char *text)
{
    TaviWindow *w = loop_state.window;
    TaviFrame *f = w ? tavi_frame_begin(w) : nullptr;
    if (!f) return;
    ui_window_width = f->width;
    ui_window_height = f->height;
    render_set_projection((float)f->width, (float)f->height, (float)setting_fov.value);
    menu_draw_title_screen(text);
    tavi_frame_end(w);
}

static void loading_screen(void) { startup_status_screen("Loading track..."); }
// SIGINT or SIGTERM during a load ends it: before the window exists the handler sets
// the quit request, after that the window holds the signal until its next pump.
static int load_cancelled(void) { return loop_quit_requested() || tavi_close_signalled(); }

// The setup screens' view of the video mode list.
static void video_mode_size(int32_t index, int32_t *width, int32_t *height)
{
    const int ok = video_mode_sizes && index >= 0 && index < setting_video_mode.count;
    *width = ok ? video_mode_sizes[index].width : 0;
    *height = ok ? video_mode_sizes[index].height : 0;
}

static void video_mode_switched(int32_t index) { window_mode_index = index; }

void startup_install_hooks(void)
{
    // Every hook table of the layers below is filled here, once, before the config is
    // read (reading it may change the bike, which rebuilds the menus' Bike Graphics
    // list through its hook) and before the first track load: the statues' collision
    // shapes, the track's clod billboards, the ground textures, the number plates'
    // digits, the views, the race's calls up (the riders' looks among them), the
    // loading screen and quit check, the menu, console and setup screens and the
    // engine sounds.
    // Two entries wait for what they depend on, and are filled nowhere else:
    // - race_hooks.editor_start and editor_free, only with "--editor", which is known
    //   once the command line is read: startup_apply_run_options installs them
    //   (edit_track_hooks_install), still before the first track load;
    // - menu_setup_hooks.window, the game window, which exists once the window phase
    //   has opened it (phase_window in main.cpp); until then the setup screens do
    //   without it.
    menu_install_hooks();
    menu_race_install();
    shape_track_hooks_install();
    track_install_hooks();
    ground_tex_install_hooks();
    ground_gl_install_hooks();
    model_gl_install_hooks();
    tex_hooks.plate_digits = text_render_plate_digits;
    view_install_hooks();
    bike_look_install_hooks();
    race_hooks.player_texture = menu_variant_path;
    race_hooks.status_screen = startup_status_screen;
    track_hooks.loading_screen = loading_screen;
    track_hooks.load_cancelled = load_cancelled;
    vfs_hooks.quit_requested = load_cancelled;
    console_install();
    menu_setup_install();
    menu_setup_hooks.video_mode_size = video_mode_size;
    menu_setup_hooks.video_mode_switched = video_mode_switched;
    engsnd_install_race_hooks();
}

void startup_apply_run_options(void)
{
    // The asset settings the command line may have changed.
    tex_detail = run_options.model_texture_reduction;
    tex_compress_mode = run_options.texture_compression;
    asset_debug_level = run_options.debug_level;
    model_lod_bias = run_options.model_lod_bias;
    model_lod_scale = run_options.model_lod_scale;
    model_gl_immediate_mode = run_options.no_vertex_arrays;
    terrain_first_window_level = run_options.ground_texture_reduction;
    // With --editor every track loads with editor state and frees it first (one of the
    // two entries startup_install_hooks leaves to later, as it says).
    if (command_line.editor) edit_track_hooks_install();
    view_init();
}

// ---- The main loop's race side -----------------------------------------------------

static Bike *viewed_bike(void)
{
    if (viewed_slot < 0 || viewed_slot >= MAX_RIDERS) return nullptr;
    return race.bikes[viewed_slot];
}

static int viewed_is_local(void)
{
    return viewed_slot >= 0 && viewed_slot < MAX_RIDERS && race.kinds[viewed_slot] == RIDER_LOCAL;
}

static int hook_track_loaded(void *) { return track_dir != nullptr; }
static int hook_viewed_local(void *) { return viewed_is_local(); }
static int hook_viewed_has_bike(void *) { return viewed_bike() != nullptr; }

static void hook_local_controls(void *context, const ControlSums *sums)
{
    LoopState *ls = (LoopState *)context;
    if (time_trial && sums->axis[CONTROL_BACK_UP] > 0.5f && setting_time_trial_abort.index == 1)
        race_free_ride_reset();
    Bike *b = viewed_bike();
    if (b && viewed_is_local()) control_drive_bike(b, sums, &ls->sticky_dab);
}

static void hook_race_step(void *) { race_tick(); }
static void hook_demo_seek(void *, float seconds) { demo_seek(seconds); }

// The client step, then its clock as the loop's pacing and pause rules read it.
static void hook_net_step(void *context)
{
    net_tick();
    startup_net_clock(&((LoopState *)context)->net);
}

void startup_net_clock(LoopNetClock *clock)
{
    clock->server_configured = net_client.server_address_text != nullptr;
    clock->socket_open = net_client.socket >= 0;
    clock->server_tick = net_client.server_tick_estimate;
    clock->race_tick = race.tick;
    clock->gate_drop_tick = race.drop_tick;
    clock->warm_up = net_client.own_start_gate == RACE_NO_SLOT;
}

static void hook_frame_work(void *)
{
    if (track_dir && terrain) terrain_update_step(terrain);
}

void startup_draw_view(int32_t view, int32_t width, int32_t height)
{
    render_width = width;
    render_height = height;
    Bike *b = viewed_bike();
    // The projection is set for every view: the HUD and the menus draw in it.
    render_set_projection((float)width, (float)height, (float)setting_fov.value);
    if (view == VIEW_TITLE) menu_draw_title_screen("");
    if (view == VIEW_FIRST_PERSON && track_dir && b)
        cam_render_first_person(b->bodies[BIKE_RIDER], viewed_slot);
    else if (view == VIEW_EDITOR && track_dir)
        edit_draw();
    else if (view != VIEW_TITLE && track_dir)
        view_draw(view);
}

// The pass's listener from the view just drawn, then the engine sounds.
static void hook_engine_sounds(void *context, float volume)
{
    SoundListener listener;
    view_listener(((LoopState *)context)->view, &listener);
    engsnd_update_riders(&listener, volume);
}

static void hook_draw_view(void *, int32_t view, int32_t width, int32_t height)
{
    startup_draw_view(view, width, height);
}

// The viewed rider's instruments in the rider views, then the overlay; in the editor
// the overlay starts right of the tool panel, clear of its buttons.
static void hook_draw_hud(void *context, int32_t view)
{
    LoopState *ls = (LoopState *)context;
    if (!track_dir) {
        hud_draw_messages();
        return;
    }
    if (view == VIEW_FIRST_PERSON || view == VIEW_CHASE) hud_draw_rider(viewed_slot);
    const float left = view == VIEW_EDITOR ? (float)edit_panel_right() : 0.0f;
    hud_draw_overlay(viewed_slot, &ls->longest_step, &ls->shortest_step, left);
}

static void hook_change_viewed(void *context, int32_t delta)
{
    race_view_neighbour(delta, ((LoopState *)context)->net.socket_open);
}

static void hook_screenshot(void *) { render_save_screenshot(); }

static void hook_warp_restart(void *) { race_warp_restart(); }

LoopHooks startup_loop_hooks(LoopState *ls)
{
    LoopHooks h = {};
    h.context = ls;
    h.track_loaded = hook_track_loaded;
    h.viewed_local = hook_viewed_local;
    h.local_controls = hook_local_controls;
    h.net_step = hook_net_step;
    h.race_step = hook_race_step;
    h.viewed_has_bike = hook_viewed_has_bike;
    h.draw_view = hook_draw_view;
    h.frame_work = hook_frame_work;
    h.draw_hud = hook_draw_hud;
    h.demo_seek = hook_demo_seek;
    h.engine_sounds = hook_engine_sounds;
    h.change_viewed = hook_change_viewed;
    h.screenshot = hook_screenshot;
    h.warp_restart = hook_warp_restart;
    return h;
}
