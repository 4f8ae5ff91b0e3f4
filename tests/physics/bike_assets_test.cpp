// What bike_create keeps of its rider's look: the names of the textures the rider
// wears (names that must not leave the data folders are refused) and its own
// collision shape copies. The models and textures themselves are render's (the look
// tests, tests/render/bike_look_test.cpp); a bike is made here with no GPU at all.
#include <gtest/gtest.h>

#include "bike_fixture.h"
#include "physics/shape.h"

namespace {

class BikeAssets : public BikeEnv {
protected:
    static Bike *make(const char *bike_texture)
    {
        return bike_create("tcf450(2011)", 0, "5", nullptr, nullptr, bike_texture, nullptr);
    }
};

TEST_F(BikeAssets, NamesReachingOutsideTheDataFoldersAreRefused)
{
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

// The names as asked, the definition's where none is asked, whether the files exist
// or not: only the look, which loads them, may make the rider wear the definition's.
TEST_F(BikeAssets, WornTexturesAreTheAskedOnesUntilTheLookSaysOtherwise)
{
    Bike *bike = bike_create("tcf450(2011)", 0, "5", "@rider_body-x.png", nullptr, "@nowhere/paint-a-b.png",
                             "@wheels-alt9.png");
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@nowhere/paint-a-b.png");
    EXPECT_STREQ(bike_get_wheel_texture_name(bike), "@wheels-alt9.png");
    EXPECT_STREQ(bike_get_gear_texture_name(bike), "@rider_body-x.png");
    EXPECT_STREQ(bike_get_helmet_texture_name(bike), "@rider_head.png");
    bike_wear_default_texture(bike, BIKE_TEXTURE_WHEELS);
    bike_wear_default_texture(bike, BIKE_TEXTURE_KINDS);  // out of range: nothing
    EXPECT_STREQ(bike_get_wheel_texture_name(bike), "@wheels.png");
    EXPECT_STREQ(bike_get_bike_texture_name(bike), "@nowhere/paint-a-b.png");
    EXPECT_EQ(bike_default_texture_name(bike, -1), nullptr);
    bike_destroy(bike);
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
    bike_destroy(a);
    bike_destroy(b);
}

}  // namespace
