// The engine definitions of the generated game data: every class finds its own
// ".braap" file, each line of it takes effect, and the five engines sound different.
#include "data/datagen_fixture.h"
#include "sound_env.h"

namespace {

// Loads the engine definitions of five bike classes, compares the parsed numbers with a table and
// then renders all five under the same conditions, so that no two may give equal samples. A sound
// is freed as soon as its output is kept. TearDown shuts the engine sounds down before the base
// class takes its environment away.
class EngineData : public GameDataEnv {
protected:
    void TearDown() override
    {
        engsnd_shutdown();
        GameDataEnv::TearDown();
    }
};

TEST_F(EngineData, EachClassHasItsOwnEngine)
{
    struct Case {
        const char *cls;
        float firing, minrpm, low, high, pipe_a;
        int32_t bias, scale;
    };
    const Case cases[] = {
        { "450f", 0.5f, 1100, -3.0f, 3.5f, 5.2f, 6, 4 }, { "250f", 0.5f, 1400, -2.5f, 2.5f, 4.6f, 5, 3 },
        { "250", 1.0f, 1200, -3.5f, 3.5f, 2.0f, 4, 3 },  { "125", 1.0f, 1300, -3.5f, 3.0f, 1.75f, 4, 3 },
        { "50", 1.0f, 1500, -3.5f, 1.5f, 1.2f, 3, 3 },
    };
    engsnd_device = nullptr;
    std::vector<std::vector<float>> sounds;
    for (const Case &c : cases) {
        EngineSound *e = &engine_sounds[140 + (int)sounds.size()];
        engsnd_create_for_class(e, c.cls, "@no-such-bike.png");
        const EngineParams &p = e->params;
        EXPECT_EQ(p.firing_factor, c.firing) << c.cls;
        EXPECT_FLOAT_EQ(p.minrpm, c.minrpm) << c.cls;
        EXPECT_FLOAT_EQ(p.lowtorque, c.low) << c.cls;
        EXPECT_FLOAT_EQ(p.hightorque, c.high) << c.cls;
        // The way there and back, in whole samples: 2 * 5.2 * 44100 / 1140.63 is 402.09, so the
        // first tap is 32768 - 402 = 32366.
        EXPECT_EQ(p.pipe_delays[0], 32768 - (int32_t)(2.0 * c.pipe_a * 44100 / 1140.63f)) << c.cls;
        EXPECT_EQ(p.bias_count, c.bias) << c.cls;
        EXPECT_EQ(p.scale_count, c.scale) << c.cls;
        float gains = 0;
        for (float g : p.pipe_gains) gains += g;
        EXPECT_LT(gains, -0.6f) << c.cls;  // an echo on every tap
        sounds.push_back(steady(e, 7000.0f, 1.0f, 8820));
        engsnd_free(e);
    }
    // Each unordered pair is compared once, ten in all for five classes.
    for (size_t i = 0; i < sounds.size(); i++)
        for (size_t j = i + 1; j < sounds.size(); j++)
            EXPECT_NE(sounds[i], sounds[j]) << cases[i].cls << " " << cases[j].cls;
}

}  // namespace
