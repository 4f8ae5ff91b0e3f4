// What bike_create loads: variant part models named by a paint, the fall-back to
// the definition's files, normal maps beside the paint or the default, collision
// shape copies, and texture names that must not leave the data folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bike_fixture.h"
#include "data/model.h"
#include "data/tex.h"
#include "physics/shape.h"
#include "util/con.h"

namespace {

const char *const TRIANGLE_ZM = "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n";

class BikeAssets : public BikeEnv {
protected:
    // Models and textures of earlier tests are cached by name: a new generation and a
    // collection pass forget them, as a track change does.
    void SetUp() override
    {
        BikeEnv::SetUp();
        model_generation++;
        tex_generation++;
        model_collect_garbage();
        tex_collect_garbage();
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
    static Bike *make(const char *bike_texture)
    {
        return bike_create("tcf450(2011)", 0, "5", nullptr, nullptr, bike_texture, nullptr);
    }
    static bool logged(const std::string &line)
    {
        for (int i = 0; i < 40; i++)
            if (line == con_line(i)) return true;
        return false;
    }
};

TEST(BikeVariantName, FromTheSecondDashOfThePaint)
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
        char *v = bike_variant_model_name(c.path, c.texture, c.ext);
        if (c.out) {
            ASSERT_NE(v, nullptr) << c.texture;
            EXPECT_STREQ(v, c.out);
        } else {
            EXPECT_EQ(v, nullptr) << c.path << " " << c.texture;
        }
        free(v);
    }
}

TEST_F(BikeAssets, VariantPaintLoadsItsOwnPartModels)
{
    png("tcf450-acme-red.png");
    part_models("", "-acme");
    Bike *bike = make("@tcf450-acme-red.png");
    ASSERT_NE(bike->frame_model, nullptr);
    EXPECT_STREQ(model_name(bike->frame_model), "@tcf450_frame-acme.zm");
    EXPECT_STREQ(model_name(bike->swingarm_model), "@tcf450_swingarm-acme.zm");
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450-acme-red.png");
    EXPECT_NE(bike->bike_tex.texture, 0u);
    bike_destroy(bike);
}

TEST_F(BikeAssets, VariantModelsAlsoFoundInThePaintsFolder)
{
    png("paint/tcf450-acme-red.png");
    part_models("paint/", "-acme");
    Bike *bike = make("@paint/tcf450-acme-red.png");
    ASSERT_NE(bike->frame_model, nullptr);
    EXPECT_STREQ(model_name(bike->frame_model), "@paint/tcf450_frame-acme.zm");
    bike_destroy(bike);
}

TEST_F(BikeAssets, PaintWithoutItsModelsFallsBackToTheDefinition)
{
    png("tcf450.png");
    png("tcf450-acme-red.png");
    part_models("", "");
    Bike *bike = make("@tcf450-acme-red.png");
    EXPECT_TRUE(logged("Warning: Can't load @tcf450_frame-acme.zm"));
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450.png");
    ASSERT_NE(bike->frame_model, nullptr);
    EXPECT_STREQ(model_name(bike->frame_model), "@tcf450_frame.zm");
    EXPECT_NE(bike->bike_tex.texture, 0u);
    bike_destroy(bike);
}

TEST_F(BikeAssets, OneDashPaintUsesPlainModelsAndTheDefaultsNormalMap)
{
    png("tcf450-red.png");
    png("tcf450_norm.png");
    part_models("", "");
    Bike *bike = make("@tcf450-red.png");
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450-red.png");
    EXPECT_STREQ(model_name(bike->frame_model), "@tcf450_frame.zm");
    ASSERT_NE(bike->bike_tex.normal_map, 0u);
    EXPECT_STREQ(tex_name(bike->bike_tex.normal_map), "@tcf450_norm.png");
    EXPECT_EQ(bike->bike_tex.specular_map, 0u);
    bike_destroy(bike);

    png("tcf450-red_spec.png");  // beside the paint wins
    bike = make("@tcf450-red.png");
    EXPECT_STREQ(tex_name(bike->bike_tex.specular_map), "@tcf450-red_spec.png");
    bike_destroy(bike);
}

TEST_F(BikeAssets, NamesReachingOutsideTheDataFoldersAreRefused)
{
    png("tcf450.png");
    put(root.path, "secret.png", "not for a peer");
    for (const char *name :
         { "@../secret.png", "/etc/hostname", "@paint/../../secret.png", "secret.png", "" }) {
        Bike *bike = make(name);
        EXPECT_STREQ(bike_get_bike_texture_name(bike), "@tcf450.png") << name;
        bike_destroy(bike);
    }
    EXPECT_TRUE(bike_texture_name_ok("@paint/tcf450-acme-red.png"));
    EXPECT_FALSE(bike_texture_name_ok(nullptr));
}

TEST_F(BikeAssets, ShapeCopiesPerPartAndNoneWhenMissing)
{
    put(data, "generic_frame.shp", "2\n0 1 0 0.5 0.8 2500 250\n0 2 0 0.25 0.8 2500 250\n");
    Bike *a = make(nullptr), *b = make(nullptr);
    ASSERT_NE(a->frame_shape, nullptr);
    EXPECT_NE(a->frame_shape, b->frame_shape);  // private copies
    EXPECT_EQ(a->frame_shape->master, shape_load("@generic_frame.shp"));
    EXPECT_FLOAT_EQ(shape_get_radius(a->frame_shape), 2.25f);
    EXPECT_EQ(a->rider_shape, nullptr);
    EXPECT_EQ(a->frame_model, nullptr);  // missing models stay null
    bike_destroy(a);
    bike_destroy(b);
}

}  // namespace
