// cmdline: the option table, the parsing loop, and "--help" / "--version" answered from the table.
#include "settings/cmdline.h"
#include "settings/cfg.h"
#include "util/str.h"
#include "util/vec3.h"
#include "settings/settings.h"
#include "platform/tavi_log.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the program's arguments into settings. cmdline_parse walks them left to right with a
// cursor, next_argument classifies and consumes each one by trying the option table in order, and
// apply_option runs the matched option's action. The actions store into command_line, run_options
// or the shared settings globals, so a later option overwrites an earlier one. Text values are
// kept as pointers into argv, which must therefore outlive command_line. cmdline_answer_early
// makes the same walk, but runs no action except those for help and version.
static const CommandLine s_command_line_defaults = {
    nullptr, 0, 0,       0,       0.0f,    0.0f, 0,
    nullptr, 0, 0,       0,       1,       1,    16,
    0,       0, nullptr, nullptr, nullptr, 0,    { 0.0f, 0.0f, 0.0f },
    0,       0, 0,       0,       0,
};
CommandLine command_line = s_command_line_defaults;

// Restores command_line alone. What options wrote to run_options, worker_threads, mmx_present or
// the draw_ globals stays as it was.
void cmdline_reset_for_test(void) { command_line = s_command_line_defaults; }

// Tries one option name on the next argument. A null `value` asks for a flag, which must match
// exactly; otherwise both "--width 800" and "--width=800" match and yield "800". On a match the
// cursor moves past the option and its value. A return of 0 leaves the cursor alone, with one
// exception: a "--" is consumed and sets options_ended.
int cmdline_match_option(CmdlineCursor *cursor, const char *name, const char **value)
{
    // Guards the read of next[0]: once a trailing "--" has been consumed nothing is left, and the
    // caller's loop still tries the rest of the table.
    if (cursor->remaining <= 0 || cursor->options_ended) return 0;
    const char *arg = cursor->next[0];
    if (!value) {
        if (strcmp(arg, name) != 0) return 0;
        cursor->next++;
        cursor->remaining--;
        return 1;
    }
    // This is recognised only when asking for an option with a value, so the table needs at least
    // one such entry for "--" to work.
    if (strcmp(arg, "--") == 0) {
        cursor->next++;
        cursor->remaining--;
        cursor->options_ended = 1;
        return 0;
    }
    // The following argument is the value whatever it looks like: in "--track --help" the track is
    // "--help" and no help is printed.
    if (strcmp(arg, name) == 0) {
        cursor->next++;
        cursor->remaining--;
        // With nothing left the option still counts as matched, and the null value tells the
        // caller that it is missing.
        if (cursor->remaining > 0) {
            *value = cursor->next[0];
            cursor->next++;
            cursor->remaining--;
        } else {
            *value = nullptr;
        }
        return 1;
    }
    // The "=" must come right after the full name, so an option that merely begins with another
    // one's name is not mistaken for it. "--track=" gives an empty string, which is not the null
    // of a missing value. Flags never get here, so "--debug=1" matches nothing.
    size_t n = strlen(name);
    if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        cursor->next++;
        cursor->remaining--;
        return 1;
    }
    return 0;
}

// ---- Value conversions --------------------------------------------------------------------

// "%f" into a float. Infinity and not-a-number are no usable value for any option.
static int read_number(const char *text, float *out)
{
    // `out` is written only on success, so an action can pass a settings field directly and keep
    // its old value when the text is refused. "%f" itself accepts "inf" and "nan", hence the
    // second test. Text after the number is ignored: "0.5x" reads as 0.5.
    float v;
    if (sscanf(text, "%f", &v) != 1 || !std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

// atoi without its undefined overflow: 0 for text that is no number in 32 bits.
static int32_t to_int(const char *text)
{
    int32_t v = 0;
    str_parse_int32(text, &v);
    return v;
}

// ---- Option actions -------------------------------------------------------------------------
// Flags get a null value. Value actions return 0 for a value that does not convert.
static int opt_fugly(const char *)
{
    run_options.flat_shading = 1;
    return 1;
}
static int opt_nosound(const char *)
{
    command_line.no_sound = 1;
    return 1;
}
static int opt_novertexarrays(const char *)
{
    run_options.no_vertex_arrays = 1;
    return 1;
}
static int opt_learn(const char *)
{
    command_line.learn = 1;
    return 1;
}
static int opt_nolearn(const char *)
{
    // Shares its field with --learn, so whichever of the two comes last wins.
    command_line.learn = 0;
    return 1;
}
static int opt_nommx(const char *)
{
    // Tested before the flag is cleared, so a machine without MMX, or a repeated option, logs
    // nothing.
    if (mmx_present) tavi_log("Ignoring MMX\n");
    mmx_present = 0;
    return 1;
}
static int opt_debug(const char *)
{
    run_options.debug_level = 1;
    return 1;
}
static int opt_super_debug(const char *)
{
    // Sets the level rather than raising it: "--super-debug --debug" ends at level 1.
    run_options.debug_level = 2;
    return 1;
}
static int opt_practice(const char *)
{
    run_options.practice = 1;
    return 1;
}
static int opt_warp(const char *)
{
    command_line.warp = 1;
    return 1;
}

static int opt_texture_detail(const char *v)
{
    int32_t n;
    if (!str_parse_int32(v, &n)) return 0;
    // Writes both reductions, so order matters: "--texture-detail 3 --ground-texture-detail 1"
    // gives models 3 and ground 1, while the reverse order gives 3 for both. A number outside the
    // range is bent to the nearest end; only text that does not parse is refused.
    run_options.model_texture_reduction = run_options.ground_texture_reduction = clampi(n, 0, 4);
    return 1;
}
static int opt_ground_texture_detail(const char *v)
{
    int32_t n;
    if (!str_parse_int32(v, &n)) return 0;
    run_options.ground_texture_reduction = clampi(n, 0, 4);
    return 1;
}
static int opt_roostfrequency(const char *v)
{
    int32_t n;
    if (!str_parse_int32(v, &n)) return 0;
    run_options.roost_count = clampi(n, 0, 1000);
    return 1;
}
static int opt_erode(const char *v)
{
    float f;
    if (!read_number(v, &f)) return 0;
    run_options.erosion = clampf(f, 0.0f, 1.0f);
    return 1;
}
static int opt_detail(const char *v) { return read_number(v, &run_options.ground_lod_tolerance); }
static int opt_max_detail_distance(const char *v)
{
    // The number is parsed and thrown away, so a malformed value still ends the program with the
    // option's message.
    float ignored;
    return read_number(v, &ignored);
}
static int opt_lod_scale(const char *v)
{
    float f;
    if (!read_number(v, &f)) return 0;
    // The lower bound keeps the scale above zero: 0 or a negative number becomes 0.000001.
    run_options.model_lod_scale = clampf(f, 0.000001f, 1000000.0f);
    return 1;
}
static int opt_lod_bias(const char *v) { return read_number(v, &run_options.model_lod_bias); }
static int opt_lock_fps(const char *v) { return read_number(v, &command_line.lock_fps); }
static int opt_fake_lag(const char *v)
{
    float ms;
    if (!read_number(v, &ms)) return 0;
    // Milliseconds become seconds before the clamp: 250 gives 0.25, and 5000 gives 5.0, which is
    // cut to 1.0.
    command_line.fake_lag = clampf(ms * 0.001f, 0.0f, 1.0f);
    return 1;
}
static int opt_fake_loss(const char *v)
{
    int32_t n;
    if (!str_parse_int32(v, &n)) return 0;
    command_line.fake_loss = clampi(n, 0, 100);
    return 1;
}
static int opt_record_audio(const char *v)
{
    // Keeps the pointer without copying the text, as --track, --connect and --password do.
    command_line.record_audio = v;
    return 1;
}
static int opt_record_video(const char *)
{
    command_line.record_video = 1;
    return 1;
}
static int opt_rotate_lineup(const char *v)
{
    // The parse result is not passed on: this option has no bad_value text in the table, so its
    // action must return 1.
    str_parse_int32(v, &command_line.rotate_lineup);
    return 1;
}
static int opt_worker_threads(const char *v)
{
    int32_t n;
    // A count outside 0..16 is refused rather than bent into range: the count is kept
    // in the config, and a bent one would be saved as if the player had chosen it.
    if (!str_parse_int32(v, &n) || !cfg_int_in_range("worker_threads", n)) return 0;
    worker_threads = n;
    return 1;
}
static int opt_editor(const char *)
{
    command_line.editor = 1;
    return 1;
}
static int opt_hidden_pause(const char *)
{
    command_line.show_pause = 0;
    return 1;
}
static int opt_hidden_hud(const char *)
{
    command_line.show_hud = 0;
    return 1;
}
static int opt_bikes(const char *)
{
    fputs("--bikes doesn't do anything anymore\n", stderr);
    return 1;
}
static int opt_width(const char *v)
{
    // This is the field that the config's "xres" key sets and cfg_write saves, so a width given
    // here can end up in the config file.
    str_parse_int32(v, &run_options.xres);
    return 1;
}
static int opt_height(const char *v)
{
    str_parse_int32(v, &run_options.yres);
    return 1;
}
static int opt_depth(const char *v)
{
    command_line.depth = to_int(v);
    return 1;
}
static int opt_draw_fps(const char *v)
{
    // Text that is no number counts as 0, so "--draw-fps yes" turns the display off. The config
    // reads and saves the same variable.
    draw_fps = to_int(v);
    return 1;
}
static int opt_draw_time(const char *v)
{
    draw_time = to_int(v);
    return 1;
}
static int opt_draw_ping(const char *v)
{
    draw_ping = to_int(v);
    return 1;
}
static int opt_draw_render_stats(const char *v)
{
    command_line.draw_render_stats = to_int(v);
    return 1;
}
static int opt_accurate_skip(const char *)
{
    command_line.accurate_skip = 1;
    return 1;
}
static int opt_track(const char *v)
{
    command_line.track = v;
    return 1;
}
static int opt_connect(const char *v)
{
    static const char prefix[] = "skarvoracer:";
    // The prefix is cut when present, so an address with it and one without it store the same host
    // text. sizeof counts the terminating zero, hence the minus one.
    if (strncmp(v, prefix, sizeof prefix - 1) == 0) v += sizeof prefix - 1;
    command_line.connect = v;
    return 1;
}
static int opt_password(const char *v)
{
    command_line.password = v;
    return 1;
}
static int opt_chase_center(const char *v)
{
    float c[3];
    // Parsed into a local array first, so a refused value such as "1,2" or one with an infinite
    // part leaves the stored centre untouched.
    if (sscanf(v, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return 0;
    for (float x : c)
        if (!std::isfinite(x)) return 0;
    memcpy(command_line.chase_center, c, sizeof c);
    // Needed because "0,0,0" is a valid request and equals the default centre.
    command_line.chase_center_set = 1;
    return 1;
}
static int opt_open_home(const char *)
{
    // Only records the request. ends_at_once then makes the parse return status 0.
    command_line.open_home = 1;
    return 1;
}
static int opt_glfinish(const char *)
{
    command_line.glfinish = 1;
    return 1;
}
static int opt_print_orientation(const char *)
{
    command_line.print_orientation = 1;
    return 1;
}
static int opt_help(const char *)
{
    command_line.help = 1;
    cmdline_print_help(stdout);
    return 1;
}
static int opt_version(const char *)
{
    command_line.version = 1;
    cmdline_print_version(stdout);
    return 1;
}

// ---- The option table, in matching order ------------------------------------------------------
static const CmdlineOption s_options[] = {
    { "--help", 0, opt_help, nullptr, nullptr, "print this list and exit" },
    { "--version", 0, opt_version, nullptr, nullptr, "print the version and exit" },
    { "--fugly", 0, opt_fugly, nullptr, nullptr, "flat shading of the world" },
    { "--nosound", 0, opt_nosound, nullptr, nullptr, "run without sound" },
    { "--novertexarrays", 0, opt_novertexarrays, nullptr, nullptr, "draw without vertex arrays" },
    { "--learn", 0, opt_learn, nullptr, nullptr, "save the riding lines learned from human laps" },
    { "--nolearn", 0, opt_nolearn, nullptr, nullptr, "do not save learned riding lines (the default)" },
    { "--nommx", 0, opt_nommx, nullptr, nullptr, "do not use MMX" },
    { "--debug", 0, opt_debug, nullptr, nullptr, "more log lines" },
    { "--super-debug", 0, opt_super_debug, nullptr, nullptr, "even more log lines" },
    { "--practice", 0, opt_practice, nullptr, nullptr, "practice race" },
    { "--warp", 0, opt_warp, nullptr, nullptr,
      "100 simulation steps a frame offline; finished races restart" },
    { "--texture-detail", 1, opt_texture_detail, "Bad arg for --texture-detail\n", "N",
      "texture reduction 0..4 of models and ground" },
    { "--ground-texture-detail", 1, opt_ground_texture_detail, "Bad arg for --ground-texture-detail\n", "N",
      "texture reduction 0..4 of the ground only" },
    { "--roostfrequency", 1, opt_roostfrequency, "Bad arg for --roostfrequency\n", "N",
      "dirt spray particles 0..1000" },
    { "--erode", 1, opt_erode, "Bad arg for --erode\n", "X", "ground erosion 0..1" },
    { "--detail", 1, opt_detail, "Bad arg for --detail\n", "X", "ground level-of-detail tolerance" },
    { "--max-detail-distance", 1, opt_max_detail_distance, "Bad arg for --max-detail-distance\n", "X",
      "read and not used" },
    { "--lod-scale", 1, opt_lod_scale, "Bad arg for --lod-scale\n", "X", "model level-of-detail scale" },
    { "--lod-bias", 1, opt_lod_bias, "Bad arg for --lod-bias\n", "X", "model level-of-detail bias" },
    { "--lock-fps", 1, opt_lock_fps, "Bad arg for --lock-fps\n", "FPS", "fixed frame step of 1/FPS offline" },
    { "--fake-lag", 1, opt_fake_lag, "Bad arg for --fake-lag\n", "MS",
      "delay incoming datagrams (at most 1000 ms)" },
    { "--fake-loss", 1, opt_fake_loss, "Bad arg for --fake-loss\n", "PERCENT", "drop incoming datagrams" },
    { "--record-audio", 1, opt_record_audio, nullptr, "FILE", "record the mixed sound into FILE (raw)" },
    { "--record-video", 0, opt_record_video, nullptr, nullptr,
      "write every frame to standard output as PPM" },
    { "--rotate-lineup", 1, opt_rotate_lineup, nullptr, "N", "move the lineup on N places after each race" },
    { "--worker-threads", 1, opt_worker_threads, "Bad arg for --worker-threads\n", "N",
      "worker threads of the race step, 0..16 (0: all on the game thread)" },
    { "--editor", 0, opt_editor, nullptr, nullptr, "Tab opens the track editor" },
    { "--hidden-pause", 0, opt_hidden_pause, nullptr, nullptr, "do not show \"Paused\"" },
    { "--hidden-hud", 0, opt_hidden_hud, nullptr, nullptr, "draw no HUD" },
    { "--bikes", 1, opt_bikes, nullptr, "N", "no longer does anything" },
    { "--width", 1, opt_width, nullptr, "PIXELS", "window width" },
    { "--height", 1, opt_height, nullptr, "PIXELS", "window height" },
    { "--depth", 1, opt_depth, nullptr, "BITS", "colour bits of the window (16)" },
    { "--draw-fps", 1, opt_draw_fps, nullptr, "0|1", "show frames per second" },
    { "--draw-time", 1, opt_draw_time, nullptr, "0|1", "show the time" },
    { "--draw-ping", 1, opt_draw_ping, nullptr, "0|1", "show the ping" },
    { "--draw-render-stats", 1, opt_draw_render_stats, nullptr, "N", "show render statistics" },
    { "--accurate-skip", 0, opt_accurate_skip, nullptr, nullptr, "demo skipping simulates forward" },
    { "--track", 1, opt_track, nullptr, "FOLDER", "the track to load at start-up" },
    { "--connect", 1, opt_connect, nullptr, "HOST[:PORT]", "join a race server" },
    { "--password", 1, opt_password, nullptr, "TEXT", "the race server's password" },
    { "--chase-center", 1, opt_chase_center, "Bad arg for --chase-center\n", "X,Y,Z",
      "chase camera target in the bike's frame" },
    { "--open-home", 0, opt_open_home, nullptr, nullptr, "open the home folder and end" },
    { "--glfinish", 0, opt_glfinish, nullptr, nullptr, "wait for the GL to finish every frame" },
    { "--print-orientation", 0, opt_print_orientation, nullptr, nullptr, "log the rider's orientation" },
};

const CmdlineOption *cmdline_options(int *count)
{
    *count = (int)(sizeof s_options / sizeof s_options[0]);
    return s_options;
}

// The options that answer at once and end the program with status 0; nothing after
// them matters.
static int ends_at_once(const CmdlineOption &opt)
{
    // Options are told apart by their action, not by their name, so an action listed here must not
    // be shared with an option that should let the program go on.
    return opt.apply == opt_open_home || opt.apply == opt_help || opt.apply == opt_version;
}

// Applies a matched option: CMDLINE_RUN to go on, else the exit status.
static int apply_option(const CmdlineOption &opt, const char *value)
{
    // A null value means the option was the last argument. An empty one, as in "--track=", passes
    // this test and goes to the action.
    if (opt.takes_value && !value) {
        // --bikes does nothing with its value, so a missing one is no error: its notice is printed
        // and parsing goes on.
        if (opt.apply == opt_bikes) return opt_bikes(nullptr), CMDLINE_RUN;
        // The option was the last argument, so there is no value to use.
        if (opt.bad_value)
            fputs(opt.bad_value, stderr);
        else
            fprintf(stderr, "Missing value for %s\n", opt.name);
        return 1;
    }
    // An action may return 0 only if its table entry has a bad_value text, because that pointer
    // goes to fputs unchecked. A new option that can refuse its value needs both.
    if (!opt.apply(value)) {
        fputs(opt.bad_value, stderr);
        return 1;
    }
    if (ends_at_once(opt)) return 0;
    return CMDLINE_RUN;
}

// What the next argument is, consumed with its value: an option of the table (*hit,
// *value), the "--" that ends the options, a file, or an option nobody knows (*arg).
enum ArgumentKind { ARG_OPTION, ARG_OPTIONS_END, ARG_FILE, ARG_BAD_OPTION };

// Needs at least one argument left. Each call consumes one or more, which is what ends the
// callers' loops.
static ArgumentKind next_argument(CmdlineCursor *cursor, const CmdlineOption **hit, const char **value,
                                  const char **arg)
{
    // cmdline_match_option returns 0 both for "--" and for no match, so only a change of
    // options_ended shows that "--" was consumed. That has to be settled before next[0] is read
    // below, since "--" may have been the last argument. For "-- -x", the first call gives
    // ARG_OPTIONS_END and the second gives ARG_FILE with "-x".
    int ended_before = cursor->options_ended;
    *value = nullptr;
    for (const CmdlineOption &opt : s_options) {
        if (cmdline_match_option(cursor, opt.name, opt.takes_value ? value : nullptr)) {
            *hit = &opt;
            return ARG_OPTION;
        }
    }
    // A "--" was just consumed: what follows it (if anything) is no option.
    if (!ended_before && cursor->options_ended) return ARG_OPTIONS_END;

    *arg = cursor->next[0];
    cursor->next++;
    cursor->remaining--;
    // Before "--", a leading dash makes an unmatched argument a bad option, a lone "-" included.
    // After "--" the same text is a file name.
    return (*arg)[0] == '-' && !cursor->options_ended ? ARG_BAD_OPTION : ARG_FILE;
}

// Returns CMDLINE_RUN to go on, else the exit status: 0 after an option that ends at once, 1 after
// an error. Options applied before the stop keep their effect.
int cmdline_parse(int argc, const char *const *argv)
{
    // The program name is skipped. An argc of 0 or 1 leaves nothing to parse, and argv is then not
    // read.
    CmdlineCursor cursor = { argc > 1 ? argc - 1 : 0, argv + 1, 0 };
    while (cursor.remaining > 0) {
        const CmdlineOption *hit = nullptr;
        const char *value = nullptr, *arg = nullptr;
        switch (next_argument(&cursor, &hit, &value, &arg)) {
        case ARG_OPTION: {
            int status = apply_option(*hit, value);
            // Stops without looking at the rest, so an unknown option after "--help" is not
            // reported.
            if (status != CMDLINE_RUN) return status;
            break;
        }
        case ARG_OPTIONS_END: break;
        case ARG_BAD_OPTION: fprintf(stderr, "bad option '%s'\n", arg); return 1;
        case ARG_FILE:
            // One demo file is allowed. The test relies on demo_file being null at the start, so a
            // second parse that names a file needs cmdline_reset_for_test first.
            if (command_line.demo_file) {
                fputs("Too many files!\n", stderr);
                return 1;
            }
            command_line.demo_file = arg;
            break;
        }
    }
    return CMDLINE_RUN;
}

// Returns 1 when help or the version was printed, else 0. Values are consumed along with their
// options, so a "--help" standing as another option's value is not answered.
int cmdline_answer_early(int argc, const char *const *argv)
{
    CmdlineCursor cursor = { argc > 1 ? argc - 1 : 0, argv + 1, 0 };
    int files = 0;
    while (cursor.remaining > 0) {
        const CmdlineOption *hit = nullptr;
        const char *value = nullptr, *arg = nullptr;
        switch (next_argument(&cursor, &hit, &value, &arg)) {
        case ARG_OPTION:
            // Both actions return 1, which becomes this function's answer.
            if (hit->apply == opt_help || hit->apply == opt_version) return hit->apply(nullptr);
            break;
        case ARG_OPTIONS_END: break;
        // Gives up where cmdline_parse would stop with an error, so in "--nosuch --help" the bad
        // option is reported there and no help is printed. A second file ends the walk for the
        // same reason.
        case ARG_BAD_OPTION: return 0;
        case ARG_FILE:
            // Counted locally because this pass does not store demo_file.
            if (++files > 1) return 0;
            break;
        }
    }
    return 0;
}

void cmdline_print_help(FILE *out)
{
    fputs(
        "Usage: skarvo [OPTION]... [DEMO-FILE]\n"
        "A physics motocross racing game. An option's value may also follow an \"=\".\n"
        "\n",
        out);
    // One column for the options with their values, wide enough for the longest.
    int width = 0;
    for (const CmdlineOption &opt : s_options) {
        // The extra 1 is the space between name and value: "--track FOLDER" takes 7 + 1 + 6 = 14
        // columns. It must agree with the text built in the second loop, or the help column would
        // not line up.
        int n = (int)strlen(opt.name) + (opt.value_name ? 1 + (int)strlen(opt.value_name) : 0);
        if (n > width) width = n;
    }
    for (const CmdlineOption &opt : s_options) {
        char left[128];
        // Name and value are joined first so that they can be padded as one field. Text beyond 127
        // bytes would be cut.
        snprintf(left, sizeof left, "%s%s%s", opt.name, opt.value_name ? " " : "",
                 opt.value_name ? opt.value_name : "");
        fprintf(out, "  %-*s  %s\n", width, left, opt.help ? opt.help : "");
    }
}

void cmdline_print_version(FILE *out) { fprintf(out, "skarvo %s\n", SKARVO_VERSION); }
