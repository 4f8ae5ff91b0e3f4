// The riding lines of the world frame's debug level 2, drawn on Mesa under Xvfb: a
// white strip through a slot's samples, fading with the distance from the camera.
#include "data/tex_gl_fixture.h"
#include "render/render.h"
#include "robots/lines.h"

#include <cstdlib>

namespace {

class DebugLines : public GlEnv {
protected:
    void SetUp() override
    {
        GlEnv::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lines_alloc(2);
        // Section 1, slot 3: across the middle row of the view (identity projection).
        LineSlot *slot = lines_slot(1, 3);
        ASSERT_TRUE(slot);
        slot->count = 3;
        slot->samples = (LineSample *)calloc(3, sizeof(LineSample));
        const float y = 1.0f / H;  // the centre of row H / 2
        for (int k = 0; k < 3; k++) slot->samples[k] = LineSample{ -1.0f + k, y, 0.0f, 10.0f, 0.0f };
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override
    {
        lines_free();
        GlEnv::TearDown();
    }
    // The middle pixel after drawing the lines for a camera at (x, 0, 0) over black.
    int middle(float camera_x)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const float camera[3] = { camera_x, 0, 0 };
        render_debug_lines(camera);
        auto px = read_back();
        EXPECT_EQ(at(px, W / 2, H / 2 + 4)[0], 0);  // only the line's row is drawn
        return at(px, W / 2, H / 2)[0];
    }
};

TEST_F(DebugLines, WhiteNearFadingWithDistanceAndNeverBelowOneSixteenth)
{
    EXPECT_NEAR(middle(0.0f), 255, 2);    // d = 0: alpha 1
    EXPECT_NEAR(middle(20.0f), 153, 3);   // d = 20: 1 - 0.4
    EXPECT_NEAR(middle(1000.0f), 16, 2);  // far: 1/16
    GLboolean depth_writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_EQ(depth_writes, GL_TRUE);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

}  // namespace
