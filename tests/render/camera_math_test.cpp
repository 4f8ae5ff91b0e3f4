// Projection extents, the two rotation builders, the keyframe list and the ground
// height under a camera disc.
#include <gtest/gtest.h>

#include <cmath>

#include "render/camera.h"
#include "../terrain/lod_fixture.h"

namespace {

TEST(CameraProjection, FieldOfViewIsThatOfA43Screen)
{
    const float t = tanf(55.0f * 3.14159265f / 180.0f);
    static const struct {
        float w, h, hw, hh;
    } cases[] = {
        { 1280, 720, t * 0.75f * 16 / 9, t * 0.75f },  // wider: vertical extent kept
        { 640, 480, t, t * 0.75f },
        { 1280, 1024, t, t * 0.8f },  // narrower: horizontal angle kept
    };
    for (const auto &c : cases) {
        float hw, hh;
        cam_view_extents(c.w, c.h, 110, &hw, &hh);
        EXPECT_NEAR(hw, c.hw, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR(hh, c.hh, 1e-5f) << c.w << "x" << c.h;
    }
}

TEST(CameraRotation, KeyframeQuaternionReproducesPitchYaw)
{
    for (float yaw : { 0.0f, 0.7f, -2.5f, 3.1f })
        for (float pitch : { 0.0f, 0.4f, -1.2f }) {
            float a[9], b[9], q[4];
            cam_matrix_from_pitch_yaw(a, pitch, yaw);
            cam_quat_from_pitch_yaw(q, pitch, yaw);
            cam_matrix_from_quat(b, q[3], q[0], q[1], q[2]);
            for (int c = 0; c < 3; c++) b[c] = -b[c], b[6 + c] = -b[6 + c];
            for (int k = 0; k < 9; k++) EXPECT_NEAR(a[k], b[k], 1e-5f) << yaw << " " << pitch << " " << k;
            // It looks along (sy cp, sp, cy cp).
            EXPECT_NEAR(-a[2], sinf(yaw) * cosf(pitch), 1e-5f);
            EXPECT_NEAR(-a[5], sinf(pitch), 1e-5f);
            EXPECT_NEAR(-a[8], cosf(yaw) * cosf(pitch), 1e-5f);
        }
}

std::vector<int32_t> ticks(void)
{
    std::vector<int32_t> v;
    for (int i = 0; i < camera_keyframes.count; i++)
        v.push_back(grow_item<CameraKeyframe>(&camera_keyframes, i)->tick);
    return v;
}

TEST(CameraKeyframes, SortedInsertAndNearestDelete)
{
    cam_keyframes_init();
    const float p[3] = { 1, 2, 3 };
    cam_keyframe_insert(p, 0, 0, 300, 90);
    cam_keyframe_insert(p, 0, 0, 100, 90);
    CameraKeyframe *k = cam_keyframe_insert(p, 0.5f, 0, 100, 70);  // equal tick: after the others
    ASSERT_TRUE(k);
    EXPECT_EQ(k - grow_item<CameraKeyframe>(&camera_keyframes, 0), 1);
    EXPECT_EQ(k->fov, 70);
    EXPECT_EQ(ticks(), (std::vector<int32_t>{ 100, 100, 300 }));
    cam_keyframe_delete_nearest_at(200);  // tie goes to the earlier one
    EXPECT_EQ(ticks(), (std::vector<int32_t>{ 100, 300 }));
    cam_keyframe_delete_nearest_at(201);
    EXPECT_EQ(ticks(), (std::vector<int32_t>{ 100 }));
    cam_keyframe_delete_nearest_at(5);  // one keyframe: the list empties
    EXPECT_TRUE(ticks().empty());
    cam_keyframe_delete_nearest_at(5);
    EXPECT_TRUE(ticks().empty());
    for (int i = 0; i < 40; i++) cam_keyframe_insert(p, 0, 0, 40 - i, 90);  // grows past 16
    EXPECT_EQ(camera_keyframes.count, 40);
    EXPECT_EQ(ticks().front(), 1);
    cam_keyframe_delete_nearest_at(1000);  // all before now: the last goes
    EXPECT_EQ(ticks().back(), 39);
    cam_keyframes_free();
}

TEST(CameraGround, AverageHeightClampsAtTheEdgeAndWeighsLinearly)
{
    MemTerrain m(7, 2.0f, [](int i, int) { return (float)i; });
    // Off the low edge every sample is a border point of column 0.
    EXPECT_FLOAT_EQ(cam_average_ground_height(&m.t, -50, 100, 3), 0.0f);
    EXPECT_FLOAT_EQ(cam_average_ground_height(&m.t, 9000, 100, 3), 256.0f);
    // Radius 0 halfway between columns 5 and 6: the two neighbours within one spacing.
    EXPECT_NEAR(cam_average_ground_height(&m.t, 11, 20, 0), 5.5f, 1e-5f);
    // A symmetric disc over a linear slope averages to the centre.
    EXPECT_NEAR(cam_average_ground_height(&m.t, 100, 100, 9), 50.0f, 1e-4f);
}

}  // namespace
