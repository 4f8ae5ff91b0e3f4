// The program as a child process: its start-up failures and their exit statuses,
// and (under a display, with the generated game data) a race on the default track
// seen from the helmet camera and recorded as PPM frames, the title screen without
// a track, and the orderly shutdown on SIGTERM; and, typed into its window, a race
// recorded as a demo and named on the chat line, kept under that name after Quit and
// after SIGTERM.
#include "startup_child.h"
#include "test_util.h"
#include "platform/tavi_window.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <dlfcn.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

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
        std::vector<std::string> e = { "SK_HOME=" + data, "XDG_DATA_HOME=" + xdg, "TAVI_LOGFILE=" + log,
                                       "SDL_AUDIODRIVER=dummy" };
        if (!display) {
            e.push_back("DISPLAY=");
            e.push_back("WAYLAND_DISPLAY=");
        }
        return e;
    }
    int run(const std::vector<std::string> &args, bool display, std::string *err,
            const std::vector<std::string> &more_env = {})
    {
        std::vector<std::string> e = env(display);
        // A variable given again takes the place of the fixture's ("NAME=" unsets it).
        for (const std::string &m : more_env) {
            const std::string var = m.substr(0, m.find('=') + 1);
            e.erase(std::remove_if(e.begin(), e.end(),
                                   [&](const std::string &x) { return x.rfind(var, 0) == 0; }),
                    e.end());
        }
        e.insert(e.end(), more_env.begin(), more_env.end());
        ChildRun c = child_start(args, e, dir.file("out"), dir.file("err"));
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

    // Game data but no track; an archive the index refused is named with it.
    add_game_data();
    std::filesystem::create_directories(home);
    ASSERT_TRUE(write_file(home + "broken.saf", "12 tracks/mine/desc\n"));
    EXPECT_EQ(run({}, false, &err), 1);
    EXPECT_NE(
        err.find("Archive '" + home + "broken.saf' ignored: header line without end\nNo tracks found\n"),
        std::string::npos)
        << err;
    std::filesystem::remove(home + "broken.saf");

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

    // A window that cannot be opened (SDL's dummy video driver has no OpenGL): the
    // reason on standard error and status 1.
    EXPECT_EQ(run({ "--nosound" }, false, &err, { "SDL_VIDEODRIVER=dummy" }), 1);
    EXPECT_NE(err.find("Can't open the window ("), std::string::npos) << err;
    EXPECT_NE(err.find("OpenGL"), std::string::npos) << err;

    // A display that does not answer: SDL would fall back to its offscreen driver and
    // the game would run in a window nobody sees. Start-up tries again for a while (an
    // X server may be resetting) and then ends with the reason.
    EXPECT_EQ(run({ "--nosound" }, false, &err, { "DISPLAY=:65000" }), 1);
    EXPECT_NE(err.find("Can't open the window (Can't reach the display"), std::string::npos) << err;
    EXPECT_EQ(err.find("home folder"), std::string::npos) << err;

    // A home folder that cannot be written: said once, with where and why, however the
    // run ends (here without a window).
    std::filesystem::remove_all(xdg + "/Skarvo");
    struct Row {
        const char *what;
        std::function<void()> make;
        const char *why;
    } rows[] = {
        { "a link to itself", [&] { std::filesystem::create_symlink("Skarvo", xdg + "/Skarvo"); },
          "Too many levels of symbolic links" },
        { "a file in its place", [&] { ASSERT_TRUE(write_file(xdg + "/Skarvo", "")); }, "Not a directory" },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        r.make();
        EXPECT_EQ(run({ "--nosound" }, false, &err, { "SDL_VIDEODRIVER=dummy" }), 1);
        const std::string said = "Can't write to the home folder '" + home + "' (" + r.why +
                                 "): the settings, setups, demos and screenshots will not be kept\n";
        const size_t at = err.find(said);
        EXPECT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find(said, at + 1), std::string::npos) << err;
        std::filesystem::remove(xdg + "/Skarvo");
    }
}

// The default log, "lastlog.txt" in the home folder, with a link in its place: a
// start-up (here one that finds no game data) leaves the link's target as it was. A
// symbolic link is refused, said on standard error; a hard link's shared file is not
// written into, the log goes to a file of its own under the name, appended or not.
TEST_F(StartupProgram, ALinkAtTheLogNameLeavesItsTargetAsItWas)
{
    std::filesystem::create_directories(home);
    const std::string target = dir.file("bashrc"), name = home + "lastlog.txt";
    struct Row {
        const char *what;
        bool hard;
        const char *logfile;  // TAVI_LOGFILE ("" unset: the home's default log)
        const char *kept;     // what the log starts with (null: no log)
    } rows[] = {
        { "symbolic link", false, "", nullptr },
        { "hard link", true, "", "" },
        { "hard link, appended", true, ">>", "alias ls='ls -l'\n" },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(write_file(target, "alias ls='ls -l'\n"));
        std::filesystem::remove(name);
        if (r.hard)
            std::filesystem::create_hard_link(target, name);
        else
            std::filesystem::create_symlink(target, name);
        std::string err;
        EXPECT_EQ(
            run({}, false, &err, { std::string("TAVI_LOGFILE=") + (*r.logfile ? r.logfile + name : "") }), 0);
        EXPECT_EQ(read_file(target), "alias ls='ls -l'\n");
        if (r.kept) {
            const std::string text = read_file(name);
            EXPECT_EQ(text.rfind(r.kept, 0), 0u) << text;
            EXPECT_NE(text.find("Logfile \"" + name + "\" opened"), std::string::npos) << text;
            EXPECT_EQ(std::filesystem::hard_link_count(name), 1u);
        } else {
            EXPECT_NE(err.find("Can't open the log file '" + name + "' (it is a symbolic link"),
                      std::string::npos)
                << err;
            EXPECT_TRUE(std::filesystem::is_symlink(name));
        }
    }
}

// Temporary files that a killed run left in the home folder (a demo being recorded)
// are gone after the next start-up; files that only look alike stay.
TEST_F(StartupProgram, StartUpRemovesTheTemporaryFilesOfAKilledRun)
{
    add_game_data();
    std::filesystem::create_directories(home + "demos");
    ASSERT_TRUE(write_file(home + "demos/default.skdemo.k3x9q0zt.tmp", std::string(4096, 'd')));
    ASSERT_TRUE(write_file(home + "demos/notes.tmp", "mine"));
    std::string err;
    EXPECT_EQ(run({}, false, &err), 1);  // no track: the lists were made
    EXPECT_NE(err.find("No tracks found"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(home + "demos/default.skdemo.k3x9q0zt.tmp"));
    EXPECT_EQ(read_file(home + "demos/notes.tmp"), "mine");
    EXPECT_NE(read_file(log).find("Removed 1 temporary files that unfinished writes left in '" + home + "'"),
              std::string::npos)
        << read_file(log);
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

// The first bytes of a file (at most n), "" when missing.
std::string read_head(const std::string &path, size_t n)
{
    std::string bytes(n, '\0');
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "";
    bytes.resize(fread(&bytes[0], 1, n, f));
    fclose(f);
    return bytes;
}

class StartupRace : public StartupProgram {
protected:
    void SetUp() override
    {
        StartupProgram::SetUp();
        // The generated game data and the default track, as the build made them.
        for (const char *name : { "zzzz.saf", "stonebrook.saf" }) {
            std::string from = std::string(SKARVO_BINARY_DIR) + "/" + name;
            ASSERT_TRUE(std::filesystem::exists(from)) << from << " (built with the program)";
            std::filesystem::create_symlink(from, data + "/" + name);
        }
        std::filesystem::create_directories(home);
        ASSERT_TRUE(write_file(home + "config", "video_mode=Windowed\n"));
    }
    std::vector<std::string> race_env() const
    {
        std::vector<std::string> e = env(true);
        std::string preload = test_preload();
        if (!preload.empty()) e.push_back("LD_PRELOAD=" + preload);
        return e;
    }
    // The program with the arguments, until SIGTERM once `ready` is true or 30 s
    // passed; its exit status. The log and the frames of an earlier run are removed
    // first: `ready` must see this run's, or SIGTERM could come before the program
    // has started (and installed its handler) at all.
    int run_until(const std::vector<std::string> &args, const std::function<bool()> &ready)
    {
        std::filesystem::remove(log);
        std::filesystem::remove(dir.file("out"));
        ChildRun c = child_start(args, race_env(), dir.file("out"), dir.file("err"));
        for (int i = 0; i < 600 && !ready(); i++) usleep(50000);
        // Let the loop run a while before asking it to end.
        usleep(300000);
        child_signal(c, SIGTERM);
        return child_wait(c, 60);
    }
};

bool is_clear_colour(int r, int g, int b)
{
    return abs(r - 50) <= 2 && abs(g - 153) <= 2 && abs(b - 204) <= 2;
}

TEST_F(StartupRace, TrackOnTheCommandLineRacesInFirstPersonAndShutsDownInOrder)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");

    const int W = 160, H = 120;
    int w = 0, h = 0;
    std::string pixels;
    const size_t frame_bytes = 64 + (size_t)W * H * 3;
    // The HUD stays hidden: the frame checked here is the world's.
    int status = run_until(
        { "--track", "stonebrook", "--record-video", "--nosound", "--width", "160", "--height", "120",
          "--hidden-hud" },
        [&] { return parse_ppm(read_head(dir.file("out"), frame_bytes), &w, &h, &pixels); });
    std::string err = read_file(dir.file("err"));
    EXPECT_EQ(status, 0) << err;
    ASSERT_EQ(w, W) << err;
    ASSERT_EQ(h, H);

    // The first frame, from the helmet of the rider on the start line: sky (blue over
    // red and green, and not the plain clear colour everywhere) over most of the top
    // quarter (the bank beside the start straight rises into its side), ground
    // (neither sky-blue nor the clear colour) over most of the bottom quarter.
    int sky = 0, clear_top = 0, ground = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const uint8_t *p = (const uint8_t *)pixels.data() + ((size_t)y * W + x) * 3;
            const int r = p[0], g = p[1], b = p[2];
            if (y < H / 4) {
                sky += b > r + 20 && b >= g;
                clear_top += is_clear_colour(r, g, b);
            } else if (y >= H * 3 / 4) {
                ground += !is_clear_colour(r, g, b) && !(b > r + 20 && b >= g);
            }
        }
    }
    const int quarter = W * H / 4;
    EXPECT_GT(sky, quarter / 2);
    EXPECT_LT(clear_top, quarter / 2);
    EXPECT_GT(ground, quarter * 3 / 4);

    // The track was loaded and the race started before the loop; shutdown freed the
    // bikes, then the track, and closed the window last.
    std::string text = read_file(log);
    size_t loaded = text.find("texture memory used");
    size_t bikes = text.find("Deallocating bikes", loaded == std::string::npos ? 0 : loaded);
    size_t track = text.find("Deallocating track", bikes == std::string::npos ? 0 : bikes);
    size_t closed = text.find("Window shutdown complete");
    ASSERT_NE(loaded, std::string::npos) << text;
    ASSERT_NE(bikes, std::string::npos) << text;
    ASSERT_NE(track, std::string::npos) << text;
    ASSERT_NE(closed, std::string::npos) << text;
    EXPECT_LT(track, closed);

    // "@config" was written at the end, with the track raced and the window size.
    std::string config = read_file(home + "config");
    EXPECT_NE(config.find("track=stonebrook\n"), std::string::npos) << config;
    EXPECT_NE(config.find("xres=160\n"), std::string::npos) << config;
}

// How many whole frames (at most n) a recording starts with.
int whole_frames(const std::string &bytes, int n)
{
    int w = 0, h = 0;
    std::string pixels;
    size_t at = 0;
    int frames = 0;
    while (frames < n && parse_ppm(bytes.substr(at), &w, &h, &pixels)) {
        at += 15 + pixels.size();  // "P6\n160 120\n255\n" and the pixels
        frames++;
    }
    return frames;
}

TEST_F(StartupRace, AClosedVideoPipeEndsTheRunInOrder)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ChildRun c = child_start({ "--track", "stonebrook", "--record-video", "--nosound", "--width", "160",
                               "--height", "120", "--hidden-hud" },
                             race_env(), "", dir.file("err"), fds[1]);
    close(fds[1]);
    // Read until the first whole frame has come, then quit reading, as a viewer that
    // is closed.
    std::string bytes;
    char buffer[65536];
    for (int i = 0; i < 600 && whole_frames(bytes, 1) < 1; i++) {
        struct pollfd p = { fds[0], POLLIN, 0 };
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, (size_t)n);
    }
    close(fds[0]);
    EXPECT_EQ(whole_frames(bytes, 1), 1);
    // No SIGTERM: the failed write alone ends the run, through the shutdown.
    const int status = child_wait(c, 60);
    std::string err = read_file(dir.file("err"));
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("Can't write video frame (Broken pipe): ending the run"), std::string::npos) << err;
    EXPECT_NE(read_file(log).find("Window shutdown complete"), std::string::npos);
    std::string config = read_file(home + "config");
    EXPECT_NE(config.find("track=stonebrook\n"), std::string::npos) << config;
}

TEST_F(StartupRace, SlowLockedFramesKeepPassingAndSigtermEndsTheRun)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    for (const char *fps : { "1e-30", "2" }) {
        SCOPED_TRACE(fps);
        // Frames after the first show that passes go on; SIGTERM then ends the run.
        int status = run_until({ "--track", "stonebrook", "--record-video", "--nosound", "--width", "160",
                                 "--height", "120", "--hidden-hud", "--lock-fps", fps },
                               [&] { return whole_frames(read_file(dir.file("out")), 3) == 3; });
        std::string err = read_file(dir.file("err"));
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(whole_frames(read_file(dir.file("out")), 3), 3);
        EXPECT_NE(read_file(home + "config").find("track=stonebrook\n"), std::string::npos);
    }
}

TEST_F(StartupRace, WithoutATrackTheTitleScreenRecordsNoFramesAndShutsDownInOrder)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    int status = run_until({ "--record-video", "--nosound", "--width", "96", "--height", "64" },
                           [&] { return read_file(log).find("GL_VENDOR: ") != std::string::npos; });
    std::string err = read_file(dir.file("err"));
    EXPECT_EQ(status, 0) << err;
    // No race: the title screen shows, and its frames are not recorded.
    EXPECT_EQ(read_file(dir.file("out")), "");

    std::string config = read_file(home + "config");
    EXPECT_NE(config.find("video_mode=Windowed\n"), std::string::npos) << config;
    EXPECT_NE(config.find("xres=96\n"), std::string::npos);

    // The first frame's GL work, then the window closed last.
    std::string text = read_file(log);
    size_t vendor = text.find("GL_VENDOR: ");
    size_t closed = text.find("Window shutdown complete");
    EXPECT_NE(vendor, std::string::npos) << text;
    EXPECT_NE(closed, std::string::npos) << text;
    EXPECT_LT(vendor, closed);
    EXPECT_EQ(text.find("Deallocating track"), std::string::npos);
}

// The pictures read at start-up come from the data folders, the home folder first: a
// font sheet past the side limit and a numbers sheet whose chain alone passes the
// start-up budget (4096 x 4096 RGBA, 89 MB) are each refused by their header with one
// line, before anything is decoded, and the program runs on.
int occurrences(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(StartupRace, StartUpPicturesAreHeldToTheSideLimitAndTheirBudget)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    std::filesystem::create_directories(home);
    ASSERT_EQ(std::system(("convert -size 4097x4 xc:white PNG32:" + home + "font.png").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 4096x4096 xc:white PNG32:" + home + "numbers.png").c_str()), 0);
    const std::string budget =
        "Picture '@numbers.png' not loaded: the start-up pictures would take "
        "more than 64 MB of texture memory";
    int status = run_until({ "--nosound", "--width", "96", "--height", "64" },
                           [&] { return read_file(log).find(budget) != std::string::npos; });
    EXPECT_EQ(status, 0) << read_file(dir.file("err"));
    const std::string text = read_file(log);
    EXPECT_EQ(occurrences(text, "Picture '@font.png' is 4097 x 4: larger than 4096 on a side, not loaded"), 1)
        << text;
    EXPECT_EQ(occurrences(text, budget), 1);
    EXPECT_NE(text.find("Window shutdown complete"), std::string::npos);
}

// Keys typed into the program's window through the X server's XTEST extension, as a
// player's keyboard would: the window found by its title and given the input focus.
class XKeyboard {
public:
    XKeyboard()
    {
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (xtst) fake_key = (FakeKey)dlsym(xtst, "XTestFakeKeyEvent");
        display = fake_key ? XOpenDisplay(nullptr) : nullptr;
    }
    ~XKeyboard()
    {
        if (display) XCloseDisplay(display);
        if (xtst) dlclose(xtst);
    }
    bool usable() const { return display != nullptr; }
    // Focuses the window titled "Skarvo"; false while there is none.
    bool focus_program()
    {
        const Window w = find(DefaultRootWindow(display));
        if (!w) return false;
        XSetInputFocus(display, w, RevertToParent, CurrentTime);
        XSync(display, False);
        return true;
    }
    // Focuses the window of the program with that process id (its _NET_WM_PID); false
    // while it has none.
    bool focus_program(pid_t pid)
    {
        const Window w = find_pid(DefaultRootWindow(display), pid);
        if (!w) return false;
        XSetInputFocus(display, w, RevertToParent, CurrentTime);
        XSync(display, False);
        return true;
    }
    // Presses and releases one key.
    void press(KeySym k)
    {
        const unsigned code = XKeysymToKeycode(display, k);
        fake_key(display, code, True, 0);
        XSync(display, False);
        usleep(20000);
        fake_key(display, code, False, 0);
        XSync(display, False);
    }

private:
    typedef int (*FakeKey)(Display *, unsigned int, Bool, unsigned long);
    void *xtst = nullptr;
    FakeKey fake_key = nullptr;
    Display *display = nullptr;

    Window find(Window w)
    {
        char *name = nullptr;
        if (XFetchName(display, w, &name) && name) {
            const bool match = strcmp(name, "Skarvo") == 0;
            XFree(name);
            if (match) return w;
        }
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &n)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; i++) found = find(children[i]);
        if (children) XFree(children);
        return found;
    }
    Window find_pid(Window w, pid_t pid)
    {
        const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
        if (wm_pid == None) return 0;
        Atom type;
        int format;
        unsigned long items = 0, after;
        unsigned char *value = nullptr;
        if (XGetWindowProperty(display, w, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &value) == Success &&
            value) {
            const bool match = items == 1 && format == 32 && (pid_t) * (unsigned long *)value == pid;
            XFree(value);
            if (match) return w;
        }
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &n)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; i++) found = find_pid(children[i], pid);
        if (children) XFree(children);
        return found;
    }
};

// A race started from the New Race screen with Record Demo on, its recording named
// with "/namedemo" on the chat line; the program then ends by the menu's Quit or by
// SIGTERM. Either way the demo is kept under the name given. In the race the program
// records its frames (--record-video), and each key waits for two more frames: a key
// that changes the screen is the last one that screen takes in its frame, so the next
// key must come in a later frame, whatever the machine's speed.
class StartupDemo : public StartupRace {
protected:
    static constexpr int W = 160, H = 120;
    static constexpr size_t FRAME_BYTES = 15 + (size_t)W * H * 3;  // "P6\n160 120\n255\n" + pixels
    XKeyboard keys;

    size_t frames()
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(dir.file("out"), ec);
        return ec ? 0 : (size_t)n / FRAME_BYTES;
    }
    void wait_frames(size_t n)
    {
        const size_t until = frames() + n;
        for (int i = 0; i < 1200 && frames() < until; i++) usleep(50000);
        ASSERT_GE(frames(), until) << read_file(log);
    }
    void key(KeySym k)
    {
        keys.press(k);
        wait_frames(2);
    }
    size_t log_count(const char *text)
    {
        const std::string t = read_file(log);
        size_t n = 0;
        for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) n++;
        return n;
    }
    void wait_log(const char *text, size_t count)
    {
        for (int i = 0; i < 1200 && log_count(text) < count; i++) usleep(50000);
        ASSERT_GE(log_count(text), count) << read_file(log);
    }
    // The name typed, and the line awaited: the answer given (either of said and or_said).
    void race_and_name(const std::string &name = "mine", const char *said = "Demo name updated",
                       const char *or_said = nullptr)
    {
        // The title screen records no frames: its keys go a second apart. New Race,
        // down to Start, Start: a race recorded.
        wait_log("GL_VENDOR: ", 1);
        bool focused = false;
        for (int i = 0; i < 100 && !(focused = keys.focus_program()); i++) usleep(50000);
        ASSERT_TRUE(focused);
        for (KeySym k : { XK_Return, XK_Down, XK_Return }) {
            usleep(1000000);
            keys.press(k);
        }
        wait_log("texture memory used", 1);
        wait_frames(2);
        key(XK_t);
        for (char c : "/namedemo " + name)
            key(c == ' ' ? XK_space : c == '/' ? XK_slash : (KeySym)(unsigned char)c);
        key(XK_Return);
        for (int i = 0; i < 1200 && log_count(said) == 0 && !(or_said && log_count(or_said)); i++)
            usleep(50000);
        ASSERT_TRUE(log_count(said) || (or_said && log_count(or_said))) << read_file(log);
    }
    void expect_named_demo()
    {
        const std::string demo = read_file(home + "demos/mine.skdemo");
        EXPECT_EQ(demo.rfind("SK05 ", 0), 0u) << demo.substr(0, 80);
        EXPECT_FALSE(std::filesystem::exists(home + "demos/default.skdemo"));
    }
    ChildRun start()
    {
        std::vector<std::string> e = env(true);
        std::string preload = test_preload();
        if (!preload.empty()) e.push_back("LD_PRELOAD=" + preload);
        return child_start({ "--record-video", "--nosound", "--width", "160", "--height", "120" }, e,
                           dir.file("out"), dir.file("err"));
    }
    void SetUp() override
    {
        StartupRace::SetUp();
        ASSERT_TRUE(write_file(home + "config", "video_mode=Windowed\nrecord=Yes\n"));
    }
};

TEST_F(StartupDemo, QuitAndSigtermKeepTheNamedDemo)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    if (!keys.usable()) SKARVO_SKIP_WITHOUT("needs the X server's XTEST extension");
    for (bool quit : { true, false }) {
        SCOPED_TRACE(quit ? "Quit" : "SIGTERM");
        std::filesystem::remove_all(home + "demos");
        std::filesystem::remove(log);  // the waits read this run's log only
        ChildRun c = start();
        race_and_name();
        if (!HasFatalFailure() && quit) {
            // Esc leaves the chat line, Esc again opens the main menu; Quit is its last
            // item, and any key on the exit screen ends the program.
            for (KeySym k : { XK_Escape, XK_Escape, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down,
                              XK_Down, XK_Down, XK_Return })
                key(k);
            keys.press(XK_Return);
        }
        if (HasFatalFailure()) {
            child_signal(c, SIGKILL);
            child_wait(c, 60);
            return;
        }
        if (!quit) child_signal(c, SIGTERM);
        EXPECT_EQ(child_wait(c, 60), 0) << read_file(dir.file("err"));
        expect_named_demo();
    }
}

// The demo folder's "sub" a link to a folder outside the home that holds files of the
// name given: "/namedemo sub/x" is refused on the screen when typed, and the race's
// end (here the program's, by SIGTERM) keeps the demo as the default one and leaves
// the outside files as they were.
TEST_F(StartupDemo, NamingThroughALinkLeavesTheOutsideFileAsItWas)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    if (!keys.usable()) SKARVO_SKIP_WITHOUT("needs the X server's XTEST extension");
    const std::string outside = dir.file("outside");
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(write_file(outside + "/x", "14 bytes here\n"));
    ASSERT_TRUE(write_file(outside + "/x.skdemo", "14 bytes here\n"));
    std::filesystem::create_directories(home + "demos");
    std::filesystem::create_directory_symlink(outside, home + "demos/sub");
    ChildRun c = start();
    race_and_name("sub/x", "Can't use 'sub/x.skdemo' as the demo's name (", "Demo name updated");
    if (HasFatalFailure()) {
        child_signal(c, SIGKILL);
        child_wait(c, 60);
        return;
    }
    child_signal(c, SIGTERM);
    EXPECT_EQ(child_wait(c, 60), 0) << read_file(dir.file("err"));
    for (const char *name : { "/x", "/x.skdemo" }) {
        const std::string kept = read_file(outside + name);
        EXPECT_TRUE(kept == "14 bytes here\n")
            << name << ": " << kept.size() << " bytes, " << kept.substr(0, 5);
    }
    std::vector<std::string> there;
    for (const auto &e : std::filesystem::directory_iterator(outside)) there.push_back(e.path().filename());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(there, (std::vector<std::string>{ "x", "x.skdemo" }));
    const std::string demo = read_file(home + "demos/default.skdemo");
    EXPECT_EQ(demo.rfind("SK05 ", 0), 0u) << demo.substr(0, 80);
    EXPECT_EQ(log_count("Demo name updated"), 0u);
}

// Two games on one home, each in a race of its own: the second says on standard error
// that the log is the first one's and logs to "lastlog-2.txt"; a screenshot taken in
// each (the second listed the files before the first saved its one) keeps both, and
// each log is whole to its end.
class TwoGames : public StartupRace {
protected:
    static constexpr int W = 96, H = 64;
    static constexpr size_t FRAME_BYTES = 13 + (size_t)W * H * 3;  // "P6\n96 64\n255\n" + pixels
    XKeyboard keys;

    ChildRun start(const std::string &tag)
    {
        // The home's own log, "lastlog.txt": the fixture's TAVI_LOGFILE removed.
        std::vector<std::string> e = race_env();
        e.erase(std::remove_if(e.begin(), e.end(),
                               [](const std::string &x) { return x.rfind("TAVI_LOGFILE=", 0) == 0; }),
                e.end());
        e.push_back("TAVI_LOGFILE=");
        return child_start({ "--track", "stonebrook", "--record-video", "--nosound", "--width", "96",
                             "--height", "64", "--hidden-hud" },
                           e, dir.file("out-" + tag), dir.file("err-" + tag));
    }
    size_t frames(const std::string &tag)
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(dir.file("out-" + tag), ec);
        return ec ? 0 : (size_t)n / FRAME_BYTES;
    }
    void wait_frames(const std::string &tag, size_t n)
    {
        const size_t until = frames(tag) + n;
        for (int i = 0; i < 1200 && frames(tag) < until; i++) usleep(50000);
        ASSERT_GE(frames(tag), until) << read_file(dir.file("err-" + tag));
    }
    void wait_text(const std::string &path, const std::string &text)
    {
        for (int i = 0; i < 1200 && read_file(path).find(text) == std::string::npos; i++) usleep(50000);
        ASSERT_NE(read_file(path).find(text), std::string::npos) << path << ":\n" << read_file(path);
    }
    // Esc closes the main menu over the race, then the screenshot key; each key waits
    // for frames of its own, and then for the log's line.
    void shoot(const ChildRun &c, const std::string &tag, const std::string &log_path)
    {
        bool focused = false;
        for (int i = 0; i < 100 && !(focused = keys.focus_program(c.pid)); i++) usleep(50000);
        ASSERT_TRUE(focused);
        wait_frames(tag, 2);
        for (KeySym k : { XK_Escape, XK_s }) {
            keys.press(k);
            wait_frames(tag, 2);
        }
        wait_text(log_path, "Saved \"screenshot");
    }
};

TEST_F(TwoGames, KeepEveryScreenshotAndBothLogs)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    if (!keys.usable()) SKARVO_SKIP_WITHOUT("needs the X server's XTEST extension");
    const std::string first_log = home + "lastlog.txt", second_log = home + "lastlog-2.txt";
    ChildRun a = start("a"), b;
    auto stop = [&] {
        for (ChildRun *c : { &a, &b })
            if (c->pid > 0) {
                child_signal(*c, SIGTERM);
                EXPECT_EQ(child_wait(*c, 60), 0) << read_file(c->err_path);
                c->pid = -1;
            }
    };
    wait_text(first_log, "Main loop started");
    if (!HasFatalFailure()) {
        b = start("b");
        wait_text(second_log, "Main loop started");
    }
    if (!HasFatalFailure()) shoot(a, "a", first_log);
    if (!HasFatalFailure()) shoot(b, "b", second_log);
    stop();
    if (HasFatalFailure()) return;
    EXPECT_EQ(read_file(dir.file("err-b")), "The log file '" + first_log +
                                                "' is in use by another running game: this one's log is '" +
                                                second_log + "'\n");
    const std::string one = read_file(first_log), two = read_file(second_log);
    EXPECT_NE(one.find("Saved \"screenshot001.png\""), std::string::npos) << one;
    EXPECT_NE(two.find("Saved \"screenshot002.png\""), std::string::npos) << two;
    for (const std::string *text : { &one, &two }) {
        EXPECT_EQ(occurrences(*text, "Logfile \""), 1) << *text;
        EXPECT_NE(text->find("Window shutdown complete"), std::string::npos) << *text;
    }
    for (const char *shot : { "screenshot001.png", "screenshot002.png" })
        EXPECT_EQ(read_head(home + shot, 4), "\x89PNG") << shot;
}

// Sixteen series bombs in the home folder (gzip files of comment lines, 64 MiB each
// from a few hundred KB, listed through empty files of their names in the data
// folder): start-up reads each only to a file's bound and all of them to the load's,
// says each bound in one line, and reaches the main loop.
TEST_F(StartupRace, SeriesBombsInTheHomeFolderLetStartUpReachTheMainLoop)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    const std::string bomb = home + "bomb00.series.gz";
    ASSERT_EQ(system(("yes '#' | head -c 67108864 | gzip -n > '" + bomb + "'").c_str()), 0);
    for (int i = 0; i < 16; i++) {
        char name[32];
        snprintf(name, sizeof name, "bomb%02d.series", i);
        ASSERT_TRUE(write_file(data + "/" + name, ""));
        if (i > 0) std::filesystem::copy_file(bomb, home + name + ".gz");
    }
    int status = run_until({ "--nosound" },
                           [&] { return read_file(log).find("Main loop started") != std::string::npos; });
    std::string err = read_file(dir.file("err"));
    EXPECT_EQ(status, 0) << err;
    const std::string text = read_file(log);
    EXPECT_NE(text.find("Main loop started"), std::string::npos) << text;
    // The bombs sort before the shipped series: seven are cut at a file's bound, the
    // eighth takes the last bytes of all.
    EXPECT_EQ(occurrences(text,
                          "Series: 7 files larger than 1048576 bytes read only that far (the first "
                          "'@bomb00.series')"),
              1)
        << text;
    EXPECT_EQ(occurrences(text, "Series: the series files read at start-up reached 8388608 bytes in all: "),
              1)
        << text;
    EXPECT_EQ(occurrences(text, "Series: "), 2) << text;
}

// Names from files that hold line ends and terminal controls (a series file's name,
// an archive member's name in a header that lies about its size): start-up names
// them in the log, each on its own line with "?" for those bytes, so no line of the
// log is forged and none moves a terminal's cursor.
TEST_F(StartupRace, NoFileNameForgesALogLine)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    ASSERT_TRUE(write_file(data + "/bomb\n[0:00:00.00] forged.series", std::string(1100000, '#') + "\n"));
    ASSERT_TRUE(write_file(data + "/liar.saf", "999999 tracks/\x1b[2J\rgone\n-\nfew bytes"));
    const int status = run_until({ "--nosound", "--width", "96", "--height", "64" }, [&] {
        return read_file(log).find("Main loop started") != std::string::npos;
    });
    EXPECT_EQ(status, 0) << read_file(dir.file("err"));
    const std::string text = read_file(log);
    EXPECT_NE(text.find("(the first '@bomb?[0:00:00.00] forged.series')"), std::string::npos) << text;
    EXPECT_NE(text.find("member 'tracks/?[2J?gone' runs past the end of the file"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("\n[0:00:00.00] forged"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << text;
}

// A home folder that cannot be written (a file in its place, which holds for root
// too): the run says once what is not kept, and at its end nothing of the player's
// (the config, above all) has gone into the data folder, where the next run would read
// it back.
TEST_F(StartupRace, AnUnwritableHomeLeavesTheDataFolderAsItWas)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    std::filesystem::remove_all(home);
    ASSERT_TRUE(write_file(xdg + "/Skarvo", "not a folder"));
    auto listing = [&] {
        std::vector<std::string> out;
        for (auto &e : std::filesystem::recursive_directory_iterator(data)) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = listing();
    const int status = run_until({ "--nosound", "--width", "96", "--height", "64" },
                                 [&] { return read_file(log).find("GL_VENDOR: ") != std::string::npos; });
    const std::string err = read_file(dir.file("err"));
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(read_file(log).find("Window shutdown complete"), std::string::npos);
    EXPECT_EQ(
        occurrences(err, "Can't write to the home folder '" + home +
                             "' (Not a directory): the settings, setups, demos and screenshots will not be "
                             "kept\n"),
        1)
        << err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read_file(xdg + "/Skarvo"), "not a folder");
}

// Window sizes the display cannot show, from "@config" and from the command line: the
// window opens at the nearest size it can have and the size saved at the end is that
// one (a size too large once stopped every later start). The config's sides are held
// to the display as they are read, each said in the log as every ranged setting is;
// the command line's are fitted before the window opens, said on standard error.
TEST_F(StartupRace, WindowSizesAreKeptToTheDisplay)
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) SKARVO_SKIP_WITHOUT("needs a display (run under xvfb-run)");
    int32_t dw = 0, dh = 0;
    ASSERT_EQ(tavi_desktop_size(&dw, &dh), 1);
    const std::string wide = std::to_string(dw), tall = std::to_string(dh);
    struct Case {
        std::string config;
        std::vector<std::string> args;
        std::vector<std::string> logged;
        std::string said, xres, yres;
    } cases[] = {
        { "xres=99999999\nyres=-5\n",
          {},
          { "Setting xres=99999999 is outside 64.." + wide + ": using " + wide + "\n",
            "Setting yres=-5 is outside 48.." + tall + ": using 48\n" },
          "",
          wide,
          "48" },
        { "xres=800\nyres=600\n",
          { "--width", "-5", "--height", "30000" },
          {},
          "Window size -5x30000 doesn't fit the display: using 64x" + tall + "\n",
          "64",
          tall },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        ASSERT_TRUE(write_file(home + "config", "video_mode=Windowed\n" + c.config));
        std::vector<std::string> args = c.args;
        args.push_back("--nosound");
        int status = run_until(args, [&] { return read_file(log).find("GL_VENDOR: ") != std::string::npos; });
        std::string err = read_file(dir.file("err"));
        EXPECT_EQ(status, 0) << err;
        const std::string logged = read_file(log);
        for (const std::string &line : c.logged) EXPECT_EQ(occurrences(logged, line), 1) << line << logged;
        EXPECT_EQ(occurrences(logged, "is outside"), (int)c.logged.size()) << logged;
        if (c.said.empty())
            EXPECT_EQ(err.find("Window size"), std::string::npos) << err;
        else
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        std::string config = read_file(home + "config");
        EXPECT_EQ(config.rfind("xres=" + c.xres + "\nyres=" + c.yres + "\n", 0), 0u) << config;
    }
}

}  // namespace
