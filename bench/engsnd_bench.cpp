// One rendered frame of engine sound at 60 fps: every engine's update (synthesis of
// the samples played since the previous frame, conversion, rate, volume and pan) and
// one mixer fragment of 1/60 s through the read-back driver, beside the fragment of
// the same playing sounds alone. Argument: the number of engines (1, 40, 160); the
// goal is 160 engines within 10 % of a 60 fps frame (1.67 ms) on one core. Everything
// runs on the calling thread. The counter "samples" is what the engines synthesised
// per frame (about 735 each, more for the engines that approach the listener, whose
// sounds play faster).
#include "platform/tavi_audio.h"
#include "render/render.h"
#include "sound/engsnd.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

static TaviAudioDevice *open_device(benchmark::State &state)
{
    setenv("TAVI_LOGFILE", "/dev/null", 1);
    TaviAudioDevice *d = tavi_audio_open_readback(nullptr, 44100, 735);
    if (!d) state.SkipWithError("no read-back device");
    return d;
}

static void frame(benchmark::State &state, bool synthesise)
{
    TaviAudioDevice *device = open_device(state);
    if (!device) return;
    engsnd_device = device;
    const int n = (int)state.range(0);
    static const char *const classes[] = { "450f", "250f", "250", "125", "50" };
    for (int i = 0; i < n; i++) engsnd_create_for_class(&engine_sounds[i], classes[i % 5], nullptr);
    SoundListener listener = {};
    listener.rotation[0] = listener.rotation[4] = listener.rotation[8] = 1.0f;
    EngineInputs in[ENGSND_RIDER_SLOTS];
    for (int i = 0; i < n; i++) {
        in[i] = EngineInputs{};
        in[i].rpm = 3000.0f + 60.0f * (float)i;
        in[i].torque = (float)(i % 7) - 3.0f;
        in[i].position[0] = (float)(i % 13) * 10.0f - 60.0f;
        in[i].position[2] = -(float)i * 4.0f;
        in[i].velocity[2] = (float)(i % 5) * 20.0f;
    }
    // Past the start: the first fills write 0.2 s each until 0.1 s ahead.
    for (int k = 0; k < 10; k++) {
        for (int i = 0; i < n; i++) engsnd_update_inputs(&engine_sounds[i], &in[i], &listener, 1.0f);
        tavi_audio_read_fragment(device);
    }
    int64_t samples = 0;
    for (auto _ : state) {
        if (synthesise) {
            for (int i = 0; i < n; i++) {
                EngineSound *e = &engine_sounds[i];
                const int32_t before = e->write_index;
                engsnd_update_inputs(e, &in[i], &listener, 1.0f);
                samples += (e->write_index - before) & (ENGSND_RING - 1);
            }
        }
        benchmark::DoNotOptimize(tavi_audio_read_fragment(device));
    }
    if (synthesise)
        state.counters["samples"] = benchmark::Counter((double)samples, benchmark::Counter::kAvgIterations);
    for (int i = 0; i < n; i++) engsnd_free(&engine_sounds[i]);
    engsnd_device = nullptr;
    tavi_audio_close(device);
}

static void BM_EngineFrame(benchmark::State &state) { frame(state, true); }
static void BM_MixerFrameAlone(benchmark::State &state) { frame(state, false); }
BENCHMARK(BM_EngineFrame)->Arg(1)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerFrameAlone)->Arg(1)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
