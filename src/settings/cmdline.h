// cmdline: the command line, read once at start-up after "@config". Options
// "--name" and "--name value" / "--name=value" change the settings records,
// run_options and the requests below; one further argument names a demo file.
// Errors write their message to standard error; the parser returns the exit status
// to its caller instead of ending the program. The one option table also gives
// "--help" its lines. Game thread only.
#pragma once
#include <cstdint>
#include <cstdio>

struct CmdlineCursor {
    int32_t remaining;        // arguments left
    const char *const *next;  // the next argument
    int32_t options_ended;    // set once "--" was seen
};

// 1 when the next argument is that option (consumed with its value), else 0.
// value null: a flag, which must equal the name exactly. Otherwise "--name value"
// or "--name=value"; *value is null when "--name" was the last argument. A "--"
// met here is consumed and ends the options (result 0).
int cmdline_match_option(CmdlineCursor *cursor, const char *name, const char **value);

// What the command line asks of start-up, the main loop and the other subsystems
// beyond run_options and the settings records. Text pointers point into argv.
struct CommandLine {
    const char *demo_file;      // the one non-option argument, or null
    int32_t no_sound;           // --nosound
    int32_t learn;              // --learn / --nolearn
    int32_t warp;               // --warp
    float lock_fps;             // --lock-fps (0: not locked)
    float fake_lag;             // --fake-lag, seconds 0..1
    int32_t fake_loss;          // --fake-loss, percent 0..100
    const char *record_audio;   // --record-audio file, or null
    int32_t record_video;       // --record-video
    int32_t rotate_lineup;      // --rotate-lineup
    int32_t editor;             // --editor
    int32_t show_pause;         // 1; --hidden-pause clears
    int32_t show_hud;           // 1; --hidden-hud clears
    int32_t depth;              // --depth colour bits, default 16
    int32_t draw_render_stats;  // --draw-render-stats
    int32_t accurate_skip;      // --accurate-skip
    const char *track;          // --track folder, or null
    const char *connect;        // --connect address ("skarvoracer:" removed)
    const char *password;       // --password (never logged)
    int32_t chase_center_set;   // --chase-center given
    float chase_center[3];      // bike-frame point the chase camera aims at
    int32_t open_home;          // --open-home: open the home folder, exit 0
    int32_t glfinish;           // --glfinish
    int32_t print_orientation;  // --print-orientation
    int32_t help;               // --help: the option list printed, exit 0
    int32_t version;            // --version: the version printed, exit 0
};
extern CommandLine command_line;

// One row of the option table, which the parser tries in its order for every
// argument.
struct CmdlineOption {
    const char *name;
    int32_t takes_value;
    int (*apply)(const char *value);  // 0: the value does not convert
    const char *bad_value;            // message for a bad or missing value; null: unchecked
    const char *value_name;           // the value as "--help" shows it ("N", "FILE"); null for a flag
    const char *help;                 // what the option does, for "--help"
};
// The table, in matching order; *count gets its length.
const CmdlineOption *cmdline_options(int *count);

enum { CMDLINE_RUN = -1 };
// Parses argv[1..argc-1] into command_line, run_options and the settings. Returns
// CMDLINE_RUN to go on with start-up, or the exit status the program must end with:
// 1 after a command-line error (message on standard error), 0 for --open-home
// (command_line.open_home set: the caller opens the home folder first).
int cmdline_parse(int argc, const char *const *argv);

// Answers "--help" and "--version" before start-up reads anything (the game data,
// the home folder, "@config"), so they work on any machine and open no window:
// walks the arguments as cmdline_parse does, applying no other option, and stops at
// the first argument that cmdline_parse would refuse (which then reports it). 1 when
// one of the two was met and its text went to standard output (the program ends
// with status 0), else 0.
int cmdline_answer_early(int argc, const char *const *argv);

// The "--help" text: a usage line, then one line per option of the table with its
// value's name.
void cmdline_print_help(FILE *out);
// The "--version" line: "skarvo VERSION".
void cmdline_print_version(FILE *out);

// Test seam: command_line back to its defaults.
void cmdline_reset_for_test(void);
