#include "platform/tavi_core.h"
#include "platform/tavi_file.h"
#include "platform/tavi_log.h"
#include "platform/tavi_option.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TEST(TaviArray, GrowsFromSixteenToThirtyTwoAndZeroFillsNull)
{
    TaviArray a = { malloc(16 * 4), 16, 0, 4 };
    for (int32_t i = 0; i < 16; i++) ASSERT_EQ(tavi_array_append(&a, &i), 1);
    EXPECT_EQ(a.capacity, 16);
    ASSERT_EQ(tavi_array_append(&a, nullptr), 1);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.count, 17);
    EXPECT_EQ(((int32_t *)a.items)[15], 15);
    EXPECT_EQ(((int32_t *)a.items)[16], 0);
    free(a.items);
}

TEST(TaviMutex, IsRecursiveForItsOwner)
{
    TaviMutex *m = tavi_mutex_create();
    ASSERT_TRUE(m);
    EXPECT_EQ(tavi_mutex_lock(m), 1);
    EXPECT_EQ(tavi_mutex_lock(m), 1);
    tavi_mutex_unlock(m);
    tavi_mutex_unlock(m);
    tavi_mutex_destroy(m);
}

// A fake clock that the fake sleeper advances, so the sleep's arithmetic can be
// checked without waiting.
static int64_t s_fake_us;
static std::vector<int32_t> s_sleeps;
static void fake_clock(int32_t *s, int32_t *us)
{
    *s = (int32_t)(s_fake_us / 1000000);
    *us = (int32_t)(s_fake_us % 1000000);
}
static void fake_sleeper(int32_t ms)
{
    s_sleeps.push_back(ms);
    s_fake_us += ms > 0 ? ms * 1000 : 100;
}

TEST(TaviSleep, SleepsAllButTheLastMillisecondThenSpins)
{
    struct Case {
        int32_t us;
        int32_t system_ms;
    } cases[] = { { 500, 0 }, { 1999, 1 }, { 5000, 4 }, { 2000000, 1999 } };
    tavi_set_clock(fake_clock);
    tavi_set_sleeper(fake_sleeper);
    for (const Case &c : cases) {
        s_fake_us = 999900;  // just before a seconds carry
        s_sleeps.clear();
        int64_t start = s_fake_us;
        tavi_sleep(c.us / 1000000, c.us % 1000000);
        ASSERT_FALSE(s_sleeps.empty());
        EXPECT_EQ(s_sleeps[0], c.system_ms) << c.us;
        for (size_t i = 1; i < s_sleeps.size(); i++) EXPECT_EQ(s_sleeps[i], 0);
        EXPECT_GE(s_fake_us - start, c.us);
        EXPECT_LT(s_fake_us - start, c.us + 200);
    }
    tavi_set_clock(nullptr);
    tavi_set_sleeper(nullptr);
}

TEST(TaviTime, IsMonotonicWithMicrosecondsInRange)
{
    int32_t s0, us0, s1, us1;
    tavi_time_now(&s0, &us0);
    tavi_sleep(0, 2000);
    tavi_time_now(&s1, &us1);
    EXPECT_GE(us0, 0);
    EXPECT_LT(us0, 1000000);
    EXPECT_GE((int64_t)s1 * 1000000 + us1 - ((int64_t)s0 * 1000000 + us0), 2000);
}

struct LogTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        tavi_log_reset_for_test();
        unsetenv("TAVI_LOGFILE");
    }
    void TearDown() override
    {
        tavi_log_reset_for_test();
        unsetenv("TAVI_LOGFILE");
    }
};

TEST_F(LogTest, NamingMessageOpensTheFileAndEveryLineHasThePrefix)
{
    std::string name = dir.file("lastlog.txt");
    tavi_log("TAVI_LOGFILE=%s\n", name.c_str());
    tavi_log("hello %d\n", 7);
    tavi_error("bad");
    tavi_log(nullptr);
    tavi_log("after close\n");
    std::string text = read_file(name);
    std::regex line(R"(\[\d+:\d\d:\d\d\.\d\d\] [^\n]*\n)");
    std::vector<std::string> lines;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        lines.push_back(it->str().substr(it->str().find("] ") + 2));
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "Logfile \"" + name + "\" opened\n");
    EXPECT_EQ(lines[1], "TAVI 0.31\n");
    EXPECT_EQ(lines[2], "hello 7\n");
    EXPECT_EQ(lines[3], "Error: bad\n");
}

TEST_F(LogTest, LongEntriesStayWholeOnTheirOwnLine)
{
    std::string name = dir.file("lastlog.txt");
    tavi_log("TAVI_LOGFILE=%s\n", name.c_str());
    // Entries (line end included) that just fit the formatting buffer and that pass it.
    const size_t lengths[] = { 4095, 4096, 4097, 20000 };
    for (size_t n : lengths) {
        tavi_log("GL_EXTENSIONS: %s\n", std::string(n - 16, 'e').c_str());
        tavi_log("next\n");
    }
    tavi_log(nullptr);
    std::string text = read_file(name);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end + 1 - at));
    ASSERT_EQ(lines.size(), 2 + 2 * std::size(lengths)) << text.substr(0, 200);
    for (size_t i = 0; i < std::size(lengths); i++) {
        SCOPED_TRACE(lengths[i]);
        const std::string &entry = lines[2 + 2 * i];
        ASSERT_LT(entry.find("] "), 16u);
        EXPECT_EQ(entry.substr(entry.find("] ") + 2),
                  "GL_EXTENSIONS: " + std::string(lengths[i] - 16, 'e') + "\n");
        EXPECT_EQ(lines[3 + 2 * i].substr(lines[3 + 2 * i].find("] ") + 2), "next\n");
    }
}

TEST_F(LogTest, VariableWinsAndPrefixesChooseAppendOrTruncate)
{
    std::string name = dir.file("env.txt");
    write_file(name, "old\n");
    setenv("TAVI_LOGFILE", (">>" + name).c_str(), 1);
    tavi_log("TAVI_LOGFILE=%s\n", dir.file("ignored.txt").c_str());
    tavi_log("x\n");
    tavi_log_reset_for_test();
    EXPECT_EQ(read_file(name).rfind("old\n", 0), 0u);
    EXPECT_TRUE(read_file(dir.file("ignored.txt")).empty());

    setenv("TAVI_LOGFILE", (">" + name).c_str(), 1);
    tavi_log("y\n");
    tavi_log_reset_for_test();
    std::string text = read_file(name);
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_NE(text.find("] y\n"), std::string::npos);
}

TEST_F(LogTest, FirstMessageWithoutNameLeavesTheRunWithoutLog)
{
    std::string name = dir.file("never.txt");
    tavi_log("first\n");
    tavi_log("TAVI_LOGFILE=%s\n", name.c_str());
    tavi_log("later\n");
    EXPECT_TRUE(read_file(name).empty());
}

// Whatever writes to it, the log stops at its size limit with one line saying so; an
// appended log that is full already takes nothing more.
TEST_F(LogTest, StopsAtItsSizeLimitWithOneLine)
{
    std::string name = dir.file("lastlog.txt");
    tavi_log("TAVI_LOGFILE=%s\n", name.c_str());
    const std::string line(1000, 'x');
    const int lines = TAVI_LOG_LIMIT / 1000 + 100;
    for (int i = 0; i < lines; i++) tavi_log("%d %s\n", i, line.c_str());
    tavi_log("after the limit\n");
    tavi_log_reset_for_test();
    std::string text = read_file(name);
    EXPECT_LE(text.size(), (size_t)TAVI_LOG_LIMIT);
    EXPECT_GT(text.size(), (size_t)TAVI_LOG_LIMIT - 2000);
    const std::string full = "Log file full (" + std::to_string(TAVI_LOG_LIMIT) +
                             " bytes): further lines dropped\n";
    ASSERT_GE(text.size(), full.size());
    EXPECT_EQ(text.substr(text.size() - full.size()), full);
    EXPECT_EQ(text.find(full), text.size() - full.size());
    EXPECT_EQ(text.find("after the limit"), std::string::npos);

    // Appended runs count from what the file holds: it never passes the limit.
    for (int run = 0; run < 3; run++) {
        setenv("TAVI_LOGFILE", (">>" + name).c_str(), 1);
        for (int i = 0; i < 100; i++) tavi_log("another run\n");
        tavi_log_reset_for_test();
    }
    const std::string appended = read_file(name);
    EXPECT_LE(appended.size(), (size_t)TAVI_LOG_LIMIT);
    EXPECT_TRUE(appended.compare(0, text.size(), text) == 0);
    const std::string full_file(TAVI_LOG_LIMIT - 10, 'y');
    ASSERT_TRUE(write_file(name, full_file));
    tavi_log("another run\n");
    tavi_log_reset_for_test();
    EXPECT_EQ(read_file(name).size(), full_file.size());
}

// Whatever stands at the log's name, nothing but the log's own file is written: a
// symbolic link is refused (said on standard error, the run goes on without a log) and
// its target stays as it was; a file that other hard links share is never written
// into (a new log replaces the name, an appended one goes on in a copy of its own);
// a device is written as it is.
TEST_F(LogTest, NeitherALinkNorAHardLinkedFileIsWrittenThrough)
{
    const std::string target = dir.file("bashrc"), name = dir.file("lastlog.txt");
    struct Case {
        const char *label;
        const char *prefix;  // "", ">" or ">>"
        bool hard;           // a hard link, else a symbolic one
        const char *kept;    // what the log's name holds before the run's lines
    } cases[] = {
        { "symbolic link, new log", "", false, nullptr },
        { "symbolic link, appended", ">>", false, nullptr },
        { "hard link, new log", ">", true, "" },
        { "hard link, appended", ">>", true, "precious\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(write_file(target, "precious\n"));
        std::filesystem::remove(name);
        if (c.hard)
            std::filesystem::create_hard_link(target, name);
        else
            std::filesystem::create_symlink(target, name);
        setenv("TAVI_LOGFILE", (std::string(c.prefix) + name).c_str(), 1);
        testing::internal::CaptureStderr();
        tavi_log("a line\n");
        tavi_log_reset_for_test();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(target), "precious\n");
        if (c.kept) {
            EXPECT_EQ(err, "");
            const std::string text = read_file(name);
            EXPECT_EQ(text.rfind(c.kept, 0), 0u) << text;
            EXPECT_NE(text.find("] a line\n"), std::string::npos) << text;
            EXPECT_FALSE(std::filesystem::is_symlink(name));
            EXPECT_EQ(std::filesystem::hard_link_count(name), 1u);
        } else {
            EXPECT_EQ(err,
                      "Can't open the log file '" + name +
                          "' (it is a symbolic link, which is not written through): the log is not kept\n");
            EXPECT_TRUE(std::filesystem::is_symlink(name));
        }
        EXPECT_EQ(temporaries_in(dir.path), 0);
    }
    // A dangling link makes nothing where it points.
    std::filesystem::remove(name);
    std::filesystem::create_symlink(dir.file("made"), name);
    setenv("TAVI_LOGFILE", name.c_str(), 1);
    testing::internal::CaptureStderr();
    tavi_log("a line\n");
    tavi_log_reset_for_test();
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("made")));

    // The null device takes the log as it is, without a word.
    setenv("TAVI_LOGFILE", "/dev/null", 1);
    testing::internal::CaptureStderr();
    tavi_log("a line\n");
    tavi_log_reset_for_test();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A log that stops reaching the disk (the file-size limit stands for a full disk)
// says so on standard error, once, and the program goes on.
TEST_F(LogTest, AFailedWriteIsSaidOnceOnStandardError)
{
    const std::string name = dir.file("lastlog.txt");
    setenv("TAVI_LOGFILE", name.c_str(), 1);
    testing::internal::CaptureStderr();
    {
        FileSizeLimit full(200);
        ASSERT_TRUE(full.set);
        for (int i = 0; i < 20; i++) tavi_log("line %d of a log that fills the disk\n", i);
    }
    tavi_log_reset_for_test();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said = "Can't write the log file '" + name +
                             "' (File too large): its further lines may be lost\n";
    EXPECT_EQ(err, said);
    EXPECT_LE(read_file(name).size(), 200u);
}

// Texts from outside (a file name, an archive member's name) with line ends and
// terminal controls in them: each stays on its own entry's line, shown with "?" in
// their place, and the log holds no control byte but the line ends and tabs.
TEST_F(LogTest, NoTextMakesALineOfItsOwnOrMovesTheCursor)
{
    const std::string name = dir.file("lastlog.txt");
    tavi_log("TAVI_LOGFILE=%s\n", name.c_str());
    static const struct {
        const char *text, *logged;
    } rows[] = {
        { "bomb\n[0:00:00.00] forged.series", "bomb?[0:00:00.00] forged.series" },
        { "tracks/x\r\x1b[2Jok", "tracks/x??[2Jok" },
        { "del\x7f and nul-free\x01\x1f", "del? and nul-free??" },
        { "a\ttab", "a\ttab" },
        { "ends in CR LF\r", "ends in CR LF?" },
    };
    for (const auto &r : rows) tavi_log("Series '%s' read\n", r.text);
    tavi_log("no line end");
    tavi_log(nullptr);
    const std::string text = read_file(name);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2 + std::size(rows)) << text;
    for (size_t i = 0; i < std::size(rows); i++)
        EXPECT_EQ(lines[2 + i].substr(lines[2 + i].find("] ") + 2),
                  std::string("Series '") + rows[i].logged + "' read");
    for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 ? c != 0x7f : c == '\n' || c == '\t') << (int)c;
    EXPECT_EQ(text.substr(text.size() - 11), "no line end");
}

// A log held by another running program (a second game on the same home): its file is
// neither replaced nor written into; this run's log goes under the next free other
// name, said on standard error, an appended log too. With every name held no log is
// kept.
TEST_F(LogTest, ALogInUseIsLeftToItsProgram)
{
    const std::string name = dir.file("lastlog.txt");
    // The lock a running game holds on its log, taken here by an open of our own.
    auto hold = [](const std::string &path) {
        write_file(path, "running game's log\n");
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(tavi_file_lock(fd), 0);
        return fd;
    };
    const int first = hold(name);
    for (const char *prefix : { "", ">>" }) {
        SCOPED_TRACE(*prefix ? "appended" : "new");
        std::filesystem::remove(dir.file("lastlog-2.txt"));
        setenv("TAVI_LOGFILE", (std::string(prefix) + name).c_str(), 1);
        testing::internal::CaptureStderr();
        tavi_log("second game\n");
        // Held meanwhile by another start-up: this one keeps its log as it is.
        EXPECT_EQ(read_file(name), "running game's log\n");
        const int again = open(dir.file("lastlog-2.txt").c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(tavi_file_lock(again), -1);
        EXPECT_EQ(errno, EAGAIN);
        close(again);
        tavi_log_reset_for_test();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "The log file '" + name + "' is in use by another running game: this one's log is '" +
                      dir.file("lastlog-2.txt") + "'\n");
        EXPECT_EQ(read_file(name), "running game's log\n");
        const std::string second = read_file(dir.file("lastlog-2.txt"));
        EXPECT_NE(second.find("Logfile \"" + dir.file("lastlog-2.txt") + "\" opened"), std::string::npos)
            << second;
        EXPECT_NE(second.find("] second game\n"), std::string::npos) << second;
    }
    // Once the first game is gone its log is the next run's again.
    close(first);
    setenv("TAVI_LOGFILE", name.c_str(), 1);
    tavi_log("third game\n");
    tavi_log_reset_for_test();
    EXPECT_NE(read_file(name).find("] third game\n"), std::string::npos);

    std::vector<int> held;
    held.push_back(hold(name));
    for (int n = 2; n <= TAVI_LOG_OTHER_NAMES + 1; n++) {
        char other[4096];
        ASSERT_TRUE(tavi_log_other_name(name.c_str(), n, other, sizeof other));
        held.push_back(hold(other));
    }
    testing::internal::CaptureStderr();
    tavi_log("one game too many\n");
    tavi_log_reset_for_test();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The log file '" + name +
                  "' and its other names are in use by other running games: the log is not "
                  "kept\n");
    for (int fd : held) close(fd);
    EXPECT_EQ(read_file(name), "running game's log\n");
    char other[64];
    ASSERT_TRUE(tavi_log_other_name("home.d/log", 3, other, sizeof other));
    EXPECT_STREQ(other, "home.d/log-3");
}

TEST(TaviOption, ParsesEveryKindAndFallsBack)
{
    TempDir dir;
    tavi_log_reset_for_test();
    std::string log = dir.file("log.txt");
    setenv("TAVI_LOGFILE", log.c_str(), 1);
    setenv("TAVI_OPTIONS",
           "junk[threaded:yes] [dsnd:maybe][waveout:off][sound-rate:abc]"
           "[sound-channels: -12x][sound-mixahead:250][dinput:on][fullscreen:no]"
           "[threaded:no]",
           1);
    tavi_option_reset_for_test();
    EXPECT_EQ(tavi_option_bool("threaded", 0), 1);  // first occurrence counts
    EXPECT_EQ(tavi_option_bool("dsnd", 1), 1);
    EXPECT_EQ(tavi_option_bool("waveout", 1), 0);
    EXPECT_EQ(tavi_option_bool("dinput", 0), 1);
    EXPECT_EQ(tavi_option_bool("fullscreen", 1), 0);
    EXPECT_EQ(tavi_option_bool("dinputsticksonly", 1), 1);  // absent
    EXPECT_EQ(tavi_option_int("sound-rate", 22050), 22050);
    EXPECT_EQ(tavi_option_int("sound-channels", 16), -12);
    EXPECT_EQ(tavi_option_int("sound-mixahead", 125), 250);
    tavi_log_reset_for_test();
    std::string text = read_file(log);
    EXPECT_NE(text.find("unrecognized setting for dsnd\n"), std::string::npos);
    EXPECT_NE(text.find("unrecognized setting for sound-rate\n"), std::string::npos);
    EXPECT_EQ(text.find("sound-channels"), std::string::npos);
    unsetenv("TAVI_OPTIONS");
    unsetenv("TAVI_LOGFILE");
    tavi_option_reset_for_test();
}

TEST(TaviMessageBox, WithoutDisplayGoesToStderrCutAndDoesNotBlock)
{
    const char *display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    std::string longtext(3000, 'x');
    testing::internal::CaptureStderr();
    tavi_message_box("Error", "%s", longtext.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error: " + std::string(1023, 'x') + "\n");
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}
