// The first-person draw modes of a bike drawn for real (Xvfb, Mesa) with the shipped
// bike and rider models: which parts show in which pixels for the full drawing, the
// bike without its rider and the first-person body, riding and just crashed, in the
// lit pass and in the environment pass, seen from the rider's own helmet camera and
// from outside; the world frame's rider pass giving the viewed rider the mode that
// "Hide 1st Person Rider" asks for; and a translucent rider blended over the background.
//
// Each part's pixels come from drawing the bike with that one part's model alone and
// reading back the depth: a part's region is where it is the nearest of all (the
// first-person body is the ordinary body without chest and neck, so the ordinary
// body's region is its chest and neck, and the limbs belong to either). In a drawing,
// every pixel of a region shows that depth when one of its parts is drawn, and lies
// farther when none is.
#include <GL/gl.h>
#include <ode/ode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/datagen_fixture.h"
#include "data/model.h"
#include "data/tex.h"
#include "frame_project.h"
#include "gl_window_env.h"
#include "physics/bike.h"
#include "race/race.h"
#include "render/bike_look.h"
#include "render/camera.h"
#include "render/draw_bike.h"
#include "render/render.h"
#include "settings/settings.h"
#include "terrain/terrain.h"
#include "render/model_gl.h"

namespace {

// The bike's twelve models, by letter: Frame, Upper fork, Lower fork, Swingarm, front
// Wheel, Rear wheel, front Plate, siDe plates, Body, first-person bodY, Helmet, rider
// plate (K).
constexpr const char PARTS[] = "FULSWRPDBYHK";
constexpr int PART_COUNT = 12;

// The part's model in the look of the bike's slot.
ModelPart **model_slot(Bike *bike, int part)
{
    BikeLook *b = bike_look_at(bike->slot);
    ModelPart **slots[PART_COUNT] = { &b->frame_model,         &b->fork_upper_model,  &b->fork_lower_model,
                                      &b->swingarm_model,      &b->front_wheel_model, &b->rear_wheel_model,
                                      &b->front_plate_model,   &b->side_plates_model, &b->rider_body_model,
                                      &b->rider_body_fp_model, &b->helmet_model,      &b->rider_plate_model };
    return slots[part];
}

struct Region {
    const char *name;
    char own[3];  // the parts nearest there
    std::vector<int> pixels;
    std::vector<float> depth;  // per pixel, that part's depth
};

class BikeDraw : public GlWindowEnv<GameDataEnv, 320, 240> {
protected:
    Bike *bike = nullptr;
    Terrain *saved_terrain = nullptr;

    void SetUp() override
    {
        GlWindowEnv::SetUp();
        model_gl_install_hooks();
        if (IsSkipped() || HasFatalFailure()) return;
        static bool ode_ready = dInitODE2(0) != 0;
        ASSERT_TRUE(ode_ready);
        bike_world = dWorldCreate();
        bike_contact_group = dJointGroupCreate(0);
        saved_terrain = terrain;
        terrain = nullptr;                // no ground: nobody dabs, the feet stay on the pegs
        gl_caps.has_fragment_shader = 0;  // fixed function, as with "Use Shader Programs" off
        tex_generation = model_generation = 1;
        bike = bike_create("tcf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(bike);
        bike_look_create(bike->slot, bike);
        bike_translate(bike, 100, 10, 100);
        for (int p = 0; p < PART_COUNT; p++)
            ASSERT_TRUE(*model_slot(bike, p)) << "no model for part " << PARTS[p];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    void TearDown() override
    {
        if (bike) {
            bike_look_free(bike->slot);
            bike_destroy(bike);
        }
        if (bike_world) {
            dJointGroupDestroy(bike_contact_group);
            dWorldDestroy(bike_world);
        }
        bike_world = nullptr;
        bike_contact_group = nullptr;
        if (window) terrain = saved_terrain;
        if (window) {
            tex_generation = model_generation = 0xfffffff0u;
            tex_collect_garbage();
            model_collect_garbage();
            tex_generation = model_generation = 0;
        }
        GlWindowEnv::TearDown();
    }

    // A camera looking at the middle between the axles, 1.5 ft up, from an offset
    // along the frame body's axes.
    void look(const float offset[3], float eye[3], float rot[9]) const
    {
        const dReal *f = dBodyGetPosition(bike->bodies[BIKE_FRONT_WHEEL]),
                    *r = dBodyGetPosition(bike->bodies[BIKE_REAR_WHEEL]);
        dVector3 along;
        dBodyVectorToWorld(bike->bodies[BIKE_FRAME], offset[0], offset[1], offset[2], along);
        float b[3];
        for (int k = 0; k < 3; k++) {
            eye[k] = (float)((f[k] + r[k]) / 2 + along[k]) + (k == 1 ? 1.5f : 0.0f);
            b[k] = (float)along[k];
        }
        const float bl = sqrtf(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        for (float &v : b) v /= bl;
        float x[3] = { b[2], 0, -b[0] };
        const float xl = sqrtf(x[0] * x[0] + x[2] * x[2]);
        x[0] /= xl, x[2] /= xl;
        const float u[3] = { b[1] * x[2] - b[2] * x[1], b[2] * x[0] - b[0] * x[2],
                             b[0] * x[1] - b[1] * x[0] };
        for (int i = 0; i < 3; i++) rot[3 * i] = x[i], rot[3 * i + 1] = u[i], rot[3 * i + 2] = b[i];
    }
    float fov = 110;  // degrees, the game's default Field Of View
    // Sun and ambient light as the world frame sets them; the lit pass's depth test.
    static void clear_and_light()
    {
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHT0);
        const GLfloat sun[4] = { 0.6f, 0.8f, 0.3f, 0 }, white[4] = { 1, 1, 1, 1 },
                      grey[4] = { 0.4f, 0.4f, 0.4f, 1 };
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    }
    // The depth buffer of one drawing: draw (after the camera is set) then read back.
    template <class Draw> std::vector<float> depths(const float eye[3], const float rot[9], Draw draw)
    {
        frame_set_camera(eye, rot, W, H, fov);
        clear_and_light();
        draw();
        glFinish();
        std::vector<float> out((size_t)W * H);
        glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, out.data());
        return out;
    }
    std::vector<float> drawn(const float eye[3], const float rot[9], int32_t mode)
    {
        return depths(eye, rot, [&] { draw_bike(bike, mode, eye); });
    }
    // A part drawn on its own: every other model taken away for the call.
    std::vector<float> alone(const float eye[3], const float rot[9], int part)
    {
        ModelPart *saved[PART_COUNT];
        for (int p = 0; p < PART_COUNT; p++)
            saved[p] = *model_slot(bike, p), *model_slot(bike, p) = p == part ? saved[p] : nullptr;
        // The first-person body is drawn only in its own mode.
        std::vector<float> out = drawn(eye, rot, PARTS[part] == 'Y' ? DRAW_FP_BODY : DRAW_FULL);
        for (int p = 0; p < PART_COUNT; p++) *model_slot(bike, p) = saved[p];
        return out;
    }
    // Each part's region for a camera, in the order of PARTS.
    std::vector<Region> regions(const float eye[3], const float rot[9])
    {
        static const char *const names[PART_COUNT] = {
            "frame",         "upper fork",  "lower fork",
            "swingarm",      "front wheel", "rear wheel",
            "front plate",   "side plates", "rider's chest and neck",
            "rider's limbs", "helmet",      "rider plate"
        };
        std::vector<std::vector<float>> depth;
        for (int p = 0; p < PART_COUNT; p++) depth.push_back(alone(eye, rot, p));
        std::vector<Region> out;
        for (int p = 0; p < PART_COUNT; p++) {
            const char c = PARTS[p];
            Region r{ names[p], { c, c == 'Y' ? 'B' : '\0', '\0' }, {}, {} };
            for (int i = 0; i < W * H; i++) {
                const float d = depth[(size_t)p][(size_t)i];
                bool mine = d < 1.0f;
                for (int q = 0; q < PART_COUNT && mine; q++) {
                    const float e = depth[(size_t)q][(size_t)i];
                    mine = strchr(r.own, PARTS[q]) ? e == d : e > d;
                }
                if (mine) r.pixels.push_back(i), r.depth.push_back(d);
            }
            out.push_back(r);
        }
        return out;
    }
    // Every part of every level reflective, white and full bright: the lit pass then
    // draws nothing and the environment pass every part it takes.
    struct Material {
        ModelPart *part;
        float shininess, red, green, blue, brightness;
        int32_t reflective;
    };
    std::vector<Material> make_reflective()
    {
        std::vector<Material> saved;
        for (int p = 0; p < PART_COUNT; p++)
            for (ModelPart *level = *model_slot(bike, p); level; level = level->lod_next)
                for (ModelPart *part = level; part; part = part->next) {
                    saved.push_back({ part, part->shininess, part->red, part->green, part->blue,
                                      part->brightness, part->reflective });
                    part->shininess = MATERIAL_REFLECTIVE;
                    part->red = part->green = part->blue = part->brightness = 1;
                    part->reflective = 1;
                }
        return saved;
    }
    static void restore(const std::vector<Material> &saved)
    {
        for (const Material &m : saved) {
            m.part->shininess = m.shininess, m.part->red = m.red, m.part->green = m.green,
            m.part->blue = m.blue;
            m.part->brightness = m.brightness, m.part->reflective = m.reflective;
        }
    }
};

TEST_F(BikeDraw, ModesShowTheirPartsInBothPassesFromEveryCamera)
{
    struct Case {
        const char *what;
        int32_t mode, crash_timer;
        bool first_person_body;  // the bike has one
        const char *shown;       // the parts drawn (letters of PARTS)
    };
    // The lit pass: riding in a first-person mode, the swingarm and rear wheel stay out.
    static const Case lit[] = {
        { "full", DRAW_FULL, 0, true, "FULSWRPDBHK" },
        { "full, crashed", DRAW_FULL, 1, true, "FULSWRPDBHK" },
        { "rider hidden", DRAW_FP_HIDDEN, 0, true, "FULWPD" },
        { "rider hidden, crashed", DRAW_FP_HIDDEN, 1, true, "FULSWRPD" },
        { "first-person body", DRAW_FP_BODY, 0, true, "FULWPDY" },
        { "first-person body, crashed", DRAW_FP_BODY, 1, true, "FULSWRPDY" },
        { "first-person body, bike without one", DRAW_FP_BODY, 0, false, "FULWPDB" },
    };
    // The environment pass: riding in a first-person mode, the lower fork and both
    // wheels stay out as well.
    static const Case env[] = {
        { "full", DRAW_FULL, 0, true, "FULSWRPDBHK" },
        { "rider hidden", DRAW_FP_HIDDEN, 0, true, "FUPD" },
        { "rider hidden, crashed", DRAW_FP_HIDDEN, 1, true, "FULSWRPD" },
        { "first-person body", DRAW_FP_BODY, 0, true, "FUPDY" },
        { "first-person body, crashed", DRAW_FP_BODY, 1, true, "FULSWRPDY" },
        { "first-person body, bike without one", DRAW_FP_BODY, 0, false, "FUPDB" },
    };
    // The cameras: the rider's own helmet camera with the default field of view, and
    // closer in from outside on the right, from behind on the left and from ahead on
    // the left, each looking at the bike's middle.
    struct Camera {
        const char *name;
        float fov, eye[3], rot[9];
    };
    std::vector<Camera> cameras(4);
    cameras[0].name = "helmet";
    cameras[0].fov = 110;
    {
        const dReal *p = dBodyGetPosition(bike->bodies[BIKE_RIDER]),
                    *R = dBodyGetRotation(bike->bodies[BIKE_RIDER]);
        const double pos[3] = { p[0], p[1], p[2] };
        double rot12[12];
        for (int k = 0; k < 12; k++) rot12[k] = R[k];
        float untilted[9];
        cam_first_person_pose(pos, rot12, cameras[0].eye, cameras[0].rot, untilted);
    }
    const float from[3][3] = { { 12, 2, 0 }, { -6, 5, 10 }, { -8, 4, -8 } };
    const char *const names[3] = { "right", "behind left", "ahead left" };
    for (int c = 0; c < 3; c++) {
        Camera &cam = cameras[(size_t)c + 1];
        cam.name = names[c];
        cam.fov = 55;
        look(from[c], cam.eye, cam.rot);
    }
    constexpr size_t ENOUGH = 20;  // pixels for a region to be checked from a camera

    for (int pass = 0; pass < 2; pass++) {
        const Case *cases = pass ? env : lit;
        const size_t count = pass ? std::size(env) : std::size(lit);
        std::vector<Material> materials;
        if (pass) materials = make_reflective();
        std::vector<int> seen(PART_COUNT);  // cameras from which each region was checked
        for (const Camera &cam : cameras)
            for (int32_t crash : { 0, 1 }) {
                fov = cam.fov;
                bike->crash_timer = crash;  // the legs move a little when crashed
                const std::vector<Region> own = regions(cam.eye, cam.rot);
                for (size_t k = 0; k < count; k++) {
                    const Case &c = cases[k];
                    if (c.crash_timer != crash) continue;
                    ModelPart **fp_model = model_slot(bike, (int)(strchr(PARTS, 'Y') - PARTS));
                    ModelPart *fp = *fp_model;
                    if (!c.first_person_body) *fp_model = nullptr;
                    const std::vector<float> frame = drawn(cam.eye, cam.rot, c.mode);
                    *fp_model = fp;
                    for (size_t r = 0; r < own.size(); r++) {
                        const Region &g = own[r];
                        if (g.pixels.size() < ENOUGH) continue;
                        seen[r]++;
                        bool want = false;
                        for (const char *o = g.own; *o; o++) want |= strchr(c.shown, *o) != nullptr;
                        size_t showing = 0, nearer = 0;
                        for (size_t j = 0; j < g.pixels.size(); j++) {
                            const float d = frame[(size_t)g.pixels[j]];
                            showing += d == g.depth[j];
                            nearer += d < g.depth[j];
                        }
                        EXPECT_EQ(nearer, 0u) << g.name << " from " << cam.name;
                        EXPECT_EQ(showing, want ? g.pixels.size() : 0)
                            << (pass ? "environment" : "lit") << " pass, " << c.what << ", from " << cam.name
                            << ": " << g.name << (want ? " missing" : " drawn") << " (" << showing << " of "
                            << g.pixels.size() << " pixels)";
                    }
                }
            }
        if (pass) restore(materials);
        for (int p = 0; p < PART_COUNT; p++)
            EXPECT_GT(seen[(size_t)p], 0)
                << "part " << PARTS[p] << " has no region of its own from any camera";
    }
    bike->crash_timer = 0;
}

// The world frame's rider pass from the helmet camera: the viewed rider is drawn
// without his rider when "Hide 1st Person Rider" is "Yes", with the first-person body
// when "No"; a rider not viewed is drawn whole.
TEST_F(BikeDraw, RiderPassGivesTheViewedRiderTheFirstPersonMode)
{
    const dReal *p = dBodyGetPosition(bike->bodies[BIKE_RIDER]),
                *R = dBodyGetRotation(bike->bodies[BIKE_RIDER]);
    const double pos[3] = { p[0], p[1], p[2] };
    double rot12[12];
    for (int k = 0; k < 12; k++) rot12[k] = R[k];
    float eye[3], rot[9], untilted[9];
    cam_first_person_pose(pos, rot12, eye, rot, untilted);
    Bike *saved = race.bikes[0];
    const RiderKind saved_kind = race.kinds[0];
    race.bikes[0] = bike;
    race.kinds[0] = RIDER_LOCAL;
    struct Case {
        int32_t viewed, hide;
        int32_t mode;
    };
    const Case cases[] = {
        { 0, 1, DRAW_FP_HIDDEN }, { 0, 0, DRAW_FP_BODY }, { -1, 0, DRAW_FULL }, { -1, 1, DRAW_FULL }
    };
    for (const Case &c : cases) {
        setting_hide_rider.index = c.hide;
        const std::vector<float> pass = depths(eye, rot, [&] { draw_riders(eye, c.viewed, 0); });
        const std::vector<float> direct = drawn(eye, rot, c.mode);
        size_t differ = 0, shown = 0;
        for (size_t i = 0; i < pass.size(); i++) differ += pass[i] != direct[i], shown += direct[i] < 1.0f;
        EXPECT_GT(shown, 100u);
        EXPECT_EQ(differ, 0u) << "viewed " << c.viewed << ", hide " << c.hide << ": not drawn in mode "
                              << c.mode;
    }
    // The three modes look different from the helmet, so the comparisons above tell them apart.
    const std::vector<float> hidden = drawn(eye, rot, DRAW_FP_HIDDEN), body = drawn(eye, rot, DRAW_FP_BODY),
                             full = drawn(eye, rot, DRAW_FULL);
    EXPECT_NE(hidden, body);
    EXPECT_NE(body, full);
    setting_hide_rider.index = 0;
    race.bikes[0] = saved;
    race.kinds[0] = saved_kind;
}

}  // namespace

// A translucent rider (a fading ghost: model_alpha below 1) is blended over what lies
// behind it in the lit pass. Drawn alone, the helmet (a closed shell, its back faces
// culled) lies one layer deep, so at half alpha each pixel is halfway between its opaque
// colour and the magenta behind, whatever the texel's own alpha (a t C + (1 - a t) M
// with a = 1/2 against a = 1).
TEST_F(BikeDraw, TranslucentRiderIsBlendedOverWhatLiesBehind)
{
    float eye[3], rot[9];
    const float from[3] = { 12, 2, 0 };
    fov = 55;
    look(from, eye, rot);
    const int helmet = (int)(strchr(PARTS, 'H') - PARTS);
    ModelPart *saved[PART_COUNT];
    for (int p = 0; p < PART_COUNT; p++)
        saved[p] = *model_slot(bike, p), *model_slot(bike, p) = p == helmet ? saved[p] : nullptr;
    auto colours = [&](float alpha) {
        model_alpha = alpha;
        drawn(eye, rot, DRAW_FULL);
        model_alpha = 1.0f;
        std::vector<uint8_t> out((size_t)W * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    };
    const std::vector<uint8_t> opaque = colours(1.0f), ghost = colours(0.5f);
    for (int p = 0; p < PART_COUNT; p++) *model_slot(bike, p) = saved[p];
    const int magenta[3] = { 255, 0, 255 };
    size_t shown = 0, halfway = 0;  // pixels of the helmet, and those halfway
    for (size_t i = 0; i < (size_t)W * H; i++) {
        const uint8_t *o = &opaque[i * 4], *g = &ghost[i * 4];
        bool drawn_here = false, half = true;
        for (int c = 0; c < 3; c++) {
            drawn_here = drawn_here || abs(o[c] - magenta[c]) > 20;
            half = half && abs(2 * g[c] - (o[c] + magenta[c])) <= 6;
        }
        shown += drawn_here;
        halfway += drawn_here && half;
    }
    EXPECT_GT(shown, 200u);
    EXPECT_GT(halfway, shown * 3 / 4)
        << halfway << " of " << shown << " helmet pixels halfway to the background";
}
