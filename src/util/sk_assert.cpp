// sk_assert: the handler of a failed SK_ASSERT.
#include "util/sk_assert.h"

#include <cstdio>
#include <cstdlib>

void sk_assert_failed(const char *what, const char *file, int line)
{
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    fflush(stderr);
    abort();
}
