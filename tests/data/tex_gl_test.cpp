// Textures uploaded for real (Mesa under Xvfb): the driver reports the level sizes, and
// a number plate reads back with its edges transparent in every level.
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

// Every level of a number plate wide and high enough to have an inside keeps its whole
// edge transparent white (all four sides, the corners too), so the clamped plate shows
// nothing beyond its rectangle; the inside keeps the plate's colour.
TEST_F(GlEnv, NumberPlateEdgesAreTransparentWhiteInEveryLevel)
{
    const TexHooks saved = tex_hooks;
    tex_hooks.plate_digits = nullptr;  // no digits: the inside is the foreground colour
    const uint8_t fg[3] = { 200, 0, 0 }, bg[3] = { 0, 0, 200 };
    const uint32_t id = tex_create_number_plate("7", 16, 8, fg, bg);
    tex_hooks = saved;
    ASSERT_NE(id, 0u);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const int sizes[][2] = { { 16, 8 }, { 8, 4 }, { 4, 2 } };
    for (int level = 0; level < 3; level++) {
        const int w = sizes[level][0], h = sizes[level][1];
        SCOPED_TRACE(level);
        std::vector<uint8_t> px((size_t)w * h * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t *p = &px[((size_t)y * w + x) * 4];
                const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                const uint8_t want[4] = { edge ? (uint8_t)255 : fg[0], edge ? (uint8_t)255 : fg[1],
                                          edge ? (uint8_t)255 : fg[2], 0 };
                EXPECT_EQ(memcmp(p, want, 4), 0) << x << "," << y << ": " << (int)p[0] << " " << (int)p[1]
                                                 << " " << (int)p[2] << " " << (int)p[3];
            }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    tex_free_number_plate(id);
}
