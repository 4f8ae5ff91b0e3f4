// A real GL window for the asset tests (run under xvfb-run -a with Mesa): the GPU seam
// on its GL back end, the capabilities detected, a log in a temporary folder. Tests
// skip without an X display.
#pragma once
#include "test_util.h"
#include "data/vfs_test_env.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"

#include <GL/gl.h>
#include <cstring>
#include <vector>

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
        test_pin_gl_driver();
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
