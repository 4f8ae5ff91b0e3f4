// Fixture of the engine sound tests: a data-layer run in a temporary folder, the
// read-back audio driver open as the engine sounds' device, and helpers that write
// ".braap", SOUNDTABLE and recording files and pick a fill of exactly n samples.
#pragma once
#include "data/vfs_test_env.h"
#include "platform/tavi_audio.h"
#include "platform/tavi_audio_local.h"
#include "render/render.h"
#include "sound/engsnd.h"
#include "util/con.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Synthesises exactly n samples (the engine has no platform sound: play position 0).
inline void SoundEnv_fill(EngineSound *e, float rpm, float torque, int32_t n)
{
    e->write_index = (int32_t)(((uint32_t)ENGSND_FILL_AHEAD - (uint32_t)n) & (ENGSND_RING - 1));
    EngineInputs in = {};
    in.rpm = rpm;
    in.torque = torque;
    SoundListener l = {};
    engsnd_update_inputs(e, &in, &l, 1.0f);
}
// The ring's n samples before the write index.
inline std::vector<float> SoundEnv_last(const EngineSound *e, int32_t n)
{
    std::vector<float> v((size_t)n);
    for (int32_t i = 0; i < n; i++) v[(size_t)i] = e->ring[(e->write_index - n + i) & (ENGSND_RING - 1)];
    return v;
}

// Period estimate: the shortest lag from 20 up whose normalised autocorrelation
// reaches 0.95 of the best one below 2000 samples.
inline int SoundEnv_period(const std::vector<float> &v)
{
    const int n = (int)v.size();
    std::vector<double> c(2000, 0.0);
    double best = 0.0;
    for (int lag = 20; lag < 2000 && lag < n / 2; lag++) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i + lag < n; i++) {
            xy += (double)v[(size_t)i] * v[(size_t)(i + lag)];
            xx += (double)v[(size_t)i] * v[(size_t)i];
            yy += (double)v[(size_t)(i + lag)] * v[(size_t)(i + lag)];
        }
        c[(size_t)lag] = xy / std::sqrt(xx * yy + 1e-30);
        if (c[(size_t)lag] > best) best = c[(size_t)lag];
    }
    for (int lag = 20; lag < 2000; lag++)
        if (c[(size_t)lag] >= 0.95 * best) {
            // The local top of that peak.
            while (lag + 1 < 2000 && c[(size_t)(lag + 1)] > c[(size_t)lag]) lag++;
            return lag;
        }
    return -1;
}

class SoundEnv : public VfsEnv {
protected:
    TaviAudioDevice *device = nullptr;
    std::vector<EngineSound *> made;

    void SetUp() override
    {
        VfsEnv::SetUp();
        con_clear();
        device = tavi_audio_open_readback(nullptr, 88320, 690);
        ASSERT_NE(device, nullptr);
        engsnd_device = device;
    }
    void TearDown() override
    {
        for (EngineSound *e : made) engsnd_free(e);
        engsnd_device = nullptr;
        tavi_audio_close(device);
        engsnd_shutdown();
        VfsEnv::TearDown();
    }
    // A fresh engine sound of a class (kept off the slot array the race uses).
    EngineSound *create(const char *bike_class, const char *texture = nullptr, bool audio = true)
    {
        EngineSound *e = &engine_sounds[100 + (int)made.size()];
        engsnd_device = audio ? device : nullptr;
        engsnd_create_for_class(e, bike_class, texture);
        engsnd_device = device;
        made.push_back(e);
        return e;
    }
    // A recording of 16-bit little-endian samples.
    void recording(const std::string &name, const std::vector<int16_t> &v)
    {
        std::string bytes;
        for (int16_t s : v) {
            bytes += (char)(uint8_t)((uint16_t)s & 0xFF);
            bytes += (char)(uint8_t)((uint16_t)s >> 8);
        }
        put(home, name, bytes);
    }
    // n samples of a sine of `cycles` periods at the given amplitude.
    static std::vector<int16_t> sine(int n, int cycles, double amplitude)
    {
        std::vector<int16_t> v((size_t)n);
        for (int i = 0; i < n; i++)
            v[(size_t)i] = (int16_t)std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * cycles * i / n));
        return v;
    }
    // The console line that holds the text, or -1 (newest first, 20 lines).
    static int message(const char *text)
    {
        for (int i = 0; i < 20; i++)
            if (strstr(con_line(i), text)) return i;
        return -1;
    }
    static void fill(EngineSound *e, float rpm, float torque, int32_t n) { SoundEnv_fill(e, rpm, torque, n); }
    static std::vector<float> last(const EngineSound *e, int32_t n) { return SoundEnv_last(e, n); }
    static double rms(const std::vector<float> &v)
    {
        double s = 0.0;
        for (float x : v) s += (double)x * x;
        return std::sqrt(s / (double)v.size());
    }
    static int period(const std::vector<float> &v) { return SoundEnv_period(v); }
    TaviMixVoice *voice(EngineSound *e) { return tavi_audio_voice(e->sound); }
};

// Ring samples of an engine held at a constant speed and torque after a warm-up of
// one second (so the echo has settled).
inline std::vector<float> steady(EngineSound *e, float rpm, float torque, int32_t keep)
{
    e->previous_rpm = rpm;
    for (int i = 0; i < 5; i++) SoundEnv_fill(e, rpm, torque, 8820);
    std::vector<float> out;
    while ((int32_t)out.size() < keep) {
        SoundEnv_fill(e, rpm, torque, 4410);
        for (float s : SoundEnv_last(e, 4410)) out.push_back(s);
    }
    out.resize((size_t)keep);
    return out;
}
