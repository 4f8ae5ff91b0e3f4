// console: the edit line, history, scroll-back, commands and chat.
#include "shell/console.h"

#include <GL/gl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/vfs.h"
#include "net/net.h"
#include "physics/bike.h"
#include "physics/handling.h"
#include "race/demo.h"
#include "race/race.h"
#include "render/camera.h"
#include "settings/cfg.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "shell/views.h"
#include "sound/engsnd.h"
#include "terrain/gates.h"
#include "terrain/track.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/con.h"
#include "util/vec3.h"

// Turns typed text into console commands or chat and draws the console screen. A key reaches
// console_line_key, which edits the line, walks the history, scrolls the message view or, on
// Enter, hands the line to console_execute. A leading slash or backslash looks the line up in the
// command table, and other text goes to the server as chat. The result travels back as a flag: 1
// means the line is done and moves into the history, 0 leaves it in the field. The edit line,
// history, scroll offset and chat time are globals that console_reset puts back to their start
// values.
static char s_line_buffer[CON_LINE_SIZE];
SettingText console_edit_line = { "> ", CON_LINE_SIZE - 1, s_line_buffer, 0, 1, {} };
// Slot 0 belongs to the line being edited and older lines follow from slot 1, so the count starts
// at 1, not 0.
ConsoleHistory console_history = { {}, 1, 0 };
// Lines scrolled back from the newest message; 0 shows the newest at the bottom.
int32_t console_view_offset;
double console_chat_time;

void console_reset(void)
{
    memset(s_line_buffer, 0, sizeof s_line_buffer);
    console_edit_line.cursor = 0;
    console_edit_line.insert_mode = 1;
    memset(&console_history, 0, sizeof console_history);
    // The memset left the count at 0, with which the Up key would compute slot -1.
    console_history.count = 1;
    console_view_offset = 0;
    console_chat_time = 0.0;
}

// ---- Commands -----------------------------------------------------------------------------

static Bike *viewed_bike(void)
{
    // The slot is checked before it is used as an index; callers must handle null.
    if (viewed_slot < 0 || viewed_slot >= MAX_RIDERS) return nullptr;
    return race.bikes[viewed_slot];
}

static int viewed_local(void)
{
    return viewed_slot >= 0 && viewed_slot < MAX_RIDERS && race.kinds[viewed_slot] == RIDER_LOCAL;
}

static int cmd_savetrackinfo(const char *)
{
    if (!track_dir) return 1;
    const char *longname = track_dir;
    // The folder name stands in for the long name when the track list is null or has no entry for
    // this folder.
    for (int32_t i = 0; i < track_count && track_dirs; i++)
        if (strcmp(track_dirs[i], track_dir) == 0) longname = track_names[i];
    // Written whole or not at all (vfs_replace_open): the file is replaced only when
    // every byte was written, so a full disk keeps the previous file and says so.
    char name[1110];
    snprintf(name, sizeof name, "@%s.trackinfo", track_dir);
    VfsReplace r;
    VFile *f = vfs_replace_open(&r, name);
    int ok = f != nullptr;
    // errno is copied at once, since later calls may change it before the message is printed.
    int e = errno;
    if (f) {
        // Cleared so that an old error is not blamed for a failed write; if errno is still 0 after
        // a failure, the message falls back to EIO.
        errno = 0;
        vfs_printf(f, "dir=%s\n", track_dir);
        vfs_printf(f, "longname=%s\n", longname);
        vfs_printf(f, "firstlap=%d\n", timing_gates.first_lap_count);
        vfs_printf(f, "normallap=%d\n", timing_gates.normal_lap_count);
        vfs_printf(f, "gatecount=%d\n", timing_gates.start_count);
        vfs_puts(f, "hash=");
        for (int i = 0; i < 20; i++) vfs_printf(f, "%02x", track_digest[i]);
        vfs_puts(f, "\n");
        ok = vfs_replace_finish(&r, vfs_flush(f) == 0 && !ferror(f->stream));
        e = errno;
    }
    if (!ok) {
        con_printf("Can't save track info to %.900s.trackinfo (%s)", track_dir, strerror(e ? e : EIO));
        return 1;
    }
    con_printf("Track info saved to %s.trackinfo", track_dir);
    return 1;
}

static int cmd_renderstats(const char *)
{
    // Turns the display on without toggling it; running the command again just restarts the
    // maxima.
    hud_render_stats = 1;
    hud_reset_render_maxima();
    return 1;
}

static int cmd_togglespy(const char *)
{
    spy = !spy;
    con_print(spy ? "Spy mode ON" : "Spy mode OFF");
    return 1;
}

static int cmd_bbopt(const char *args)
{
    int v;
    if (sscanf(args, "%d", &v) == 1) billboard_optimize_lookahead = v;
    con_printf("Billboard optimization window is now %d", billboard_optimize_lookahead);
    return 1;
}

static int cmd_pipe(const char *args)
{
    const Bike *b = viewed_bike();
    if (!b) return 0;
    const char *c = bike_get_class(b);
    const int four_stroke = c && (strcmp(c, "250f") == 0 || strcmp(c, "450f") == 0);
    // Defaults by engine class. sscanf overwrites just the leading values it can read, so "pipe 2"
    // changes the first length to 2 and keeps the other four defaults.
    float a = four_stroke ? 5.0f : 1.75f, l = four_stroke ? 0.9182f : 0.3f;
    float gain = four_stroke ? -0.85f : -0.75f;
    int32_t first = 0, last = 15;
    sscanf(args, "%f %f %f %d %d", &a, &l, &gain, &first, &last);
    // A refused pipe has printed why.
    if (engsnd_set_pipe(&engine_sounds[viewed_slot].params, a, l, gain, first, last))
        con_print("Pipe updated");
    return 1;
}

static int cmd_namedemo(const char *args)
{
    con_print(demo_set_record_name(args));
    return 1;
}

static int cmd_camangle(const char *args)
{
    if (!viewed_bike()) return 0;
    float yaw, pitch;
    // Not-a-number or infinite angles would leave the camera without a direction.
    if (sscanf(args, "%f %f", &yaw, &pitch) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
        con_print("Usage: camangle <yaw> <pitch>");
        return 1;
    }
    const float radians = PI_F / 180.0f;
    free_camera.yaw = yaw * radians;
    free_camera.pitch = pitch * radians;
    // The turn rates are zeroed so that earlier camera motion does not carry the view off the new
    // angles.
    free_camera.yaw_rate = 0.0f;
    free_camera.pitch_rate = 0.0f;
    con_print("Camera aimed");
    return 1;
}

static int cmd_fov(const char *args)
{
    float v;
    if (sscanf(args, "%f", &v) != 1 || !std::isfinite(v)) {
        con_print("Usage: fov <degrees>");
        return 1;
    }
    // Held to 10..170 degrees: "fov 200" gives 170, "fov 5" gives 10.
    setting_fov.value = v < 10.0f ? 10.0 : v > 170.0f ? 170.0 : (double)v;
    con_print("fov set");
    return 1;
}

static int cmd_fpshist(const char *)
{
    char text[256];
    size_t used = 0;
    for (int k = 0; k < LOOP_HISTOGRAM_BINS; k++) {
        // Each bin is labelled 128 >> k, so 128, 64, 32 and so on, and is zeroed once printed: the
        // next run counts from this one.
        used += (size_t)snprintf(text + used, sizeof text - used, "%d=%d ", 128 >> k,
                                 loop_state.frame_histogram[k]);
        loop_state.frame_histogram[k] = 0;
    }
    con_print(text);
    return 1;
}

static int cmd_forcereload(const char *)
{
    race_force_reload = 1;
    con_print("Track will be reloaded on next restart");
    return 1;
}

static int cmd_readsetup(const char *args)
{
    con_print(cfg_setup_read_file(args) ? "Setup updated" : "Error reading setup");
    // Raised, and the handling below reapplied, whether or not the read succeeded. Handling is
    // reapplied only if the viewed rider is a local one.
    rider_info_changed = 1;
    Bike *b = viewed_bike();
    if (viewed_local() && b) bike_apply_handling(b);
    return 1;
}

static int cmd_writesetup(const char *args)
{
    // Cleared first so that a failure which sets no errno gets the general text and not the reason
    // of some earlier error.
    errno = 0;
    if (cfg_setup_write_file(args)) {
        con_print("Setup written");
    } else {
        const int e = errno;
        con_printf("Can't write setup '%s' (%s)", args, e ? strerror(e) : "name or write failed");
    }
    return 1;
}

static int cmd_addkey(const char *)
{
    if (cam_keyframe_add()) con_print("Keyframe added");
    return 1;
}

static int cmd_deletekey(const char *)
{
    cam_keyframe_delete_nearest();
    con_print("Keyframe deleted");
    return 1;
}

static int cmd_clearkeys(const char *)
{
    // Only the count is reset; the array's storage is left as it is.
    camera_keyframes.count = 0;
    con_print("Keyframes cleared");
    return 1;
}

static int cmd_togglekeycam(const char *)
{
    keyframe_playback = !keyframe_playback;
    con_print(keyframe_playback ? "Keycam mode ON" : "Keycam mode OFF");
    return 1;
}

static int cmd_listkeys(const char *)
{
    for (int32_t i = 0; i < camera_keyframes.count; i++) {
        const CameraKeyframe *k = grow_item<CameraKeyframe>(&camera_keyframes, i);
        con_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
                   k->position[0], k->position[1], k->position[2], k->rotation[0], k->rotation[1],
                   k->rotation[2], k->rotation[3], k->tick * TICK_SECONDS);
    }
    return 1;
}

// Searched from the top, and the first match wins. A row with 1 in the second field matches any
// line that starts with its name, so a longer name beginning the same way must stand above it:
// "pipe2" below "pipe" would not be reached. The null name ends the search.
const ConsoleCommand console_commands[] = {
    { "savetrackinfo", 0, cmd_savetrackinfo, "" },
    { "renderstats", 0, cmd_renderstats, "" },
    { "togglespy", 0, cmd_togglespy, "" },
    { "bbopt", 1, cmd_bbopt, "n" },
    { "pipe", 1, cmd_pipe, "length1 length2 gain first last" },
    { "namedemo", 1, cmd_namedemo, "name" },
    { "camangle", 1, cmd_camangle, "yaw pitch" },
    { "fov", 1, cmd_fov, "degrees" },
    { "fpshist", 1, cmd_fpshist, "" },
    { "forcereload", 0, cmd_forcereload, "" },
    { "readsetup", 1, cmd_readsetup, "name" },
    { "writesetup", 1, cmd_writesetup, "name" },
    { "addkey", 0, cmd_addkey, "" },
    { "deletekey", 0, cmd_deletekey, "" },
    { "rmkey", 0, cmd_deletekey, "" },
    { "clearkeys", 0, cmd_clearkeys, "" },
    { "listkeys", 0, cmd_listkeys, "" },
    { "togglekeycam", 0, cmd_togglekeycam, "" },
    { nullptr, 0, nullptr, nullptr },
};

// The command that rest (the line after its "/" or "\") names, and where its
// arguments start; null when it names none.
static const ConsoleCommand *find_command(const char *rest, const char **args)
{
    for (const ConsoleCommand *c = console_commands; c->name; c++) {
        const size_t n = strlen(c->name);
        // Commands without arguments need an exact match, so even a trailing space makes the line
        // unknown.
        if (!c->prefix) {
            *args = "";
            if (strcmp(rest, c->name) == 0) return c;
            continue;
        }
        if (strncmp(rest, c->name, n) != 0) continue;
        // Without the separating character the argument is empty: never read past
        // the end of the line.
        *args = rest[n] ? rest + n + 1 : "";
        return c;
    }
    return nullptr;
}

static int run_command(const char *line)
{
    const char *args = "";
    const ConsoleCommand *c = find_command(line + 1, &args);
    if (c) return c->run(args);
    // Refused, so the line stays in the field to be mended; the message names what
    // was typed (cut to fit one message line) and where the commands are listed.
    const int n = (int)strlen(line);
    // A 50-character line shows its first 37 characters and three dots, 40 in all; a line of
    // exactly 40 is shown whole.
    const int shown = n > 40 ? 37 : n;
    con_printf("Unknown command \"%.*s%s\": see CONSOLE COMMANDS in the manual (man skarvo)", shown, line,
               n > shown ? "..." : "");
    return 0;
}

static int chat(const char *line)
{
    // After a message at clock 10.0, one at 12.0 is still refused and one at 12.1 passes. A
    // refusal does not restart the wait and keeps the text in the field.
    if (game_clock <= console_chat_time + 2.0) {
        con_print("No one likes a spammer");
        return 0;
    }
    // Stored before the connection check, so an attempt while offline also starts the two-second
    // wait.
    console_chat_time = game_clock;
    if (net_client.socket < 0) {
        con_print("Not connected to server");
        return 1;
    }
    // A reliable text message to the server, which sends it back to every rider.
    net_send_chat(line);
    return 1;
}

int console_execute(const char *line)
{
    if (line[0] == '/' || line[0] == '\\') return run_command(line);
    return chat(line);
}

// ---- The edit line ---------------------------------------------------------------------------

static void set_line(const char *text)
{
    settings_text_set(&console_edit_line, text);
    // The cursor goes to the end of the stored text, which may be shorter than the text passed in.
    console_edit_line.cursor = (int32_t)strlen(console_edit_line.buffer);
}

static void store_history(int32_t i, const char *text)
{
    snprintf(console_history.texts[i], CON_LINE_SIZE, "%s", text);
}

// Code 0 matches nothing, even a menu key that is itself 0.
static int is_key(int32_t code, int32_t key) { return code != 0 && code == key; }

void console_line_key(int32_t code)
{
    ConsoleHistory &h = console_history;
    if (is_key(code, menu_keys.enter) || is_key(code, menu_keys.keypad_enter)) {
        // The history is touched only after the line is accepted; a refused line stays as typed.
        if (!console_execute(console_edit_line.buffer)) return;
        store_history(0, console_edit_line.buffer);
        h.count = h.count + 1 < CON_HISTORY ? h.count + 1 : CON_HISTORY;
        // Copies from the oldest end down so no entry is overwritten before it has moved. With
        // count 1 and "/addkey" entered, the count becomes 2, slot 0 is copied to slot 1, and slot
        // 0 is then emptied. At CON_HISTORY lines the oldest is dropped.
        for (int32_t i = h.count - 2; i >= 0; i--) memcpy(h.texts[i + 1], h.texts[i], CON_LINE_SIZE);
        h.texts[0][0] = 0;
        h.browse = 0;
        set_line("");
        return;
    }
    if (is_key(code, menu_keys.up) || is_key(code, menu_keys.down)) {
        // Saves the field into the slot being left, so an unfinished line or an edited older one
        // is there again on return. Browsing stops at either end and does not wrap.
        store_history(h.browse, console_edit_line.buffer);
        if (is_key(code, menu_keys.up))
            h.browse = h.browse + 1 < h.count ? h.browse + 1 : h.count - 1;
        else
            h.browse = h.browse > 0 ? h.browse - 1 : 0;
        set_line(h.texts[h.browse]);
        return;
    }
    if (is_key(code, menu_keys.page_up)) {
        if (console_view_offset < CON_VIEW_OFFSET_MAX) console_view_offset++;
        return;
    }
    if (is_key(code, menu_keys.page_down)) {
        if (console_view_offset > 0) console_view_offset--;
        return;
    }
    ui_text_key(&console_edit_line, code);
}

// ---- The screen --------------------------------------------------------------------------------

static const float CON_WIDTH = 70.666664f;

void console_draw_screen(void)
{
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    // The backdrop must cover whatever depth the scene left behind; the attribute push and pop
    // keep this change away from later drawing.
    glDisable(GL_DEPTH_TEST);
    menu_draw_view_quad(0.0f, 0.0f, 0.0f, 0.75f, 1);
    glPopAttrib();

    UiLayout l;
    ui_begin_menu(53.0f, 0.67f, -1.0f, &l);
    for (int32_t j = 0; j < CON_VIEW_LINES; j++) {
        // While scrolled back, the bottom row shows this marker in place of its message. At offset
        // 3 the top row is con_line(52) and the row above the marker is con_line(4).
        if (j == CON_VIEW_LINES - 1 && console_view_offset > 0) {
            text_draw_centered_shadow(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, CON_WIDTH, "^    ^    ^    ^    ^");
        } else {
            // Oldest first: line j is the (offset + 49 - j)-th newest.
            text_draw_shadow(0.75f, 0.75f, 0.75f, 1.0f,
                             con_line(console_view_offset + CON_VIEW_LINES - 1 - j));
        }
        ui_cursor_move(&l, 0.0f, -1.0f);
    }
    ui_cursor_move(&l, -0.67f, -0.375f);
    ui_text_field(&console_edit_line, menu_selected == 0, &l, CON_WIDTH, 1.0f, 0.009481132f);
    ui_end();
}

// The edit line is item 0, the index console_draw_screen compares with menu_selected to give the
// field focus.
static const UiRect *const s_console_items[] = { &console_edit_line.rect, nullptr };

void console_install(void)
{
    MenuScreenEntry e = { console_draw_screen, console_line_key, s_console_items };
    menu_register_screen(SCREEN_CONSOLE, e);
}
