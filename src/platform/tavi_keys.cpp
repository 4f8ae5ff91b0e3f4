// tavi_keys: interned names, aliases, the built-in key table and name <-> code.
#include "platform/tavi_keys.h"
#include "platform/tavi_log.h"
#include "platform/tavi_window_local.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Set-1 scan codes, looked up in this order. N is 0x31 and M 0x32 on every PC keyboard.
const TaviKeyRow tavi_builtin_keys[TAVI_BUILTIN_KEY_COUNT] = {
    { "Esc", 0x01 },        { "0", 0x0B },           { "1", 0x02 },         { "2", 0x03 },
    { "3", 0x04 },          { "4", 0x05 },           { "5", 0x06 },         { "6", 0x07 },
    { "7", 0x08 },          { "8", 0x09 },           { "9", 0x0A },         { "A", 0x1E },
    { "B", 0x30 },          { "C", 0x2E },           { "D", 0x20 },         { "E", 0x12 },
    { "F", 0x21 },          { "G", 0x22 },           { "H", 0x23 },         { "I", 0x17 },
    { "J", 0x24 },          { "K", 0x25 },           { "L", 0x26 },         { "M", 0x32 },
    { "N", 0x31 },          { "O", 0x18 },           { "P", 0x19 },         { "Q", 0x10 },
    { "R", 0x13 },          { "S", 0x1F },           { "T", 0x14 },         { "U", 0x16 },
    { "V", 0x2F },          { "W", 0x11 },           { "X", 0x2D },         { "Y", 0x15 },
    { "Z", 0x2C },          { "-", 0x0C },           { "=", 0x0D },         { "[", 0x1A },
    { "]", 0x1B },          { ";", 0x27 },           { "'", 0x28 },         { "`", 0x29 },
    { "\\", 0x2B },         { ",", 0x33 },           { ".", 0x34 },         { "/", 0x35 },
    { "Backspace", 0x0E },  { "Tab", 0x0F },         { "Enter", 0x1C },     { "Left Ctrl", 0x1D },
    { "Left Shift", 0x2A }, { "Right Shift", 0x36 }, { "Space", 0x39 },     { " ", 0x39 },
    { "Caps Lock", 0x3A },  { "Right Ctrl", 0x11D }, { "Insert", 0x152 },   { "Delete", 0x153 },
    { "Home", 0x147 },      { "End", 0x14F },        { "Page Up", 0x149 },  { "Page Down", 0x151 },
    { "Up", 0x148 },        { "Down", 0x150 },       { "Left", 0x14B },     { "Right", 0x14D },
    { "F1", 0x3B },         { "F2", 0x3C },          { "F3", 0x3D },        { "F4", 0x3E },
    { "F5", 0x3F },         { "F6", 0x40 },          { "F7", 0x41 },        { "F8", 0x42 },
    { "F9", 0x43 },         { "F10", 0x44 },         { "F11", 0x57 },       { "F12", 0x58 },
    { "Pause", 0x45 },      { "Num Lock", 0x145 },   { "Keypad /", 0x135 }, { "Keypad *", 0x37 },
    { "Keypad -", 0x4A },   { "Keypad 7", 0x47 },    { "Keypad 8", 0x48 },  { "Keypad 9", 0x49 },
    { "Keypad +", 0x4E },   { "Keypad 4", 0x4B },    { "Keypad 5", 0x4C },  { "Keypad 6", 0x4D },
    { "Keypad 1", 0x4F },   { "Keypad 2", 0x50 },    { "Keypad 3", 0x51 },  { "Keypad Enter", 0x11C },
    { "Keypad 0", 0x52 },   { "Keypad .", 0x53 },
};

// Event codes outside the scan-code tables. Both directions, name to code and code to name, try
// these rows before the other tables, so a system key name spelt the same can't shadow one.
struct SpecialName {
    int32_t code;
    const char *name;
};
static const SpecialName s_specials[] = {
    { TAVI_EVENT_CLOSE, "Close" },
    { TAVI_MOUSE_LEFT, "Mouse Left" },
    { TAVI_MOUSE_MIDDLE, "Mouse Middle" },
    { TAVI_MOUSE_RIGHT, "Mouse Right" },
};

// ---- interned names: one sorted array of stored copies, found by binary search.

static char **s_interned;
// s_interned[0..count-1] stays in strcmp order with no duplicates, which the binary search relies
// on. Growing the array moves only the pointers, so a string once handed out keeps its address.
static int32_t s_interned_count, s_interned_cap;

// Returns the stored copy when the text is present, otherwise inserts a new one where the search
// ended. With "A" and "C" stored, "B" narrows lo and hi to 1, so "C" shifts up one slot and "B"
// goes in at 1.
const char *tavi_intern(const char *text)
{
    int32_t lo = 0, hi = s_interned_count;
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        int c = strcmp(s_interned[mid], text);
        if (c == 0) return s_interned[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Room is made before the copy, so a failure at either step returns null with the array still
    // sorted and its count unchanged.
    if (s_interned_count == s_interned_cap) {
        int32_t cap = s_interned_cap ? s_interned_cap * 2 : 64;
        char **grown = (char **)realloc(s_interned, (size_t)cap * sizeof *grown);
        if (!grown) return nullptr;
        s_interned = grown;
        s_interned_cap = cap;
    }
    char *copy = strdup(text);
    if (!copy) return nullptr;
    memmove(&s_interned[lo + 1], &s_interned[lo], (size_t)(s_interned_count - lo) * sizeof *s_interned);
    s_interned[lo] = copy;
    s_interned_count++;
    return copy;
}

// ---- loose comparison

static int loose_byte(unsigned char c)
{
    // The caller passes unsigned bytes because isspace and tolower are undefined for negative char
    // values other than EOF.
    if (c == '_' || isspace(c)) return ' ';
    return tolower(c);
}

// Folds byte by byte and stops at the first difference or the shared end. "Page_Up" equals "page
// up", but runs of blanks aren't collapsed, so "Page  Up" with two blanks differs from both.
int tavi_name_compare_loose(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    for (;; p++, q++) {
        int x = loose_byte(*p), y = loose_byte(*q);
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
}

// ---- aliases: newest first

struct Alias {
    Alias *next;
    const char *alias;
    const char *target;
};
static Alias *s_aliases;

static Alias *alias_find(const char *name)
{
    for (Alias *a = s_aliases; a; a = a->next)
        if (strcmp(a->alias, name) == 0) return a;
    return nullptr;
}

// The first target stays: a second call for the same alias is refused even when the target is
// identical.
int tavi_alias_add(const char *alias, const char *target)
{
    if (alias_find(alias)) {
        tavi_log("Second alias for '%s' ('%s') ignored\n", alias, target);
        return 0;
    }
    Alias *a = (Alias *)malloc(sizeof *a);
    // Interning gives the node text that outlives the caller's buffers. If a step fails only the
    // node is freed; text already interned stays in the table.
    const char *ia = tavi_intern(alias), *it = tavi_intern(target);
    if (!a || !ia || !it) {
        free(a);
        tavi_log("Can't alias %s to %s -- out of memory\n", alias, target);
        return 0;
    }
    a->alias = ia;
    a->target = it;
    a->next = s_aliases;
    s_aliases = a;
    return 1;
}

// Matches the alias exactly, case included, and follows one step only, so a target that is itself
// an alias isn't resolved further. Without a match the caller's own pointer comes back, not an
// interned one.
const char *tavi_alias_lookup(const char *name)
{
    Alias *a = alias_find(name);
    return a ? a->target : name;
}

// ---- system key names, read once on first use

enum { SCAN_COUNT = 512 };
// Indexed by scan code. Once read, each entry is non-null and "" marks a key without a name, so
// users test the first byte.
static const char *s_system_names[SCAN_COUNT];
static bool s_system_names_read;

static void read_system_names(void)
{
    if (s_system_names_read) return;
    s_system_names_read = true;
    for (int n = 0; n < SCAN_COUNT; n++) {
        const char *name = tavi_intern(tavi_host_scan_name(n));
        s_system_names[n] = name ? name : "";
    }
}

// Clears only the flag; the old entries stay until the next read overwrites them, and their
// interned text is never freed.
void tavi_keys_reset_for_test(void) { s_system_names_read = false; }

// Searches special names, then system names, then the built-in table, with the comparison given;
// *code is untouched on a miss. read_system_names must have run first, as the entries are null
// until then.
static int find_name(const char *name, int (*cmp)(const char *, const char *), int32_t *code)
{
    for (const SpecialName &s : s_specials)
        if (cmp(s.name, name) == 0) {
            *code = s.code;
            return 1;
        }
    for (int n = 0; n < SCAN_COUNT; n++)
        if (s_system_names[n][0] && cmp(s_system_names[n], name) == 0) {
            *code = TAVI_KEY_BASE + n;
            return 1;
        }
    for (const TaviKeyRow &row : tavi_builtin_keys)
        if (cmp(row.name, name) == 0) {
            *code = TAVI_KEY_BASE + row.scan;
            return 1;
        }
    return 0;
}

static int exact(const char *a, const char *b) { return strcmp(a, b); }

int tavi_key_code(TaviWindow *w, int32_t *code, const char *name)
{
    if (!name) return 0;
    read_system_names();
    name = tavi_alias_lookup(name);
    // The exact pass covers all three tables before the loose one starts, so an exact built-in
    // name wins over a system name that only matches loosely.
    if (find_name(name, exact, code)) return 1;
    if (find_name(name, tavi_name_compare_loose, code)) return 1;
    unsigned value;
    int used = 0;
    // %n isn't counted in sscanf's result, so 1 means the number was read, and used then shows
    // whether it ended the name. "0x3b" gives TAVI_KEY_BASE + 0x3B, while "0x3bz" stops at 'z' and
    // is refused. This also reads back the names tavi_key_name makes for unnamed keys.
    if (sscanf(name, "0x%x%n", &value, &used) == 1 && name[used] == 0 && value <= 0x1FF) {
        *code = TAVI_KEY_BASE + (int32_t)value;
        return 1;
    }
    // Tried last because a match switches on the device's button events, which a name already
    // found as a key must not do.
    if (w && tavi_device_button_code(w, code, name)) return 1;
    return 0;
}

const char *tavi_key_name(TaviWindow *w, int32_t code)
{
    // Looked up before the range test, so these codes get a name even with a null window.
    for (const SpecialName &s : s_specials)
        if (s.code == code) return tavi_intern(s.name);
    char text[1100];
    if (code < TAVI_KEY_BASE || code > TAVI_KEY_LAST) {
        if (!w) return nullptr;
        // The high half of a button code is the device id: 0x30005 masks to 0x30000 and picks the
        // device with that id. Only devices now in the window's list are found, so a code can lose
        // its name when its device goes.
        for (TaviInputDevice *d = w->devices; d; d = d->next)
            if (d->id == (int32_t)((uint32_t)code & 0xFFFF0000u)) {
                snprintf(text, sizeof text, "%.1000s button %d", d->name, code & 0xFF);
                return tavi_intern(text);
            }
        return nullptr;
    }
    read_system_names();
    int scan = code - TAVI_KEY_BASE;
    if (s_system_names[scan][0]) return s_system_names[scan];
    // The first row with the scan code gives the name, so where two rows share one, as "Space" and
    // " " do at 0x39, the order of the table decides and "Space" is returned.
    for (const TaviKeyRow &row : tavi_builtin_keys)
        if (row.scan == scan) return tavi_intern(row.name);
    snprintf(text, sizeof text, "0x%x", scan);
    return tavi_intern(text);
}
