// A real GL window for the asset tests (run under xvfb-run -a with Mesa): the GPU seam
// on its GL back end, the capabilities detected, a log in a temporary folder. Tests
// skip without an X display.
#pragma once
#include "data/vfs_test_env.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"

#include <GL/gl.h>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <vector>

// Mesa's GLX unloads its DRI driver when the display closes. llvmpipe keeps state it
// built while drawing with GLSL programs (reachable, through the driver's own globals,
// until then) and never frees it, so at exit LeakSanitizer finds it unreachable in a
// module that is gone: the stack cannot name the driver and the "dri" suppression
// cannot match. Keeping the loaded driver mapped (RTLD_NOLOAD | RTLD_NODELETE touches
// nothing else) leaves those blocks reachable, and any real leak of the driver's is
// still reported under its own name.
inline void gl_pin_dri_driver()
{
    // Found first, opened after: dlopen is not called under dl_iterate_phdr's lock.
    char path[4096] = "";
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            const char *name = info->dlpi_name;
            size_t n = name ? strlen(name) : 0;
            if (n > 7 && n < 4096 && strcmp(name + n - 7, "_dri.so") == 0) {
                memcpy(out, name, n + 1);
                return 1;
            }
            return 0;
        },
        path);
    if (path[0])
        dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

class GlEnv : public VfsEnv {
protected:
    TaviWindow *window = nullptr;
    static constexpr int W = 64, H = 64;

    void SetUp() override
    {
        VfsEnv::SetUp();
        const char *d = getenv("DISPLAY");
        if (!d || !*d)
            GTEST_SKIP() << "no X display (run under xvfb-run -a)";
        window = tavi_gl_window_open("Skarvo test", W, H, 24, 0, 16, 0, 0);
        ASSERT_TRUE(window);
        gl_pin_dri_driver();
        gpu = &gpu_gl_driver;
        glcaps_detect();
        glViewport(0, 0, W, H);
    }
    void TearDown() override
    {
        gpu = &gpu_null_driver;
        if (window)
            tavi_gl_window_close(window);
        VfsEnv::TearDown();
    }
    // The back buffer as RGB rows, bottom row first.
    std::vector<uint8_t> read_back()
    {
        std::vector<uint8_t> px(W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static const uint8_t *at(const std::vector<uint8_t> &px, int x, int y) { return &px[(y * W + x) * 3]; }
};
