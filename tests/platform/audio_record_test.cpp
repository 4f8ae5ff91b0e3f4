// The --record-audio file: one read-back fragment per step, repeatable byte for byte,
// and readable by sox as the tone that was played.
#include "platform/tavi_audio.h"
#include "platform/tavi_audio_record.h"
#include "platform/tavi_log.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// One cycle of a full-scale sine, n samples.
static std::vector<uint8_t> sine_cycle(int n)
{
    std::vector<uint8_t> s(n);
    for (int i = 0; i < n; i++) s[i] = (uint8_t)std::lround(128 + 127 * std::sin(2 * M_PI * i / n));
    return s;
}

// A scripted run as the main loop does it: the file, the read-back device, sounds
// changed along the way and one fragment per step.
static void record_run(const std::string &path, int steps, bool script)
{
    FILE *rec = tavi_audio_record_open(path.c_str());
    ASSERT_TRUE(rec);
    TaviAudioDevice *dev = tavi_audio_open_readback(nullptr, TAVI_RECORD_RATE, TAVI_RECORD_FRAMES);
    ASSERT_TRUE(dev);
    // 184 samples at the output rate hold one cycle: 480 Hz.
    std::vector<uint8_t> cycle = sine_cycle(184);
    TaviSound *tone = tavi_sound_create(dev, 184, cycle.data(), 0);
    ASSERT_TRUE(tone);
    tavi_sound_set_loop(tone, 1);
    tavi_sound_play(tone);
    std::vector<uint8_t> click(3000);
    for (size_t i = 0; i < click.size(); i++) click[i] = (uint8_t)(i * 37 % 256);
    TaviSound *one_shot = script ? tavi_sound_create(dev, 3000, click.data(), 22050) : nullptr;
    for (int step = 0; step < steps; step++) {
        if (script && step == 10) tavi_sound_play(one_shot);
        if (script && step == 20) {
            tavi_sound_set_pan(tone, -0x6000);
            tavi_sound_set_rate(tone, 100000);
        }
        if (script && step == 30) tavi_sound_set_volume(tone, 0x2000);
        ASSERT_EQ(tavi_audio_record_write(rec, dev), 1);
    }
    tavi_sound_free(tone);
    tavi_sound_free(one_shot);
    tavi_audio_close(dev);
    tavi_audio_record_close(rec);
}

TEST(AudioRecord, WritesOneFragmentPerStepAndRepeatsByteForByte)
{
    TempDir dir;
    record_run(dir.file("a.raw"), 40, true);
    record_run(dir.file("b.raw"), 40, true);
    std::string a = read_file(dir.file("a.raw")), b = read_file(dir.file("b.raw"));
    EXPECT_EQ(a.size(), 40u * 1380);
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.find_first_not_of('\x80'), std::string::npos);
}

TEST(AudioRecord, FailsCleanlyWithoutFileOrDevice)
{
    TempDir dir;
    tavi_log_reset_for_test();
    EXPECT_EQ(tavi_audio_record_open(dir.file("missing/x.raw").c_str()), nullptr);
    FILE *rec = tavi_audio_record_open(dir.file("x.raw").c_str());
    ASSERT_TRUE(rec);
    EXPECT_EQ(tavi_audio_record_write(rec, nullptr), 0);
    tavi_audio_record_close(rec);
    EXPECT_EQ(read_file(dir.file("x.raw")).size(), 0u);
}

static std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

static double stat_value(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    return at == std::string::npos ? NAN : atof(text.c_str() + at + key.size());
}

// sox reads the raw recording as 88320-Hz unsigned 8-bit stereo and finds the 480-Hz
// tone at the centre level on both sides: 127 * 15/32 rounded down is 59, 0.461 of
// full scale.
TEST(AudioRecord, SoxSeesTheRecordedTone)
{
    if (run("sox --version").find("SoX") == std::string::npos) SKARVO_SKIP_WITHOUT("sox not installed");
    TempDir dir;
    std::string path = dir.file("tone.raw");
    record_run(path, 128, false);
    std::string input = "sox -t raw -r 88320 -e unsigned-integer -b 8 -c 2 '" + path + "' -n";
    for (const char *side : { "1", "2" }) {
        std::string stat = run(input + " remix " + side + " stat");
        EXPECT_NEAR(stat_value(stat, "Length (seconds):"), 1.0, 1e-6) << stat;
        EXPECT_NEAR(stat_value(stat, "Maximum amplitude:"), 59.0 / 128, 0.005) << stat;
        EXPECT_NEAR(stat_value(stat, "Minimum amplitude:"), -59.0 / 128, 0.005) << stat;
        EXPECT_NEAR(stat_value(stat, "RMS     amplitude:"), 59.0 / 128 / std::sqrt(2.0), 0.01) << stat;
        EXPECT_NEAR(stat_value(stat, "Rough   frequency:"), 480, 480 * 0.05) << stat;

        // The loudest bin of sox's spectrum (bins of 88320/4096 Hz).
        std::string spectrum = run(input + " remix " + side + " stat -freq");
        double best_f = 0, best_p = -1, f, p;
        for (const char *line = spectrum.c_str(); *line;) {
            if (sscanf(line, "%lf %lf", &f, &p) == 2 && p > best_p) {
                best_p = p;
                best_f = f;
            }
            const char *nl = strchr(line, '\n');
            if (!nl) break;
            line = nl + 1;
        }
        EXPECT_NEAR(best_f, 480, 88320.0 / 4096) << side;
    }
}
