// main: the program's entry point. Brings the system up in a fixed order of named
// phases (the one list is s_phases below), runs the main loop, and takes everything
// down again in a fixed order. A phase either hands on to the next or ends the run
// with the program's exit status. Every shutdown step checks that its object exists,
// so an early shutdown (a window that never became drawable, a first frame that could
// not be finished) destroys only what was made.
#include "settings/cfg.h"
#include "settings/cmdline.h"
#include "util/con.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "settings/settings.h"
#include "shell/startup.h"
#include "data/tex.h"
#include "net/net.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/menu_race.h"
#include "ui/menu_setup.h"
#include "race/series.h"
#include "ui/text.h"
#include "race/race.h"
#include "data/vfs.h"
#include "platform/tavi_audio.h"
#include "platform/tavi_audio_record.h"
#include "platform/tavi_core.h"
#include "platform/tavi_input.h"
#include "platform/tavi_log.h"
#include "platform/tavi_window.h"
#include "sound/engsnd.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { DRAWABLE_TRIES = 162 };  // 1/16 s apart: about 10 s

namespace {

// A phase's answer: go on with the next phase, or end the run with this exit status.
enum { PHASE_NEXT = -1 };

struct Startup {
    int argc;
    const char *const *argv;
    LoopState *ls;
    const char *track;  // named with --track (null: the preferred one)
};

int phase_process(Startup *)
{
    setlocale(LC_NUMERIC, "C");
    // Before any SDL subsystem starts, so that SDL leaves these handlers in place.
    startup_install_signal_handlers();
    return PHASE_NEXT;
}

// "--help" and "--version" need neither the game data nor a window.
int phase_early_answers(Startup *s) { return cmdline_answer_early(s->argc, s->argv) ? 0 : PHASE_NEXT; }

int phase_loop_state(Startup *s)
{
    loop_init(s->ls);
    // Standard output carries the video frames as bytes; POSIX streams never
    // translate newlines, so there is nothing to switch.
    return PHASE_NEXT;
}

int phase_data_folders(Startup *)
{
    const int found = vfs_startup();
    // Without a home folder to write into, everything the game saves vanishes with the
    // run (nothing is written into the data folder in its place): said here once, since
    // the log itself cannot say it.
    if (!vfs_home_writable()) {
        const int e = errno;
        const char *home = vfs_home_folder();
        fprintf(
            stderr,
            "Can't write to the home folder '%s' (%s): %s, setups, demos and screenshots will not be kept\n",
            home ? home : "", strerror(e), getenv("TAVI_LOGFILE") ? "the settings" : "the log, the settings");
    }
    if (!found) {
        tavi_message_box("Problem starting Skarvo", "Can't find game data\n");
        return 0;
    }
    return PHASE_NEXT;
}

int phase_settings_defaults(Startup *)
{
    settings_clear_server_history();
    con_clear();
    startup_build_video_modes();
    startup_detect_mmx();
    settings_stability_preset((int)setting_stability.value);
    settings_apply_graphics_preset(PRESET_COMPATIBILITY);
    return PHASE_NEXT;
}

// Every hook table and the menu screens, before the config is read (reading it may
// change the bike, which rebuilds the menus' Bike Graphics list through its hook).
int phase_hooks(Startup *)
{
    startup_install_hooks();
    menu_build_all_variants();
    return PHASE_NEXT;
}

int phase_config(Startup *)
{
    cfg_read();
    settings_derive_run_options();
    return PHASE_NEXT;
}

int phase_command_line(Startup *s)
{
    const int status = cmdline_parse(s->argc, s->argv);
    if (status != CMDLINE_RUN) {
        if (command_line.open_home) vfs_open_home_folder();
        return status;
    }
    startup_apply_run_options();
    LoopState *ls = s->ls;
    ls->warp = command_line.warp;
    ls->lock_fps = command_line.lock_fps;
    ls->record_video = command_line.record_video;
    ls->glfinish = command_line.glfinish;
    ls->show_pause = command_line.show_pause;
    ls->show_hud = command_line.show_hud;
    hud_render_stats = command_line.draw_render_stats;
    ls->colour_bits = command_line.depth;
    ls->video_out = stdout;

    // A race server decides the track: one named with --track is forgotten. The
    // first client step connects.
    if (command_line.connect) command_line.track = nullptr;
    net_client.server_address_text = command_line.connect;
    net_client.password = command_line.password;
    s->track = command_line.track;
    return PHASE_NEXT;
}

int phase_track_list(Startup *s)
{
    if (startup_build_track_list() == 0) {
        // The reason may be archives the index refused (a home folder full of large
        // ones, say): those go to standard error too, not only to the log.
        const int32_t refused = vfs_refused_archive_count();
        for (int32_t i = 0; vfs_refused_archive(i); i++) fprintf(stderr, "%s\n", vfs_refused_archive(i));
        if (refused > VFS_REFUSALS_KEPT)
            fprintf(stderr, "(and %d more archives ignored)\n", (int)(refused - VFS_REFUSALS_KEPT));
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    startup_build_demo_list();
    series_load_all();
    menu_race_fill_lists(demo_paths, demo_names, demo_count);
    menu_rotate_lineup = command_line.rotate_lineup;
    startup_select_track(s->track ? s->track : preferred_track);
    return PHASE_NEXT;
}

// The recording file is made before the window opens, so that a name that cannot be
// created ends the run at once instead of after a silent recording.
int phase_audio_recording(Startup *s)
{
    if (!command_line.record_audio) return PHASE_NEXT;
    s->ls->audio_record = tavi_audio_record_open(command_line.record_audio);
    if (!s->ls->audio_record) {
        fprintf(stderr, "Can't create audio recording '%s' (%s)\n", command_line.record_audio,
                strerror(errno));
        return 1;
    }
    return PHASE_NEXT;
}

int phase_window(Startup *s)
{
    LoopState *ls = s->ls;
    // The config file and the command line may name any size: keep it to what the
    // display can show, so that the window opens and the size saved at the end is one
    // it could have.
    int32_t asked_width = run_options.xres, asked_height = run_options.yres;
    if (settings_fit_window_size(&run_options.xres, &run_options.yres))
        fprintf(stderr, "Window size %dx%d doesn't fit the display: using %dx%d\n", asked_width, asked_height,
                run_options.xres, run_options.yres);
    window_mode_index = setting_video_mode.index;
    if (window_mode_index == 1) {
        ls->window = tavi_gl_window_open("Skarvo", run_options.xres, run_options.yres,
                                         (uint32_t)ls->colour_bits & 0xFF, 0, 16, 0, 0);
    } else {
        VideoModeSize size = video_mode_sizes ? video_mode_sizes[window_mode_index] : VideoModeSize{};
        ls->window = tavi_gl_window_open("Skarvo", size.width, size.height,
                                         ((uint32_t)ls->colour_bits & 0xFF) | TAVI_FULLSCREEN, 0, 16, 0, 0);
    }
    if (!ls->window) {
        fprintf(stderr, "Can't open the window (%s)\n", tavi_window_open_error());
        tavi_audio_record_close(ls->audio_record);
        return 1;
    }
    // The one hook entry that waits for the window (see startup_install_hooks).
    menu_setup_hooks.window = ls->window;
    return PHASE_NEXT;
}

int phase_audio(Startup *s)
{
    LoopState *ls = s->ls;
    if (ls->audio_record)
        ls->audio = tavi_audio_open_readback(ls->window, TAVI_RECORD_RATE, TAVI_RECORD_FRAMES);
    else if (!command_line.no_sound)
        ls->audio = tavi_audio_open(ls->window);
    engsnd_device = ls->audio;
    return PHASE_NEXT;
}

// The first frame: GL state and the start-up pictures, drawn into once the window can
// be drawn on.
int phase_first_frame(Startup *s)
{
    LoopState *ls = s->ls;
    TaviFrame *frame = nullptr;
    for (int i = 0; i < DRAWABLE_TRIES && !frame && !loop_quit_requested(); i++) {
        frame = tavi_frame_begin(ls->window);
        if (!frame) tavi_sleep(0, 62500);
    }
    if (!frame) {
        startup_shutdown(ls);
        return 0;
    }
    startup_first_frame_gl();
    // The fonts, HUD and title pictures come from the data folders like a track's: they
    // are held to the side limit and to a budget of their own.
    tex_budget_begin(TEX_STARTUP_BUDGET, "the start-up pictures");
    text_init_fonts();
    hud_tach_texture = tex_load("!@tach.png");
    hud_shifter_texture = tex_load("!@shifter.png");
    hud_pitboard_texture = tex_load("!@pitboard.png");
    title_texture = tex_load("!@title.ppm");
    tex_budget_end();
    menu_title_texture = title_texture;
    hud_textures = { hud_tach_texture, hud_shifter_texture, hud_pitboard_texture };
    if (!tavi_frame_end(ls->window)) {
        startup_shutdown(ls);
        return 0;
    }
    return PHASE_NEXT;
}

int phase_input_and_world(Startup *s)
{
    LoopState *ls = s->ls;
    ls->cursor_x = tavi_axis_open(ls->window, "cursor-x");
    ls->cursor_y = tavi_axis_open(ls->window, "cursor-y");
    control_resolve_bindings(ls->window);
    control_lookup_menu_keys(ls->window);
    startup_scratch_create();
    startup_physics_create();
    // A demo file named on the command line is played on its track; else a track
    // named with --track starts a race; without either the title screen shows.
    race_start_from_command_line();
    return PHASE_NEXT;
}

// The start-up order, written once: each phase relies on those above it.
struct Phase {
    const char *name;
    int (*run)(Startup *s);
};
const Phase s_phases[] = {
    { "process", phase_process },                      // C numbers, signal handlers
    { "early answers", phase_early_answers },          // --help, --version
    { "loop state", phase_loop_state },                // the loop's flags and defaults
    { "data folders", phase_data_folders },            // home and data folders, archives
    { "settings defaults", phase_settings_defaults },  // video modes, presets
    { "hooks", phase_hooks },                          // every hook table, the menu screens
    { "config", phase_config },                        // "@config", derived run options
    { "command line", phase_command_line },            // options over the config
    { "track list", phase_track_list },                // tracks, demos, series, the track
    { "audio recording", phase_audio_recording },      // --record-audio's file
    { "window", phase_window },                        // the video mode's window
    { "audio", phase_audio },                          // the sound device, or the read-back one
    { "first frame", phase_first_frame },              // GL state, fonts, HUD, title
    { "input and world", phase_input_and_world },      // axes, bindings, ODE, the first race
};

void run_main_loop(LoopState *ls)
{
    ls->simulated_time = 0.0;
    ls->target_time = 0.0;
    ls->view = VIEW_FIRST_PERSON;
    menu_open(command_line.connect ? SCREEN_NONE : SCREEN_MAIN);
    tavi_log(command_line.connect ? "Main loop started, joining the race server\n"
                                  : "Main loop started, main menu open\n");
    ls->last_time = loop_now();
    LoopEventSource events = loop_window_events(ls->window);
    LoopHooks hooks = startup_loop_hooks(ls);
    loop_run(ls, &events, &hooks);
}

}  // namespace

int main(int argc, char **argv)
{
    Startup s = { argc, (const char *const *)argv, &loop_state, nullptr };
    for (const Phase &phase : s_phases) {
        const int status = phase.run(&s);
        if (status != PHASE_NEXT) return status;
    }
    run_main_loop(s.ls);
    startup_shutdown(s.ls);
    return 0;
}
