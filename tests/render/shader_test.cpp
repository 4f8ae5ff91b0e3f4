// The five programs on Mesa under Xvfb: they compile and link, the switch counts only
// real changes, and programs draw what their text says (a lit textured quad, the
// specular map's alpha choosing the exponent, the normal map turning the lit normal,
// the polar environment map).
#include "data/model.h"
#include "data/tex.h"
#include "data/tex_gl_fixture.h"
#include "render/shader.h"

#include <cmath>

class ShaderGl : public GlEnv {
protected:
    void SetUp() override
    {
        GlEnv::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        current_program = 0;
        shader_startup(1, 1);
    }
};

TEST_F(ShaderGl, AllFiveBuildAndTheSwitchCountsChanges)
{
    ASSERT_EQ(gl_caps.has_fragment_shader, 1) << read_file(log);
    for (int i = 1; i < SHADER_COUNT; i++) EXPECT_NE(shader_programs[i], 0u) << i;
    EXPECT_EQ(shader_programs[0], 0u);
    int before = shader_changes;
    shader_use(SHADER_LIT);
    shader_use(SHADER_LIT);  // the current one: no change
    shader_use(6);           // out of range: nothing
    EXPECT_EQ(current_program, SHADER_LIT);
    EXPECT_EQ(shader_changes - before, 1);
    GLint bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ((uint32_t)bound, shader_programs[SHADER_LIT]);
    shader_use(SHADER_FIXED);
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(shader_pick_lit(1, 1), SHADER_NORM_SPEC_LIT);
    EXPECT_EQ(shader_pick_lit(1, 0), SHADER_NORM_LIT);
    EXPECT_EQ(shader_pick_lit(0, 0), SHADER_LIT);
    EXPECT_EQ(shader_pick_env(1), SHADER_NORM_ENV);
    EXPECT_EQ(shader_pick_env(0), SHADER_ENV);
    // Samplers other than unit 0 were set.
    GLint nmap = gl_procs.glGetUniformLocationARB(shader_programs[SHADER_NORM_SPEC_LIT], "nmap");
    GLint smap = gl_procs.glGetUniformLocationARB(shader_programs[SHADER_NORM_SPEC_LIT], "smap");
    GLint value = -1;
    gl_procs.glGetUniformivARB(shader_programs[SHADER_NORM_SPEC_LIT], nmap, &value);
    EXPECT_EQ(value, 1);
    gl_procs.glGetUniformivARB(shader_programs[SHADER_NORM_SPEC_LIT], smap, &value);
    EXPECT_EQ(value, 2);
}

namespace {

// A full-view quad facing +z at z = 0, normals +z, texture coordinates 0..1.
void quad(void)
{
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, 0);
    glEnd();
}

// The quad drawn afresh with a mapped program: the colour texture on unit 0, the
// normal map on unit 1 with the tangent along +x, the specular map on unit 2.
void draw_mapped(int program, uint32_t colour, uint32_t normal, uint32_t specular)
{
    gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, normal);
    gl_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, specular);
    gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, colour);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(program);
    gl_procs.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, 1, 0, 0);
    quad();
    shader_use(SHADER_FIXED);
}

uint32_t solid_texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    uint8_t px[4] = { r, g, b, a };
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return id;
}

void camera_and_light(float diffuse, float specular)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    const GLfloat dir[4] = { 0, 0, 1, 0 }, black[4] = { 0, 0, 0, 1 };
    const GLfloat dif[4] = { diffuse, diffuse, diffuse, 1 }, spec[4] = { specular, specular, specular, 1 };
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glPopMatrix();
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    glLightfv(GL_LIGHT0, GL_SPECULAR, spec);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    const GLfloat white[4] = { 1, 1, 1, 1 };
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glFogf(GL_FOG_DENSITY, 0.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

}  // namespace

TEST_F(ShaderGl, LitProgramDrawsTheTexturedDiffuseColour)
{
    ASSERT_EQ(gl_caps.has_fragment_shader, 1);
    camera_and_light(0.5f, 0.0f);
    uint32_t tex = solid_texture(255, 128, 0, 255);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(SHADER_LIT);
    quad();
    shader_use(SHADER_FIXED);
    auto px = read_back();
    const uint8_t *c = at(px, W / 2, H / 2);  // n.l = 1: half of the texel
    EXPECT_NEAR(c[0], 128, 2);
    EXPECT_NEAR(c[1], 64, 2);
    EXPECT_NEAR(c[2], 0, 2);
    glDeleteTextures(1, &tex);
}

// Drawn black over white with blending: the coverage is the material's diffuse alpha
// times the texel's alpha, whatever the ambient terms add up to.
TEST_F(ShaderGl, LitAlphaIsTheMaterialDiffuseAlphaTimesTheTexelAlpha)
{
    ASSERT_EQ(gl_caps.has_fragment_shader, 1);
    struct Case {
        uint8_t texel_alpha;
        int white_left;
    } cases[] = { { 255, 128 }, { 128, 191 } };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.texel_alpha);
        camera_and_light(0.0f, 0.0f);
        const GLfloat half[4] = { 1, 1, 1, 0.5f }, ambient[4] = { 0, 0, 0, 1 }, none[4] = { 0, 0, 0, 1 };
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, half);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        uint32_t tex = solid_texture(0, 0, 0, k.texel_alpha);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        shader_use(SHADER_LIT);
        quad();
        shader_use(SHADER_FIXED);
        glDisable(GL_BLEND);
        auto px = read_back();
        const uint8_t *c = at(px, W / 2, H / 2);
        EXPECT_NEAR(c[0], k.white_left, 2);
        EXPECT_NEAR(c[1], k.white_left, 2);
        EXPECT_NEAR(c[2], k.white_left, 2);
        glDeleteTextures(1, &tex);
    }
    glClearColor(0, 0, 0, 1);
}

TEST_F(ShaderGl, SpecularMapAlphaChoosesTheExponent)
{
    ASSERT_EQ(gl_caps.has_fragment_shader, 1);
    // Viewer on the light axis: the reflection misses the light except in the middle,
    // so a low exponent spreads the highlight to the corners and a high one does not.
    camera_and_light(0.0f, 1.0f);
    uint32_t colour = solid_texture(255, 255, 255, 255);
    uint32_t flat_normal = solid_texture(128, 128, 255, 255);
    auto corner = [&](uint8_t alpha, float material_shininess) {
        uint32_t spec = solid_texture(255, 255, 255, alpha);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material_shininess);
        draw_mapped(SHADER_NORM_SPEC_LIT, colour, flat_normal, spec);
        auto px = read_back();
        glDeleteTextures(1, &spec);
        return (int)at(px, 1, 1)[0];
    };
    int exp_low = corner(0, 100.0f);       // alpha 0: exponent 0.125, bright corners
    int material = corner(255, 100.0f);    // alpha 1: the material's 100
    int exp_high_map = corner(254, 1.0f);  // alpha 254/255: exponent ~127.6
    EXPECT_GT(exp_low, 200);
    EXPECT_LT(material, 20);
    EXPECT_LT(exp_high_map, 20);
    // With alpha 1 the material exponent rules: a low material shininess brightens.
    EXPECT_GT(corner(255, 0.5f), 150);
    glDeleteTextures(1, &colour);
    glDeleteTextures(1, &flat_normal);
}

// The normal map turns the lit normal in the tangent frame: with the light straight
// down the quad's normal, a texel tilting the normal 60 degrees towards the tangent
// lights the quad by cos 60 = 1/2 (Lambert), a flat texel fully, and a texel turned
// away from the light leaves it dark.
TEST_F(ShaderGl, NormalMapTurnsTheLitNormal)
{
    ASSERT_EQ(gl_caps.has_fragment_shader, 1);
    struct Case {
        const char *what;
        uint8_t normal[3];  // (n + 1) / 2 in 0..255, tangent-frame x, y, z
        int lit;
    } cases[] = {
        { "flat", { 128, 128, 255 }, 255 },
        { "60 degrees to the tangent", { 238, 128, 191 }, 128 },
        { "60 degrees to the bitangent", { 128, 238, 191 }, 128 },
        { "turned away", { 128, 128, 0 }, 0 },
    };
    camera_and_light(1.0f, 0.0f);
    uint32_t colour = solid_texture(255, 255, 255, 255);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        uint32_t normal = solid_texture(k.normal[0], k.normal[1], k.normal[2], 255);
        draw_mapped(SHADER_NORM_LIT, colour, normal, 0);
        auto px = read_back();
        const uint8_t *c = at(px, W / 2, H / 2);
        EXPECT_NEAR(c[0], k.lit, 3);
        EXPECT_NEAR(c[2], k.lit, 3);
        glDeleteTextures(1, &normal);
    }
    glDeleteTextures(1, &colour);
}

TEST_F(ShaderGl, EnvironmentReflectionUpSamplesTheMapCentre)
{
    ASSERT_EQ(gl_caps.has_fragment_shader, 1);
    // A 4 x 4 polar map whose centre texels are green and the rest red; a mirror
    // facing straight up seen from straight above reflects straight up.
    uint8_t map[4 * 4 * 3];
    for (int i = 0; i < 16; i++) {
        int x = i % 4, y = i / 4;
        bool centre = (x == 1 || x == 2) && (y == 1 || y == 2);
        map[i * 3] = centre ? 0 : 255;
        map[i * 3 + 1] = centre ? 255 : 0;
        map[i * 3 + 2] = 0;
    }
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, map);
    // Camera above looking down -y: its rotation maps world to eye (rows: eye axes).
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 1, 0, 0);  // world +y becomes eye +z (toward the viewer)
    const float rotation[9] = { 1, 0, 0, 0, 0, -1, 0, 1, 0 };
    shader_set_envmat(rotation);
    EXPECT_EQ(current_program, SHADER_FIXED);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    shader_use(SHADER_ENV);
    glBegin(GL_QUADS);  // a floor mirror at y = 0
    glNormal3f(0, 1, 0);
    glVertex3f(-1, 0, 1);
    glVertex3f(1, 0, 1);
    glVertex3f(1, 0, -1);
    glVertex3f(-1, 0, -1);
    glEnd();
    shader_use(SHADER_FIXED);
    auto px = read_back();
    const uint8_t *c = at(px, W / 2, H / 2);
    EXPECT_LT(c[0], 10);
    EXPECT_GT(c[1], 245);
    glDeleteTextures(1, &tex);
}
