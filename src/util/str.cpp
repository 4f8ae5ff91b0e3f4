// str: the intern table (an open-addressing hash table of the stored copies) and
// suffix swapping.
#include "util/str.h"
#include "util/mem.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

constexpr size_t INTERN_FIRST_CAPACITY = 16;

// Slots of stored copies, a power of two, at most half full so that a probe for a
// missing text ends soon; null = empty.
static char **s_slots;
static size_t s_capacity;
static int32_t s_count;

// FNV-1a over the bytes.
static uint32_t text_hash(const char *text)
{
    uint32_t h = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) h = (h ^ *p) * 16777619u;
    return h;
}

// The slot holding text, or the empty slot where it belongs.
static char **find_slot(char **slots, size_t capacity, const char *text, uint32_t hash)
{
    size_t i = hash & (capacity - 1);
    while (slots[i] && strcmp(slots[i], text) != 0) i = (i + 1) & (capacity - 1);
    return &slots[i];
}

// Doubles the table (the first call makes it); 0 when there is no memory for it.
static int grow_table(void)
{
    const size_t capacity = s_capacity ? s_capacity * 2 : INTERN_FIRST_CAPACITY;
    char **slots = (char **)calloc(capacity, sizeof *slots);
    if (!slots) return 0;
    for (size_t i = 0; i < s_capacity; i++)
        if (s_slots[i]) *find_slot(slots, capacity, s_slots[i], text_hash(s_slots[i])) = s_slots[i];
    free(s_slots);
    s_slots = slots;
    s_capacity = capacity;
    return 1;
}

const char *str_intern(const char *text)
{
    if (!s_slots && !grow_table()) mem_out_of_memory_exit();
    const uint32_t hash = text_hash(text);
    char **slot = find_slot(s_slots, s_capacity, text, hash);
    if (*slot) return *slot;
    char *copy = mem_strdup_or_die(text);
    // Kept at most half full; a failed growth still returns the copy, unstored.
    if ((size_t)(s_count + 1) * 2 > s_capacity) {
        if (!grow_table()) return copy;
        slot = find_slot(s_slots, s_capacity, text, hash);
    }
    *slot = copy;
    s_count++;
    return copy;
}

int32_t str_intern_count(void) { return s_count; }

char *str_replace_suffix(const char *text, const char *suffix, const char *replacement)
{
    long n = (long)strlen(text), ns = (long)strlen(suffix);
    long keep = n - ns;
    if (keep < 0 || strcmp(text + keep, suffix) != 0) return nullptr;
    size_t nr = strlen(replacement);
    char *out = (char *)mem_alloc_or_die((size_t)keep + nr + 1);
    memcpy(out, text, (size_t)keep);
    memcpy(out + keep, replacement, nr + 1);
    return out;
}

int str_parse_int32_next(const char **text, int32_t *out)
{
    errno = 0;
    char *end;
    long v = strtol(*text, &end, 10);
    if (end == *text) return 0;
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return -1;
    *out = (int32_t)v;
    *text = end;
    return 1;
}

int str_parse_int32(const char *text, int32_t *out) { return str_parse_int32_next(&text, out) == 1; }
