// Models drawn for real (Mesa under Xvfb): an orthographic camera looking down -z, a
// directional light along +z, a red quad over the left half of the view. Each way of
// sending a part (display list, client arrays, immediate mode) gives the same
// picture, and a skinned quad follows its bone.
#include "data/model.h"
#include "data/tex.h"
#include "data/tex_gl_fixture.h"
#include "render/model_gl.h"

namespace {

const char *QUAD =
    "1 1 1 0 0 4 2\n"
    "-1 -1 0 0 0 1 0 0\n 0 -1 0 0 0 1 1 0\n 0 1 0 0 0 1 1 1\n -1 1 0 0 0 1 0 1\n"
    "0 1 2 0 2 3\n";
const float EYE[3] = { 0, 0, 5 }, ORIGIN[3] = { 0, 0, 0 };
const float IDENTITY[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };

}  // namespace

class ModelGl : public GlEnv {
protected:
    void SetUp() override
    {
        GlEnv::SetUp();
        model_gl_install_hooks();
        if (IsSkipped() || HasFatalFailure()) return;
        model_gl_immediate_mode = 0;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const GLfloat dir[4] = { 0, 0, 1, 0 }, white[4] = { 1, 1, 1, 1 }, black[4] = { 0, 0, 0, 1 };
        const GLfloat red[4] = { 0.8f, 0, 0, 1 };
        glLightfv(GL_LIGHT0, GL_POSITION, dir);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_AMBIENT, black);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, red);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
        glClearColor(0, 0, 0, 1);
    }
    std::vector<uint8_t> draw(const Model *m, const float *pivots = nullptr, const float *offsets = nullptr,
                              const float *matrices = nullptr, int bones = 0)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        model_gl_draw_lit_skinned(m, EYE, ORIGIN, IDENTITY, pivots, offsets, matrices, bones);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return read_back();
    }
    // Diffuse 0.8 red plus the specular highlight of the part's colour: saturated red.
    static void expect_red(const std::vector<uint8_t> &px, int x, int y)
    {
        const uint8_t *p = at(px, x, y);
        EXPECT_GE(p[0], 250) << x << "," << y;
        EXPECT_LE(p[1], 5) << x << "," << y;
        EXPECT_LE(p[2], 5) << x << "," << y;
    }
    static void expect_black(const std::vector<uint8_t> &px, int x, int y)
    {
        const uint8_t *p = at(px, x, y);
        EXPECT_LE(p[0] + p[1] + p[2], 3) << x << "," << y;
    }
};

TEST_F(ModelGl, LitQuadCoversTheLeftHalfByEveryPath)
{
    put(data, "m/quad.zm", std::string("ZM1\n") + QUAD);
    Model *m = model_read("@m/quad.zm");
    ASSERT_TRUE(m);
    EXPECT_NE(m->display_list, 0u);  // compiled at load on a real context
    int before = model_gl_triangles_drawn;
    for (int path = 0; path < 3; path++) {
        uint32_t list = m->display_list;
        if (path > 0) m->display_list = 0;
        model_gl_immediate_mode = path == 2;
        std::vector<uint8_t> px = draw(m);
        m->display_list = list;
        expect_red(px, W / 4, H / 2);
        expect_red(px, 2, 2);
        expect_black(px, 3 * W / 4, H / 2);
        expect_black(px, W - 3, H - 3);
    }
    model_gl_immediate_mode = 0;
    EXPECT_EQ(model_gl_triangles_drawn - before, 6);
    model_free_parts(m);
}

TEST_F(ModelGl, SkinnedQuadFollowsItsBone)
{
    std::string body = std::string("ZM2 1 bone\n1 1 1 0 0 4 2\n") +
                       "-1 -1 0 0 0 1 0 0 1\n 0 -1 0 0 0 1 1 0 1\n 0 1 0 0 0 1 1 1 1\n -1 1 0 0 0 1 0 1 1\n" +
                       "0 1 2 0 2 3\n";
    put(data, "m/skin.zm", body);
    Model *m = model_read("@m/skin.zm");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->display_list, 0u);  // skinned parts are sent fresh each frame
    const float pivot[3] = { 0, 0, 0 }, offset[3] = { 1, 0, 0 };
    std::vector<uint8_t> px = draw(m, pivot, offset, IDENTITY, 1);
    expect_black(px, W / 4, H / 2);
    expect_red(px, 3 * W / 4, H / 2);
    // Half a turn about z around the pivot (0, 0, 0): the quad swings over to the right
    // and the bone's offset moves it back left.
    const float half_turn[9] = { -1, 0, 0, 0, -1, 0, 0, 0, 1 };
    const float back[3] = { -1, 0, 0 };
    px = draw(m, pivot, back, half_turn, 1);
    expect_red(px, W / 4, H / 2);
    expect_black(px, 3 * W / 4, H / 2);
    model_free_parts(m);
}

TEST_F(ModelGl, SelfLitPartLeavesTheNextPartsLightingAlone)
{
    // Paint, self-lit green, paint: the third part is lit as the first.
    std::string part = std::string(QUAD);
    std::string emissive = "-2 1 0 1 0" + part.substr(part.find(" 4 2"));
    put(data, "m/three.zm", "ZM1\n" + part + emissive + part);
    Model *m = model_read("@m/three.zm");
    ASSERT_TRUE(m);
    model_ambient[0] = model_ambient[1] = model_ambient[2] = 0;
    model_global_ambient[0] = model_global_ambient[1] = model_global_ambient[2] = 0;
    draw(m);
    GLfloat global[4], ambient[4], diffuse[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(global[0], 0.0f);
    EXPECT_FLOAT_EQ(global[3], 1.0f);
    EXPECT_FLOAT_EQ(ambient[1], 0.0f);
    EXPECT_FLOAT_EQ(diffuse[0], 1.0f);  // restored to white after the self-lit part
    model_free_parts(m);
}
