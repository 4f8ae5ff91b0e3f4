// Audio front end and drivers: driver choice and options, the read-back driver, the SDL
// driver on SDL's dummy and disk back ends, a stalled device, and no device at all.
#include "platform/tavi_audio.h"
#include "platform/tavi_core.h"
#include "platform/tavi_log.h"
#include "platform/tavi_option.h"
#include "platform/sdl/sdl_audio.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Log and options in a temporary folder; whatever a test leaves open is closed.
struct Audio : ::testing::Test {
    TempDir dir;
    std::string log_name;

    void SetUp() override
    {
        log_name = dir.file("log.txt");
        tavi_log_reset_for_test();
        setenv("TAVI_LOGFILE", log_name.c_str(), 1);
        options("");
    }
    void TearDown() override
    {
        tavi_audio_close(nullptr);
        tavi_log_reset_for_test();
        unsetenv("TAVI_LOGFILE");
        unsetenv("TAVI_OPTIONS");
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        tavi_option_reset_for_test();
    }
    void options(const char *text)
    {
        setenv("TAVI_OPTIONS", text, 1);
        tavi_option_reset_for_test();
    }
    std::string log() { return read_file(log_name); }
    bool logged(const std::string &line) { return log().find("] " + line) != std::string::npos; }
};

static std::vector<uint8_t> square_wave(size_t n, size_t half)
{
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; i++) s[i] = (i / half) % 2 ? 32 : 224;
    return s;
}

TEST(AudioPlan, FragmentsAndMixAheadClamps)
{
    struct Case {
        int32_t rate, mixahead, frames, queued;
    } cases[] = {
        { 22050, 125, 344, 8 },   { 44100, 125, 689, 8 },
        { 22050, 1000, 344, 32 },  // 64 clamped to 32 fragments, 500 ms
        { 22050, 5, 344, 1 },      // 0 raised to 1
        { 22050, -40, 344, 1 },
    };
    for (const Case &c : cases) {
        int32_t frames, queued;
        sdl_audio_fragment_plan(c.rate, c.mixahead, &frames, &queued);
        EXPECT_EQ(frames, c.frames) << c.rate;
        EXPECT_EQ(queued, c.queued) << c.mixahead;
    }
    // The queue must cover the device's 64-frame buffer: 4096 frames a second over
    // the queued fragments, rounded up.
    EXPECT_EQ(sdl_audio_lowest_rate(8), 512);
    EXPECT_EQ(sdl_audio_lowest_rate(3), 1366);
}

TEST_F(Audio, BothDriversOffMeansNoAudioAndSoundCallsAreSkipped)
{
    options("[dsnd:off][waveout:off]");
    TaviAudioDevice *dev = tavi_audio_open(nullptr);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(tavi_audio_current_driver(), nullptr);
    uint8_t bytes[4] = { 1, 2, 3, 4 };
    TaviSound *s = tavi_sound_create(dev, 4, bytes, 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(tavi_sound_play(s), 0);
    tavi_sound_set_rate(s, 44100);
    tavi_sound_set_volume(s, 100);
    tavi_sound_set_pan(s, 0);
    tavi_sound_set_loop(s, 1);
    EXPECT_EQ(tavi_sound_position(s), 0);
    EXPECT_EQ(tavi_sound_write(s, 4, bytes, 0), 0);
    tavi_sound_free(s);
    EXPECT_EQ(tavi_audio_update(dev), 0);
    EXPECT_EQ(tavi_audio_read_fragment(dev), nullptr);
    tavi_audio_close(dev);
    EXPECT_EQ(log().find("Opening"), std::string::npos);
}

TEST_F(Audio, NoSdlDeviceRunsSilently)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(tavi_audio_open(nullptr), nullptr);
    EXPECT_EQ(tavi_audio_current_driver(), nullptr);
    EXPECT_TRUE(logged("Opening waveOut audio...\n"));
    EXPECT_TRUE(logged("No audio device\n"));
    EXPECT_EQ(tavi_sound_create(nullptr, 0, nullptr, 0), nullptr);
}

TEST_F(Audio, ReadbackIsStereoFragmentsAndOneDriverAtATime)
{
    options("[sound-channels:1]");
    TaviAudioDevice *dev = tavi_audio_open_readback(nullptr, 88320, 690);
    ASSERT_TRUE(dev);
    EXPECT_EQ(tavi_audio_current_driver(), &tavi_audio_readback_driver);
    EXPECT_TRUE(logged("Opening readback audio...\n"));
    EXPECT_TRUE(logged("Audio opened!\n"));
    EXPECT_EQ(tavi_audio_fragment_frames(dev), 690);
    EXPECT_EQ(tavi_audio_update(dev), 1);
    EXPECT_EQ(tavi_audio_open(nullptr), nullptr);
    EXPECT_EQ(tavi_audio_open_readback(nullptr, 88320, 690), nullptr);

    // Two hard-panned voices with a budget of one: only the louder side is heard.
    std::vector<uint8_t> wave = square_wave(1380, 10);
    TaviSound *left = tavi_sound_create(dev, 1380, wave.data(), 0);
    TaviSound *right = tavi_sound_create(dev, 1380, wave.data(), 0);
    ASSERT_TRUE(left && right);
    tavi_sound_set_pan(left, -0x8000);
    tavi_sound_set_pan(right, 0x7FFF);
    tavi_sound_set_volume(right, 0x4000);
    tavi_sound_set_loop(left, 1);
    tavi_sound_set_loop(right, 1);
    EXPECT_EQ(tavi_sound_play(left), 1);
    EXPECT_EQ(tavi_sound_play(right), 1);
    tavi_audio_read_fragment(dev);
    const uint8_t *f = tavi_audio_read_fragment(dev);
    ASSERT_TRUE(f);
    int left_loud = 0, right_loud = 0;
    for (int i = 0; i < 690; i++) {
        left_loud += f[2 * i] != 128;
        right_loud += f[2 * i + 1] != 128;
    }
    EXPECT_EQ(left_loud, 690);
    EXPECT_EQ(right_loud, 0);
    EXPECT_EQ(tavi_sound_position(left), 680 + 690);  // the start wait took 10 frames
    uint8_t patch[2] = { 128, 128 };
    EXPECT_EQ(tavi_sound_write(left, 2, patch, 0), 1);
    tavi_sound_free(left);
    tavi_sound_free(right);
    tavi_audio_close(dev);
    EXPECT_EQ(tavi_audio_current_driver(), nullptr);
    EXPECT_EQ(tavi_audio_open_readback(nullptr, 0, 690), nullptr);
}

TEST_F(Audio, FatalExitClosesTheOpenDevice)
{
    ASSERT_TRUE(tavi_audio_open_readback(nullptr, 88320, 690));
    tavi_run_fatal_closers();
    EXPECT_EQ(tavi_audio_current_driver(), nullptr);
    TaviAudioDevice *again = tavi_audio_open_readback(nullptr, 88320, 690);
    EXPECT_TRUE(again);
    tavi_audio_close(again);
    tavi_run_fatal_closers();  // cleared at close: nothing left to run
    EXPECT_EQ(tavi_audio_current_driver(), nullptr);
}

static void wait_until(const std::function<bool()> &done, int ms)
{
    for (int i = 0; i < ms / 10 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The stand-in for per-sound hardware buffers reports no device, so the default choice
// lands on the SDL driver.
TEST_F(Audio, SdlDriverOpensPlaysAndClosesOnTheDummyBackEnd)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    options("[sound-rate:44100][sound-mixahead:1000][sound-channels:4]");
    TaviAudioDevice *dev = tavi_audio_open(nullptr);
    ASSERT_TRUE(dev) << log();
    EXPECT_EQ(tavi_audio_current_driver(), &sdl_audio_driver);
    EXPECT_EQ(tavi_audio_open(nullptr), nullptr);
    for (const char *line : { "Opening waveOut audio...\n", "Waveout rate: 44100\n", "Waveout channels: 4\n",
                              "Waveout mixahead: 500\n", "Audio opened!\n" })
        EXPECT_TRUE(logged(line)) << line << log();
    EXPECT_NE(log().find("] Found a "), std::string::npos);

    std::vector<uint8_t> wave = square_wave(44100, 50);
    TaviSound *s = tavi_sound_create(dev, 44100, wave.data(), 0);
    ASSERT_TRUE(s);
    tavi_sound_set_loop(s, 1);
    tavi_sound_play(s);
    wait_until([&] { return tavi_sound_position(s) > 0; }, 2000);
    EXPECT_GT(tavi_sound_position(s), 0);
    tavi_sound_free(s);
    EXPECT_EQ(tavi_audio_read_fragment(dev), nullptr);
    tavi_audio_close(dev);
    EXPECT_EQ(tavi_audio_current_driver(), nullptr);
    EXPECT_TRUE(logged("Audio thread begin\n"));
    EXPECT_TRUE(logged("Closing audio\n"));
    EXPECT_TRUE(logged("Audio thread end\n"));
}

// On the disk back end the bytes SDL plays out land in a file: the square wave is there
// at the centre level (224 -> +44, 32 -> -44 at level 15) on both channels.
TEST_F(Audio, SdlDriverPlaysTheMixIntoTheDiskBackEnd)
{
    std::string out = dir.file("disk.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    options("[dsnd:off][sound-mixahead:60]");
    TaviAudioDevice *dev = tavi_audio_open(nullptr);
    ASSERT_TRUE(dev) << log();
    std::vector<uint8_t> wave = square_wave(22050, 25);
    TaviSound *s = tavi_sound_create(dev, 22050, wave.data(), 0);
    ASSERT_TRUE(s);
    tavi_sound_set_loop(s, 1);
    tavi_sound_play(s);
    wait_until([&] { return read_file(out).size() > 16000; }, 3000);
    tavi_sound_free(s);
    tavi_audio_close(dev);
    std::string bytes = read_file(out);
    ASSERT_GT(bytes.size(), 16000u);
    int high = 0, low = 0, other = 0;
    for (unsigned char b : bytes) {
        if (b == 128 + 44)
            high++;
        else if (b == 128 - 44)
            low++;
        else if (b != 128)
            other++;
    }
    EXPECT_GT(high, 4000);
    EXPECT_GT(low, 4000);
    EXPECT_EQ(other, 0);
}

// A device that stops taking sound: the thread resets it about once a second with the
// timeout line, and closing still returns at once.
TEST_F(Audio, StalledDeviceTimesOutAndStillCloses)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TaviAudioDevice *dev = tavi_audio_open(nullptr);
    ASSERT_TRUE(dev) << log();
    sdl_audio_pause_for_test(1);
    wait_until([&] { return log().find("Audio thread: Timeout on fragment") != std::string::npos; }, 3000);
    EXPECT_NE(log().find("] Audio thread: Timeout on fragment "), std::string::npos) << log();
    auto start = std::chrono::steady_clock::now();
    tavi_audio_close(dev);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(logged("Audio thread end\n"));
}

// At 64 Hz a fragment is one frame and SDL's smallest device buffer (64 frames) plays
// for a second, eight times the mix-ahead: the device would take the queue faster than
// it fills and look stalled. The rate is raised to the lowest the mix-ahead can serve,
// and two seconds of sound play out (a looping voice at the output rate moves one byte
// per frame) with no timeout on the way.
TEST_F(Audio, VeryLowRateIsRaisedAndPlaysWithoutTimeouts)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    options("[sound-rate:64]");
    TaviAudioDevice *dev = tavi_audio_open(nullptr);
    ASSERT_TRUE(dev) << log();
    EXPECT_TRUE(logged("Waveout rate 64 is too low for the device: using 512\n")) << log();
    EXPECT_TRUE(logged("Waveout rate: 512\n"));
    std::vector<uint8_t> wave = square_wave(4096, 8);
    TaviSound *s = tavi_sound_create(dev, 4096, wave.data(), 512);
    ASSERT_TRUE(s);
    tavi_sound_set_loop(s, 1);
    tavi_sound_play(s);
    wait_until([&] { return tavi_sound_position(s) >= 2 * 512; }, 30000);
    EXPECT_GE(tavi_sound_position(s), 2 * 512);
    tavi_sound_free(s);
    tavi_audio_close(dev);
    EXPECT_EQ(log().find("Timeout on fragment"), std::string::npos) << log();
}

// A rate from the environment far beyond any device (2 GHz would take the mixer close to
// a gigabyte of buffers) is lowered to the highest a device plays, with a log line.
TEST_F(Audio, RateAboveWhatDevicesPlayIsLowered)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    options("[sound-rate:2000000000]");
    TaviAudioDevice *dev = tavi_audio_open(nullptr);
    ASSERT_TRUE(dev) << log();
    EXPECT_TRUE(logged("Waveout rate 2000000000 is too high for the device: using 192000\n")) << log();
    EXPECT_TRUE(logged("Waveout rate: 192000\n"));
    tavi_audio_close(dev);
}
