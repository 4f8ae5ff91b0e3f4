// A real GL window for a test fixture, on top of the fixture's own environment Base
// (VfsEnv, GameDataEnv): run under xvfb-run -a with Mesa, skipped without an X
// display. SetUp opens a W x H window, puts the GPU seam on its GL back end, detects
// the capabilities and sets the viewport to the whole window; TearDown puts the seam
// back on the null driver and closes the window.
#pragma once
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"
#include "test_util.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstdint>
#include <vector>

template <class Base, int WIDTH, int HEIGHT> class GlWindowEnv : public Base {
protected:
    TaviWindow *window = nullptr;
    static constexpr int W = WIDTH, H = HEIGHT;

    void SetUp() override
    {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        const char *d = getenv("DISPLAY");
        if (!d || !*d) SKARVO_SKIP_WITHOUT("no X display (run under xvfb-run -a)");
        window = tavi_gl_window_open("Skarvo test", W, H, 24, 0, 16, 0, 0);
        ASSERT_TRUE(window);
        gpu = &gpu_gl_driver;
        glcaps_detect();
        glViewport(0, 0, W, H);
    }
    void TearDown() override
    {
        gpu = &gpu_null_driver;
        if (window) tavi_gl_window_close(window);
        window = nullptr;
        Base::TearDown();
    }
    // The back buffer as RGB rows, bottom row first.
    std::vector<uint8_t> read_back() const
    {
        std::vector<uint8_t> px((size_t)W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static const uint8_t *at(const std::vector<uint8_t> &px, int x, int y)
    {
        return &px[((size_t)y * W + x) * 3];
    }
};
