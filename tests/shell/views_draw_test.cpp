// Bikes and riders drawn for real (Xvfb, Mesa) on the default track "stonebrook" as a
// race starts them on the grid, seen from the chase camera behind the local rider:
// the bike's and rider's colours where their parts project, the limbs following the
// bike's lean, a crashed rider lying apart from the bike, a ghost faded by its
// distance, the bodies left exactly as they were by the drawing, and riders outside
// the view passed over, never one that would show. The frames are
// written as PNG pictures (copied to SK_KEEP_SHOTS when that names a folder).
#include <GL/gl.h>
#include "race/race_track.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../render/frame_project.h"
#include "data/datagen_fixture.h"
#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "editor/edit_state.h"
#include "physics/bike.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_audio.h"
#include "platform/tavi_audio_record.h"
#include "platform/tavi_window.h"
#include "race/race.h"
#include "harness/race_harness.h"
#include "render/camera.h"
#include "render/draw_bike.h"
#include "render/bike_look.h"
#include "render/render.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "shell/views.h"
#include "sound/engsnd.h"
#include "terrain/ground.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "render/ground_gl.h"
#include "render/model_gl.h"

namespace {

constexpr int W = 640, H = 480;

struct Frame {
    std::vector<uint8_t> rgb;
    float eye[3], rot[9];
    const uint8_t *at(int x, int y_from_top) const
    {
        return &rgb[((size_t)(H - 1 - y_from_top) * W + x) * 3];
    }
    bool project(const float p[3], int *x, int *y) const
    {
        const double q[3] = { p[0], p[1], p[2] };
        return frame_project(eye, rot, W, H, q, x, y);
    }
};

int difference(const uint8_t *a, const uint8_t *b)
{
    int d = 0;
    for (int c = 0; c < 3; c++) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

struct Body {
    dReal pos[3], quat[4], rot[12], lin[3], ang[3];
};

std::vector<Body> bodies_of(const Bike *b)
{
    std::vector<Body> out(BIKE_BODY_COUNT);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        memcpy(out[i].pos, dBodyGetPosition(b->bodies[i]), sizeof out[i].pos);
        memcpy(out[i].quat, dBodyGetQuaternion(b->bodies[i]), sizeof out[i].quat);
        memcpy(out[i].rot, dBodyGetRotation(b->bodies[i]), sizeof out[i].rot);
        memcpy(out[i].lin, dBodyGetLinearVel(b->bodies[i]), sizeof out[i].lin);
        memcpy(out[i].ang, dBodyGetAngularVel(b->bodies[i]), sizeof out[i].ang);
    }
    return out;
}

class DrawnRace : public GameDataEnv {
protected:
    TaviWindow *window = nullptr;
    Bike *bike = nullptr;

    void SetUp() override
    {
        GameDataEnv::SetUp();
        const char *d = getenv("DISPLAY");
        if (!d || !*d) SKARVO_SKIP_WITHOUT("no X display (run under xvfb-run -a)");
        settings_reset_for_test();
        cmdline_reset_for_test();
        window = tavi_gl_window_open("Skarvo test", W, H, 24, 0, 16, 0, 0);
        ASSERT_TRUE(window);
        gpu = &gpu_gl_driver;
        glcaps_detect();
        gl_caps.has_fragment_shader = 0;  // fixed function, as with "Use Shader Programs" off
        glEnable(GL_CULL_FACE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        ground_tex_install_hooks();
        ground_gl_install_hooks();
        model_gl_install_hooks();
        bike_look_install_hooks();
        setting_render_texture.index = 0;
        setting_lens_flare.index = 0;
        run_options.ground_texture_size = 128;
        run_options.roost_count = 0;
        terrain_first_window_level = 0;
        setting_model_detail.value = 20;
        render_width = W, render_height = H;
        view_init();
        race_harness_world_create();
        race_harness_install_track("stonebrook", "Stonebrook");
        std::vector<LineupKind> lineup(MAX_RIDERS, LINEUP_EMPTY);
        lineup[0] = LINEUP_PLAYER;
        race.tick = 0;
        race_start(lineup.data(), 0, 0, 0, 1000, SKILL_NOVICE);
        bike = race.bikes[0];
        ASSERT_TRUE(bike);
        const BikeLook *look = bike_look_of(bike);
        ASSERT_TRUE(look && look->frame_model && look->rider_body_model && look->helmet_model);
        viewed_slot = 0;
    }
    void TearDown() override
    {
        if (window) {
            race_shutdown();
            race_hooks.bike_look_create = nullptr;
            race_hooks.bike_look_free = nullptr;
            if (track_dir) race_track_free();
            track_dir = nullptr;
            race_harness_world_destroy();
            tex_generation = model_generation = 0xfffffff0u;
            tex_collect_garbage();
            model_collect_garbage();
            tex_generation = model_generation = 0;
            gpu = &gpu_null_driver;
            tavi_gl_window_close(window);
        }
        GameDataEnv::TearDown();
    }

    // The chase view of the viewed rider; settle: frames drawn first so that the
    // ground texture scheduler has composed the ground around the camera.
    Frame frame(int settle = 1)
    {
        Frame f;
        view_chase_pose(race.bikes[viewed_slot] ? race.bikes[viewed_slot] : bike, 1, f.eye, f.rot);
        for (int k = 0; k < settle; k++) render_world(f.eye, f.rot, 110, -1);
        glFinish();
        f.rgb.resize((size_t)W * H * 3);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
        return f;
    }
    // Another frame from the same camera as it stands now.
    static Frame again(const Frame &camera)
    {
        Frame f = camera;
        render_world(f.eye, f.rot, 110, -1);
        glFinish();
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
        return f;
    }
    // The same camera without the slot's rider drawn.
    static Frame without(const Frame &camera, int32_t slot = 0)
    {
        Bike *saved = race.bikes[slot];
        race.bikes[slot] = nullptr;
        Frame f = again(camera);
        race.bikes[slot] = saved;
        return f;
    }
    void save(const Frame &f, const char *name)
    {
        // The writer takes the rows as GL reads them, bottom first.
        const std::string data_name = std::string("@") + name;
        ASSERT_TRUE(img_write_png_rgb(data_name.c_str(), f.rgb.data(), W, H));
        const char *to = getenv("SK_KEEP_SHOTS");
        if (to && *to)
            std::filesystem::copy_file(home + name, std::string(to) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    void world(int body, const float *local, float out[3]) const
    {
        dVector3 p;
        dBodyGetRelPointPos(bike->bodies[body], local[0], local[1], local[2], p);
        out[0] = (float)p[0], out[1] = (float)p[1], out[2] = (float)p[2];
    }
    // Pixels of a rectangle around a point that changed against the empty frame.
    static int changed_near(const Frame &a, const Frame &b, const float p[3], int r)
    {
        int x, y, n = 0;
        if (!a.project(p, &x, &y)) return -1;
        for (int j = std::max(0, y - r); j <= std::min(H - 1, y + r); j++)
            for (int i = std::max(0, x - r); i <= std::min(W - 1, x + r); i++)
                n += difference(a.at(i, j), b.at(i, j)) > 24;
        return n;
    }
    // Mean colour of a bound texture's base level.
    static void texture_mean(uint32_t texture, double out[3])
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        std::vector<uint8_t> px((size_t)w * h * 3);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        out[0] = out[1] = out[2] = 0;
        for (size_t k = 0; k < px.size(); k++) out[k % 3] += px[k] / (double)(w * h);
    }
};

TEST_F(DrawnRace, BikeOnTheGridFromTheChaseCamera)
{
    Frame f = frame(60);
    Frame e = without(f);
    save(f, "draw-grid-chase.png");
    const BikeDef *d = &bike->def;
    // The frame, the rear wheel, the rider's back and the helmet all show where they
    // project; the empty track is there without the rider.
    const float zero[3] = { 0, 0, 0 };
    float frame_at[3], rear_at[3], back_at[3], head_at[3];
    world(BIKE_FRAME, zero, frame_at);
    world(BIKE_REAR_WHEEL, zero, rear_at);
    const float back[3] = { 0, (d->shoulders[0][1] + d->hips[0][1]) / 2,
                            (d->shoulders[0][2] + d->hips[0][2]) / 2 };
    world(BIKE_RIDER, back, back_at);
    world(BIKE_RIDER, d->head_point, head_at);
    for (const float *p : { frame_at, rear_at, back_at, head_at }) EXPECT_GT(changed_near(f, e, p, 2), 12);
    // The rider's back shows the riding gear's colours: the pixels there are nearer to
    // the gear texture's mean hue than to the bike texture's.
    double gear[3], bikec[3];
    texture_mean(bike_look_of(bike)->gear_tex.texture, gear);
    texture_mean(bike_look_of(bike)->bike_tex.texture, bikec);
    int x, y;
    ASSERT_TRUE(f.project(back_at, &x, &y));
    auto chroma_distance = [](const uint8_t *p, const double *m) {
        const double ps = p[0] + p[1] + p[2] + 1, ms = m[0] + m[1] + m[2] + 1;
        double s = 0;
        for (int c = 0; c < 3; c++) s += (p[c] / ps - m[c] / ms) * (p[c] / ps - m[c] / ms);
        return s;
    };
    double to_gear = 0, to_bike = 0;
    for (int j = -2; j <= 2; j++)
        for (int i = -2; i <= 2; i++) {
            to_gear += chroma_distance(f.at(x + i, y + j), gear);
            to_bike += chroma_distance(f.at(x + i, y + j), bikec);
        }
    EXPECT_LT(to_gear, to_bike);
    // Nothing is drawn far away from the bike: the sky's top corners are unchanged.
    EXPECT_LE(difference(f.at(5, 5), e.at(5, 5)), 2);
}

TEST_F(DrawnRace, LimbsFollowTheLeanAndTheBodiesAreLeftAsTheyWere)
{
    Frame upright = frame(40);
    RiderSkeleton s0;
    draw_rider_skeleton(bike, &s0);
    // Lean the whole bike by 0.45 rad about its frame's forward axis through the contact
    // line, keeping the camera where it was.
    dBodyID fr = bike->bodies[BIKE_FRAME];
    const dReal *p = dBodyGetPosition(fr);
    const float at[3] = { (float)p[0], (float)p[1], (float)p[2] };
    dVector3 fw;
    dBodyVectorToWorld(fr, 0, 0, -1, fw);
    bike_translate(bike, -at[0], -at[1], -at[2]);
    bike_rotate(bike, (float)fw[0], (float)fw[1], (float)fw[2], 0.45f);
    bike_translate(bike, at[0], at[1], at[2]);
    RiderSkeleton s1;
    draw_rider_skeleton(bike, &s1);
    const std::vector<Body> before = bodies_of(bike);
    const Frame leaning = again(upright);
    save(leaning, "draw-grid-leaning.png");
    const Frame e = without(upright);
    // Drawing changed no body, bit for bit.
    const std::vector<Body> after = bodies_of(bike);
    EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(Body)), 0);
    // The knees and hands went with the lean: each shows in the leaning frame where it
    // now projects, and the upright knees' places are empty ground again.
    int moved = 0;
    for (int k : { 0, 1, 4, 5 }) {
        int x0, y0, x1, y1;
        ASSERT_TRUE(upright.project(s0.offsets[k], &x0, &y0));
        ASSERT_TRUE(leaning.project(s1.offsets[k], &x1, &y1));
        moved += std::abs(x1 - x0) + std::abs(y1 - y0) > 4;
        EXPECT_GT(changed_near(leaning, e, s1.offsets[k], 2), 6) << "bone " << k;
    }
    EXPECT_GE(moved, 3);
}

TEST_F(DrawnRace, CrashedRiderLiesApartFromTheBike)
{
    Frame ref = frame(40);
    // The rider thrown 6 ft to the bike's left, lying on his back, his feet at the foot
    // particles beside him.
    dBodyID rider = bike->bodies[BIKE_RIDER];
    dVector3 left;
    dBodyVectorToWorld(bike->bodies[BIKE_FRAME], -1, 0, 0, left);
    const dReal *rp = dBodyGetPosition(rider);
    const float to[3] = { (float)(rp[0] + 6 * left[0]), 0, (float)(rp[2] + 6 * left[2]) };
    const float ground = terrain_height_at(terrain, to[0], to[2]);
    dBodySetPosition(rider, to[0], ground + 0.7, to[2]);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, -1.4);
    dBodySetRotation(rider, R);
    bike->crash_timer = 300;
    bike->fell = 1;
    for (int k = 0; k < 2; k++) {
        bike->feet[k].position[0] = to[0] + (k ? 0.5f : -0.5f);
        bike->feet[k].position[1] = ground + 0.3f;
        bike->feet[k].position[2] = to[2] + 2.5f;
    }
    const Frame f = again(ref);
    save(f, "draw-crash.png");
    const Frame e = without(ref);
    const float zero[3] = { 0, 0, 0 };
    float frame_at[3], rider_at[3], between[3];
    world(BIKE_FRAME, zero, frame_at);
    world(BIKE_RIDER, zero, rider_at);
    for (int k = 0; k < 3; k++) between[k] = (frame_at[k] + rider_at[k]) / 2;
    between[1] = terrain_height_at(terrain, between[0], between[2]) + 0.2f;
    EXPECT_GT(changed_near(f, e, frame_at, 2), 12);
    EXPECT_GT(changed_near(f, e, rider_at, 2), 12);
    // Ground shows between the two: nothing of the rider stayed on the bike there.
    EXPECT_LE(changed_near(f, e, between, 1), 2);
}

// The world frame's projection and view for a camera (position, rotation as
// render_world takes them).
void set_camera(const float eye[3], const float rot[9]) { frame_set_camera(eye, rot, W, H, 110); }

// The camera rotation turned by angle a about a world axis (unit).
void turn(const float rot[9], const float axis[3], float a, float out[9])
{
    const float c = cosf(a), s = sinf(a);
    for (int col = 0; col < 3; col++) {
        const float v[3] = { rot[col], rot[3 + col], rot[6 + col] };
        const float d = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
        const float x[3] = { axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                             axis[0] * v[1] - axis[1] * v[0] };
        for (int r = 0; r < 3; r++) out[3 * r + col] = v[r] * c + x[r] * s + axis[r] * d * (1 - c);
    }
}

TEST_F(DrawnRace, RidersOutOfViewArePassedOverButNeverOneThatShows)
{
    Frame f = frame(1);
    float planes[6][4];
    // In front of the chase camera the rider is drawn; with the camera turned round he
    // is behind it, and the world frame's rider pass draws no triangle of him.
    for (const float a : { 0.0f, 3.1415927f }) {
        float rot[9];
        const float up[3] = { 0, 1, 0 };
        turn(f.rot, up, a, rot);
        set_camera(f.eye, rot);
        model_gl_triangles_drawn = 0;
        draw_riders(f.eye, -1, 0);
        if (a == 0)
            EXPECT_GT(model_gl_triangles_drawn, 1000);
        else
            EXPECT_EQ(model_gl_triangles_drawn, 0);
    }
    // The camera swept away from the rider, sideways and upwards, upright and with
    // the rider thrown 6 ft off the bike: whenever a pixel of bike or rider shows,
    // the rider is counted in view; turned right round, he is not.
    const float right[3] = { f.rot[0], 0, f.rot[6] };
    const float rl = sqrtf(right[0] * right[0] + right[2] * right[2]);
    const float pitch_axis[3] = { right[0] / rl, 0, right[2] / rl }, yaw_axis[3] = { 0, 1, 0 };
    std::vector<uint8_t> px((size_t)W * H * 3);
    for (int crashed = 0; crashed < 2; crashed++) {
        if (crashed) {
            dBodyID rider = bike->bodies[BIKE_RIDER];
            dVector3 left;
            dBodyVectorToWorld(bike->bodies[BIKE_FRAME], -1, 0, 0, left);
            const dReal *rp = dBodyGetPosition(rider);
            dBodySetPosition(rider, rp[0] + 6 * left[0], rp[1] - 1, rp[2] + 6 * left[2]);
            bike->crash_timer = 300;
        }
        for (const float *axis : { yaw_axis, pitch_axis })
            for (float sign : { -1.0f, 1.0f }) {
                int shown = 0;
                for (int step = 0; step <= 90; step++) {
                    float rot[9];
                    turn(f.rot, axis, sign * 3.1415927f * step / 90, rot);
                    set_camera(f.eye, rot);
                    glClearColor(1, 0, 1, 1);
                    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    glDepthFunc(GL_LEQUAL);
                    draw_bike(bike, DRAW_FULL, f.eye);
                    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
                    bool any = false;
                    for (size_t k = 0; k + 2 < px.size() && !any; k += 3)
                        any = px[k] != 255 || px[k + 1] != 0 || px[k + 2] != 255;
                    draw_view_planes(planes);
                    const bool in_view = draw_bike_in_view(bike, planes);
                    shown += any;
                    if (any) {
                        EXPECT_TRUE(in_view) << "crashed " << crashed << " step " << step << " sign " << sign;
                    }
                    if (step == 90) {
                        EXPECT_FALSE(in_view) << "crashed " << crashed;
                    }
                }
                EXPECT_GT(shown, 5);
            }
    }
    glClearColor(0, 0, 0, 1);
}

TEST_F(DrawnRace, GhostsFadeWithDistanceAndAtZeroAreNotDrawn)
{
    // A second, external rider beside the local one.
    Bike *ghost = bike_create(bike->def.name, 1, "2", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ghost);
    race.bikes[1] = ghost;
    race.kinds[1] = RIDER_EXTERNAL;
    bike_look_create(1, ghost);  // as race control seats a bike (race_shutdown frees it)
    const dReal *p = dBodyGetPosition(bike->bodies[BIKE_FRAME]);
    const dReal *q = dBodyGetPosition(ghost->bodies[BIKE_FRAME]);
    struct Case {
        float fade_distance, distance, fade;
    };
    const Case cases[] = { { 10, 5, 0 }, { 10, 7.5f, 0.5f }, { 10, 10, 1 }, { 10, 30, 1 }, { 0, 1, 1 } };
    for (const Case &c : cases) {
        setting_ghost_fade_distance.value = c.fade_distance;
        bike_translate(ghost, (float)(p[0] + c.distance - q[0]), (float)(p[1] - q[1]), (float)(p[2] - q[2]));
        EXPECT_NEAR(draw_rider_fade(1), c.fade, 1e-4) << c.fade_distance << " " << c.distance;
    }
    EXPECT_EQ(draw_rider_fade(0), 1.0f);  // the local rider himself
    // Drawn at fade 0 is drawn not at all: the frame equals the one without the ghost.
    setting_ghost_fade_distance.value = 10;
    bike_translate(ghost, (float)(p[0] + 4 - q[0]), 0, (float)(p[2] - q[2]));
    ASSERT_EQ(draw_rider_fade(1), 0.0f);
    // Settled: every window ground texture round the camera composed (one a frame),
    // so the next frame differs only by what is drawn in it.
    const Frame with = frame(110);
    EXPECT_EQ(with.rgb, without(with, 1).rgb);
    // Half faded (7.5 ft with a fade distance of 10) it is drawn see-through: its
    // pixels lie between the empty ground and the opaque ghost (fade distance 0).
    bike_translate(ghost, 3.5f, 0, 0);
    ASSERT_NEAR(draw_rider_fade(1), 0.5f, 1e-4);
    const Frame half = again(with);
    setting_ghost_fade_distance.value = 0;
    const Frame opaque = again(with), empty = without(with, 1);
    int between = 0, counted = 0;
    for (size_t k = 0; k + 2 < half.rgb.size(); k += 3) {
        const int full = difference(&opaque.rgb[k], &empty.rgb[k]);
        if (full < 60) continue;  // not where the ghost stands out
        counted++;
        between += difference(&half.rgb[k], &empty.rgb[k]) > 10 &&
                   difference(&half.rgb[k], &opaque.rgb[k]) > 10;
    }
    ASSERT_GT(counted, 50);
    EXPECT_GT(between, counted / 2);
    race.bikes[1] = nullptr;
    bike_destroy(ghost);
}

// One pass of the main loop (paused, so that nothing moves after the frame) for each
// race view: the engine sounds hear the camera the frame was drawn from (the
// terrain's camera, which the world frame sets) with the velocity of the body that
// carries it; the world frame itself leaves the listener alone.
TEST_F(DrawnRace, EachPassHearsTheCameraItsFrameWasDrawnFrom)
{
    LoopState ls;
    loop_init(&ls);
    ls.window = window;
    ls.audio = tavi_audio_open_readback(window, TAVI_RECORD_RATE, TAVI_RECORD_FRAMES);
    ASSERT_TRUE(ls.audio);
    ls.paused = 1;
    LoopHooks hooks = startup_loop_hooks(&ls);
    hooks.draw_hud = nullptr;
    LoopEventSource events = loop_window_events(window);
    const dReal frame_v[3] = { 3, -1, 7 }, rider_v[3] = { -5, 2, 11 };
    dBodySetLinearVel(bike->bodies[BIKE_FRAME], frame_v[0], frame_v[1], frame_v[2]);
    dBodySetLinearVel(bike->bodies[BIKE_RIDER], rider_v[0], rider_v[1], rider_v[2]);
    free_camera.position[0] = 40, free_camera.position[1] = 30, free_camera.position[2] = -20;
    free_camera.yaw = 0.5f, free_camera.pitch = -0.25f;
    const float key_at[3] = { -30, 25, 60 };
    ASSERT_TRUE(cam_keyframe_insert(key_at, -1.0f, 0.1f, 0, 90));

    struct Case {
        const char *name;
        int32_t view;
        RiderKind kind;  // the viewed rider's: the free views are not for the local rider
        int keyframes;
        const dReal *velocity;
    } cases[] = {
        { "first person", VIEW_FIRST_PERSON, RIDER_LOCAL, 0, rider_v },
        { "chase", VIEW_CHASE, RIDER_LOCAL, 0, frame_v },
        { "free", VIEW_FREE, RIDER_ROBOT, 0, nullptr },
        { "keyframe", VIEW_FREE, RIDER_ROBOT, 1, nullptr },
    };
    const RiderKind kind = race.kinds[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        race.kinds[0] = c.kind;
        keyframe_playback = c.keyframes;
        ls.view = c.view;
        memset(&sound_listener, 0x7f, sizeof sound_listener);
        terrain->cam_pos[0] = terrain->cam_pos[1] = terrain->cam_pos[2] = -1e6f;
        ASSERT_EQ(loop_pass(&ls, &events, &hooks), 1);
        ASSERT_EQ(ls.view, c.view);
        const SoundListener &l = sound_listener;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(l.position[k], terrain->cam_pos[k]) << k;
            EXPECT_EQ(-l.rotation[3 * k + 2], terrain->cam_dir[k]) << k;
            EXPECT_EQ(l.velocity[k], c.velocity ? (float)c.velocity[k] : 0.0f) << k;
        }
    }
    if (HasFailure()) return;
    EXPECT_NE(sound_listener.position[0], free_camera.position[0]);  // the keyframe, not the free camera
    EXPECT_EQ(sound_listener.position[0], key_at[0]);

    // The world frame from another camera leaves the pass's listener as it was.
    const SoundListener heard = sound_listener;
    const float eye[3] = { 1, 2, 3 }, rot[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    render_world(eye, rot, 110, -1);
    EXPECT_EQ(memcmp(&heard, &sound_listener, sizeof heard), 0);

    // The views without a world camera: the editor is heard from above its map centre,
    // the title screen from the free camera, both still.
    editor.view_x = 12, editor.view_z = -7;
    SoundListener l;
    view_listener(VIEW_EDITOR, &l);
    const float above[3] = { 12, 0, -7 }, backward_up[3] = { 0, 1, 0 }, still[3] = {};
    EXPECT_EQ(memcmp(l.position, above, sizeof above), 0);
    for (int k = 0; k < 3; k++) EXPECT_EQ(l.rotation[3 * k + 2], backward_up[k]) << k;
    EXPECT_EQ(memcmp(l.velocity, still, sizeof still), 0);
    view_listener(VIEW_TITLE, &l);
    EXPECT_EQ(memcmp(l.position, free_camera.position, sizeof l.position), 0);
    EXPECT_EQ(memcmp(l.velocity, still, sizeof still), 0);

    race.kinds[0] = kind;
    keyframe_playback = 0;
    cam_keyframes_free();
    tavi_audio_close(ls.audio);
}

}  // namespace
