// The command line: every option's effect, value checks, messages, exit statuses.
#include "settings_fixture.h"

#include <cstring>
#include <functional>
#include <vector>

// Feeds argument lists to the command-line parser and checks what it leaves behind: the fields of
// command_line and run_options, a few separate globals, the returned status, and the text sent to
// stderr. A small fixture wraps the parser call so that a test passes just the arguments and reads
// the captured message afterwards. Most checks are table rows run in a loop. Because the parser
// writes to globals, a reset has to come between runs whose results could be confused. The last
// two tests go below and beside the parser, to the cursor that matches one option and to the early
// answer for help and version.
class Cmdline : public SettingsFixture {
protected:
    // Holds the stderr text of the latest run() only, since each call overwrites it. Check it
    // before calling run() again.
    std::string err;
    int run(std::vector<const char *> args)
    {
        // The parser is given a full argv, so the program name goes in at index 0. The vector is
        // taken by value, which keeps this insert out of the caller's table row.
        args.insert(args.begin(), "skarvo");
        ::testing::internal::CaptureStderr();
        int status = cmdline_parse((int)args.size(), args.data());
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }
};

// One row of the table: arguments without the program name, and a check called after the parse.
// The check must read live state, so the lambdas capture references to the globals rather than
// copies.
struct OptionCase {
    std::vector<const char *> args;
    std::function<bool()> effect;
};

// Runs one independent parse per row, each expected to let the program start and to print nothing.
// Values outside a range are pulled to its nearest end without a message: a texture detail of 9 is
// stored as 4, and -2 as 0.
TEST_F(Cmdline, EachOptionHasItsEffect)
{
    // These are references, so each effect sees the globals as the latest parse left them. The
    // copies c0 and r0 below are the fixed baseline.
    const CommandLine &c = command_line;
    const RunOptions &r = run_options;
    // What a run starts with when no option is given, for the options that only check
    // their value.
    settings_reset_for_test();
    // Both resets must come before the copies are taken, or the baseline could include values from
    // an earlier test.
    cmdline_reset_for_test();
    const CommandLine c0 = command_line;
    const RunOptions r0 = run_options;
    // Compares whole structures byte by byte, so a change to any field shows up. Pointer members
    // are compared by address, not by the text they point to.
    auto nothing_changed = [&] { return memcmp(&c, &c0, sizeof c) == 0 && memcmp(&r, &r0, sizeof r) == 0; };
    // Valued options appear both as two arguments and as "--name=value", and the two forms must
    // act alike. Some values are also converted: a fake lag of 250 is stored as 0.25, while 5000
    // would be 5 and is held at 1.
    const OptionCase cases[] = {
        { { "--fugly" }, [&] { return r.flat_shading == 1; } },
        { { "--nosound" }, [&] { return c.no_sound == 1; } },
        { { "--novertexarrays" }, [&] { return r.no_vertex_arrays == 1; } },
        { { "--learn" }, [&] { return c.learn == 1; } },
        { { "--learn", "--nolearn" }, [&] { return c.learn == 0; } },
        { { "--debug" }, [&] { return r.debug_level == 1; } },
        { { "--super-debug" }, [&] { return r.debug_level == 2; } },
        { { "--practice" }, [&] { return r.practice == 1; } },
        { { "--warp" }, [&] { return c.warp == 1; } },
        { { "--texture-detail", "9" },
          [&] { return r.model_texture_reduction == 4 && r.ground_texture_reduction == 4; } },
        { { "--texture-detail=-2" },
          [&] { return r.model_texture_reduction == 0 && r.ground_texture_reduction == 0; } },
        { { "--ground-texture-detail", "3" },
          [&] { return r.ground_texture_reduction == 3 && r.model_texture_reduction == 1; } },
        { { "--roostfrequency", "-5" }, [&] { return r.roost_count == 0; } },
        { { "--roostfrequency", "5000" }, [&] { return r.roost_count == 1000; } },
        { { "--erode", "1.5" }, [&] { return r.erosion == 1.0f; } },
        { { "--erode=0.25" }, [&] { return r.erosion == 0.25f; } },
        { { "--detail", "-3.5" }, [&] { return r.ground_lod_tolerance == -3.5f; } },
        { { "--max-detail-distance", "100" }, nothing_changed },
        { { "--max-detail-distance=-2.5e3" }, nothing_changed },
        { { "--lod-scale", "0" }, [&] { return r.model_lod_scale == 0.000001f; } },
        { { "--lod-scale", "1e9" }, [&] { return r.model_lod_scale == 1000000.0f; } },
        { { "--lod-bias", "-12" }, [&] { return r.model_lod_bias == -12.0f; } },
        { { "--lock-fps", "30" }, [&] { return c.lock_fps == 30.0f; } },
        { { "--lock-fps=30" }, [&] { return c.lock_fps == 30.0f; } },
        { { "--fake-lag", "250" }, [&] { return c.fake_lag == 0.25f; } },
        { { "--fake-lag", "5000" }, [&] { return c.fake_lag == 1.0f; } },
        { { "--fake-lag", "-1" }, [&] { return c.fake_lag == 0.0f; } },
        { { "--fake-loss", "150" }, [&] { return c.fake_loss == 100; } },
        { { "--record-audio", "out.raw" }, [&] { return !strcmp(c.record_audio, "out.raw"); } },
        { { "--record-video" }, [&] { return c.record_video == 1; } },
        { { "--rotate-lineup", "3" }, [&] { return c.rotate_lineup == 3; } },
        { { "--rotate-lineup", "many" }, [&] { return c.rotate_lineup == 0; } },
        { { "--editor" }, [&] { return c.editor == 1; } },
        { { "--hidden-pause" }, [&] { return c.show_pause == 0 && c.show_hud == 1; } },
        { { "--hidden-hud" }, [&] { return c.show_hud == 0 && c.show_pause == 1; } },
        { { "--width", "800", "--height=600" }, [&] { return r.xres == 800 && r.yres == 600; } },
        { { "--width", "wide" }, [&] { return r.xres == 640; } },
        { { "--depth", "32" }, [&] { return c.depth == 32; } },
        { { "--depth", "deep" }, [&] { return c.depth == 0; } },  // atoi gives 0
        { { "--draw-fps", "1", "--draw-time", "1", "--draw-ping", "0" },
          [&] { return draw_fps == 1 && draw_time == 1 && draw_ping == 0; } },
        { { "--draw-render-stats", "2" }, [&] { return c.draw_render_stats == 2; } },
        { { "--accurate-skip" }, [&] { return c.accurate_skip == 1; } },
        { { "--track", "stonebrook" }, [&] { return !strcmp(c.track, "stonebrook"); } },
        { { "--connect", "skarvoracer:race.example.org:19999" },
          [&] { return !strcmp(c.connect, "race.example.org:19999"); } },
        { { "--connect=10.0.0.2" }, [&] { return !strcmp(c.connect, "10.0.0.2"); } },
        { { "--password", "s3cret" }, [&] { return !strcmp(c.password, "s3cret"); } },
        { { "--chase-center", "0,2.5,-1" },
          [&] {
              // Zero is a valid coordinate, as the first one here shows, so the values alone could
              // not prove that the option was given. The separate flag does.
              return c.chase_center_set && c.chase_center[0] == 0.0f && c.chase_center[1] == 2.5f &&
                     c.chase_center[2] == -1.0f;
          } },
        { { "--glfinish" }, [&] { return c.glfinish == 1; } },
        { { "--print-orientation" }, [&] { return c.print_orientation == 1; } },
        { { "--worker-threads", "3" },
          [&] { return worker_threads == 3 && settings_worker_threads() == 3; } },
        { { "--worker-threads=0" }, [&] { return worker_threads == 0 && settings_worker_threads() == 0; } },
        { { "--worker-threads", "16" },
          [&] { return worker_threads == 16 && settings_worker_threads() == 16; } },
        { { "race.skdemo" }, [&] { return !strcmp(c.demo_file, "race.skdemo"); } },
        { {}, [&] { return c.demo_file == nullptr && c.depth == 16 && c.show_hud == 1; } },
    };
    for (const OptionCase &oc : cases) {
        // Rows must not inherit from each other. The row with "--width wide" expects 640 right
        // after a row that set 800, which holds only because the state is restored in between.
        settings_reset_for_test();
        cmdline_reset_for_test();
        std::string line;
        for (const char *a : oc.args) line += std::string(a) + " ";
        // CMDLINE_RUN means that start-up goes on; the tests below use 0 and 1 for runs that end
        // at the command line.
        EXPECT_EQ(run(oc.args), CMDLINE_RUN) << line;
        EXPECT_TRUE(oc.effect()) << line;
        // Clamped values, and words such as "many" for --rotate-lineup, are accepted silently, so
        // stderr must be empty for these rows too.
        EXPECT_EQ(err, "") << line;
    }
}

// Each row must end with status 1 and exactly the message given.
TEST_F(Cmdline, ErrorsReportAndExitWithOne)
{
    struct Case {
        std::vector<const char *> args;
        const char *message;
    };
    // The wording depends on what failed: a value that cannot be used, a missing text value, an
    // argument that matches no option, or a second file. "nan" and "inf" are refused although C's
    // strtod accepts them. 99999999999 does not fit a 32-bit int and is refused, whereas a merely
    // large detail such as 9 is clamped.
    const Case cases[] = {
        { { "--texture-detail", "high" }, "Bad arg for --texture-detail\n" },
        { { "--ground-texture-detail", "x" }, "Bad arg for --ground-texture-detail\n" },
        { { "--roostfrequency", "" }, "Bad arg for --roostfrequency\n" },
        { { "--erode", "lots" }, "Bad arg for --erode\n" },
        { { "--detail", "nan" }, "Bad arg for --detail\n" },
        { { "--max-detail-distance", "far" }, "Bad arg for --max-detail-distance\n" },
        { { "--lod-scale", "inf" }, "Bad arg for --lod-scale\n" },
        { { "--lod-bias", "?" }, "Bad arg for --lod-bias\n" },
        { { "--lock-fps=" }, "Bad arg for --lock-fps\n" },
        { { "--fake-lag", "slow" }, "Bad arg for --fake-lag\n" },
        { { "--fake-loss", "some" }, "Bad arg for --fake-loss\n" },
        { { "--worker-threads", "all" }, "Bad arg for --worker-threads\n" },
        // Outside 0..16 the count is refused, not bent into range (and so never saved).
        { { "--worker-threads", "-1" }, "Bad arg for --worker-threads\n" },
        { { "--worker-threads", "17" }, "Bad arg for --worker-threads\n" },
        { { "--worker-threads=100000" }, "Bad arg for --worker-threads\n" },
        { { "--chase-center", "1,2" }, "Bad arg for --chase-center\n" },
        { { "--texture-detail", "99999999999" }, "Bad arg for --texture-detail\n" },
        // A value option as the last argument has no value.
        { { "--nosound", "--lock-fps" }, "Bad arg for --lock-fps\n" },
        { { "--chase-center" }, "Bad arg for --chase-center\n" },
        { { "--track" }, "Missing value for --track\n" },
        // Flags take no "=value"; unknown options; a second file.
        { { "--fugly=1" }, "bad option '--fugly=1'\n" },
        { { "--no-such-option" }, "bad option '--no-such-option'\n" },
        { { "-x" }, "bad option '-x'\n" },
        { { "a.skdemo", "b.skdemo" }, "Too many files!\n" },
    };
    for (const Case &c : cases) {
        settings_reset_for_test();
        cmdline_reset_for_test();
        EXPECT_EQ(run(c.args), 1) << c.message;
        // The whole text is compared, so a second message after the first error would fail the
        // row.
        EXPECT_EQ(err, c.message);
        // Checked for every row, but it matters most for the refused counts: 17 must leave the
        // default in place, neither stored as it is nor lowered to 16.
        EXPECT_EQ(worker_threads, WORKER_THREADS_DEFAULT) << c.message;
    }
}

TEST_F(Cmdline, DoubleDashEndsTheOptions)
{
    EXPECT_EQ(run({ "--fugly", "--", "-odd-name.skdemo" }), CMDLINE_RUN);
    EXPECT_STREQ(command_line.demo_file, "-odd-name.skdemo");
    // The option before "--" keeps its effect; the marker changes only how later arguments are
    // read.
    EXPECT_EQ(run_options.flat_shading, 1);

    // After "--" even an option's name is a file.
    cmdline_reset_for_test();
    EXPECT_EQ(run({ "--", "--nosound" }), CMDLINE_RUN);
    EXPECT_STREQ(command_line.demo_file, "--nosound");
    EXPECT_EQ(command_line.no_sound, 0);

    // "--" as the last argument: nothing follows, nothing is read past the end.
    cmdline_reset_for_test();
    // The marker itself must not count as a file. If it did, this line would have two files and
    // fail with "Too many files!".
    EXPECT_EQ(run({ "demo.skdemo", "--" }), CMDLINE_RUN);
    EXPECT_STREQ(command_line.demo_file, "demo.skdemo");
    cmdline_reset_for_test();
    EXPECT_EQ(run({ "--" }), CMDLINE_RUN);
    EXPECT_EQ(command_line.demo_file, nullptr);

    // Right after an option that takes a value, "--" is that value.
    cmdline_reset_for_test();
    EXPECT_EQ(run({ "--track", "--", "x" }), CMDLINE_RUN);
    EXPECT_STREQ(command_line.track, "--");
    // Only the first "--" is used up as the value, so "x" is still read as the demo file.
    EXPECT_STREQ(command_line.demo_file, "x");
}

TEST_F(Cmdline, SmallEffectsAndExits)
{
    // Set to 1 by hand so that the drop to 0 is visible whatever processor runs the test.
    mmx_present = 1;
    EXPECT_EQ(run({ "--nommx" }), CMDLINE_RUN);
    EXPECT_EQ(mmx_present, 0);
    EXPECT_NE(log_text().find("Ignoring MMX"), std::string::npos);

    // The obsolete option prints a notice but is not an error: the status is still CMDLINE_RUN,
    // and --warp after it takes effect.
    EXPECT_EQ(run({ "--bikes", "4", "--warp" }), CMDLINE_RUN);
    EXPECT_EQ(err, "--bikes doesn't do anything anymore\n");
    EXPECT_EQ(command_line.warp, 1);

    // --open-home ends at once with status 0, whatever follows.
    cmdline_reset_for_test();
    // The unknown option and the second file would each give status 1, so a result of 0 with no
    // message shows that parsing stopped at the first argument.
    EXPECT_EQ(run({ "--open-home", "--no-such-option", "a", "b" }), 0);
    EXPECT_EQ(command_line.open_home, 1);
    EXPECT_EQ(err, "");
}

TEST_F(Cmdline, MatchOptionConsumesWhatItMatched)
{
    const char *argv[] = { "--lock-fps", "60", "--lock-fpsx=1", "--lock-fps" };
    // The cursor starts with four arguments remaining and next at the first. A match with a
    // separate value uses up two, which leaves 2 after "--lock-fps 60".
    CmdlineCursor cur = { 4, argv, 0 };
    const char *value = nullptr;
    // A flag passes a null value pointer. The failed match leaves the cursor where it was, so the
    // next call can still match the same argument.
    EXPECT_EQ(cmdline_match_option(&cur, "--fugly", nullptr), 0);
    EXPECT_EQ(cmdline_match_option(&cur, "--lock-fps", &value), 1);
    EXPECT_STREQ(value, "60");
    EXPECT_EQ(cur.remaining, 2);
    EXPECT_EQ(cmdline_match_option(&cur, "--lock-fps", &value), 0);  // no "=" after the name
    // A failed match consumes nothing, so the test steps over the argument itself. Both fields
    // must move together, or the count would no longer agree with the position.
    cur.next++, cur.remaining--;
    // An option in last place still matches, but value becomes null in place of the earlier "60".
    // A caller must therefore test value as well as the result.
    EXPECT_EQ(cmdline_match_option(&cur, "--lock-fps", &value), 1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(cur.remaining, 0);
    // With nothing remaining the match must fail without looking at next, which is now past the
    // end of the four-element array.
    EXPECT_EQ(cmdline_match_option(&cur, "--lock-fps", &value), 0);
}

// "--help" and "--version" are answered before start-up, by walking the arguments as
// the parser does: they count where the parser would reach them, and an argument the
// parser refuses before them leaves the answer to the parser's own error.
TEST_F(Cmdline, HelpAndVersionAreAnsweredWhereTheParserWouldMeetThem)
{
    struct Case {
        std::vector<const char *> args;
        int answered;      // 1: the text went out, 0: left to the parser
        const char *text;  // start of standard output
        int parse_status;  // what cmdline_parse gives the same line
    };
    // The rows pair the early answer with the parser's status for the same line: answered rows
    // give 0, and the others give either 1 for an error or CMDLINE_RUN.
    const Case cases[] = {
        { { "--help" }, 1, "Usage: skarvo [OPTION]... [DEMO-FILE]\n", 0 },
        { { "--version" }, 1, "skarvo " SKARVO_VERSION "\n", 0 },
        { { "--nosound", "--track", "x", "--lock-fps=30", "demo.skdemo", "--version" }, 1, "skarvo ", 0 },
        { { "--version", "--no-such-option" }, 1, "skarvo ", 0 },
        // Here "--help" is the value of --track, and after "--" a file name.
        { { "--track", "--help" }, 0, "", CMDLINE_RUN },
        { { "--", "--help" }, 0, "", CMDLINE_RUN },
        // Errors before it are the parser's to report.
        { { "--no-such-option", "--help" }, 0, "", 1 },
        { { "--fugly=1", "--version" }, 0, "", 1 },
        { { "a.skdemo", "b.skdemo", "--help" }, 0, "", 1 },
        { {}, 0, "", CMDLINE_RUN },
    };
    for (const Case &c : cases) {
        // The early answer takes a full argv as the parser does, so the name is added to a copy.
        // The row stays without it because run() adds its own.
        std::vector<const char *> argv = c.args;
        argv.insert(argv.begin(), "skarvo");
        std::string line;
        for (const char *a : c.args) line += std::string(a) + " ";
        SCOPED_TRACE(line);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(cmdline_answer_early((int)argv.size(), argv.data()), c.answered);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // rfind with position 0 can match only at the start, so this is a prefix test. An empty
        // expected text matches any output, which is why unanswered rows are also checked for
        // empty output below.
        EXPECT_EQ(out.rfind(c.text, 0), 0u) << out;
        if (!c.answered) {
            EXPECT_EQ(out, "");
        }

        cmdline_reset_for_test();
        ::testing::internal::CaptureStdout();
        // run() captures stderr itself, and googletest allows one capture per stream at a time, so
        // the stderr capture above had to be ended first. The stdout capture is separate and can
        // stay open around the call.
        EXPECT_EQ(run(c.args), c.parse_status) << err;
        const std::string parsed = ::testing::internal::GetCapturedStdout();
        if (c.answered) {
            // The parser can answer these options too, and its text must be identical to the early
            // one, not just share its first line.
            EXPECT_EQ(parsed, out);
        }
        // Clears what this parse stored, such as a demo file name, before the next row calls the
        // early answer.
        cmdline_reset_for_test();
    }
}
