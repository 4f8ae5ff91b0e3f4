// The installed game, as a player and a packager meet it: the built tree installed
// with CMake into a staging folder (DESTDIR), its layout, the desktop entry checked by
// desktop-file-validate, the icons read by ImageMagick, the manual page, and the
// installed program started from there with an empty home; and "--help" and
// "--version", which need neither game data nor a window.
#include "startup_child.h"
#include "test_util.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "shell/console.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <zlib.h>

namespace {

// Runs a shell command; its exit status, with standard output and error in *out.
int run_command(const std::string &command, std::string *out)
{
    std::string text;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A gzip file's text ("" when it cannot be read).
std::string read_gzip(const std::string &path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return "";
    std::string text;
    char buffer[4096];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
    gzclose(f);
    return text;
}

// The manual page's text with troff's escaped minus turned into a plain one.
std::string plain_dashes(std::string text)
{
    for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
    return text;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Waits at most 60 s until the file holds the text.
bool wait_for_text(const std::string &path, const std::string &text)
{
    for (int i = 0; i < 1200; i++) {
        if (read_file(path).find(text) != std::string::npos) return true;
        usleep(50000);
    }
    return false;
}

// The environment of a player who never ran the game: a home of their own with
// nothing in it, the default folders, no data folder named.
std::vector<std::string> empty_home_env(const std::string &home, bool display)
{
    std::vector<std::string> e = { "HOME=" + home,
                                   "XDG_DATA_HOME=", "SK_HOME=", "TAVI_LOGFILE=", "SDL_AUDIODRIVER=dummy" };
    if (!display) {
        e.push_back("DISPLAY=");
        e.push_back("WAYLAND_DISPLAY=");
    }
    std::string preload = test_preload();
    if (!preload.empty()) e.push_back("LD_PRELOAD=" + preload);
    return e;
}

TEST(Install, LaysOutTheGameAndTheInstalledProgramStartsFromThere)
{
    TempDir dir;
    const std::string stage = dir.file("stage"), home = dir.file("home");
    std::filesystem::create_directories(home);
    std::string out;
    ASSERT_EQ(run_command("DESTDIR='" + stage +
                              "' '" SKARVO_CMAKE_COMMAND "' --install '" SKARVO_BINARY_DIR
                              "' --prefix /usr --component game",
                          &out),
              0)
        << out;
    const std::string usr = stage + "/usr";

    // The program, its data (the build's own archives), the desktop entry, the icons,
    // the manual page and the package's documents, where a Debian game has them.
    const std::string program = usr + "/games/skarvo", data = usr + "/share/games/skarvo";
    struct stat st;
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111) << std::oct << st.st_mode;
    for (const char *archive : { "zzzz.saf", "stonebrook.saf" }) {
        SCOPED_TRACE(archive);
        const std::string built = read_file(std::string(SKARVO_BINARY_DIR) + "/" + archive);
        ASSERT_FALSE(built.empty());
        EXPECT_TRUE(read_file(data + "/" + archive) == built);
    }
    for (const char *doc : { "copyright", "changelog.gz" })
        EXPECT_TRUE(std::filesystem::is_regular_file(usr + "/share/doc/skarvo/" + doc)) << doc;

    // The desktop entry passes the desktop's own checker and starts the game by name.
    const std::string entry = usr + "/share/applications/skarvo.desktop";
    ASSERT_TRUE(std::filesystem::is_regular_file(entry));
    EXPECT_EQ(run_command("desktop-file-validate '" + entry + "'", &out), 0) << out;
    EXPECT_EQ(out, "");
    const std::string desktop = read_file(entry);
    for (const char *line : { "\nExec=skarvo\n", "\nIcon=skarvo\n", "\nCategories=Game;SportsGame;\n" })
        EXPECT_NE(desktop.find(line), std::string::npos) << line << desktop;

    // Each icon is a PNG of its folder's size, with transparent corners.
    for (int size : { 48, 128, 256 }) {
        SCOPED_TRACE(size);
        const std::string icon = usr + "/share/icons/hicolor/" + std::to_string(size) + "x" +
                                 std::to_string(size) + "/apps/skarvo.png";
        ASSERT_EQ(run_command("identify -format '%m %w %h' '" + icon + "'", &out), 0) << out;
        EXPECT_EQ(out, "PNG " + std::to_string(size) + " " + std::to_string(size));
        ASSERT_EQ(run_command("convert '" + icon + "' -format '%[fx:p{0,0}.a] %[fx:p{" +
                                  std::to_string(size / 2) + "," + std::to_string(size / 2) + "}.a]' info:",
                              &out),
                  0)
            << out;
        EXPECT_EQ(out, "0 1");
    }

    // The manual page names every option of the command line, the folders and the
    // files the game reads and writes.
    const std::string page = plain_dashes(read_gzip(usr + "/share/man/man6/skarvo.6.gz"));
    ASSERT_NE(page.find(".TH SKARVO 6"), std::string::npos) << page.substr(0, 200);
    int count = 0;
    const CmdlineOption *options = cmdline_options(&count);
    for (int i = 0; i < count; i++) {
        // ".B --flag" on a line of its own, ".BI --option " followed by its value.
        const CmdlineOption &o = options[i];
        const std::string item = o.takes_value ? std::string(".BI ") + o.name + " "
                                               : std::string(".B ") + o.name + "\n";
        EXPECT_NE(page.find(item), std::string::npos) << o.name;
    }
    for (const char *file : { "SK_HOME", "XDG_DATA_HOME", "zzzz.saf", "config", "lastlog.txt", "demos/",
                              "results.txt", "series_standings", "setups/", "screenshot" })
        EXPECT_NE(page.find(file), std::string::npos) << file;

    // The installed program with an empty home, under the test's display: it finds
    // the data it was installed with, reaches the main menu, and ends in order on
    // SIGTERM, its settings and log in the home's default folder.
    const std::string skarvo_home = home + "/.local/share/Skarvo/", log = skarvo_home + "lastlog.txt";
    const char *display = getenv("DISPLAY");
    if (display && *display) {
        ChildRun c = child_start({ "--nosound" }, empty_home_env(home, true), dir.file("out"),
                                 dir.file("err"), -1, program);
        // The program's own line once its loop runs (the signal handlers were installed
        // before its first log line), in the log of this run: the home was empty.
        const bool menu = wait_for_text(log, "Main loop started, main menu open\n");
        child_signal(c, SIGTERM);
        const int status = child_wait(c, 60);
        ASSERT_TRUE(menu) << read_file(log) << read_file(dir.file("err"));
        EXPECT_EQ(status, 0) << read_file(dir.file("err"));
        char real[PATH_MAX];
        ASSERT_TRUE(realpath(data.c_str(), real));
        const std::string text = read_file(log);
        EXPECT_NE(text.find("Game data in " + std::string(real) + "/\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Window shutdown complete"), std::string::npos) << text;
        EXPECT_TRUE(std::filesystem::is_regular_file(skarvo_home + "config"));
    } else {
        ADD_FAILURE() << "needs a display (the tests run under Xvfb)";
    }

    // Where the data is looked for, without OpenGL (each run ends at the window or
    // earlier): SK_HOME alone when set; else the program's own folder when the data
    // lies there; else the folder the program was installed with. Without data the
    // program says so and ends with status 0.
    const std::string games = usr + "/games", empty = dir.file("empty");
    std::filesystem::create_directories(empty);
    char real_games[PATH_MAX], real_data[PATH_MAX];
    ASSERT_TRUE(realpath(games.c_str(), real_games));
    ASSERT_TRUE(realpath(data.c_str(), real_data));
    struct Case {
        const char *what;
        std::string sk_home;
        bool copy_beside, remove_installed;
        std::string found;  // the folder logged, "" for none
    };
    const Case cases[] = {
        { "installed", "", false, false, std::string(real_data) + "/" },
        { "beside the program", "", true, false, std::string(real_games) + "/" },
        { "SK_HOME without data", empty, false, false, "" },
        { "no data", "", false, true, "" },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        for (const char *archive : { "zzzz.saf", "stonebrook.saf" }) {
            std::filesystem::remove(games + "/" + archive);
            if (k.copy_beside) std::filesystem::copy_file(data + "/" + archive, games + "/" + archive);
        }
        if (k.remove_installed) std::filesystem::remove(data + "/zzzz.saf");
        std::filesystem::remove(dir.file("run.log"));  // only this run's lines
        std::vector<std::string> env = empty_home_env(home, false);
        env.push_back("TAVI_LOGFILE=" + dir.file("run.log"));
        env.push_back("SDL_VIDEODRIVER=dummy");  // no OpenGL: the window fails at once
        if (!k.sk_home.empty()) env.push_back("SK_HOME=" + k.sk_home);
        ChildRun c = child_start({ "--nosound" }, env, dir.file("out"), dir.file("err"), -1, program);
        const int status = child_wait(c, 60);
        const std::string text = read_file(dir.file("run.log")), err = read_file(dir.file("err"));
        if (k.found.empty()) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_NE(err.find("Problem starting Skarvo: Can't find game data"), std::string::npos) << err;
            EXPECT_EQ(text.find("Game data in "), std::string::npos) << text;
        } else {
            EXPECT_EQ(status, 1) << err;
            EXPECT_NE(err.find("Can't open the window"), std::string::npos) << err;
            EXPECT_NE(text.find("Game data in " + k.found + "\n"), std::string::npos) << text;
        }
    }
}

// The text of a roff argument as the page shows it: quotes dropped, the escaped
// backslash and minus made plain.
std::string roff_text(std::string text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    for (size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at++) {
        if (at + 1 < text.size() && text[at + 1] == 'e')
            text.replace(at, 2, "\\");
        else if (at + 1 < text.size() && text[at + 1] == '-')
            text.replace(at, 2, "-");
    }
    return text;
}

// The built manual page's KEYS section against the bindings table: each binding is an
// entry of its own, its default key named as the game names it on the line above its
// label. A default changed in the table but not on the page, and a binding added,
// renamed or dropped on one side only, fail here. The fixed keys are there too.
TEST(ManualPage, KeysSectionListsEveryDefaultBinding)
{
    settings_reset_for_test();
    const std::string page = read_file(std::string(SKARVO_BINARY_DIR) + "/dist/skarvo.6");
    const size_t keys = page.find("\n.SH KEYS\n");
    ASSERT_NE(keys, std::string::npos) << page.substr(0, 200);
    const size_t end = page.find("\n.SH ", keys + 1);
    std::vector<std::string> lines;
    for (size_t at = keys + 1, next; at < end; at = next + 1) {
        next = page.find('\n', at);
        lines.push_back(page.substr(at, next - at));
    }
    // ".TP", ".B key", "\fBLabel\fR \(em what it does."
    std::map<std::string, std::string> listed;
    for (size_t i = 0; i + 2 < lines.size(); i++) {
        if (lines[i] != ".TP" || lines[i + 1].rfind(".B ", 0) != 0 || lines[i + 2].rfind("\\fB", 0) != 0)
            continue;
        const size_t label_end = lines[i + 2].find("\\fR");
        ASSERT_NE(label_end, std::string::npos) << lines[i + 2];
        const std::string label = lines[i + 2].substr(3, label_end - 3);
        EXPECT_TRUE(listed.emplace(label, roff_text(lines[i + 1].substr(3))).second) << label << " twice";
    }
    std::map<std::string, std::string> table;
    for (const KeyBinding *b : settings_bindings) table[b->label] = b->key_name ? b->key_name : "";
    EXPECT_EQ(listed, table);
    for (const char *fixed : { "\n.B Tab\n", "\n.B Esc\n", "\n.B Backspace\n" })
        EXPECT_NE(page.find(fixed, keys), std::string::npos) << fixed;
}

// The built manual page's CONSOLE COMMANDS section against the console's command
// table: each command an entry of its own, ".B /name" for one without arguments and
// ".BI /name \" args\"" with the arguments the table names, then what it does. A
// command added, renamed or dropped on one side only, or its arguments changed on one
// side only, fails here. The unknown-command message sends the player to this section.
TEST(ManualPage, ConsoleCommandsSectionListsEveryCommandWithItsArguments)
{
    const std::string page = read_file(std::string(SKARVO_BINARY_DIR) + "/dist/skarvo.6");
    const size_t section = page.find("\n.SH \"CONSOLE COMMANDS\"\n");
    ASSERT_NE(section, std::string::npos) << page.substr(0, 200);
    const size_t end = page.find("\n.SH ", section + 1);
    std::vector<std::string> lines;
    for (size_t at = section + 1, next; at < end; at = next + 1) {
        next = page.find('\n', at);
        lines.push_back(page.substr(at, next - at));
    }
    std::map<std::string, std::string> listed;
    for (size_t i = 0; i + 2 < lines.size(); i++) {
        if (lines[i] != ".TP") continue;
        const std::string &tag = lines[i + 1];
        std::string name, args;
        if (tag.rfind(".B /", 0) == 0) {
            name = tag.substr(4);
        } else if (tag.rfind(".BI /", 0) == 0) {
            const size_t blank = tag.find(' ', 5);
            ASSERT_NE(blank, std::string::npos) << tag;
            name = tag.substr(5, blank - 5);
            args = roff_text(tag.substr(blank + 1));
            ASSERT_EQ(args.rfind(' ', 0), 0u) << tag;  // a blank between the name and its arguments
            args = args.substr(1);
        } else {
            continue;
        }
        EXPECT_NE(lines[i + 2].rfind('.', 0), 0u) << name << ": no line of what it does";
        EXPECT_TRUE(listed.emplace(name, args).second) << name << " twice";
    }
    std::map<std::string, std::string> table;
    for (const ConsoleCommand *c = console_commands; c->name; c++) {
        EXPECT_TRUE(c->prefix || !*c->args) << c->name << ": an exact command takes no arguments";
        table[c->name] = c->args;
    }
    EXPECT_EQ(listed, table);
}

// Automatic Shifting is on at first and undoes a manual shift, so the page says beside
// both shift keys that they act with it off, and where it is switched (by the names the
// setting and its screen carry in the game).
TEST(ManualPage, ShiftKeysSayTheyActWithAutomaticShiftingOffAndWhereItIsSwitched)
{
    settings_reset_for_test();
    const std::string page = read_file(std::string(SKARVO_BINARY_DIR) + "/dist/skarvo.6");
    for (const KeyBinding *b : { &binding_upshift, &binding_downshift }) {
        SCOPED_TRACE(b->label);
        const size_t at = page.find(std::string("\n\\fB") + b->label + "\\fR");
        ASSERT_NE(at, std::string::npos);
        std::string entry = page.substr(at + 1, page.find("\n.", at + 1) - at - 1);
        for (char &c : entry)
            if (c == '\n') c = ' ';
        EXPECT_NE(entry.find(std::string(setting_auto_shift.label) + " is " + setting_auto_shift.options[0]),
                  std::string::npos)
            << entry;
        EXPECT_NE(entry.find("Bike Setup"), std::string::npos) << entry;
    }
}

// What "make -n" says the Makefile in the source tree would run for the given goals
// (none: the default goal), with the make flags of any make this test runs under left
// out; -n runs nothing.
std::string make_dry_run(const std::string &goals)
{
    const std::string command = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n --no-print-directory -C '" +
                                std::string(SKARVO_SOURCE_DIR) + "' " + goals + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    if (status != 0) out += "\n(exit status " + std::to_string(status) + ")";
    return out;
}

// A player who types "make" gets the release game built, as "make run" builds it,
// and not started.
TEST(Makefile, PlainMakeBuildsTheReleaseGameWithoutStartingIt)
{
    const std::string plain = make_dry_run("");
    EXPECT_EQ(plain, make_dry_run("build-release"));
    EXPECT_NE(plain.find("cmake --build build/release\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("build/release/skarvo"), std::string::npos) << plain;
    // make run is that build and then the game.
    const std::string run = make_dry_run("run");
    EXPECT_EQ(run.rfind(plain, 0), 0u) << run;
    EXPECT_NE(run.find("build/release/skarvo", plain.size()), std::string::npos) << run;
}

TEST(Install, HelpAndVersionNeedNeitherDataNorWindow)
{
    TempDir dir;
    const std::string home = dir.file("home");
    std::filesystem::create_directories(home);
    int count = 0;
    const CmdlineOption *options = cmdline_options(&count);

    struct Case {
        std::vector<std::string> args;
        bool help;
    };
    const Case cases[] = {
        { { "--help" }, true },
        { { "--version" }, false },
        // Options before it are walked over; what follows does not matter.
        { { "--track", "stonebrook", "--nosound", "--help", "--no-such-option" }, true },
        { { "--version", "--help" }, false },
    };
    for (const Case &k : cases) {
        std::string line;
        for (const std::string &a : k.args) line += a + " ";
        SCOPED_TRACE(line);
        // No display, no data folder: a window or the data check would fail the run.
        ChildRun c = child_start(k.args, empty_home_env(home, false), dir.file("out"), dir.file("err"));
        EXPECT_EQ(child_wait(c, 60), 0);
        EXPECT_EQ(read_file(dir.file("err")), "");
        const std::string text = read_file(dir.file("out"));
        if (k.help) {
            // One line per option of the table, with its value's name.
            EXPECT_EQ(text.rfind("Usage: skarvo [OPTION]... [DEMO-FILE]\n", 0), 0u) << text;
            EXPECT_EQ(count_of(text, "\n  --"), (size_t)count) << text;
            for (int i = 0; i < count; i++) {
                const CmdlineOption &o = options[i];
                const std::string head = std::string("\n  ") + o.name + (o.takes_value ? " " : "  ");
                const size_t at = text.find(head);
                ASSERT_NE(at, std::string::npos) << o.name << "\n" << text;
                const std::string row = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
                if (o.takes_value) {
                    ASSERT_TRUE(o.value_name && *o.value_name) << o.name;
                    EXPECT_EQ(row.find(std::string("  ") + o.name + " " + o.value_name + " "), 0u) << row;
                }
                ASSERT_TRUE(o.help && *o.help) << o.name;
                EXPECT_NE(row.find(o.help), std::string::npos) << row;
            }
        } else {
            EXPECT_EQ(text, "skarvo " SKARVO_VERSION "\n");
        }
        // Nothing was read or written: no home folder, no log.
        EXPECT_TRUE(std::filesystem::is_empty(home));
    }
}

}  // namespace
