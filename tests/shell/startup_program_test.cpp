// The program as a child process: its start-up failures and their exit statuses,
// and (under a display) a run that draws frames, records them as PPM and shuts down
// in order on SIGTERM.
#include "startup_child.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

class StartupProgram : public ::testing::Test {
protected:
    TempDir dir;
    std::string data, xdg, home, log;

    void SetUp() override
    {
        data = dir.file("data");
        xdg = dir.file("xdg");
        home = xdg + "/Skarvo/";
        log = dir.file("log.txt");
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(xdg);
    }
    void add_game_data()
    {
        std::filesystem::copy_file(std::string(SKARVO_BINARY_DIR) + "/zzzz.saf", data + "/zzzz.saf");
    }
    void add_track()
    {
        std::filesystem::create_directories(data + "/tracks/practice");
        ASSERT_TRUE(write_file(data + "/tracks/practice/terrain.hf", "stand-in"));
        ASSERT_TRUE(write_file(data + "/tracks/practice/desc", "Practice Loop\n"));
    }
    std::vector<std::string> env(bool display) const
    {
        std::vector<std::string> e = { "SK_HOME=" + data, "XDG_DATA_HOME=" + xdg,
                                       "TAVI_LOGFILE=" + log, "SDL_AUDIODRIVER=dummy" };
        if (!display) {
            e.push_back("DISPLAY=");
            e.push_back("WAYLAND_DISPLAY=");
        }
        return e;
    }
    int run(const std::vector<std::string> &args, bool display, std::string *err)
    {
        ChildRun c = child_start(args, env(display), dir.file("out"), dir.file("err"));
        int status = child_wait(c, 60);
        *err = read_file(dir.file("err"));
        return status;
    }
};

TEST_F(StartupProgram, FailuresBeforeTheWindowEndWithTheirStatus)
{
    std::string err;
    // No game data: the message (standard error without a display) and status 0.
    EXPECT_EQ(run({}, false, &err), 0);
    EXPECT_NE(err.find("Problem starting Skarvo: Can't find game data"), std::string::npos) << err;

    // Game data but no track.
    add_game_data();
    EXPECT_EQ(run({}, false, &err), 1);
    EXPECT_NE(err.find("No tracks found\n"), std::string::npos) << err;

    // A command-line error.
    add_track();
    EXPECT_EQ(run({ "--no-such-option" }, false, &err), 1);
    EXPECT_NE(err.find("bad option '--no-such-option'"), std::string::npos) << err;

    // An audio recording that cannot be created: the reason, status 1, and no
    // window was tried (there is no display to open one on).
    EXPECT_EQ(run({ "--record-audio", dir.file("missing/folder/sound.raw") }, false, &err), 1);
    EXPECT_NE(err.find("Can't create audio recording"), std::string::npos) << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
    EXPECT_EQ(read_file(log).find("Creating window"), std::string::npos);
}

// Reads one binary PPM frame from the start of the bytes: its size and pixels.
bool parse_ppm(const std::string &bytes, int *w, int *h, std::string *pixels)
{
    int consumed = 0;
    if (sscanf(bytes.c_str(), "P6\n%d %d\n255\n%n", w, h, &consumed) != 2 || consumed == 0) return false;
    size_t need = (size_t)*w * (size_t)*h * 3;
    if (bytes.size() < consumed + need) return false;
    *pixels = bytes.substr(consumed, need);
    return true;
}

TEST_F(StartupProgram, RunsRecordsFramesAndShutsDownInOrderOnSigterm)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    add_game_data();
    add_track();
    std::filesystem::create_directories(home);
    ASSERT_TRUE(write_file(home + "config", "video_mode=Windowed\n"));

    ChildRun c = child_start({ "--record-video", "--nosound", "--width", "96", "--height", "64" },
                             env(true), dir.file("out"), dir.file("err"));
    int w = 0, h = 0;
    std::string pixels;
    for (int i = 0; i < 600 && !parse_ppm(read_file(dir.file("out")), &w, &h, &pixels); i++)
        usleep(50000);
    // Let the loop run a while before asking it to end.
    usleep(300000);
    child_signal(c, SIGTERM);
    int status = child_wait(c, 60);
    std::string err = read_file(dir.file("err"));
    EXPECT_EQ(status, 0) << err;

    ASSERT_EQ(w, 96) << err;
    ASSERT_EQ(h, 64);
    // Nothing draws over the start-up clear colour yet: every pixel is (50, 153, 204).
    int wrong = 0;
    for (size_t p = 0; p < pixels.size(); p += 3) {
        int r = (uint8_t)pixels[p], g = (uint8_t)pixels[p + 1], b = (uint8_t)pixels[p + 2];
        if (abs(r - 50) > 1 || abs(g - 153) > 1 || abs(b - 204) > 1) wrong++;
    }
    EXPECT_EQ(wrong, 0);

    // "@config" went to the home folder with this run's window size.
    std::string config = read_file(home + "config");
    EXPECT_NE(config.find("video_mode=Windowed\n"), std::string::npos) << config;
    EXPECT_NE(config.find("xres=96\n"), std::string::npos);
    EXPECT_NE(config.find("track=tracks/practice\n"), std::string::npos);

    // The log shows the first frame's GL work, then the window closed last.
    std::string text = read_file(log);
    size_t vendor = text.find("GL_VENDOR: ");
    size_t closed = text.find("Window shutdown complete");
    EXPECT_NE(vendor, std::string::npos) << text;
    EXPECT_NE(closed, std::string::npos) << text;
    EXPECT_LT(vendor, closed);
}

}  // namespace
