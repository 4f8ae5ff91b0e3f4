// startup: the pieces of the program's start-up and shutdown that main runs in
// order: the video mode list, the MMX test, the track and demo lists, the first
// frame's OpenGL state, the physics world, the signal handlers.
// Owns the track names, the demo list, the video mode sizes and window_mode_index
// (all built once at start-up and kept for the run; the track folders go to
// track_dirs of the settings). Game thread only.
#pragma once
#include <cstdint>

struct TaviDisplayMode;

// The Video Mode index the window was opened with (the menus update it on a switch).
extern int32_t window_mode_index;
// Width and height per Video Mode option; 0 x 0 for "Default Fullscreen" (the
// desktop) and "Windowed" (xres x yres).
struct VideoModeSize {
    int32_t width, height;
};
extern VideoModeSize *video_mode_sizes;

// Builds the Video Mode options from the platform's display modes and stores the
// desktop size as the largest window (display_width, display_height).
void startup_build_video_modes(void);
// The same from a given zero-ended list (null: no modes): "Default Fullscreen",
// "Windowed", then "%dx%d" for every entry with the first entry's bits per pixel.
void startup_video_modes_from(const TaviDisplayMode *modes);
// Sets mmx_present when the processor reports MMX (CPUID leaf 1, EDX bit 23; never
// on other processors); logs "This CPU does not have MMX!" otherwise.
void startup_detect_mmx(void);

// The installed tracks: every data folder holding "terrain.hf" or "terrain.hf.gz",
// named by the first line of its "desc" file (the folder name without one), sorted
// by display name ignoring case. track_dirs (settings) and track_names are parallel
// and are the Track choice's options. Returns the number of tracks. At most
// STARTUP_TRACKS_MAX are listed (the first by folder name; one log line says how many
// were left out), and a quit request (vfs_quit_requested) stops the listing between
// "desc" reads once one track is listed.
//
// The bounds: each track costs start-up a "desc" read and the Track choice is
// stepped one name at a time, so a thousand is more than a player installs and still
// lists in moments; the demo list shows 20 a page, so 4096 demos are 205 pages.
enum { STARTUP_TRACKS_MAX = 1024, STARTUP_DEMOS_MAX = 4096 };
// Name comparisons made by the list building (sorts and duplicate look-ups), a
// measure for tests: the lists are built in n log n of them.
extern int64_t startup_list_comparisons;
extern const char *const *track_names;
extern int32_t track_count;
int32_t startup_build_track_list(void);
// The first line of the data file "@" + folder + "/desc", or the folder name when
// there is none; a new heap text the caller frees.
char *startup_track_display_name(const char *folder);
// Selects in the Track choice the first track whose folder equals the name exactly;
// no match leaves the choice unchanged. 1 when selected.
int startup_select_track(const char *folder);

// The installed demos: every data name "demos/...skdemo", in index order, each
// once (at its first place); at most STARTUP_DEMOS_MAX, the rest left out with one
// log line; a quit request stops the listing.
// demo_paths are data names ("@demos/x.skdemo"), demo_names the text between the
// last "/" and the last ".".
extern const char *const *demo_paths;
extern const char *const *demo_names;
extern int32_t demo_count;
int32_t startup_build_demo_list(void);

// The first frame's OpenGL work: capabilities read and logged, the settings' say on
// mipmaps and shaders, the buffer cleared, the clear colour, back-face culling, byte
// alignment, flat shading with --fugly. Needs the context current inside a frame.
void startup_first_frame_gl(void);
// The HUD dial, gear atlas and pitboard and the title picture, loaded in the first
// frame at full detail (0 when missing).
extern uint32_t hud_tach_texture, hud_shifter_texture, hud_pitboard_texture, title_texture;
// The start-up clear colour (sky blue).
extern const float STARTUP_CLEAR_COLOUR[4];

// The ODE world with gravity (0, -32, 0) ft/s^2 and its contact joint group, shared
// through bike_world / bike_contact_group. Each destroy checks what exists.
void startup_physics_create(void);
void startup_physics_destroy_contacts(void);
void startup_physics_destroy_world(void);

// The object grid's scratch lists and the camera keyframe list (start-up step 26);
// freed by the shutdown.
void startup_scratch_create(void);

// Every hook table the layers below call up through: the one place they are filled,
// once, before the config is read. Its comment names the two entries that wait for the
// command line and the window, and where those are filled.
void startup_install_hooks(void);
// What the config and the command line decided, applied before the first track load:
// the asset values (texture detail and compression, model levels of detail,
// immediate-mode drawing, the first ground texture window level), the editor's track
// hooks with "--editor", and the views' start state.
void startup_apply_run_options(void);

// The main loop's race side: the track loaded, the viewed rider (race control's
// viewed_slot) local or with a bike, its controls through control_drive_bike (and
// the time-trial reset on backing up), race_tick, the per-frame terrain work, and
// startup_draw_view. context: the loop state (its sticky sit/dab).
struct LoopState;
struct LoopHooks;
LoopHooks startup_loop_hooks(LoopState *ls);
// The network client's clock and connection as the main loop reads them.
struct LoopNetClock;
void startup_net_clock(LoopNetClock *clock);
// Draws the view into the begun frame: first person from the viewed rider's helmet
// while a race runs, the title picture on the title screen; the other views are not drawn (clear colour).
void startup_draw_view(int32_t view, int32_t width, int32_t height);

// A status screen drawn in a frame of its own (the title picture with the text),
// when the window can begin one: race start and track load show their progress.
void startup_status_screen(const char *text);

// The shutdown sequence. Every step checks that its object exists, so it is safe
// after an early end of start-up. Writes "@config", closes the log, sleeps 1 s.
void startup_shutdown(LoopState *ls);

// SIGINT and SIGTERM request the orderly shutdown (loop_request_quit); SIGPIPE is
// ignored, so a write to a closed pipe fails rather than ending the program.
void startup_install_signal_handlers(void);

// Frees the lists built here (shutdown, and tests between runs).
void startup_free_lists(void);
