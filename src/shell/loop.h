// loop: the main loop. Each pass draws one frame, then runs as many fixed
// TICK_SECONDS simulation steps as the measured wall-clock time of the pass asks
// for. Input events carry platform timestamps, and each step takes only the events
// stamped at or before the wall-clock instant it stands for, so a key acts on the
// step it belongs to whatever the frame rate.
// Owns the loop state (simulated and target time, pause, view, the run flags copied
// from the command line, frame statistics) and the quit request. Game thread only,
// except loop_request_quit, which a signal handler may call.
// Units: seconds (double); platform time is whole seconds + microseconds.
// Tests drive the loop without a window: the clock and the sleep through the
// tavi_core seams, the events through a LoopEventSource, the race side through
// LoopHooks.
#pragma once
#include "shell/control.h"

#include <cstdint>
#include <cstdio>

struct TaviWindow;
struct TaviAudioDevice;

// The main loop's current view.
enum ViewMode : int32_t {
    VIEW_FIRST_PERSON = 0,
    VIEW_EDITOR = 2,
    VIEW_CHASE = 3,
    VIEW_FREE = 4,
    VIEW_TITLE = 5,
};

// Where the steps take their input events from.
struct LoopEventSource {
    void *context;
    // 1 and the oldest event when it is stamped at or before the given time, else 0.
    int (*next_before)(void *context, int32_t *code, int32_t *pressed, int32_t seconds, int32_t microseconds);
    // 1 and the oldest event whatever its time, else 0.
    int (*next)(void *context, int32_t *code, int32_t *pressed);
};
// The window's timestamped ring as an event source.
LoopEventSource loop_window_events(TaviWindow *window);

// The network client's view of the race clock (all 0 offline).
struct LoopNetClock {
    int32_t server_configured;  // a race server address is set
    int32_t socket_open;        // connected to it
    int32_t server_tick;        // the server tick estimate; 0 = not known yet
    int32_t race_tick, gate_drop_tick;
    int32_t warm_up;  // the own start gate is the warm-up gate
};

// The calls a step makes into the race side. A null member is skipped: its
// subsystem is not part of this program (yet).
struct LoopHooks {
    void *context;
    int (*track_loaded)(void *context);  // null: no track is ever loaded
    int (*viewed_local)(void *context);  // the viewed rider is the local player
    // The viewed local rider's controls for this step (the bike setters).
    void (*local_controls)(void *context, const ControlSums *sums);
    void (*net_step)(void *context);
    void (*race_step)(void *context);
    int (*viewed_has_bike)(void *context);  // null: the viewed slot never has one
    // Draws the view into a begun frame of the given size (pixels); null: the frame
    // shows the clear colour.
    void (*draw_view)(void *context, int32_t view, int32_t width, int32_t height);
    // The per-frame terrain work after the steps (not on the title screen).
    void (*frame_work)(void *context);
    // The HUD over the drawn view (only while the HUD is shown).
    void (*draw_hud)(void *context, int32_t view);
    // The Rewind and Skip keys: demo playback moved by whole seconds (negative = back).
    void (*demo_seek)(void *context, float seconds);
    // Every rider's engine sound for this frame at the given volume (audio open only).
    void (*engine_sounds)(void *context, float volume);
    // Previous Bike (delta -1) / Next Bike (+1) pressed.
    void (*change_viewed)(void *context, int32_t delta);
    // Saves the finished frame: called in the pass after Screenshot was pressed (not
    // in the editor view), with everything drawn and before the buffer swap.
    void (*screenshot)(void *context);
    // With "--warp", after the steps (not on the title screen): restarts the race once
    // its leader has completed the race's laps.
    void (*warp_restart)(void *context);
};

enum { LOOP_HISTOGRAM_BINS = 8 };
// The most time one pass advances offline: 16 steps.
constexpr double LOOP_MAX_PASS_SECONDS = 0.125;

struct LoopState {
    double simulated_time;  // S: advanced one tick per step
    double target_time;     // T: advanced by each pass's frame step
    double last_time;       // platform time of the previous pass, seconds
    int32_t view;           // ViewMode
    int32_t paused;
    int32_t left_button;       // state of "cursor-left"
    int32_t mouse_x, mouse_y;  // window pixels, from the cursor axes
    int32_t show_hud, show_pause;
    int32_t menu_screen_seen;    // the menu screen the last event saw
    int32_t screenshot_pending;  // Screenshot pressed; saved with the next frame
    // Run flags from the command line.
    int32_t warp;
    float lock_fps;  // 0: not locked
    int32_t record_video;
    int32_t glfinish;
    int32_t colour_bits;
    int32_t audio_fragment_frames;
    // Devices the loop drives; null when absent.
    TaviWindow *window;
    TaviAudioDevice *audio;
    FILE *audio_record;  // --record-audio file
    FILE *video_out;     // --record-video stream (standard output)
    TaviAxis *cursor_x, *cursor_y;
    ControlStickyDab sticky_dab;
    LoopNetClock net;
    // Statistics: frame times by bin (bin k: below TICK_SECONDS << k, bin 7 the rest),
    // and the shortest and longest frame step.
    int32_t frame_histogram[LOOP_HISTOGRAM_BINS];
    double shortest_step, longest_step;
};
extern LoopState loop_state;

// The loop's start-up values: control map copied, fragment 690 frames, colour depth
// 16, pause text and HUD shown, every other flag off, times 0, view first person.
void loop_init(LoopState *ls);

// Platform time as seconds.
double loop_now(void);

// Measures the frame step (sleeping while less than one tick has passed, or up to
// 1/F with --lock-fps F, the step then 1/F), clamps it to 0.125 s (1/F included),
// scales it online by the distance to the server's clock once that clock is known
// (a server tick estimate above 0), and adds it to the target time and to game_clock.
double loop_frame_step(LoopState *ls);
// The online step factor for a lag (server tick estimate - race tick - 1, in
// seconds): 1..4 behind the server before the gate drop, 1..1.125 after it, 0.5..1
// ahead of it.
double loop_online_scale(float lag, int before_drop);

// The view rules at the start of every pass: the title screen with a track loaded
// becomes first person; a local viewed rider is never watched from the free camera;
// a viewed slot without a bike is shown from the free view; without a track loaded,
// the title screen.
void loop_choose_view(LoopState *ls, const LoopHooks *hooks);

// Runs the simulation steps while S < T; returns how many ran.
int loop_run_steps(LoopState *ls, const LoopEventSource *events, const LoopHooks *hooks);
// One input event as a step handles it.
void loop_handle_event(LoopState *ls, const LoopHooks *hooks, int32_t code, int32_t pressed);

// The engine sound volume of a pass: factor x Volume x 0.1, the factor 0 while paused
// or in the editor view, 1 with no menu open, and behind a menu 0 over the local
// rider (whose race is held) and 0.25 over any other rider (whose race goes on).
float loop_engine_volume(const LoopState *ls, int viewed_local);

// One pass: frame, engine sounds and audio update, frame step, steps. 0 when the loop must end (quit
// requested, or the frame could not be finished).
int loop_pass(LoopState *ls, const LoopEventSource *events, const LoopHooks *hooks);
// Passes until one returns 0.
void loop_run(LoopState *ls, const LoopEventSource *events, const LoopHooks *hooks);

// Quit request: the window's close button, SIGINT / SIGTERM, the exit screen.
// Async-signal-safe.
void loop_request_quit(void);
int loop_quit_requested(void);
void loop_clear_quit_for_test(void);

// Writes one binary PPM frame of RGB pixels given as GL reads them (bottom row
// first), upright: the top row goes first. 1, or 0 when a write failed.
int loop_write_video_frame(FILE *out, int32_t width, int32_t height, const uint8_t *rgb);
