// Engine sound definitions: the built-in sets and their echo taps, the class and
// texture-name choice of the ".braap" file, its keywords, SOUNDTABLE files with their
// recordings and caches, and the messages of tables that fail.
#include "sound_env.h"

#include <filesystem>
#include <ode/ode.h>

#include "physics/bike.h"
#include "platform/gpu.h"

namespace {

// Writes small definitions, tables and recordings into the home folder, creates engine sounds from
// them and compares the parameters with built-in sets, hand-built references or console messages.
// A lookup tries the texture name first, then the class default file, and ends at the class's
// built-in set. Files written early in a test stay for its later checks, so the order of the
// writes matters. One test also needs a real bike and brings its own physics world and graphics
// driver.
class EngineDef : public SoundEnv {};

TEST_F(EngineDef, BuiltInSetsAndTheirEchoTaps)
{
    const EngineParams *four = engsnd_builtin_params(ENGSND_FOUR_STROKE);
    EXPECT_EQ(four->table, engsnd_builtin_table(0));
    // A delay is stored as 32768 minus the echo's travel in samples: 2 * 5 * 44100 / 1140.63 is
    // 386.6, cut to 386. Later taps are nearer, so their stored values grow.
    EXPECT_EQ(four->pipe_delays[0], 32768 - 386);   // 5 ft there and back
    EXPECT_EQ(four->pipe_delays[15], 32768 - 315);  // 4.0818 ft
    for (int k = 0; k < 16; k++) {
        EXPECT_FLOAT_EQ(four->pipe_gains[k], -0.85f / 16.0f);
        if (k > 0) {
            EXPECT_GE(four->pipe_delays[k], four->pipe_delays[k - 1]);
        }
    }
    const EngineParams *fifty = engsnd_builtin_params(ENGSND_50CC);
    EXPECT_EQ(fifty->table, engsnd_builtin_table(1));
    EXPECT_FLOAT_EQ(fifty->hightorque, 1.5f);
    EXPECT_FLOAT_EQ(fifty->firing_factor, 1.0f);
    // The waveforms: quiet is a quarter of full; the two-stroke pulse ends at x = 1/4.
    const SoundTable *two = engsnd_builtin_table(1);
    EXPECT_FLOAT_EQ(two->cells[0].samples[100], 0.25f * two->cells[1].samples[100]);
    EXPECT_EQ(two->cells[1].samples[300], 0.0f);
    EXPECT_FLOAT_EQ(engsnd_builtin_table(0)->cells[1].samples[0],
                    0.5f * (std::fabs(std::sin(0.5246f)) - 0.5f));
}

TEST_F(EngineDef, PipeTapsAndRefusedLengths)
{
    EngineParams p = *engsnd_builtin_params(ENGSND_TWO_STROKE);
    // First and last tap are both 7, so that tap gets the whole gain undivided, at the first
    // length: 2 * 3 * 44100 / 1140.63 is 231.97, cut to 231.
    engsnd_set_pipe(&p, 3.0f, 1.0f, -0.5f, 7, 7);
    EXPECT_EQ(p.pipe_delays[7], 32768 - 231);
    EXPECT_FLOAT_EQ(p.pipe_gains[7], -0.5f);
    EXPECT_FLOAT_EQ(p.pipe_gains[6], -0.75f / 16.0f);  // the others unchanged
    // A last tap below the first gives one tap; indices are clamped to 0..15.
    engsnd_set_pipe(&p, 2.0f, 1.0f, 0.25f, 20, 3);
    EXPECT_FLOAT_EQ(p.pipe_gains[15], 0.25f);
    // The copy lets the byte comparison show that a refused call leaves every field as it was.
    const EngineParams before = p;
    engsnd_set_pipe(&p, NAN, 1.0f, -0.5f, 0, 15);
    engsnd_set_pipe(&p, 1.0f, INFINITY, -0.5f, 0, 15);
    engsnd_set_pipe(&p, 1.0f, 1.0f, NAN, 0, 15);
    EXPECT_EQ(memcmp(&before, &p, sizeof p), 0);
    EXPECT_GE(message("Bad pipe"), 0);
    // Too long and negative lengths stay inside the ring.
    engsnd_set_pipe(&p, 1e9f, 1.0f, -0.5f, 0, 0);
    // Stored delays keep to 1..32768: a huge length stops at 1, a negative one at 32768, which is
    // no delay.
    EXPECT_EQ(p.pipe_delays[0], 1);
    engsnd_set_pipe(&p, -4.0f, 1.0f, -0.5f, 1, 1);
    EXPECT_EQ(p.pipe_delays[1], 32768);
}

TEST_F(EngineDef, ClassPicksTheSet)
{
    struct Case {
        const char *cls;
        int set;
    };
    const Case cases[] = { { "250f", ENGSND_FOUR_STROKE }, { "450f", ENGSND_FOUR_STROKE },
                           { "250", ENGSND_TWO_STROKE },   { "125", ENGSND_TWO_STROKE },
                           { "5", ENGSND_TWO_STROKE },     { "50", ENGSND_50CC } };
    for (const Case &c : cases) {
        // No ".braap" file exists for the texture or the class here, so the parameters must equal
        // the built-in set byte for byte.
        EngineSound *e = create(c.cls, "@gy125.png");
        EXPECT_EQ(memcmp(&e->params, engsnd_builtin_params(c.set), sizeof e->params), 0) << c.cls;
        EXPECT_EQ(e->write_index, 11025);
        EXPECT_FLOAT_EQ(e->cycle_frequency, 10.0f);
        EXPECT_NE(e->sound, nullptr);
        for (const SampleVoice &v : e->voices) EXPECT_EQ(v.weight, 0.0f);
    }
    EXPECT_EQ(create("125", nullptr, false)->sound, nullptr);
}

TEST_F(EngineDef, TextureNameFallsBackByDashesThenClass)
{
    // Only the shortest name exists at first, so "tc125-blue-white" and "tc125-blue" must both
    // miss before "tc125" matches.
    put(home, "tc125.braap", "minrpm 1500\n");
    EngineSound *e = create("125", "@tc125-blue-white.png");
    EXPECT_FLOAT_EQ(e->params.minrpm, 1500.0f);
    for (float g : e->params.pipe_gains) EXPECT_EQ(g, 0.0f);  // no pipe line: no echo
    // A keyword the file leaves out keeps the value of the class's built-in set.
    EXPECT_FLOAT_EQ(e->params.lowtorque, -3.5f);

    // Names are cut one dash at a time from the right, so this longer match now wins over "tc125".
    put(home, "tc125-blue.braap", "minrpm 1600\n");
    EXPECT_FLOAT_EQ(create("125", "@tc125-blue-white.png")->params.minrpm, 1600.0f);

    put(home, "default125.braap", "minrpm 1700\n");
    EXPECT_FLOAT_EQ(create("125", "@gy125.png")->params.minrpm, 1700.0f);
    EXPECT_FLOAT_EQ(create("125", "@nodot")->params.minrpm, 1700.0f);
    EXPECT_FLOAT_EQ(create("125")->params.minrpm, 1700.0f);
    // A "-" in a folder name is not a place to cut.
    put(home, "my-bikes/a.braap", "minrpm 1800\n");
    EXPECT_FLOAT_EQ(create("125", "@my-bikes/a.png")->params.minrpm, 1800.0f);
    EXPECT_FLOAT_EQ(create("125", "@my-bikes/b-red.png")->params.minrpm, 1700.0f);
    // default125.braap serves class "125" alone; "5" has no file and gets the built-in 1000.
    EXPECT_FLOAT_EQ(create("5", "@gy125.png")->params.minrpm, 1000.0f);
}

// Texture names arrive in demo, ghost and server rider lines: only "@" data names inside
// the data and home folders lead to a definition, whatever the folders hold.
TEST_F(EngineDef, TextureNamesOutsideTheDataLeadToTheClassDefault)
{
    const std::string outside = root.file("outside");
    put(outside, "x.braap", "minrpm 1900\n");
    put(xdg, "x.braap", "minrpm 1900\n");  // one folder above the home folder
    // The number tells which file was read: 1900 means a lookup left the data, 1500 that it
    // reached home, 1000 that the built-in set was used.
    put(home, "x.braap", "minrpm 1500\n");
    const std::filesystem::path cwd = std::filesystem::current_path();
    // Makes the relative name "outside/x-red.png" point at the planted file, so a lookup through
    // the working directory would show. The checks in between don't abort the test, so the folder
    // is restored even when one fails.
    std::filesystem::current_path(root.path);
    const std::string names[] = { outside + "/x-red.png", "outside/x-red.png", "@../x-red.png",
                                  "@outside/../../x-red.png", "x-red.png" };
    for (const std::string &n : names) EXPECT_FLOAT_EQ(create("125", n.c_str())->params.minrpm, 1000.0f) << n;
    std::filesystem::current_path(cwd);
    // The control: with "@" the same name does reach x.braap by the dash cut, so the 1000s above
    // come from refusal, not from an unreadable file.
    EXPECT_FLOAT_EQ(create("125", "@x-red.png")->params.minrpm, 1500.0f);
}

// A bike refuses such a texture and wears its definition's; its engine sounds like that.
TEST_F(EngineDef, ARefusedTextureSoundsLikeTheTextureTheBikeWears)
{
    static const bool ode_ready = dInitODE2(0) != 0;
    ASSERT_TRUE(ode_ready);
    const GpuDriver *saved_gpu = gpu;
    gpu = &gpu_null_driver;
    bike_world = dWorldCreate();
    const std::string refused = root.file("outside") + "/x-red.png";
    put(root.file("outside"), "x.braap", "minrpm 1900\n");
    Bike *bike = bike_create("tcf450(2011)", 0, "1", nullptr, nullptr, refused.c_str(), nullptr);
    const std::string worn = bike_get_bike_texture_name(bike);
    ASSERT_EQ(worn.rfind('@', 0), 0u) << worn;
    // Drops the "@" and the extension: in "@ab.png" the dot is at 3, so two characters from index
    // 1 give "ab.braap".
    put(home, worn.substr(1, worn.rfind('.') - 1) + ".braap", "minrpm 1500\n");
    EngineSound *e = &engine_sounds[140];
    // The engine gets the refused name, not the worn one, and has to ask the bike. The refused
    // texture's file says 1900, so 1500 shows that the worn name was used.
    engsnd_create(e, bike, refused.c_str());
    made.push_back(e);
    EXPECT_FLOAT_EQ(e->params.minrpm, 1500.0f) << worn;
    // Destroying an ODE world also destroys its bodies, so the bike has to go first.
    bike_destroy(bike);
    dWorldDestroy(bike_world);
    bike_world = nullptr;
    gpu = saved_gpu;
}

TEST_F(EngineDef, DefinitionKeywords)
{
    std::string bias101 = "bias";
    for (int i = 0; i < 101; i++) bias101 += " " + std::to_string(i);
    // Besides comments, leading spaces and a keyword without values, this holds lines to pass
    // over: "biased" taken for "bias" would leave one value instead of three.
    put(home, "a.braap",
        "pipe 4.5 1.2 -0.8 2 12   # the exhaust\n"
        "minrpm 1200\n"
        "lowtorque -1\n"
        "hightorque 2 # full\n"
        "   bias 0 40 -40\n"
        "scale\n"
        "biased 5\n"
        "# minrpm 9999\n"
        "nonsense line\n");
    EngineSound *e = create("250", "@a.png");
    EngineParams ref = *engsnd_builtin_params(ENGSND_TWO_STROKE);
    // The reference follows the parser's steps: the built-in echo is silenced first, then taps 2
    // to 12 share -0.8, about -0.073 each, which leaves tap 0 at gain 0.
    engsnd_set_pipe(&ref, 1, 1, 0, 0, 15);
    engsnd_set_pipe(&ref, 4.5f, 1.2f, -0.8f, 2, 12);
    EXPECT_EQ(memcmp(e->params.pipe_delays, ref.pipe_delays, sizeof ref.pipe_delays), 0);
    EXPECT_EQ(memcmp(e->params.pipe_gains, ref.pipe_gains, sizeof ref.pipe_gains), 0);
    EXPECT_EQ(e->params.pipe_gains[0], 0.0f);
    EXPECT_FLOAT_EQ(e->params.minrpm, 1200.0f);
    EXPECT_FLOAT_EQ(e->params.lowtorque, -1.0f);
    EXPECT_FLOAT_EQ(e->params.hightorque, 2.0f);
    ASSERT_EQ(e->params.bias_count, 3);
    EXPECT_FLOAT_EQ(e->params.bias[2], -40.0f);
    EXPECT_EQ(e->params.scale_count, 1);  // "scale" alone: (1)
    EXPECT_FLOAT_EQ(e->params.scale[0], 1.0f);

    put(home, "b.braap", "pipe 3\n" + bias101 + "\n");
    e = create("250", "@b.png");
    // The line has 101 values, 0 to 100; the one past the limit is dropped and 99 is the last
    // kept.
    EXPECT_EQ(e->params.bias_count, 100);
    EXPECT_FLOAT_EQ(e->params.bias[99], 99.0f);
    // A pipe line with only a length takes the other values from defaults. The call sets all 16
    // taps, so nothing of ref remains in the compared arrays.
    EngineParams p3 = ref;
    engsnd_set_pipe(&p3, 3.0f, 0.9182072f, -0.85f, 0, 15);
    EXPECT_EQ(memcmp(e->params.pipe_delays, p3.pipe_delays, sizeof p3.pipe_delays), 0);
    EXPECT_FLOAT_EQ(e->params.pipe_gains[5], -0.85f / 16.0f);
}

TEST_F(EngineDef, SoundTableLoadsOnceWithItsRecordings)
{
    // Four periods in 4000 samples make each 1000 long, so the peak of 0.5 falls on sample 250.
    recording("sounds/low.raw", sine(4000, 4, 0.5));
    recording("sounds/high.raw", sine(2000, 2, 0.9));
    // Two rpm rows and two load columns, then the cells row by row: remap entries up to a -1, the
    // cycle count and the recording.
    put(home, "sounds/single.tbl",
        "SOUNDTABLE 2 2\n 2000 8000\n 0 1\n"
        " -1 4 @sounds/low.raw\n"
        " 2 0 -1 4.7 @sounds/low.raw\n"
        " 5 -1 2 @sounds/high.raw\n"
        " -1 2 @sounds/high.raw\n");
    put(home, "a.braap", "soundtable   @sounds/single.tbl  \n");
    put(home, "b.braap", "soundtable @sounds/single.tbl\n");
    EngineSound *a = create("250", "@a.png");
    const SoundTable *t = a->params.table;
    ASSERT_NE(t, engsnd_builtin_table(1));
    EXPECT_STREQ(t->name, "@sounds/single.tbl");
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->columns, 2);
    EXPECT_FLOAT_EQ(t->cells[3].rpm, 8000.0f);
    EXPECT_FLOAT_EQ(t->cells[1].load, 1.0f);
    EXPECT_EQ(t->cells[0].sample_count, 4000);
    EXPECT_EQ(t->cells[0].remap, nullptr);
    EXPECT_EQ(t->cells[1].cycles, 4);  // 4.7 truncated
    ASSERT_EQ(t->cells[1].remap_count, 2);
    EXPECT_EQ(t->cells[1].remap[0], 2);
    EXPECT_EQ(t->cells[2].remap[0], 1);                   // 5 mod 2
    EXPECT_EQ(t->cells[0].samples, t->cells[1].samples);  // one recording, read once
    EXPECT_NEAR(t->cells[0].samples[250], 0.5f, 1e-4f);   // a quarter period in

    // Gone from disk: the second definition still gets the cached table and samples.
    std::filesystem::remove_all(home + "sounds");
    EXPECT_EQ(create("250", "@b.png")->params.table, t);
}

TEST_F(EngineDef, RecordingBytes)
{
    struct Case {
        std::string bytes;
        int32_t count;
        float first;
    };
    const Case cases[] = {
        { std::string("\x00\x80\x01", 3), 1, -1.0f },  // a last odd byte is ignored
        { std::string("\xff\x7f", 2), 1, 32767.0f / 32768.0f },
        { std::string("\x01", 1), 0, 0.0f },
        { std::string(), 0, 0.0f },
    };
    for (const Case &c : cases) {
        put(home, "r.raw", c.bytes);
        VFile *f = vfs_open("@r.raw", "rb");
        ASSERT_NE(f, nullptr);
        // Starts at -1 so that a count of 0 has to come from the reader.
        int32_t n = -1;
        float *s = engsnd_read_samples(f, &n);
        vfs_close(f);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(s != nullptr, c.count > 0);
        if (s) {
            EXPECT_EQ(s[0], c.first);
        }
        free(s);
    }
}

TEST_F(EngineDef, BadTablesKeepThePreviousTable)
{
    recording("ok.raw", sine(1000, 1, 0.5));
    put(home, "one.raw", "\x01");
    struct Case {
        const char *text;
        // Null where the sizes or axes are refused before a cell is read; then only the table's
        // own message appears.
        const char *cell_message;
    };
    // The first seven fail on sizes or axes, such as 10 billion cells, rpm falling from 8000 to
    // 2000 or a missing second load. Among the cell errors, 0.5 cycles truncates to 0, and 2000
    // cycles are more than the 1000 samples of ok.raw.
    const Case cases[] = {
        { "SOUNDTABLE 1", nullptr },
        { "SOUNDTABLE 0 2 0 0 1", nullptr },
        { "SOUNDTABLE -3 2", nullptr },
        { "SOUNDTABLE 100000 100000", nullptr },
        { "SOUNDTABLE 2 1 8000 2000 0 -1 1 @ok.raw -1 1 @ok.raw", nullptr },
        { "SOUNDTABLE 1 2 0 1 0.5 -1 1 @ok.raw -1 1 @ok.raw", nullptr },
        { "SOUNDTABLE 1 2 0 0", nullptr },
        { "SOUNDTABLE 1 1 0 0 -1 0.5 @ok.raw", "(0, 0) Error reading '@ok.raw'" },
        { "SOUNDTABLE 1 2 0 0 1 -1 1 @ok.raw 3 x", "(0, 1) Bad remap entry" },
        { "SOUNDTABLE 1 1 0 0 -1 1 @missing.raw", "(0, 0) Error reading '@missing.raw'" },
        { "SOUNDTABLE 1 1 0 0 -1 1 @one.raw", "(0, 0) Error reading '@one.raw'" },
        { "SOUNDTABLE 1 1 0 0 -1 1 @../../ok.raw", "(0, 0) Error reading '@../../ok.raw'" },
        { "SOUNDTABLE 1 1 0 0 -1 1", "(0, 0) Error reading ''" },
        { "SOUNDTABLE 1 1 0 0 -1 2000 @ok.raw", "(0, 0) Error reading '@ok.raw'" },
    };
    int i = 0;
    for (const Case &c : cases) {
        con_clear();
        // Tables are cached by name, so each case gets its own. x.braap can be rewritten, since a
        // definition is read again for each sound.
        const std::string name = "t" + std::to_string(i++) + ".tbl";
        put(home, name, c.text);
        // The minrpm line after the table shows that a failed table doesn't stop the rest of the
        // definition.
        put(home, "x.braap", "soundtable @" + name + "\nminrpm 1234\n");
        EngineSound *e = create("250", "@x.png");
        EXPECT_EQ(e->params.table, engsnd_builtin_table(1)) << c.text;
        EXPECT_FLOAT_EQ(e->params.minrpm, 1234.0f);
        EXPECT_STREQ(con_line(0), ("Error reading '@" + name + "'\n").c_str()) << c.text;
        const std::string second = c.cell_message ? std::string(c.cell_message) + "\n" : "";
        EXPECT_STREQ(con_line(1), second.c_str()) << c.text;
    }
    con_clear();
    put(home, "x.braap", "soundtable @nothing.tbl\n");
    create("250", "@x.png");
    EXPECT_STREQ(con_line(0), "Error reading '@nothing.tbl'\n");
}

}  // namespace
