// loop: pacing, per-step input and the pass.
#include "shell/loop.h"
#include "util/con.h"
#include "util/vec3.h"
#include "settings/settings.h"
#include "shell/startup.h"
#include "ui/menu.h"
#include "ui/menu_net.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "render/camera.h"
#include "shell/views.h"
#include "editor/edit_input.h"
#include "platform/tavi_audio.h"
#include "platform/tavi_audio_record.h"
#include "platform/tavi_core.h"
#include "platform/tavi_event.h"
#include "platform/tavi_input.h"
#include "platform/tavi_log.h"
#include "platform/tavi_window.h"

#include <GL/gl.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

LoopState loop_state;

static volatile sig_atomic_t s_quit;

void loop_request_quit(void) { s_quit = 1; }
int loop_quit_requested(void) { return s_quit != 0; }
void loop_clear_quit_for_test(void) { s_quit = 0; }

void loop_init(LoopState *ls)
{
    *ls = LoopState{};
    control_map_reset();
    ls->audio_fragment_frames = 690;  // 88320 Hz x 1/128 s
    ls->colour_bits = 16;
    ls->show_pause = 1;
    ls->show_hud = 1;
    ls->view = VIEW_FIRST_PERSON;
    ls->menu_screen_seen = menu_screen;
    ls->shortest_step = 1.0;
    ls->longest_step = 0.0;
}

double loop_now(void)
{
    int32_t s, us;
    tavi_time_now(&s, &us);
    return (double)s + (double)us * 1e-6;
}

// Sleeps a duration given in seconds, rounded up to whole microseconds so that the
// wake-up is never early.
static void sleep_seconds(double d)
{
    if (!(d > 0.0)) return;
    int64_t us = (int64_t)std::ceil(d * 1e6);
    tavi_sleep((int32_t)(us / 1000000), (int32_t)(us % 1000000));
}

double loop_online_scale(float lag, int before_drop)
{
    if (lag >= 0.0f) {
        if (before_drop) return 1.0 + 3.0 * clamp01(lag);
        return 1.0 + 0.125 * clamp01(8.0 * lag);
    }
    return 0.5 + 0.5 * clamp01(lag + 1.0);
}

double loop_frame_step(LoopState *ls)
{
    const int online = ls->net.socket_open;
    double now, step;
    bool first = true;
    for (;;) {
        now = loop_now();
        double e = now - ls->last_time;
        if (first) {
            int k = 0;
            while (k < LOOP_HISTOGRAM_BINS - 1 && !(e < TICK_SECONDS * (double)(1 << k))) k++;
            ls->frame_histogram[k]++;
            first = false;
        }
        if (!online && ls->lock_fps > 0.0f) {
            // A locked frame is never longer than the most one pass may run, so below
            // 8 frames per second the pass still waits and steps at most 0.125 s.
            double frame = 1.0 / (double)ls->lock_fps;
            if (!(frame < LOOP_MAX_PASS_SECONDS)) frame = LOOP_MAX_PASS_SECONDS;
            if (e < frame) {
                sleep_seconds(frame - e);
                now = loop_now();
            }
            step = frame;
            break;
        }
        if (!online && ls->warp) {
            step = 100.0 * TICK_SECONDS;
            break;
        }
        if (e < TICK_SECONDS) {
            sleep_seconds(TICK_SECONDS - e);
            continue;
        }
        step = e < LOOP_MAX_PASS_SECONDS ? e : LOOP_MAX_PASS_SECONDS;
        break;
    }
    if (step < ls->shortest_step) ls->shortest_step = step;
    if (step > ls->longest_step) ls->longest_step = step;

    // The scale follows the server's clock: until its first tick is known there is no
    // lag to make up (the race step waits for it), and scaling by the distance to a
    // clock of 0 would slow the hellos and acknowledgments of the handshake, counted
    // in game_clock, to one every two seconds behind a running race.
    if (online && ls->net.server_tick > 0) {
        float lag = (float)((double)(ls->net.server_tick - ls->net.race_tick - 1) * TICK_SECONDS);
        step *= loop_online_scale(lag, ls->net.race_tick < ls->net.gate_drop_tick);
    }
    ls->last_time = now;
    ls->target_time += step;
    game_clock += step;
    return step;
}

static int key_pressed(const KeyBinding *b, int32_t code, int32_t pressed)
{
    return pressed && code != 0 && b->key_code == code;
}

static int track_loaded(const LoopHooks *hooks)
{
    return hooks->track_loaded && hooks->track_loaded(hooks->context);
}

void loop_handle_event(LoopState *ls, const LoopHooks *hooks, int32_t code, int32_t pressed)
{
    // The window's close button (and SIGINT / SIGTERM, which the platform turns into
    // the same event) end the program through the orderly shutdown.
    if (code == TAVI_EVENT_CLOSE) {
        loop_request_quit();
        return;
    }
    control_map_key(code, pressed);
    if (code != 0 && code == menu_keys.cursor_left) ls->left_button = pressed ? 1 : 0;
    if (capture_binding && pressed) {
        control_map_drop_edges();
        control_capture_key(ls->window, code);
        return;
    }
    // The key that changed the screen is the last one a screen sees in this frame.
    if (menu_screen != ls->menu_screen_seen) {
        ls->menu_screen_seen = menu_screen;
        menu_blocked = 1;
    }
    if (code != 0 && code == menu_keys.esc && pressed) {
        // Esc off the Multiplayer screen, or to the main menu over a connect still
        // waiting for the server, is the player giving up on that server.
        if (menu_screen == SCREEN_NONE || menu_screen == SCREEN_MULTIPLAYER) menu_multiplayer_leave();
        control_map_drop_edges();
        menu_open(menu_screen == SCREEN_NONE ? SCREEN_MAIN : SCREEN_NONE);
        return;
    }
    if (menu_screen != SCREEN_NONE) {
        // The menu's "up" and "down" are also the default shift keys: what a menu
        // took is no tap for the bike once the menu closes within the same step.
        control_map_drop_edges();
        if (pressed) menu_handle_key(code);
        if (!track_loaded(hooks)) ls->view = VIEW_TITLE;
        return;
    }
    if (key_pressed(&binding_console, code, pressed) && ls->view != VIEW_EDITOR) {
        menu_open(SCREEN_CONSOLE);
        return;
    }
    if (ls->view == VIEW_TITLE) return;
    if (ls->view == VIEW_EDITOR && edit_handle_input(code, pressed)) return;
    if (pressed && code == '\t') view_tab(ls);
    if (key_pressed(&binding_pause, code, pressed) && !ls->net.server_configured) ls->paused = !ls->paused;
    if (key_pressed(&binding_step, code, pressed) && ls->paused && hooks && hooks->race_step)
        hooks->race_step(hooks->context);
    if (hooks && hooks->demo_seek) {
        if (key_pressed(&binding_rewind, code, pressed)) hooks->demo_seek(hooks->context, -1.0f);
        if (key_pressed(&binding_skip, code, pressed)) hooks->demo_seek(hooks->context, 1.0f);
    }
    if (hooks && hooks->change_viewed) {
        if (key_pressed(&binding_prev, code, pressed)) hooks->change_viewed(hooks->context, -1);
        if (key_pressed(&binding_next, code, pressed)) hooks->change_viewed(hooks->context, 1);
    }
    // The steps run after the buffer swap, when the back buffer holds no finished
    // frame: the next pass saves its frame before it swaps.
    if (key_pressed(&binding_screenshot, code, pressed) && ls->view != VIEW_EDITOR)
        ls->screenshot_pending = 1;
}

void loop_choose_view(LoopState *ls, const LoopHooks *hooks)
{
    static const LoopHooks no_hooks = {};
    if (!hooks) hooks = &no_hooks;
    const int loaded = track_loaded(hooks);
    if (ls->view == VIEW_TITLE && loaded) ls->view = VIEW_FIRST_PERSON;
    const int local = hooks->viewed_local && hooks->viewed_local(hooks->context);
    if (local && ls->view != VIEW_EDITOR && ls->view != VIEW_FIRST_PERSON && ls->view != VIEW_CHASE)
        ls->view = VIEW_FIRST_PERSON;
    if (!(hooks->viewed_has_bike && hooks->viewed_has_bike(hooks->context))) ls->view = VIEW_FREE;
    if (!loaded) ls->view = VIEW_TITLE;
}

int loop_run_steps(LoopState *ls, const LoopEventSource *events, const LoopHooks *hooks)
{
    static const LoopHooks no_hooks = {};
    if (!hooks) hooks = &no_hooks;
    const double now = ls->last_time;
    int steps = 0;
    while (ls->simulated_time < ls->target_time) {
        ls->simulated_time += TICK_SECONDS;
        steps++;
        ls->menu_screen_seen = menu_screen;
        double instant = now - (ls->target_time - ls->simulated_time);

        int32_t code, pressed;
        if (events) {
            if (instant < now) {
                double whole = std::floor(instant);
                int32_t s = (int32_t)whole;
                int32_t us = (int32_t)((instant - whole) * 1e6);
                if (us > 999999) us = 999999;
                while (events->next_before(events->context, &code, &pressed, s, us))
                    loop_handle_event(ls, hooks, code, pressed);
            } else {
                while (events->next(events->context, &code, &pressed))
                    loop_handle_event(ls, hooks, code, pressed);
            }
        }
        if (capture_binding) control_capture_axes();
        control_map_read_axes();
        ControlSums sums;
        control_map_sum(&sums);

        int local = hooks->viewed_local && hooks->viewed_local(hooks->context);
        // Offline, a menu over the local rider pauses the game behind it.
        if (local && menu_screen != SCREEN_NONE && !ls->net.server_configured) continue;
        if (ls->view == VIEW_EDITOR) {
            edit_update();
            if (!ls->net.server_configured) continue;
        }
        if (ls->view != VIEW_TITLE && local && menu_screen == SCREEN_NONE && hooks->local_controls)
            hooks->local_controls(hooks->context, &sums);
        else if (ls->view != VIEW_TITLE && !local && menu_screen == SCREEN_NONE)
            view_camera_controls(ls, &sums);
        if (ls->net.server_configured) ls->paused = 0;
        if (hooks->net_step) hooks->net_step(hooks->context);
        if (!track_loaded(hooks)) ls->view = VIEW_TITLE;

        if (!ls->paused && ls->view != VIEW_TITLE && (!ls->net.socket_open || ls->net.server_tick > 0)) {
            if (hooks->race_step) hooks->race_step(hooks->context);
            if (ls->audio_record && ls->audio) tavi_audio_record_write(ls->audio_record, ls->audio);
        }
    }
    return steps;
}

int loop_write_video_frame(FILE *out, int32_t width, int32_t height, const uint8_t *rgb)
{
    if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0) return 0;
    size_t row = (size_t)width * 3;
    for (int32_t y = height - 1; y >= 0; y--)
        if (fwrite(rgb + (size_t)y * row, 1, row, out) != row) return 0;
    return fflush(out) == 0;
}

static void record_video_frame(LoopState *ls, const TaviFrame *frame)
{
    if (frame->width <= 0 || frame->height <= 0) return;
    size_t bytes = (size_t)frame->width * (size_t)frame->height * 3;
    uint8_t *pixels = (uint8_t *)malloc(bytes);
    if (!pixels) return;  // this frame is not written
    glReadPixels(0, 0, frame->width, frame->height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    errno = 0;
    const int ok = loop_write_video_frame(ls->video_out ? ls->video_out : stdout, frame->width, frame->height,
                                          pixels);
    const int error = errno;
    free(pixels);
    if (ok) return;
    // The reader went away (a closed pipe) or the output failed: no later frame can be
    // written, so the run ends through the orderly shutdown, which keeps "@config" and
    // the series standings.
    const char *reason = error ? strerror(error) : "write failed";
    fprintf(stderr, "Can't write video frame (%s): ending the run\n", reason);
    tavi_log("Can't write video frame (%s): ending the run\n", reason);
    ls->record_video = 0;
    loop_request_quit();
}

// A white text with its shadow, centred across a 30-line overlay on the line that
// many lines down from its top.
static void overlay_text(float line, const char *text)
{
    ui_begin_overlay(30.0f);
    glTranslatef(0.0f, -line, 0.0f);
    text_draw_centered_shadow(1, 1, 1, 1, 0.0f, 30.0f * view_half_width / view_half_height, text);
    ui_end();
}

float loop_engine_volume(const LoopState *ls, int viewed_local)
{
    float factor = 1.0f;
    if (ls->paused || ls->view == VIEW_EDITOR)
        factor = 0.0f;
    else if (menu_screen != SCREEN_NONE)
        factor = viewed_local ? 0.0f : 0.25f;
    return factor * (float)setting_volume.value * 0.1f;
}

int loop_pass(LoopState *ls, const LoopEventSource *events, const LoopHooks *hooks)
{
    static const LoopHooks no_hooks = {};
    if (!hooks) hooks = &no_hooks;
    if (loop_quit_requested() || quit_requested) return 0;
    loop_choose_view(ls, hooks);

    TaviFrame *frame = ls->window ? tavi_frame_begin(ls->window) : nullptr;
    if (frame) {
        ui_window_width = frame->width;
        ui_window_height = frame->height;
        if (window_mode_index == 1) {
            run_options.xres = frame->width;
            run_options.yres = frame->height;
        }
        // Cleared first, so that a view that leaves parts of the window undrawn (or
        // one that is not drawn at all) shows the clear colour there rather than an
        // old frame.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (hooks->draw_view) hooks->draw_view(hooks->context, ls->view, frame->width, frame->height);
        if (ls->show_hud && hooks->draw_hud) hooks->draw_hud(hooks->context, ls->view);
        if (ls->record_video && !ls->paused && ls->view != VIEW_TITLE) record_video_frame(ls, frame);
        // The pause and warm-up lines are the race's, like the HUD: an open menu covers
        // them rather than having them written across its rows.
        const int menu_open = menu_screen != SCREEN_NONE;
        if (ls->paused && ls->show_pause && !menu_open) overlay_text(16.0f, "Paused");
        // Online before the race proper the local rider rides through the others.
        if (!menu_open && ls->net.socket_open && ls->net.warm_up && hooks->viewed_local &&
            hooks->viewed_local(hooks->context))
            overlay_text(28.0f, "Warmup mode - collisions disabled");
        if (menu_screen != SCREEN_NONE) menu_draw_current();
        if (ls->screenshot_pending && hooks->screenshot) hooks->screenshot(hooks->context);
        ls->screenshot_pending = 0;
        if (ls->glfinish) glFinish();
        if (!tavi_frame_end(ls->window)) return 0;
    }

    if (ls->audio) {
        if (hooks->engine_sounds) {
            const int local = hooks->viewed_local && hooks->viewed_local(hooks->context);
            hooks->engine_sounds(hooks->context, loop_engine_volume(ls, local));
        }
        tavi_audio_update(ls->audio);
    }

    loop_frame_step(ls);

    const int32_t old_x = ls->mouse_x, old_y = ls->mouse_y;
    ls->mouse_x = ls->cursor_x ? tavi_axis_read(ls->cursor_x) : 0;
    ls->mouse_y = ls->cursor_y ? tavi_axis_read(ls->cursor_y) : 0;
    ui_mouse.x = ls->mouse_x;
    ui_mouse.y = ls->mouse_y;
    if (menu_screen != SCREEN_NONE) {
        if (!ls->left_button) {
            if (!capture_binding) menu_hover_select();
        } else if (ls->mouse_x != old_x || ls->mouse_y != old_y) {
            menu_handle_key(UI_KEY_DRAG);
        }
    }
    menu_blocked = 0;

    loop_run_steps(ls, events, hooks);

    if (ls->view != VIEW_TITLE) {
        if (ls->warp && hooks->warp_restart) hooks->warp_restart(hooks->context);
        if (hooks->frame_work) hooks->frame_work(hooks->context);
        con_expire();
    }
    return 1;
}

void loop_run(LoopState *ls, const LoopEventSource *events, const LoopHooks *hooks)
{
    while (loop_pass(ls, events, hooks)) {
    }
}

static int window_next_before(void *context, int32_t *code, int32_t *pressed, int32_t seconds,
                              int32_t microseconds)
{
    return tavi_next_event_before((TaviWindow *)context, code, pressed, seconds, microseconds);
}

static int window_next(void *context, int32_t *code, int32_t *pressed)
{
    return tavi_next_event((TaviWindow *)context, code, pressed);
}

LoopEventSource loop_window_events(TaviWindow *window)
{
    LoopEventSource source = { window, window_next_before, window_next };
    return source;
}
