// Capability detection: the whole-word extension test, the settings' vetoes, and the
// fixed-function fall-back when the driver offers no shaders (Mesa with
// MESA_EXTENSION_OVERRIDE, in a child process because Mesa reads it once per process).
#include "data/tex_gl_fixture.h"
#include "render/shader.h"
#include "test_util.h"

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(GlCaps, ExtensionsAreWholeWords)
{
    struct {
        const char *list, *name;
        int want;
    } cases[] = {
        { "GL_ARB_multitexture_extra GL_EXT_x", "GL_ARB_multitexture", 0 },  // only as a prefix
        { "GL_EXT_x GL_ARB_multitexture", "GL_ARB_multitexture", 1 },        // last word, no blank
        { "GL_ARB_multitexture GL_EXT_x", "GL_ARB_multitexture", 1 },
        { "XGL_ARB_multitexture GL_ARB_multitexture", "GL_ARB_multitexture", 1 },  // resumes after a miss
        { "XGL_ARB_multitexture", "GL_ARB_multitexture", 0 },
        { "GL_A GL_B", "GL_A GL_B", 0 },  // a blank never matches
        { "", "GL_A", 0 },
        { "GL_A", "", 0 },
    };
    for (auto &c : cases)
        EXPECT_EQ(glcaps_has_extension(c.list, c.name), c.want) << c.list << " / " << c.name;
}

TEST_F(GlEnv, DetectionOnMesaAndTheSettingsVetoes)
{
    EXPECT_STRNE(gl_caps.vendor, "NULL");
    EXPECT_GE(gl_caps.version_major, 2);
    EXPECT_TRUE(gl_caps.has_multitexture);
    EXPECT_GE(texture_units, 2);
    EXPECT_TRUE(gl_procs.glActiveTextureARB != nullptr);

    shader_startup(0, 0);  // mipmaps off, shaders off
    EXPECT_EQ(gl_caps.has_generate_mipmap, 0);
    EXPECT_EQ(gl_caps.has_fragment_shader, 0);
    EXPECT_EQ(gl_caps.has_vertex_shader, 0);
    EXPECT_EQ(shaders_available, 1);  // the driver has them all the same
    EXPECT_NE(read_file(log).find("GL_RENDERER: "), std::string::npos);
}

// Runs in the child only: the driver offers no shader objects. Mesa then offers only
// GL 1.5, for which the game's compatibility-profile request is too high, so the
// context here is SDL's plain legacy one.
TEST(GlCapsChildBody, WithoutShaders)
{
    if (!getenv("SKARVO_GLCAPS_CHILD"))
        GTEST_SKIP() << "runs in the child of FixedFunctionWhenShadersAreForcedOff";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_GL_ResetAttributes();
    SDL_Window *win = SDL_CreateWindow("glcaps", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(win);
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    ASSERT_TRUE(ctx) << SDL_GetError();
    shader_startup(1, 1);
    EXPECT_EQ(shaders_available, 0);
    EXPECT_EQ(gl_caps.has_fragment_shader, 0);
    EXPECT_EQ(shader_programs[SHADER_LIT], 0u);
    int changes = shader_changes;
    shader_use(SHADER_LIT);  // stays fixed-function, touches no GL
    EXPECT_EQ(current_program, SHADER_FIXED);
    EXPECT_EQ(shader_changes, changes);
    // The fixed-function pipeline draws: lit white quad under a half-bright light.
    glViewport(0, 0, 32, 32);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat dir[4] = { 0, 0, 1, 0 }, half[4] = { 0.5f, 0.5f, 0.5f, 1 }, black[4] = { 0, 0, 0, 1 };
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    uint8_t px[3];
    glReadPixels(16, 16, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    EXPECT_NEAR(px[0], 102, 3);  // default diffuse 0.8 x light 0.5
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(win);
    SDL_Quit();
}

TEST(GlCapsChild, FixedFunctionWhenShadersAreForcedOff)
{
    const char *d = getenv("DISPLAY");
    if (!d || !*d) SKARVO_SKIP_WITHOUT("no X display (run under xvfb-run -a)");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("SKARVO_GLCAPS_CHILD", "1", 1);
        // The legacy GL 1.5 context leaks a little inside the driver; not ours to check.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("MESA_EXTENSION_OVERRIDE",
               "-GL_ARB_fragment_shader -GL_ARB_vertex_shader -GL_ARB_shader_objects", 1);
        execl("/proc/self/exe", "test_render", "--gtest_filter=GlCapsChildBody.WithoutShaders",
              (char *)nullptr);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
