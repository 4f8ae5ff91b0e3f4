// The views: the Tab cycle through the loop's own event handling and view rules for a
// local and a demo rider, the chase camera (its swing toward the motion, the lift over
// a steep slope, its controls and distance floor, a vertical frame axis), keyframe
// playback before, between and after the keyframes, and the free camera's motion.
#include "../physics/bike_fixture.h"
#include "../terrain/lod_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/contact.h"
#include "race/race.h"
#include "render/camera.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "shell/views.h"
#include "util/con.h"

namespace {

struct ViewedRider {
    int local;
};
int hook_track(void *) { return 1; }
int hook_local(void *c) { return ((ViewedRider *)c)->local; }
int hook_has_bike(void *) { return 1; }

// The view after each Tab press, as the loop handles the key and then applies its
// view rules at the start of the next pass.
std::vector<int32_t> tab_cycle(int local, int presses)
{
    ViewedRider rider = { local };
    LoopHooks h = {};
    h.context = &rider;
    h.track_loaded = hook_track;
    h.viewed_local = hook_local;
    h.viewed_has_bike = hook_has_bike;
    LoopState ls;
    loop_init(&ls);
    loop_choose_view(&ls, &h);
    std::vector<int32_t> seen = { ls.view };
    for (int i = 0; i < presses; i++) {
        loop_handle_event(&ls, &h, '\t', 1);
        loop_handle_event(&ls, &h, '\t', 0);
        loop_choose_view(&ls, &h);
        seen.push_back(ls.view);
    }
    return seen;
}

TEST(ViewTab, LocalRiderAlternatesFirstPersonAndChase)
{
    view_init();
    const std::vector<int32_t> want = { VIEW_FIRST_PERSON, VIEW_CHASE, VIEW_FIRST_PERSON, VIEW_CHASE,
                                        VIEW_FIRST_PERSON };
    EXPECT_EQ(tab_cycle(1, 4), want);
}

TEST(ViewTab, DemoRiderGoesThroughChaseAndFree)
{
    view_init();
    const std::vector<int32_t> want = { VIEW_FIRST_PERSON, VIEW_CHASE, VIEW_FREE, VIEW_FIRST_PERSON,
                                        VIEW_CHASE };
    EXPECT_EQ(tab_cycle(0, 4), want);
}

TEST(ViewTab, EditorProgramGoesToTheEditorInsteadOfChase)
{
    LoopState ls;
    loop_init(&ls);
    command_line.editor = 1;
    view_tab(&ls);
    EXPECT_EQ(ls.view, VIEW_EDITOR);
    command_line.editor = 0;
}

TEST(ViewTab, TitleScreenIgnoresTab)
{
    LoopState ls;
    loop_init(&ls);
    ls.view = VIEW_TITLE;
    loop_handle_event(&ls, nullptr, '\t', 1);
    EXPECT_EQ(ls.view, VIEW_TITLE);
}

class ChaseCameraTest : public BikeEnv {
protected:
    Bike *bike = nullptr;
    void SetUp() override
    {
        BikeEnv::SetUp();
        settings_reset_for_test();
        view_init();
        bike = bike_create("tcf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(bike);
        bike_translate(bike, 500, 12, 500);
    }
    void TearDown() override
    {
        if (bike) bike_destroy(bike);
        BikeEnv::TearDown();
    }
    void target(float out[3])
    {
        dVector3 p;
        dBodyGetRelPointPos(bike->bodies[BIKE_FRAME], 0, 2.52f, 0.52f, p);
        out[0] = (float)p[0], out[1] = (float)p[1], out[2] = (float)p[2];
    }
    // Horizontal direction from the target to the camera.
    void offset_direction(const float eye[3], float out[2])
    {
        float t[3];
        target(t);
        const float dx = eye[0] - t[0], dz = eye[2] - t[2], l = hypotf(dx, dz);
        out[0] = dx / l, out[1] = dz / l;
    }
    static void expect_camera_frame(const float *rot, const float eye[3], const float look_at[3])
    {
        // Columns right, up, backward: orthonormal, no roll, backward toward the eye.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double d = 0;
                for (int k = 0; k < 3; k++) d += (double)rot[3 * k + i] * rot[3 * k + j];
                EXPECT_NEAR(d, i == j ? 1 : 0, 1e-5);
            }
        EXPECT_NEAR(rot[3], 0, 1e-6);  // right is horizontal
        EXPECT_GT(rot[4], 0);          // up points up
        const float b[3] = { eye[0] - look_at[0], eye[1] - look_at[1], eye[2] - look_at[2] };
        const float l = sqrtf(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(rot[3 * k + 2], b[k] / l, 1e-5);
    }
};

TEST_F(ChaseCameraTest, SwingsTowardTheMotionBetweenTenAndThirtyFeetPerSecond)
{
    // The bike faces -z; it slides along +x at the given speed.
    struct Case {
        float speed;
        float dx, dz;  // expected horizontal direction from target to camera
    };
    auto dir = [](float speed) {
        float f = std::fmin(std::fmax((speed - 10) * 0.05f, 0.0f), 1.0f);
        float dx = 0, dz = -1;
        if (speed >= 30)
            dx = speed, dz = 0;
        else
            dx += (speed - dx) * f, dz += (0 - dz) * f;
        const float l = hypotf(dx, dz);
        return std::pair<float, float>(-dx / l, -dz / l);
    };
    for (float speed : { 0.0f, 10.0f, 20.0f, 29.0f, 30.0f, 45.0f }) {
        dBodySetLinearVel(bike->bodies[BIKE_FRAME], speed, 0, 0);
        float eye[3], rot[9], d[2], t[3];
        view_chase_pose(bike, 1, eye, rot);
        offset_direction(eye, d);
        const auto want = dir(speed);
        EXPECT_NEAR(d[0], want.first, 1e-5) << speed;
        EXPECT_NEAR(d[1], want.second, 1e-5) << speed;
        target(t);
        EXPECT_NEAR(hypotf(eye[0] - t[0], eye[2] - t[2]), 10, 1e-4);
        EXPECT_NEAR(eye[1], t[1] + 5, 1e-4);
        expect_camera_frame(rot, eye, t);
    }
    // At 10 ft/s and below it sits on the frame axis behind the bike, from 30 ft/s it
    // trails the motion exactly.
    dBodySetLinearVel(bike->bodies[BIKE_FRAME], 10, 0, 0);
    float eye[3], rot[9], d[2];
    view_chase_pose(bike, 1, eye, rot);
    offset_direction(eye, d);
    EXPECT_NEAR(d[1], 1, 1e-6);
    dBodySetLinearVel(bike->bodies[BIKE_FRAME], 30, 0, 0);
    view_chase_pose(bike, 1, eye, rot);
    offset_direction(eye, d);
    EXPECT_NEAR(d[0], -1, 1e-6);
    // Rigid 3rd person camera: always on the frame axis.
    setting_rigid_camera.index = 1;
    view_chase_pose(bike, 1, eye, rot);
    offset_direction(eye, d);
    EXPECT_NEAR(d[1], 1, 1e-6);
}

TEST_F(ChaseCameraTest, VerticalFrameAxisKeepsThePreviousDirection)
{
    dBodySetLinearVel(bike->bodies[BIKE_FRAME], 15, 0, 0);
    float eye[3], rot[9], before[2], after[2];
    view_chase_pose(bike, 1, eye, rot);
    offset_direction(eye, before);
    // A wheelie past vertical, slowly: the frame's z axis points straight up.
    bike_translate(bike, -500, -12, -500);
    bike_rotate(bike, 1, 0, 0, 1.5707964f);
    bike_translate(bike, 500, 12, 500);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) dBodySetLinearVel(bike->bodies[i], 0, 0, 0);
    const dReal *R = dBodyGetRotation(bike->bodies[BIKE_FRAME]);
    ASSERT_NEAR(std::fabs(R[6]), 1, 1e-6);
    view_chase_pose(bike, 1, eye, rot);
    for (float v : rot) ASSERT_TRUE(std::isfinite(v));
    for (float v : eye) ASSERT_TRUE(std::isfinite(v));
    offset_direction(eye, after);
    EXPECT_NEAR(after[0], before[0], 1e-5);
    EXPECT_NEAR(after[1], before[1], 1e-5);
}

TEST_F(ChaseCameraTest, OtherRidersUseYawHeightAndDistanceWithAFloor)
{
    ControlSums sums = {};
    sums.axis[CONTROL_STEER] = 1;
    for (int i = 0; i < 256; i++) view_chase_controls(&sums);  // a quarter turn
    EXPECT_NEAR(chase_camera.yaw_offset, 3.14159265f / 2, 1e-4);
    for (int i = 0; i < 600; i++) view_chase_controls(&sums);
    EXPECT_LE(std::fabs(chase_camera.yaw_offset), 3.14159265f + 1e-6f);
    sums = {};
    sums.axis[CONTROL_THROTTLE] = 1;
    for (int i = 0; i < 2000; i++) view_chase_controls(&sums);
    EXPECT_EQ(chase_camera.distance, 0.25f);
    sums = {};
    sums.axis[CONTROL_FRONT_BRAKE] = 1;
    for (int i = 0; i < 6400; i++) view_chase_controls(&sums);
    EXPECT_NEAR(chase_camera.distance, 100.25f, 1e-3);  // no upper limit
    sums = {};
    sums.axis[CONTROL_SHIFT] = 1;
    for (int i = 0; i < 128; i++) view_chase_controls(&sums);
    EXPECT_NEAR(chase_camera.height, 6, 1e-4);

    chase_camera.yaw_offset = 0.5f;
    chase_camera.distance = 0.25f;
    float eye[3], rot[9], t[3];
    view_chase_pose(bike, 0, eye, rot);
    target(t);
    EXPECT_NEAR(eye[0] - t[0], 0.25f * sinf(0.5f), 1e-4);  // floats at 500 ft
    EXPECT_NEAR(eye[2] - t[2], 0.25f * cosf(0.5f), 1e-4);
    EXPECT_NEAR(eye[1] - t[1], 6, 1e-4);
    expect_camera_frame(rot, eye, t);
}

TEST_F(ChaseCameraTest, LiftedOverASteepSlope)
{
    // The ground rises 6 ft per foot toward +z from 4 ft behind the bike on.
    MemTerrain hill(8, 2.0f, [](int, int k) {
        const float z = k * 2.0f;
        return z > 504 ? (z - 504) * 6 : 0.0f;
    });
    terrain = &hill.t;
    float eye[3], rot[9], t[3];
    view_chase_pose(bike, 1, eye, rot);
    target(t);
    const float below = cam_average_ground_height(&hill.t, eye[0], eye[2], 10);
    EXPECT_GT(below, t[1] + 5);  // the slope is above the usual height
    EXPECT_NEAR(eye[1], below + 5, 1e-3);
    expect_camera_frame(rot, eye, t);
    terrain = &ground;
}

TEST_F(ChaseCameraTest, LeavingTheEditorLiftsBikesOutOfTheGround)
{
    // Edited ground 20 ft high buries two bikes, one 10 ft deeper, with empty slots
    // around them; Tab from the editor goes to the chase view with each bike lifted in
    // 0.25 ft steps until clear, then let down 0.125 ft.
    MemTerrain raised(8, 2.0f, [](int, int) { return 20.0f; });
    terrain = &raised.t;
    Bike *deeper = bike_create("tcf450(2011)", 7, "8", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(deeper);
    bike_translate(deeper, 300, 2, 300);
    race.bikes[0] = bike;
    race.kinds[0] = RIDER_LOCAL;
    race.bikes[7] = deeper;
    for (Bike *b : { bike, deeper }) ASSERT_TRUE(contact_bike_terrain(b));
    dJointGroupEmpty(bike_contact_group);
    LoopState ls;
    loop_init(&ls);
    ls.view = VIEW_EDITOR;
    loop_handle_event(&ls, nullptr, '\t', 1);
    EXPECT_EQ(ls.view, VIEW_CHASE);
    for (Bike *b : { bike, deeper }) {
        bike_translate(b, 0, 0.125f, 0);
        EXPECT_FALSE(contact_bike_terrain(b)) << b->slot;
        bike_translate(b, 0, -0.375f, 0);
        EXPECT_TRUE(contact_bike_terrain(b)) << b->slot;
        dJointGroupEmpty(bike_contact_group);
    }
    race.bikes[0] = race.bikes[7] = nullptr;
    bike_destroy(deeper);
    terrain = &ground;
}

TEST(KeyframeView, BeforeBetweenAndAfterTheKeyframes)
{
    cam_keyframes_init();
    const float a[3] = { 0, 10, 0 }, b[3] = { 100, 30, -50 };
    cam_keyframe_insert(a, 0.0f, 0.0f, 100, 90);
    cam_keyframe_insert(b, 1.0f, 0.2f, 300, 60);
    struct Case {
        int32_t tick;
        float pos[3], fov;
    };
    const Case cases[] = { { 0, { 0, 10, 0 }, 90 },       { 100, { 0, 10, 0 }, 90 },
                           { 200, { 50, 20, -25 }, 75 },  { 250, { 75, 25, -37.5f }, 67.5f },
                           { 300, { 100, 30, -50 }, 60 }, { 9999, { 100, 30, -50 }, 60 } };
    for (const Case &c : cases) {
        float eye[3], rot[9], fov;
        ASSERT_TRUE(view_keyframe_pose(c.tick, eye, rot, &fov));
        for (int k = 0; k < 3; k++) EXPECT_NEAR(eye[k], c.pos[k], 1e-4) << c.tick;
        EXPECT_NEAR(fov, c.fov, 1e-4) << c.tick;
    }
    // The orientation at a keyframe is the free camera's for its yaw and pitch.
    float eye[3], rot[9], want[9], fov;
    view_keyframe_pose(300, eye, rot, &fov);
    cam_matrix_from_pitch_yaw(want, 0.2f, 1.0f);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(rot[k], want[k], 1e-5);
    view_keyframe_pose(0, eye, rot, &fov);
    cam_matrix_from_pitch_yaw(want, 0, 0);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(rot[k], want[k], 1e-5);
    // Half way, yaw-only keyframes give the half yaw.
    cam_keyframes_init();
    cam_keyframe_insert(a, -0.6f, 0, 0, 90);
    cam_keyframe_insert(a, 0.6f, 0, 10, 90);
    view_keyframe_pose(5, eye, rot, &fov);
    cam_matrix_from_pitch_yaw(want, 0, 0);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(rot[k], want[k], 1e-5);
    // One keyframe: the view is still; none: no keyframe view.
    cam_keyframes_init();
    cam_keyframe_insert(b, 1.0f, 0.2f, 50, 60);
    for (int32_t t : { 0, 50, 500 }) {
        ASSERT_TRUE(view_keyframe_pose(t, eye, rot, &fov));
        EXPECT_EQ(eye[0], 100.0f);
    }
    cam_keyframes_init();
    EXPECT_FALSE(view_keyframe_pose(0, eye, rot, &fov));
    cam_keyframes_free();
}

TEST_F(ChaseCameraTest, FreeCameraAcceleratesCoastsAndStaysOffTheGround)
{
    free_camera.position[0] = 100, free_camera.position[1] = 20, free_camera.position[2] = 100;
    ControlSums sums = {};
    sums.axis[CONTROL_THROTTLE] = 1;
    for (int i = 0; i < 128; i++) view_free_controls(&sums, nullptr, 0);
    EXPECT_NEAR(free_camera.speed, 20, 1e-3);  // 80 - 60 ft/s^2 for 1 s
    EXPECT_NEAR(free_camera.position[2], 100 + 10 + 20.0 / 128 / 2 * 1, 0.2);
    sums = {};
    for (int i = 0; i < 128; i++) view_free_controls(&sums, nullptr, 0);
    EXPECT_EQ(free_camera.speed, 0.0f);
    // Looking down and flying forward: held 2 ft above the ground (height 10).
    free_camera.pitch = -1.2f;
    sums.axis[CONTROL_THROTTLE] = 1;
    for (int i = 0; i < 512; i++) view_free_controls(&sums, nullptr, 0);
    EXPECT_NEAR(free_camera.position[1], 12, 1e-3);
    // Steering turns the yaw toward its target rate at pi per second squared at most.
    sums = {};
    sums.axis[CONTROL_STEER] = 1;
    view_free_controls(&sums, nullptr, 0);
    EXPECT_NEAR(free_camera.yaw_rate, 3.14159265f / 128, 1e-5);
    // Following the viewed bike turns the camera toward it.
    free_camera = FreeCamera{};
    free_camera.position[0] = 400, free_camera.position[1] = 14, free_camera.position[2] = 400;
    sums = {};
    sums.axis[CONTROL_SIT_DAB] = 1;
    for (int i = 0; i < 512; i++) view_free_controls(&sums, bike, 0);
    EXPECT_NEAR(free_camera.yaw, 3.14159265f / 4, 0.05f);  // the bike lies toward +x, +z
    for (int i = 0; i < 512; i++) view_free_controls(&sums, bike, 1);
    for (float v : free_camera.position) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
