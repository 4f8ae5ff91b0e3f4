// tavi_option: "[name:value]" entries of TAVI_OPTIONS.
#include "platform/tavi_option.h"
#include "platform/tavi_log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Both getters go through find_value, which looks for "[name:" in the cached text and returns a
// pointer just past the colon, into the cache itself. They parse the value in place and fall back
// to the caller's default.
static const char *s_options;

static const char *find_value(const char *name)
{
    if (!s_options) {
        const char *env = getenv("TAVI_OPTIONS");
        // An unset variable is cached as an empty text, while a failed strdup leaves the pointer
        // null, so the next query tries again.
        s_options = strdup(env ? env : "");
        if (!s_options) return nullptr;
    }
    char key[64];
    snprintf(key, sizeof key, "[%.60s:", name);
    const char *hit = strstr(s_options, key);
    return hit ? hit + strlen(key) : nullptr;
}

int tavi_option_bool(const char *name, int default_value)
{
    const char *v = find_value(name);
    if (!v) return default_value;
    if (strncmp(v, "yes]", 4) == 0 || strncmp(v, "on]", 3) == 0) return 1;
    if (strncmp(v, "no]", 3) == 0 || strncmp(v, "off]", 4) == 0) return 0;
    tavi_log("unrecognized setting for %s\n", name);
    return default_value;
}

int tavi_option_int(const char *name, int default_value)
{
    const char *v = find_value(name);
    if (!v) return default_value;
    while (*v == ' ' || *v == '\t') v++;
    int sign = 1;
    if (*v == '+' || *v == '-') {
        if (*v == '-') sign = -1;
        v++;
    }
    if (!isdigit((unsigned char)*v)) {
        tavi_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    long long n = 0;
    while (isdigit((unsigned char)*v)) {
        // Further digits are skipped once n reaches 10^12, so n stays below 10^13 and cannot
        // overflow before the clamp to 32 bits.
        if (n < 1000000000000LL) n = n * 10 + (*v - '0');
        v++;
    }
    n *= sign;
    if (n > 2147483647LL) n = 2147483647LL;
    if (n < -2147483647LL - 1) n = -2147483647LL - 1;
    return (int)n;
}

void tavi_option_reset_for_test(void)
{
    free((void *)s_options);
    s_options = nullptr;
}
