/* keep_loaded: preloaded into the test processes of a sanitizer build, after the
 * sanitizer runtime. Its dlclose does nothing, so every library loaded at run time
 * (SDL's video and audio back-ends, GLVND's vendor library, Mesa's driver, LLVM)
 * stays mapped until the process exits. LeakSanitizer's check at exit then finds the
 * blocks those libraries never freed inside a module it can still name, and the
 * suppressions (scripts/lsan.supp) match them by the library's name.
 *
 * At load it moves LD_PRELOAD to SKARVO_TEST_PRELOAD: the tools the tests run as
 * outside references (openssl, sox, gzip) start without the sanitizer runtime, and a
 * test that starts the program itself hands SKARVO_TEST_PRELOAD back on purpose. */
#include <stdlib.h>

int dlclose(void *handle)
{
    (void)handle;
    return 0;
}

__attribute__((constructor)) static void keep_loaded_init(void)
{
    const char *preload = getenv("LD_PRELOAD");
    if (!preload) return;
    setenv("SKARVO_TEST_PRELOAD", preload, 1);
    unsetenv("LD_PRELOAD");
}
