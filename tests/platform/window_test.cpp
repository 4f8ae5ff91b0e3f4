// Display modes (list building and the full-screen choice as pure functions) and the
// real window under Xvfb with Mesa: GL compatibility context, frames, read-back,
// mode switches, the close request and the out-of-memory closer.
#include "input_fixture.h"
#include "platform/tavi_event.h"
#include "platform/tavi_keys.h"
#include "platform/tavi_option.h"
#include "platform/tavi_window.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdlib>

TEST(WindowModes, DesktopFirstThenEnumeratedWithoutRefreshRepeats)
{
    LogCapture log;
    TaviHostMode desktop = { 1920, 1080, 32, 60 };
    TaviHostMode modes[] = {
        { 1024, 768, 32, 60 }, { 1024, 768, 32, 75 }, { 1920, 1080, 32, 60 }, { 1280, 720, 32, 60 },
        { 800, 600, 16, 60 },  { 640, 480, 4, 60 },   { 1024, 768, 16, 60 },
    };
    TaviDisplayMode *list = tavi_display_modes_build(&desktop, modes, 7);
    ASSERT_TRUE(list);
    TaviDisplayMode want[] = {
        { 1920, 1080, 32 }, { 1024, 768, 32 }, { 1280, 720, 32 },
        { 800, 600, 16 },   { 1024, 768, 16 }, { 0, 0, 0 },
    };
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(list[i].width, want[i].width) << i;
        EXPECT_EQ(list[i].height, want[i].height) << i;
        EXPECT_EQ(list[i].bits_per_pixel, want[i].bits_per_pixel) << i;
    }
    free(list);
    EXPECT_TRUE(log.has("Registry mode is 1920x1080x32@60hz\n"));
    EXPECT_TRUE(log.has("Found mode 1024x768x32@60hz\n"));
    EXPECT_FALSE(log.has("Found mode 1024x768x32@75hz"));
    EXPECT_TRUE(log.has("Found mode 640x480x4@60hz (ignored)\n"));

    TaviHostMode odd = { 1920, 1080, 4, 60 };
    list = tavi_display_modes_build(&odd, modes, 1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list[0].width, 1024);  // the desktop mode was left out
    EXPECT_EQ(list[1].width, 0);
    free(list);
    EXPECT_TRUE(log.has("Registry mode is 1920x1080x4@60hz (ignored)\n"));
}

TEST(WindowModes, FullScreenTakesTheLeastExcessCoveringMode)
{
    TaviDisplayMode modes[] = {
        { 1280, 720, 32 }, { 1024, 768, 32 },  { 800, 600, 32 },
        { 768, 1024, 32 }, { 1600, 1200, 16 }, { 0, 0, 0 },
    };
    struct {
        int32_t w, h, out_w, out_h;
    } cases[] = {
        { 1000, 700, 1024, 768 },   // excess 92 against 300
        { 800, 600, 800, 600 },     // exact
        { 700, 700, 1024, 768 },    // 1024x768 and 768x1024 tie at 392: first listed
        { 1300, 700, 1600, 1200 },  // depth plays no part
        { 2000, 100, 1920, 1080 },  // nothing covers it: the desktop
        { 0, 0, 1920, 1080 },      { 640, 0, 1920, 1080 },
    };
    for (auto &c : cases) {
        int32_t w = -1, h = -1;
        tavi_choose_fullscreen_mode(modes, c.w, c.h, 1920, 1080, &w, &h);
        EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h;
    }
}

class WindowGl : public ::testing::Test {
protected:
    LogCapture log;
    void SetUp() override { REQUIRE_DISPLAY(); }
};

// The X server carries out size changes in its own time: pump, as the main loop does,
// until a frame of the wanted size can be begun (at most 3 s).
static bool frame_of_size(TaviWindow *w, int32_t width, int32_t height)
{
    for (int i = 0; i < 300; i++) {
        tavi_pump_messages(w);
        TaviFrame *f = tavi_frame_begin(w);
        bool ok = f && f->width == width && f->height == height;
        if (f) tavi_frame_end(w);
        if (ok) return true;
        SDL_Delay(10);
    }
    return false;
}

TEST_F(WindowGl, OpensWithACompatibilityContextAndReadsBackTheClearColour)
{
    TaviWindow *w = tavi_gl_window_open("Skarvo test", 320, 240, 32, 0, 16, 0, 0);
    ASSERT_TRUE(w);
    EXPECT_TRUE(log.has("Creating window\n"));
    EXPECT_TRUE(log.has("Creating OpenGL context\n"));

    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetError();  // legacy contexts may not know it
    EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    glMatrixMode(GL_MODELVIEW);  // fixed function is there
    glLoadIdentity();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    int depth = 0;
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    EXPECT_GE(depth, 16);
    EXPECT_TRUE(tavi_gl_proc_address("glActiveTextureARB"));
    EXPECT_TRUE(tavi_gl_proc_address("glCreateShaderObjectARB"));

    for (int frame = 0; frame < 3; frame++) {
        TaviFrame *f = tavi_frame_begin(w);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->width, 320);
        EXPECT_EQ(f->height, 240);
        EXPECT_EQ(f->pixels, nullptr);
        glViewport(0, 0, f->width, f->height);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        unsigned char px[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_NEAR(px[0], 64, 1);
        EXPECT_NEAR(px[1], 128, 1);
        EXPECT_NEAR(px[2], 191, 1);
        EXPECT_EQ(tavi_frame_end(w), 1);
    }
    tavi_gl_window_close(w);
    EXPECT_TRUE(log.has("Deleting OpenGL context\n"));
    EXPECT_TRUE(log.has("Destroying window\n"));
    EXPECT_TRUE(log.has("Window shutdown complete\n"));
}

TEST_F(WindowGl, ZeroSizeOpensAtTheDesktopSize)
{
    int32_t dw, dh;
    ASSERT_EQ(tavi_desktop_size(&dw, &dh), 1);
    const TaviDisplayMode *modes = tavi_display_modes();
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes[0].width, dw);  // the desktop mode leads the list
    EXPECT_EQ(modes[0].height, dh);
    TaviWindow *w = tavi_gl_window_open("Skarvo test", 0, 0, 24, 0, 16, 0, 0);
    ASSERT_TRUE(w);
    TaviFrame *f = tavi_frame_begin(w);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, dw);
    EXPECT_EQ(f->height, dh);
    tavi_frame_end(w);
    tavi_gl_window_close(w);
}

TEST_F(WindowGl, ModeSwitchesWaitForThePumpAndHiddenWindowsDrawNoFrames)
{
    TaviWindow *w = tavi_gl_window_open("Skarvo test", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_TRUE(w);
    TaviFrame *f = tavi_frame_begin(w);
    ASSERT_TRUE(f);
    EXPECT_EQ(tavi_set_video_mode(w, 400, 300, 0), 1);  // asked from inside a frame
    EXPECT_EQ(f->width, 320);
    tavi_frame_end(w);
    EXPECT_TRUE(frame_of_size(w, 400, 300));

    SDL_HideWindow((SDL_Window *)tavi_window_handle(w));
    EXPECT_EQ(tavi_frame_begin(w), nullptr);
    SDL_ShowWindow((SDL_Window *)tavi_window_handle(w));
    f = tavi_frame_begin(w);
    ASSERT_TRUE(f);
    tavi_frame_end(w);
    tavi_gl_window_close(w);
}

TEST_F(WindowGl, TheOutOfMemoryCloserClosesTheOpenWindow)
{
    TaviWindow *w = tavi_gl_window_open("Skarvo test", 160, 120, 24, 0, 16, 0, 0);
    ASSERT_TRUE(w);
    tavi_run_fatal_closers();
    EXPECT_TRUE(log.has("Window shutdown complete\n"));
    // Closed: the closer is cleared, a second run does nothing.
    tavi_run_fatal_closers();
}

TEST_F(WindowGl, CursorAxesReadTheClientPosition)
{
    TaviWindow *w = tavi_gl_window_open("Skarvo test", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_TRUE(w);
    TaviAxis *x = tavi_axis_open(w, "cursor-x");
    TaviAxis *y = tavi_axis_open(w, "cursor-y");
    ASSERT_TRUE(x && y);
    // Warped to 100, 50 from where SDL has the window: on a busy Xvfb, SDL's start-up may
    // read the screen's size as another of its modes and place the window elsewhere
    // than it computed, so the offset is taken from the window's position as SDL knows it.
    int wx = 0, wy = 0;
    SDL_GetWindowPosition((SDL_Window *)tavi_window_handle(w), &wx, &wy);
    SDL_WarpMouseGlobal(wx + 100, wy + 50);
    // The warp's motion arrives with a later pump.
    for (int tries = 0; tries < 2000; tries++) {
        tavi_pump_messages(w);
        if (tavi_axis_read(x) == 100 && tavi_axis_read(y) == 50) break;
        SDL_Delay(1);
    }
    EXPECT_EQ(tavi_axis_read(x), 100);
    EXPECT_EQ(tavi_axis_read(y), 50);
    tavi_axis_close(x);
    tavi_axis_close(y);
    tavi_gl_window_close(w);
}

TEST_F(WindowGl, FullScreenAtTheDesktopSizeAndBackToAWindow)
{
    int32_t dw, dh;
    ASSERT_EQ(tavi_desktop_size(&dw, &dh), 1);
    TaviWindow *w = tavi_gl_window_open("Skarvo test", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_TRUE(w);
    tavi_set_video_mode(w, 0, 0, TAVI_FULLSCREEN);
    tavi_pump_messages(w);
    EXPECT_TRUE(w->state & TAVI_WINDOW_FULLSCREEN);
    EXPECT_EQ(w->fullscreen_width, dw);
    EXPECT_EQ(w->fullscreen_height, dh);
    // Whether the size follows is up to the X server: without a window manager and with
    // other clients on the display it may not, so only the request is checked here.
    EXPECT_TRUE(SDL_GetWindowFlags((SDL_Window *)tavi_window_handle(w)) & SDL_WINDOW_FULLSCREEN);
    tavi_set_video_mode(w, 320, 240, 0);
    tavi_pump_messages(w);
    EXPECT_FALSE(w->state & TAVI_WINDOW_FULLSCREEN);
    EXPECT_TRUE(frame_of_size(w, 320, 240));
    tavi_gl_window_close(w);
}

// The options are read and logged by the first window of a run only, so this runs in
// a fresh process of its own.
static void open_threaded_and_check_log(const std::string &logname)
{
    setenv("TAVI_OPTIONS", "[threaded:yes]", 1);
    setenv("TAVI_LOGFILE", logname.c_str(), 1);
    tavi_option_reset_for_test();
    tavi_log_reset_for_test();
    TaviWindow *w = tavi_gl_window_open("Skarvo test", 160, 120, 24, 0, 16, 0, 0);
    bool ok = w && (w->state & TAVI_WINDOW_THREADED);
    if (w) {
        int32_t code = 0, pressed = 0;
        tavi_post_event_now(w, 0x1010, 1);  // events still flow on this thread
        ok = ok && tavi_next_event(w, &code, &pressed) && code == 0x1010;
        tavi_gl_window_close(w);
    }
    std::string text = read_file(logname);
    ok = ok && text.find("] Options:\n") != std::string::npos &&
         text.find("]  threaded: [on]\n") != std::string::npos;
    exit(ok ? 0 : 1);
}

TEST_F(WindowGl, ThreadedOptionIsLoggedAtTheFirstOpen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_preload_for_child();
    EXPECT_EXIT(open_threaded_and_check_log(log.dir.file("child.txt")), ::testing::ExitedWithCode(0), "");
}
