// str: the intern table (a linear list of a few hundred names) and suffix swapping.
#include "util/str.h"
#include "util/grow.h"
#include "util/mem.h"

#include <cstring>

static GrowArray s_intern = { nullptr, 0, 0, (int32_t)sizeof(char *) };

const char *str_intern(const char *text)
{
    if (!s_intern.items && !grow_init(&s_intern, (int32_t)sizeof(char *)))
        mem_out_of_memory_exit();
    for (int32_t i = 0; i < s_intern.count; i++) {
        char *stored = *grow_item<char *>(&s_intern, i);
        if (strcmp(stored, text) == 0) return stored;
    }
    char *copy = mem_strdup_or_die(text);
    grow_append(&s_intern, &copy);     // a failed growth still returns the copy
    return copy;
}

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
