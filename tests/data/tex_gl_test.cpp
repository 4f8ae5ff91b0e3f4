// Textures uploaded for real (Mesa under Xvfb): the driver reports the level sizes.
#include "data/tex.h"
#include "data/tex_gl_fixture.h"

TEST_F(GlEnv, UploadedTextureHasTheExpectedLevels)
{
    tex_detail = 0;
    tex_generation = 1;  // a track's texture, collectable
    put(data, "t/a.ppm", "P3\n4 2\n255\n255 0 0 255 0 0 255 0 0 255 0 0\n0 255 0 0 255 0 0 255 0 0 255 0\n");
    uint32_t id = tex_load("@t/a.ppm");
    ASSERT_NE(id, 0u);
    glBindTexture(GL_TEXTURE_2D, id);
    int want[3][2] = { { 4, 2 }, { 2, 1 }, { 1, 1 } };
    for (int k = 0; k < 3; k++) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, want[k][0]) << k;
        EXPECT_EQ(h, want[k][1]) << k;
    }
    // Level 1 is the average of each 2 x 2 block: top red, bottom green.
    uint8_t level1[2 * 1 * 3];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, level1);
    EXPECT_EQ(level1[0], 127);
    EXPECT_EQ(level1[1], 127);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    tex_generation = 5;
    tex_collect_garbage();
    EXPECT_FALSE(glIsTexture(id));
    tex_generation = 0;
}
