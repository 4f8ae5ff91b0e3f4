// tavi_keys: key and button names <-> event codes, interned names and name aliases.
// Key codes are 0x1000 + the PC set-1 scan code (0x100 added for extended keys); the
// names are the system's (SDL's, following the keyboard layout), then a built-in table
// of 98 rows, then "0x%x"; special names "Close", "Mouse Left/Middle/Right"; device
// buttons "DEVICE.key[N]" / "DEVICE button N". Names returned are interned, so they may
// be compared by address. Game thread only; interned names and aliases live for the run.
#pragma once
#include <cstdint>

struct TaviWindow;

// 1 and the code for a recognised name (aliases followed, exact then loose comparison),
// else 0. A device button name also enables that device's button events.
int tavi_key_code(TaviWindow *w, int32_t *code, const char *name);
// The interned name of a code, or null (characters, unknown device ids).
const char *tavi_key_name(TaviWindow *w, int32_t code);

// The one stored copy of the text, or null when memory runs out.
const char *tavi_intern(const char *text);
// 0 when equal ignoring letter case, with every whitespace byte and '_' as a blank.
int tavi_name_compare_loose(const char *a, const char *b);

// Aliases: one target per alias. 1, or 0 when refused (already an alias, no memory).
int tavi_alias_add(const char *alias, const char *target);
// The alias's target, or the name itself.
const char *tavi_alias_lookup(const char *name);

// The built-in key table: the row's name and scan code, rows 0..TAVI_BUILTIN_KEY_COUNT-1.
enum { TAVI_BUILTIN_KEY_COUNT = 98 };
struct TaviKeyRow {
    const char *name;
    int32_t scan;  // 0..0x1FF
};
extern const TaviKeyRow tavi_builtin_keys[TAVI_BUILTIN_KEY_COUNT];

// Test seam: forget the cached system key names (they are read again on next use).
void tavi_keys_reset_for_test(void);
