// What a slot's look loads for its bike, on the null GPU back end: variant part models
// named by a paint, the fall-back to the definition's files (which the bike is then
// told it wears), normal maps beside the paint or the default, the number plate and
// its bytes, and the look made and freed with the slot's bike through race control.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "physics/bike_fixture.h"
#include "platform/gpu.h"
#include "race/race.h"
#include "render/bike_look.h"
#include "util/con.h"

namespace {

const char *const TRIANGLE_ZM = "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n";

class BikeLookEnv : public BikeEnv {
protected:
    // Models and textures of earlier tests are cached by name: a new generation and a
    // collection pass forget them, as a track change does.
    void SetUp() override
    {
        BikeEnv::SetUp();
        gpu = &gpu_null_driver;
        model_new_generation();
        tex_new_generation();
        model_collect_garbage();
        tex_collect_garbage();
    }
    void TearDown() override
    {
        for (int32_t s = 0; s < MAX_RIDERS; s++) bike_look_free(s);
        BikeEnv::TearDown();
    }
    void png(const std::string &name)
    {
        std::string path = data + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(run_command("convert -size 4x4 xc:red '" + path + "'"), 0) << name;
    }
    void zm(const std::string &name) { put(data, name, TRIANGLE_ZM); }
    void part_models(const std::string &folder, const std::string &suffix)
    {
        for (const char *part :
             { "frame", "side_plates", "fork_upper", "front_plate", "fork_lower", "swingarm" })
            zm(folder + "tcf450_" + part + suffix + ".zm");
    }
    // A bike in slot 0 and its look.
    static Bike *make(const char *bike_texture)
    {
        Bike *bike = bike_create("tcf450(2011)", 0, "5", nullptr, nullptr, bike_texture, nullptr);
        bike_look_create(0, bike);
        return bike;
    }
    static const BikeLook *look(const Bike *bike) { return bike_look_of(bike); }
    static void destroy(Bike *bike)
    {
        bike_look_free(bike->slot);
        bike_destroy(bike);
    }
    static bool logged(const std::string &line)
    {
        for (int i = 0; i < 40; i++)
            if (line == con_line(i)) return true;
        return false;
    }
};

TEST(BikeLookVariantName, FromTheSecondDashOfThePaint)
{
    struct C {
        const char *path, *texture, *ext, *out;
    };
    static const C cases[] = {
        { "@tcf450_frame.zm", "@tcf450-acme-red.png", ".zm", "@tcf450_frame-acme.zm" },
        { "@tcf450.png", "@tcf450-acme-red.png", ".foo", "@tcf450-acme.foo" },
        { "@tcf450_frame.zm", "@paint/tcf450-acme-red.png", ".zm", "@tcf450_frame-acme.zm" },
        { "@tcf450_frame.zm", "@tcf450-red.png", ".zm", nullptr },  // one dash: no variant
        { "@tcf450_frame.zm", "@tcf450.png", ".zm", nullptr },
        { "@tcf450_frame", "@tcf450-acme-red.png", ".zm", nullptr },  // no extension
        { "@a.b/frame", "@tcf450-acme-red.png", ".zm", nullptr },     // the dot is a folder's
        { "@x.zm", "@my-paint-x/red.png", ".zm", nullptr },           // dashes only in the folder
    };
    for (const C &c : cases) {
        char *v = bike_look_variant_model_name(c.path, c.texture, c.ext);
        if (c.out) {
            ASSERT_NE(v, nullptr) << c.texture;
            EXPECT_STREQ(v, c.out);
        } else {
            EXPECT_EQ(v, nullptr) << c.path << " " << c.texture;
        }
        free(v);
    }
}

TEST_F(BikeLookEnv, VariantPaintLoadsItsOwnPartModels)
{
    png("tcf450-acme-red.png");
    part_models("", "-acme");
    Bike *bike = make("@tcf450-acme-red.png");
    ASSERT_TRUE(look(bike));
    ASSERT_NE(look(bike)->frame_model, nullptr);
    EXPECT_STREQ(model_name(look(bike)->frame_model), "@tcf450_frame-acme.zm");
    EXPECT_STREQ(model_name(look(bike)->swingarm_model), "@tcf450_swingarm-acme.zm");
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450-acme-red.png");
    EXPECT_NE(look(bike)->bike_tex.texture, 0u);
    destroy(bike);
}

TEST_F(BikeLookEnv, VariantModelsAlsoFoundInThePaintsFolder)
{
    png("paint/tcf450-acme-red.png");
    part_models("paint/", "-acme");
    Bike *bike = make("@paint/tcf450-acme-red.png");
    ASSERT_NE(look(bike)->frame_model, nullptr);
    EXPECT_STREQ(model_name(look(bike)->frame_model), "@paint/tcf450_frame-acme.zm");
    destroy(bike);
}

// The bike is told: what a demo records is the definition's paint that was shown.
TEST_F(BikeLookEnv, PaintWithoutItsModelsFallsBackToTheDefinition)
{
    png("tcf450.png");
    png("tcf450-acme-red.png");
    part_models("", "");
    Bike *bike = make("@tcf450-acme-red.png");
    EXPECT_TRUE(logged("Warning: Can't load @tcf450_frame-acme.zm"));
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450.png");
    ASSERT_NE(look(bike)->frame_model, nullptr);
    EXPECT_STREQ(model_name(look(bike)->frame_model), "@tcf450_frame.zm");
    EXPECT_NE(look(bike)->bike_tex.texture, 0u);
    EXPECT_EQ(look(bike)->bike_tex.texture, tex_load("@tcf450.png"));
    destroy(bike);

    // A paint that does not load at all falls back the same way.
    bike = make("@tcf450-gone.png");
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450.png");
    EXPECT_EQ(look(bike)->bike_tex.texture, tex_load("@tcf450.png"));
    destroy(bike);
}

TEST_F(BikeLookEnv, OneDashPaintUsesPlainModelsAndTheDefaultsNormalMap)
{
    png("tcf450-red.png");
    png("tcf450_norm.png");
    part_models("", "");
    Bike *bike = make("@tcf450-red.png");
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450-red.png");
    EXPECT_STREQ(model_name(look(bike)->frame_model), "@tcf450_frame.zm");
    ASSERT_NE(look(bike)->bike_tex.normal_map, 0u);
    EXPECT_STREQ(tex_name(look(bike)->bike_tex.normal_map), "@tcf450_norm.png");
    EXPECT_EQ(look(bike)->bike_tex.specular_map, 0u);
    destroy(bike);

    png("tcf450-red_spec.png");  // beside the paint wins
    bike = make("@tcf450-red.png");
    EXPECT_STREQ(tex_name(look(bike)->bike_tex.specular_map), "@tcf450-red_spec.png");
    destroy(bike);
}

TEST_F(BikeLookEnv, MissingModelsStayNull)
{
    Bike *bike = make(nullptr);
    ASSERT_TRUE(look(bike));
    EXPECT_EQ(look(bike)->frame_model, nullptr);
    EXPECT_EQ(look(bike)->bike_tex.texture, 0u);
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450.png");
    EXPECT_NE(look(bike)->plate_texture, 0u);  // the plate needs no file
    destroy(bike);
}

// A look belongs to the bike it was made for: another bike in the slot has none until
// its own is made, and a freed look gives its plate back, bytes and texture alike.
TEST_F(BikeLookEnv, LookFollowsItsBikeAndGivesItsPlateBack)
{
    const int textures = gpu_null_texture_count();
    const uint32_t memory = tex_memory;
    Bike *a = make(nullptr);
    EXPECT_EQ(gpu_null_texture_count(), textures + 1);
    EXPECT_GT(tex_memory, memory);
    Bike *b = bike_create("tcf450(2011)", 0, "6", nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(look(a));
    EXPECT_EQ(look(b), nullptr);
    bike_look_create(0, b);
    EXPECT_EQ(look(a), nullptr);
    EXPECT_TRUE(look(b));
    EXPECT_EQ(gpu_null_texture_count(), textures + 1);
    EXPECT_EQ(tex_memory,
              memory + (uint32_t)img_mip_chain_size(BIKE_LOOK_PLATE_SIZE, BIKE_LOOK_PLATE_SIZE, 4));
    destroy(b);
    EXPECT_EQ(bike_look_at(0)->bike_id, 0);
    EXPECT_EQ(gpu_null_texture_count(), textures);
    EXPECT_EQ(tex_memory, memory);
    bike_destroy(a);
    for (int i = 0; i < 1000; i++) destroy(make(nullptr));
    EXPECT_EQ(gpu_null_texture_count(), textures);
    EXPECT_EQ(tex_memory, memory);
}

// Race control seats a bike with its look and frees both with the slot.
TEST_F(BikeLookEnv, RaceMakesAndFreesTheLookWithTheSlotsBike)
{
    bike_look_install_hooks();
    const int textures = gpu_null_texture_count();
    Bike *b = race_add_external_bike(3, "tcf450(2011)", "42", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(b);
    ASSERT_TRUE(look(b));
    EXPECT_EQ(bike_look_at(3)->bike_id, b->id);
    EXPECT_EQ(gpu_null_texture_count(), textures + 1);
    race_free_slot(3);
    EXPECT_EQ(bike_look_at(3)->bike_id, 0);
    EXPECT_EQ(gpu_null_texture_count(), textures);
    race_hooks.bike_look_create = nullptr;
    race_hooks.bike_look_free = nullptr;
}

}  // namespace
