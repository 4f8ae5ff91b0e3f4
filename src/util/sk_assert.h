// sk_assert: the program's assert for its own mistakes (a call on the wrong thread, a
// run inside a run). Unlike <cassert> it does not depend on NDEBUG: it is checked in
// every build, the optimised ThreadSanitizer build included, where the threading
// mistakes are looked for. A failed check prints "file:line: check failed: what" on
// stderr and aborts. The checks are a load and a branch, cheap enough for every build.
// Any thread may fail one (stderr needs no lock of ours).
#pragma once

[[noreturn]] void sk_assert_failed(const char *what, const char *file, int line);

// SK_ASSERT(condition && "what went wrong"): the text of the condition is printed.
#define SK_ASSERT(condition) ((condition) ? (void)0 : sk_assert_failed(#condition, __FILE__, __LINE__))
