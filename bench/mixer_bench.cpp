// One mixer fragment (rate / 64 frames, stereo) with 160 linked looping voices, the
// engine sounds of a full field: 32768-byte buffers played near 44100 Hz with spread
// volumes and pans. Arguments: output rate in Hz, budget of mixed channel records.
#include "platform/tavi_mixer.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

static void BM_MixFragment(benchmark::State &state)
{
    const int32_t rate = (int32_t)state.range(0);
    TaviMixer mixer;
    if (!tavi_mix_init(&mixer, rate, rate / 64, 1, (int32_t)state.range(1))) {
        state.SkipWithError("no memory");
        return;
    }
    std::mt19937 rng(160);
    std::vector<uint8_t> samples(32768);
    std::vector<TaviMixVoice *> voices;
    for (int i = 0; i < 160; i++) {
        for (uint8_t &b : samples) b = (uint8_t)(rng() & 0xFF);
        TaviMixVoice *v = tavi_mix_sound_create(&mixer, (int32_t)samples.size(), samples.data(), 0);
        tavi_mix_set_loop(v, 1);
        tavi_mix_set_rate(v, 40000 + (int32_t)(rng() % 9000));
        tavi_mix_set_volume(v, (int32_t)(rng() % 0x8000));
        tavi_mix_set_pan(v, (int32_t)(rng() % 0x10000) - 0x8000);
        tavi_mix_play(v);
        voices.push_back(v);
    }
    tavi_mix_fragment(&mixer);  // past the start waits
    for (auto _ : state) {
        tavi_mix_fragment(&mixer);
        benchmark::DoNotOptimize(mixer.output[0]);
    }
    state.SetItemsProcessed(state.iterations() * mixer.frames);
    for (TaviMixVoice *v : voices) tavi_mix_sound_free(v);
    tavi_mix_release(&mixer);
}
BENCHMARK(BM_MixFragment)->ArgsProduct({ { 22050, 44100, 88320 }, { 16, 160 } });
