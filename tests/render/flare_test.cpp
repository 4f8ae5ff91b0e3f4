// Lens flares: where a source falls on the screen and how bright its flare is (edge
// fade, behind the camera, dark or near pixels, a point source at the eye), then for
// real under Xvfb: a sun shown on a clear sky and hidden by a quad in front, its
// element drawn on the far side of the screen centre, and nothing read back while
// "Enable Lens Flares" is "No".
#include <GL/gl.h>
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/vfs_test_env.h"
#include "gl_window_env.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"
#include "render/camera.h"
#include "render/flare.h"
#include "render/render.h"
#include "settings/settings.h"
#include "terrain/track.h"

namespace {

const float IDENTITY[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
const float ORIGIN[3] = { 0, 0, 0 };

struct FakeFrame {
    uint8_t rgb[3] = { 255, 255, 255 };
    float depth = 1.0f;
    int reads = 0;
};
FakeFrame s_fake;

void fake_read(int32_t, int32_t, uint8_t rgb[3], float *depth)
{
    memcpy(rgb, s_fake.rgb, 3);
    if (depth) *depth = s_fake.depth;
    s_fake.reads++;
}

LensFlare flare_at(int kind, float x, float y, float z)
{
    LensFlare f = {};
    f.kind = kind;
    f.position[0] = x, f.position[1] = y, f.position[2] = z;
    return f;
}

// Window depth of a point at eye distance e for near 0.25 and far 5000.
float window_depth(float e)
{
    return (5000.0f + 0.25f) / (5000.0f - 0.25f) * 0.5f + 0.5f - 5000.0f * 0.25f / ((5000.0f - 0.25f) * e);
}

TEST(FlareVisibility, EdgeFadeAndWhatHidesIt)
{
    const float hw = 1.2f, hh = 0.9f, k = std::fmin(hw, hh) / 32;
    struct Case {
        float sx, sy, intensity;
    };
    const Case cases[] = {
        { 0, 0, 1 },
        { hw, 0, 0 },
        { -hw, 0, 0 },
        { 0, hh, 0 },
        { 0, -hh, 0 },
        { hw - k, 0, 1 },
        { -hw + k, 0.1f, 1 },
        { hw - k / 2, 0, 0.5f },
        { 0.3f, -hh + k / 4, 0.25f },
    };
    for (const Case &c : cases) {
        s_fake = FakeFrame{};
        LensFlare f = flare_at(FLARE_VECTOR, c.sx, c.sy, -1);
        flare_visibility(&f, ORIGIN, IDENTITY, 640, 480, hw, hh, fake_read);
        EXPECT_NEAR(f.intensity, c.intensity, 1e-3) << c.sx << " " << c.sy;
        for (float v : f.screen) EXPECT_TRUE(std::isfinite(v));
    }
    // Behind the camera, and a point source at the eye itself: never drawn, nothing read.
    for (LensFlare f : { flare_at(FLARE_VECTOR, 0, 0, 1), flare_at(FLARE_POINT, 0, 0, 0) }) {
        s_fake = FakeFrame{};
        flare_visibility(&f, ORIGIN, IDENTITY, 640, 480, hw, hh, fake_read);
        EXPECT_EQ(f.intensity, 0.0f);
        EXPECT_EQ(s_fake.reads, 0);
    }
    // A pixel that is not bright hides it after one read (no depth read).
    s_fake = FakeFrame{};
    s_fake.rgb[2] = 223;
    LensFlare f = flare_at(FLARE_VECTOR, 0, 0, -1);
    flare_visibility(&f, ORIGIN, IDENTITY, 640, 480, hw, hh, fake_read);
    EXPECT_EQ(f.intensity, 0.0f);
    EXPECT_EQ(s_fake.reads, 1);
    // The sun is hidden by anything nearer than about 2000 ft, even bright white.
    for (float e : { 100.0f, 1500.0f, 2500.0f }) {
        s_fake = FakeFrame{};
        s_fake.depth = window_depth(e);
        f = flare_at(FLARE_VECTOR, 0, 0, -1);
        flare_visibility(&f, ORIGIN, IDENTITY, 640, 480, hw, hh, fake_read);
        EXPECT_EQ(f.intensity, e > 2000 ? 1.0f : 0.0f) << e;
    }
    // A point source is seen when nothing lies in front of its own distance.
    for (float e : { 40.0f, 60.0f }) {
        s_fake = FakeFrame{};
        s_fake.depth = window_depth(e);
        f = flare_at(FLARE_POINT, 0, 0, -50);
        flare_visibility(&f, ORIGIN, IDENTITY, 640, 480, hw, hh, fake_read);
        EXPECT_EQ(f.intensity, e > 50 ? 1.0f : 0.0f) << e;
    }
}

class FlareFrame : public GlWindowEnv<VfsEnv, 320, 240> {
protected:
    void SetUp() override
    {
        GlWindowEnv::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        render_width = W, render_height = H;
        grow_free(&lens_flares);
        grow_init(&lens_flares, sizeof(LensFlare));
        // The sun up and to the right; one red element on the far side of the centre.
        LensFlare f = flare_at(FLARE_VECTOR, 0.4f, 0.25f, -1);
        f.count = 1;
        f.factors[0][0] = 0, f.factors[0][1] = -1;
        f.colour[0][0] = 1;
        f.size[0] = 0.05f;
        grow_append(&lens_flares, &f);
        setting_lens_flare.index = 1;
    }
    void TearDown() override
    {
        grow_free(&lens_flares);
        setting_lens_flare.index = 1;
        GlWindowEnv::TearDown();
    }
    // A black frame with a white sun disc far away around the source; with a grey
    // quad 20 ft in front covering it when blocked. Then the flares.
    void draw(bool blocked)
    {
        render_set_projection(W, H, 90);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        auto square = [](float cx, float cy, float s, float z) {
            glBegin(GL_QUADS);
            glVertex3f((cx - s) * -z, (cy - s) * -z, z);
            glVertex3f((cx + s) * -z, (cy - s) * -z, z);
            glVertex3f((cx + s) * -z, (cy + s) * -z, z);
            glVertex3f((cx - s) * -z, (cy + s) * -z, z);
            glEnd();
        };
        glColor3f(1, 1, 1);
        square(0.4f, 0.25f, 0.1f, -4000);
        if (blocked) {
            glColor3f(0.5f, 0.5f, 0.5f);
            square(0.4f, 0.25f, 0.2f, -20);
        }
        glLoadIdentity();
        glDepthFunc(GL_ALWAYS);
        flare_draw_all(ORIGIN, IDENTITY);
        glFinish();
    }
    // The colour at a point of the plane at distance 1.
    void pixel(float sx, float sy, uint8_t rgb[3])
    {
        const int x = (int)((sx + view_half_width) / (2 * view_half_width) * W);
        const int y = (int)((sy + view_half_height) / (2 * view_half_height) * H);
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    }
};

TEST_F(FlareFrame, ShownOnTheSkyHiddenBehindAQuad)
{
    draw(false);
    const LensFlare *f = grow_item<LensFlare>(&lens_flares, 0);
    EXPECT_EQ(f->intensity, 1.0f);
    EXPECT_NEAR(f->screen[0], 0.4f, 1e-5);
    uint8_t rgb[3];
    pixel(-0.4f, -0.25f, rgb);  // the element, mirrored through the centre
    EXPECT_GT(rgb[0], 200);
    EXPECT_LT(rgb[1], 30);
    pixel(0.0f, 0.0f, rgb);
    EXPECT_LT(rgb[0], 30);

    draw(true);
    EXPECT_EQ(f->intensity, 0.0f);
    pixel(-0.4f, -0.25f, rgb);
    EXPECT_LT(rgb[0], 30);
}

TEST_F(FlareFrame, DisabledReadsNoPixel)
{
    setting_lens_flare.index = 0;
    const int64_t before = flare_pixels_read;
    draw(false);
    EXPECT_EQ(flare_pixels_read, before);
    uint8_t rgb[3];
    pixel(-0.4f, -0.25f, rgb);
    EXPECT_LT(rgb[0], 30);
    setting_lens_flare.index = 1;
    draw(false);
    EXPECT_EQ(flare_pixels_read, before + 2);  // colour, then depth
}

}  // namespace
