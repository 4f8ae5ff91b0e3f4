// cfg: the config file "@config" (read once at start-up, written once at shutdown)
// and the rider setup files "@setups/NAME", both plain "key=value" lines built from
// the settings records. Game thread only.
#pragma once
#include "settings/settings.h"

struct VFile;

// A settings file (the config, a setup) is read up to this many lines and bytes; the
// rest is left out, with one log line. The config the game writes has a few hundred
// short lines.
enum { CFG_LINES_MAX = 4096, CFG_BYTES_MAX = 1 << 20 };

// Reads "@config" and applies every known key; a missing file leaves all values.
void cfg_read(void);
// Writes "@config": the lines go to a temporary file next to it, which replaces the
// old file only after every line was written and flushed, so a failed write keeps
// the previous settings. 1 when written, 0 when nothing was replaced.
int cfg_write(void);

// Applies one setup-block key: 1 when the key belongs to the block, else 0.
int cfg_setup_parse_key(const char *key, const char *value);
// Writes the setup block (52 lines) to an open file: 1, or 0 when a write failed.
int cfg_setup_write(VFile *file);

// Rider setup files. The name has leading and trailing white space removed and is
// used as "@setups/" + name. Read: 1 when the file was opened (its setup keys
// applied, other keys ignored), 0 when it cannot be opened. Write: 1 when the whole
// block was written, 0 when the file cannot be created or a write failed.
int cfg_setup_read_file(const char *name);
int cfg_setup_write_file(const char *name);

// The numeric settings of the files with a range: every slider (its minimum and
// maximum) and the integers that have one (the window's xres and yres, whose range is
// what the display allows at the time, billboard_optimize_lookahead and
// worker_threads). Reading a value outside the range uses the nearest end, says so in
// one log line ("Setting laps=99 is outside 0..50: using 50") and so writes the used
// value back. In table order, for the command line and for tests.
struct CfgRange {
    const char *key;
    double minimum, maximum;
    int32_t integer;  // written with "%d", else "%f"
};
int32_t cfg_range_count(void);
CfgRange cfg_range(int32_t i);
double cfg_range_value(int32_t i);  // the setting's live value
// 1 when v lies in the range of the integer setting `key` (or it has none): the
// command line's rule, which refuses a value outside it.
int cfg_int_in_range(const char *key, int32_t v);

// Parses a binding value: "(low,high)axis" binds an axis, "(k)name" or a bare name
// binds a key. Key code and axis handle are cleared (start-up resolves them).
// 1 when bound as asked; 0 when refused: a range with low = high leaves the
// control unbound, a range that is not finite keeps the old binding (both logged).
int cfg_parse_binding(KeyBinding *binding, const char *value);
