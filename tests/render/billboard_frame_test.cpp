// Billboards in the world frame: the depth sort (farthest first by the integer key
// along the camera's backward axis, equal keys in index order, only textured visible
// billboards in front of the camera, clods sorted nearer by size x aspect), the texture
// batching within the lookahead window that never lifts a billboard over one it
// overlaps on screen, and the track props the frame animates from the race clock (the
// start flagger's walk and pictures, the lap board, the corner flaggers). Where it is
// about what is drawn, the frames are drawn under Xvfb and their pixels read back.
#include "gl_window_env.h"
#include <GL/gl.h>
#include <ode/ode.h>
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "../terrain/lod_fixture.h"
#include "data/image.h"
#include "data/tex.h"
#include "data/vfs_test_env.h"
#include "frame_project.h"
#include "physics/bike.h"
#include "platform/glcaps.h"
#include "race/race.h"
#include "race/race_standings.h"
#include "render/camera.h"
#include "render/render.h"
#include "settings/settings.h"
#include "terrain/clod.h"
#include "terrain/gates.h"
#include "terrain/ground_tex.h"
#include "terrain/track.h"
#include "render/ground_gl.h"
#include "render/model_gl.h"

namespace {

// A billboard as the cases give it.
struct Spot {
    float x, y, z;
    float size = 2, aspect = 1;
    uint32_t texture = 1;
    uint8_t a = 255;
    bool clod = false;  // placed in one of the dirt clods' slots
};

// Appends a billboard with its two sort slots, as the track loader does.
int32_t add_billboard(const Spot &s)
{
    Billboard bb = {};
    bb.x = s.x, bb.y = s.y, bb.z = s.z;
    bb.size = s.size, bb.aspect = s.aspect;
    bb.texture = s.texture;
    bb.r = bb.g = bb.b = 255;
    bb.a = s.a;
    const int32_t zero = 0;
    grow_append(&billboard_sort_list, &zero);
    grow_append(&billboard_sort_list, &zero);
    grow_append(&billboards, &bb);
    return billboards.count - 1;
}

// The track's billboards: the 2000 dirt clods first, hidden.
void init_billboards(void)
{
    grow_init(&billboards, sizeof(Billboard));
    grow_init(&billboard_sort_list, sizeof(int32_t));
    for (int i = 0; i < DIRT_CLOD_COUNT; i++) add_billboard(Spot{ 0, 0, 0, 1, 1, 0 });
}

void reset_billboards(void)
{
    Billboard hidden = {};
    hidden.size = hidden.aspect = 1;
    for (int i = 0; i < DIRT_CLOD_COUNT; i++) *grow_item<Billboard>(&billboards, i) = hidden;
    billboards.count = DIRT_CLOD_COUNT;
    billboard_sort_list.count = 2 * DIRT_CLOD_COUNT;
}

// Places the spots (clods into the clod slots from 0 up, the others after the clods)
// and gives the billboard index of each.
std::vector<int32_t> place(const std::vector<Spot> &spots)
{
    reset_billboards();
    std::vector<int32_t> index;
    int32_t clod = 0;
    for (size_t k = 0; k < spots.size(); k++) {
        const Spot &s = spots[k];
        if (s.clod) {
            Billboard *b = grow_item<Billboard>(&billboards, clod);
            *b = Billboard{ s.x, s.y, s.z, s.size, 0, s.aspect, 0, s.texture, 255, 255, 255, s.a };
            index.push_back(clod++);
        } else {
            index.push_back(add_billboard(s));
        }
    }
    return index;
}

// The sorted draw list as indices into the spots.
std::vector<int> draw_order(const std::vector<int32_t> &index)
{
    std::vector<int> out;
    const int32_t *list = grow_item<int32_t>(&billboard_sort_list, 0);
    for (int32_t k = 0; list[k] >= 0; k++) {
        int found = -1;
        for (size_t s = 0; s < index.size(); s++)
            if (index[s] == list[k]) found = (int)s;
        out.push_back(found);
    }
    return out;
}

// ---- The sort ------------------------------------------------------------------------------

class BillboardSort : public ::testing::Test {
protected:
    int32_t saved_lookahead = 0;
    void SetUp() override
    {
        init_billboards();
        saved_lookahead = billboard_optimize_lookahead;
        billboard_optimize_lookahead = 1;  // the draw order is the sorted order
    }
    void TearDown() override
    {
        billboard_optimize_lookahead = saved_lookahead;
        grow_free(&billboards);
        grow_free(&billboard_sort_list);
    }
};

TEST_F(BillboardSort, FarthestFirstByTheKeyAlongTheViewAxis)
{
    const float ahead[3] = { 0, 0, 1 };  // looking toward -z
    const float cam[3] = { 500, 40, 500 };
    const float on_plane = 500, just_in_front = 500 - 1.0f / 1024;
    struct Case {
        const char *name;
        float v[3], cam[3];
        std::vector<Spot> spots;
        std::vector<int> order;
    };
    const std::vector<Case> cases = {
        { "farthest first",
          { 0, 0, 1 },
          { 500, 40, 500 },
          { { 500, 30, 400 }, { 500, 30, 100 }, { 500, 30, 300 } },
          { 1, 2, 0 } },
        // Keys 0x00fffe00, 0x01000200, 0x01010100, 0x01000202: all four bytes take part.
        { "keys that differ in every byte",
          { 1, 0, 0 },
          { 1000, 0, 0 },
          { { 0.5f, 0, 0 }, { -0.5f, 0, 0 }, { 64.25f, 0, 0 }, { 0.5f + 1.0f / 512, 0, 0 } },
          { 1, 0, 3, 2 } },
        { "equal keys keep index order",
          { 0, 0, 1 },
          { 500, 40, 500 },
          { { 490, 30, 300 }, { 510, 30, 300 }, { 500, 30, 200 }, { 500, 30, 300 } },
          { 2, 0, 1, 3 } },
        { "only textured, visible billboards in front of the camera",
          { 0, 0, 1 },
          { 500, 40, 500 },
          { { 500, 30, 300, 2, 1, 0 },
            { 500, 30, 300, 2, 1, 1, 0 },
            { 500, 30, 600 },
            { 500, 30, on_plane },
            { 500, 30, just_in_front },
            { 500, 30, 300 } },
          { 5, 4 } },
        // A clod sorts as if size x aspect (here 2 ft) nearer; so a clod less than that
        // in front of the camera is behind the cut-off.
        { "clods sort nearer by size x aspect",
          { 0, 0, 1 },
          { 500, 40, 500 },
          { { 500, 30, 300, 1, 2, 1, 255, true },
            { 500, 30, 301 },
            { 500, 30, 303 },
            { 500, 30, 499, 1, 2, 1, 255, true },
            { 500, 30, 499 } },
          { 1, 0, 2, 4 } },
        // Looking down at 37 degrees: the higher billboard, horizontally farther, is nearer.
        { "the depth is along the full view axis",
          { 0, 0.6f, 0.8f },
          { 500, 100, 500 },
          { { 500, 90, 450 }, { 500, 0, 460 } },
          { 1, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> index = place(c.spots);
        float r[3];
        ASSERT_EQ(render_sort_billboards(c.cam, c.v, r), (int32_t)c.order.size());
        EXPECT_EQ(draw_order(index), c.order);
    }

    // Each billboard keeps its key: floor(400 x 1024 + 2^24).
    const std::vector<int32_t> index = place({ { 500, 30, 400 } });
    float r[3];
    ASSERT_EQ(render_sort_billboards(cam, ahead, r), 1);
    EXPECT_EQ(grow_item<Billboard>(&billboards, index[0])->sort_key, 409600.0f + 16777216.0f);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[2], 0.0f);

    // Looking straight up or down there is no right vector: nothing is drawn.
    const float down[3] = { 0, 1, 0 };
    EXPECT_EQ(render_sort_billboards(cam, down, r), -1);
}

// ---- Frames --------------------------------------------------------------------------------

uint32_t solid_texture(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> p(img_mip_chain_size(4, 4, 3));
    for (size_t k = 0; k < p.size(); k += 3) p[k] = r, p[k + 1] = g, p[k + 2] = b;
    return tex_create(p.data(), 4, 4, 3, 0);
}

const uint8_t SKY[3] = { 40, 90, 200 };
const uint8_t RED[3] = { 255, 0, 0 }, GREEN[3] = { 0, 255, 0 }, BLUE[3] = { 0, 0, 255 };
const uint8_t YELLOW[3] = { 255, 255, 0 }, MAGENTA[3] = { 255, 0, 255 }, CYAN[3] = { 0, 255, 255 };
const uint8_t WHITE[3] = { 255, 255, 255 }, ORANGE[3] = { 255, 128, 0 };

// Ground rising toward +x by 1 ft in 20, so a prop's height above it shows.
float slope_height(int i, int) { return 0.1f * (float)i; }

class BillboardFrame : public GlWindowEnv<VfsEnv, 640, 480> {
protected:
    MemTerrain *ground = nullptr;
    Terrain *saved_terrain = nullptr;
    int32_t saved_lookahead = 0;
    // The camera of most frames: 15 ft above the ground, looking along -z.
    const float eye[3] = { 500, 40, 500 };
    const float level[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    float rot[9];

    void SetUp() override
    {
        GlWindowEnv::SetUp();
        model_gl_install_hooks();
        if (IsSkipped() || HasFatalFailure()) return;
        gl_caps.has_fragment_shader = 0;  // fixed function
        glEnable(GL_CULL_FACE);
        memcpy(rot, level, sizeof rot);
        tex_generation = 1;

        // The ground only stands behind the billboards: its placeholder textures do.
        ground = new MemTerrain(8, 2.0f, slope_height);
        ground->t.ground_texture_dim = 128;
        ground_gl_make_placeholders(&ground->t);
        terrain_lod_update(&ground->t, 2147483647);
        saved_terrain = terrain;
        terrain = &ground->t;

        grow_init(&statues, sizeof(Statue));
        init_billboards();
        lighting = Lighting{ { 0, 1, 0 }, { 1, 1, 1 }, { 0.5f, 0.5f, 0.5f }, { 0.2f, 0.2f, 0.2f } };
        for (uint32_t &t : sky_textures) t = solid_texture(SKY[0], SKY[1], SKY[2]);
        sky_env_texture = solid_texture(0, 0, 0);
        fog_density = 0;
        saved_lookahead = billboard_optimize_lookahead;
        billboard_optimize_lookahead = 8;
        render_width = W, render_height = H;
    }
    void TearDown() override
    {
        if (window) {
            billboard_optimize_lookahead = saved_lookahead;
            grow_free(&statues);
            grow_free(&billboards);
            grow_free(&billboard_sort_list);
            terrain = saved_terrain;
            delete ground;
            tex_generation = 0xfffffff0u;
            tex_collect_garbage();
            tex_generation = 0;
        }
        GlWindowEnv::TearDown();
    }

    void draw(void)
    {
        render_world(eye, rot, 90, -1);
        glFinish();
    }
    // The colour drawn where a world point projects (the last frame's projection).
    std::vector<int> colour_at(double x, double y, double z)
    {
        const double p[3] = { x, y, z };
        int px = 0, py = 0;
        EXPECT_TRUE(frame_project(eye, rot, W, H, p, &px, &py)) << x << " " << y << " " << z;
        uint8_t c[3] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(px, H - 1 - py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, c);
        return { c[0], c[1], c[2] };
    }
    static std::vector<int> rgb(const uint8_t c[3]) { return { c[0], c[1], c[2] }; }
    // c drawn with alpha a over what is there.
    static std::vector<int> over(const uint8_t c[3], uint8_t a, const std::vector<int> &under)
    {
        std::vector<int> out(3);
        for (int k = 0; k < 3; k++) out[k] = (int)lround(c[k] * (a / 255.0) + under[k] * (1 - a / 255.0));
        return out;
    }
    static void expect_near(const std::vector<int> &got, const std::vector<int> &want, const char *what)
    {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], 3) << what << " channel " << k;
    }
};

TEST_F(BillboardFrame, TranslucentBillboardsBlendFarthestFirstAndEqualDepthsInIndexOrder)
{
    const uint32_t red = solid_texture(RED[0], RED[1], RED[2]),
                   blue = solid_texture(BLUE[0], BLUE[1], BLUE[2]);
    // Left: the nearer red one comes first in the list. Right: two at one depth.
    add_billboard(Spot{ 490, 35, 460, 10, 1, red, 128 });
    add_billboard(Spot{ 490, 35, 450, 10, 1, blue, 128 });
    add_billboard(Spot{ 510, 35, 450, 10, 1, red, 128 });
    add_billboard(Spot{ 510, 35, 450, 10, 1, blue, 128 });
    draw();
    EXPECT_EQ(render_stats.billboards, 4);
    const std::vector<int> sky = colour_at(500, 60, 400);
    expect_near(sky, rgb(SKY), "sky");
    expect_near(colour_at(490, 40, 460), over(RED, 128, over(BLUE, 128, sky)), "red over blue");
    expect_near(colour_at(510, 40, 450), over(BLUE, 128, over(RED, 128, sky)), "blue over red");
}

TEST_F(BillboardFrame, BatchingNeverLiftsABillboardOverOneItOverlaps)
{
    const uint32_t red = solid_texture(RED[0], RED[1], RED[2]),
                   green = solid_texture(GREEN[0], GREEN[1], GREEN[2]);
    // Far large red, green in the middle, near small red, all on the view axis: the near
    // red must stay over the green although it shares the far one's texture.
    add_billboard(Spot{ 500, 30, 400, 20, 1, red });
    add_billboard(Spot{ 500, 30, 420, 12, 1, green });
    add_billboard(Spot{ 500, 38, 440, 4, 1, red });
    draw();
    expect_near(colour_at(500, 40, 440), rgb(RED), "near red");
    expect_near(colour_at(504, 40, 420), rgb(GREEN), "green beside it");
    expect_near(colour_at(500, 47, 400), rgb(RED), "far red above the green");
}

TEST_F(BillboardFrame, BatchingPullsSameTextureForwardWithinTheLookahead)
{
    const uint32_t tex[4] = { solid_texture(RED[0], RED[1], RED[2]),
                              solid_texture(GREEN[0], GREEN[1], GREEN[2]),
                              solid_texture(BLUE[0], BLUE[1], BLUE[2]),
                              solid_texture(WHITE[0], WHITE[1], WHITE[2]) };
    // A spot: sideways offset from the view axis, distance ahead, texture 0-3. Each is
    // 2 ft wide, so spots 20 ft apart sideways never overlap on screen.
    struct At {
        float dx, ahead;
        int texture;
    };
    struct Case {
        const char *name;
        int32_t lookahead;
        std::vector<At> spots;
        std::vector<int> order;
        int32_t texture_changes;
    };
    const std::vector<At> aba = { { -20, 60, 0 }, { 0, 50, 1 }, { 20, 40, 0 } };
    const std::vector<At> abca = { { -30, 70, 0 }, { -10, 60, 1 }, { 10, 50, 2 }, { 30, 40, 0 } };
    const std::vector<At> ababa = {
        { -40, 80, 0 }, { -20, 70, 1 }, { 0, 60, 0 }, { 20, 50, 1 }, { 40, 40, 0 }
    };
    const std::vector<Case> cases = {
        { "lookahead 8 pulls the later red forward", 8, aba, { 0, 2, 1 }, 2 },
        { "pulled past one on its right as on its left",
          8,
          { { 20, 60, 0 }, { 0, 50, 1 }, { -20, 40, 0 } },
          { 0, 2, 1 },
          2 },
        { "lookahead 1 keeps the sorted order", 1, aba, { 0, 1, 2 }, 3 },
        { "lookahead 2 sees only the next one", 2, aba, { 0, 1, 2 }, 3 },
        { "lookahead 3 reaches two ahead", 3, aba, { 0, 2, 1 }, 2 },
        { "an overlapped billboard is not passed",
          8,
          { { 0, 60, 0 }, { 0, 50, 1 }, { 0, 40, 0 } },
          { 0, 1, 2 },
          3 },
        { "overlapping any one between keeps it back",
          8,
          { { -20, 70, 0 }, { -30, 60, 1 }, { 25, 50, 2 }, { 20, 40, 0 } },
          { 0, 1, 2, 3 },
          4 },
        { "three ahead is beyond lookahead 3", 3, abca, { 0, 1, 2, 3 }, 4 },
        { "three ahead is within lookahead 4", 4, abca, { 0, 3, 1, 2 }, 3 },
        { "runs gather one pull at a time", 8, ababa, { 0, 2, 4, 1, 3 }, 2 },
        { "without batching every change binds", 1, ababa, { 0, 1, 2, 3, 4 }, 5 },
    };
    render_set_projection((float)W, (float)H, 90);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Spot> spots;
        for (const At &a : c.spots)
            spots.push_back(Spot{ eye[0] + a.dx, 35, eye[2] - a.ahead, 2, 1, tex[a.texture] });
        const std::vector<int32_t> index = place(spots);
        billboard_optimize_lookahead = c.lookahead;
        render_stats.texture_changes = 0;
        render_stats.billboards = 0;
        render_billboards(eye, rot);
        EXPECT_EQ(draw_order(index), c.order);
        EXPECT_EQ(render_stats.texture_changes, c.texture_changes);
        EXPECT_EQ(render_stats.billboards, (int32_t)c.spots.size());
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(BillboardFrame, LookingStraightDownDrawsNoBillboard)
{
    const uint32_t red = solid_texture(RED[0], RED[1], RED[2]);
    add_billboard(Spot{ 500, 0, 495, 20, 4, red });
    draw();
    ASSERT_EQ(render_stats.billboards, 1);
    // Columns: right (1, 0, 0), up (0, 0, -1), backward (0, 1, 0).
    const float down[9] = { 1, 0, 0, 0, 0, 1, 0, -1, 0 };
    memcpy(rot, down, sizeof rot);
    draw();
    EXPECT_EQ(render_stats.billboards, 0);
    EXPECT_EQ(render_stats.texture_changes, 1);  // the statues' environment map only
}

// ---- Track props ---------------------------------------------------------------------------

class PropFrame : public BillboardFrame {
protected:
    std::vector<Checkpoint> checkpoints = std::vector<Checkpoint>(5);
    // Two first-lap entries, three normal-lap ones; the second carries the no-segment flag.
    int32_t laps[5] = { 0, GATE_NO_SEGMENT + 1, 2, 3, 4 };
    dWorldID world = nullptr;
    std::vector<Bike *> bikes;
    RaceState saved_race = {};

    void SetUp() override
    {
        BillboardFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        grow_init(&flaggers, sizeof(Flagger));
        start_flagger = StartFlagger{};
        start_flagger.billboard = -1;
        lap_board_flagger = LapBoardFlagger{};
        lap_board_flagger.billboard = -1;
        memset(&timing_gates, 0, sizeof timing_gates);
        timing_gates.checkpoints = checkpoints.data();
        timing_gates.checkpoint_count = 5;
        timing_gates.laps = laps;
        timing_gates.first_lap_count = 2;
        timing_gates.normal_lap_count = 3;
        track_dir = "props";
        saved_race = race;
        race_order_count = 0;
        race_online = 0;
        race.board_tick = 640;
        race.halfway_lap = race.final_lap = RACE_LAP_UNKNOWN;
    }
    void TearDown() override
    {
        if (window) {
            clear_riders();
            if (world) dWorldDestroy(world);
            race = saved_race;
            track_dir = nullptr;
            memset(&timing_gates, 0, sizeof timing_gates);
            grow_free(&flaggers);
            start_flagger = StartFlagger{};
            start_flagger.billboard = -1;
            lap_board_flagger = LapBoardFlagger{};
            lap_board_flagger.billboard = -1;
        }
        BillboardFrame::TearDown();
    }

    // A robot in slot s, riding or down, at the end of the running order. Its bodies
    // stand far behind the camera, so the frame passes the rider over.
    void rider(int32_t s, int down, int32_t gates)
    {
        static const bool ode_ready = dInitODE2(0) != 0;
        ASSERT_TRUE(ode_ready);
        if (!world) world = dWorldCreate();
        Bike *b = (Bike *)calloc(1, sizeof(Bike));
        static int32_t fake_ids;
        b->id = --fake_ids;  // below every bike_create's: a progress record of its own
        b->slot = s;
        b->fell = down != 0;
        for (dBodyID &body : b->bodies) {
            body = dBodyCreate(world);
            dBodySetPosition(body, 500, 40, 5000);
        }
        race.bikes[s] = b;
        race.kinds[s] = RIDER_ROBOT;
        race_order[race_order_count++] = Standing{ s, gates, 0 };
        bikes.push_back(b);
    }
    void clear_riders(void)
    {
        for (Bike *b : bikes) {
            race.bikes[b->slot] = nullptr;
            free(b);
        }
        bikes.clear();
        race_order_count = 0;
    }
    // A texture from a ".seq" animation of two 1 x 1 frames of 64 ticks, not looping.
    uint32_t two_frame_animation(const char *name, const uint8_t first[3], const uint8_t second[3])
    {
        std::string seq = "ANIM1\n2 2 64 0\n0 1\n";
        for (const uint8_t *c : { first, second })
            seq += std::string("Z7\n1 1\n") + (char)c[0] + (char)c[1] + (char)c[2] + (char)255;
        put(data, std::string("f/") + name, seq);
        const uint32_t id = tex_load((std::string("@f/") + name).c_str());
        EXPECT_NE(id, 0u) << read_file(log);
        return id;
    }
};

TEST_F(PropFrame, StartFlaggerWalksAndChangesPictureOnTheRaceClock)
{
    // Board at tick 700: b = floor(700 / 128) = 5 s. Walk time 2 s from 6 s to 8 s.
    race.board_tick = 700;
    StartFlagger &s = start_flagger;
    const float from[3] = { 490, 2, 440 }, to[3] = { 510, 2, 440 };
    memcpy(s.walk_start, from, sizeof from);
    memcpy(s.walk_end, to, sizeof to);
    s.walk_time = 2;
    s.textures[0] = solid_texture(RED[0], RED[1], RED[2]);
    s.textures[1] = solid_texture(GREEN[0], GREEN[1], GREEN[2]);
    s.textures[2] = solid_texture(BLUE[0], BLUE[1], BLUE[2]);
    // The walking picture is an animation: restarted when it comes in, it shows yellow
    // for 64 ticks, then magenta.
    s.textures[3] = two_frame_animation("walk.seq", YELLOW, MAGENTA);
    s.textures[4] = solid_texture(CYAN[0], CYAN[1], CYAN[2]);
    const float size = 20, aspect = 0.5f;
    s.billboard = add_billboard(Spot{ from[0], from[1], from[2], size, aspect, s.textures[0] });

    struct Row {
        int32_t tick;
        int picture;
        float walked;  // f
        const uint8_t *colour;
    };
    const Row rows[] = {
        { 640, 0, 0, RED },     // t = 5.0
        { 652, 0, 0, RED },     // t = 5.094
        { 653, 1, 0, GREEN },   // t = 5.102
        { 691, 1, 0, GREEN },   // t = 5.398
        { 692, 2, 0, BLUE },    // t = 5.406
        { 767, 2, 0, BLUE },    // t = 5.992
        { 768, 3, 0, YELLOW },  // t = 6: the walk starts, the animation from its first frame
        { 831, 3, 0.24609375f, YELLOW },
        { 896, 3, 0.5f, MAGENTA },  // t = 7: half way, the second frame
        { 1023, 3, 0.99609375f, MAGENTA },
        { 1024, 4, 1, CYAN },  // t = 8: arrived
        { 3000, 4, 1, CYAN },
    };
    // A walk of no time: at the start point until 6 s, then at the end.
    const Row instant[] = {
        { 767, 2, 0, BLUE },
        { 768, 4, 1, CYAN },
    };
    for (const Row *table : { &rows[0], &instant[0] }) {
        const bool zero = table == instant;
        s.walk_time = zero ? 0 : 2;
        for (const Row *r = table; r < (zero ? std::end(instant) : std::end(rows)); r++) {
            SCOPED_TRACE(testing::Message() << "walk time " << s.walk_time << ", tick " << r->tick);
            race.tick = r->tick;
            draw();
            const Billboard *b = grow_item<Billboard>(&billboards, s.billboard);
            const float x = from[0] + (to[0] - from[0]) * r->walked;
            EXPECT_EQ(b->texture, s.textures[r->picture]);
            EXPECT_NEAR(b->x, x, 1e-3);
            EXPECT_NEAR(b->z, 440, 1e-3);
            EXPECT_NEAR(b->y, 2 + x / 20, 1e-3);  // above the sloping ground
            expect_near(colour_at(x, 2 + x / 20 + size / 2, 440), rgb(r->colour), "flagger");
        }
    }
}

TEST_F(PropFrame, LapBoardShowsTheLeadersLap)
{
    LapBoardFlagger &l = lap_board_flagger;
    const uint8_t *colours[4] = { WHITE, GREEN, ORANGE, BLUE };  // normal, half-way, last lap, finished
    for (int k = 0; k < 4; k++) l.textures[k] = solid_texture(colours[k][0], colours[k][1], colours[k][2]);
    l.billboard = add_billboard(Spot{ 500, 30, 440, 10, 1, l.textures[0] });
    // The leader's lap L from the gates passed g: 0 while g + 1 < 2, else (g + 1 - 2) / 3 + 1.
    struct Row {
        int32_t gates, halfway, final_lap;
        int board;
    };
    const int32_t U = RACE_LAP_UNKNOWN;
    const Row rows[] = {
        { 0, 2, 4, 0 },                   // L 0
        { 1, 2, 4, 0 },                   // L 1
        { 3, 2, 4, 0 },                   // L 1
        { 4, 2, 4, 1 },                   // L 2: half way
        { 7, 2, 4, 2 },                   // L 3: last lap
        { 10, 2, 4, 3 },                  // L 4: finished
        { 13, 2, 4, 3 },                  // L 5
        { 4, 2, 3, 2 },                   // L 2 with 3 laps: the last lap comes before half way
        { 7, 2, 3, 3 },                   // L 3 with 3 laps
        { 4, 2, U, 1 },                   // a timed race: half way known, no final lap yet
        { 31, 2, U, 0 },                  // L 11
        { 4, U, U, 0 },  { 0, 0, U, 1 },  // L 0 equals a half way of 0
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.gates << " gates, half way " << r.halfway << ", final " << r.final_lap);
        clear_riders();
        race_order[race_order_count++] = Standing{ 3, r.gates, 0 };
        race_order[race_order_count++] = Standing{ 4, 0, 0 };  // a rider behind does not count
        race.halfway_lap = r.halfway;
        race.final_lap = r.final_lap;
        race.tick = 5000;
        draw();
        EXPECT_EQ(grow_item<Billboard>(&billboards, l.billboard)->texture, l.textures[r.board]);
        expect_near(colour_at(500, 35, 440), rgb(colours[r.board]), "board");
    }
}

TEST_F(PropFrame, CornerFlaggersWaveForTheGateAfterADownedRider)
{
    // Flagger k watches the checkpoints listed; checkpoint c is lap entry c (entry 1
    // carrying the no-segment flag). The last flagger stands on no billboard at all.
    const uint32_t calm = solid_texture(WHITE[0], WHITE[1], WHITE[2]);
    const uint32_t waving = solid_texture(YELLOW[0], YELLOW[1], YELLOW[2]);
    const int32_t watch[5][4] = {
        { 1, -1, -1, -1 }, { 3, 4, -1, -1 }, { 0, -1, -1, -1 }, { -1, -1, -1, 2 }, { 2, -1, -1, -1 }
    };
    for (int k = 0; k < 5; k++) {
        Flagger f = {};
        const float x = 470.0f + 20 * k;
        f.billboard = k < 4 ? add_billboard(Spot{ x, 2 + x / 20, 450, 6, 1, calm }) : 99999;
        f.normal_texture = calm;
        f.flag_texture = waving;
        memcpy(f.checkpoints, watch[k], sizeof f.checkpoints);
        grow_append(&flaggers, &f);
    }
    struct Down {
        int down;
        int32_t gates;
    };
    struct Row {
        const char *name;
        std::vector<Down> riders;
        std::vector<int> waving;  // of the first four flaggers
    };
    const std::vector<Row> rows = {
        { "nobody down", { { 0, 1 }, { 0, 3 } }, { 0, 0, 0, 0 } },
        { "down before the first gate", { { 1, 0 } }, { 0, 0, 1, 0 } },
        { "down before a no-segment gate", { { 1, 1 } }, { 1, 0, 0, 0 } },
        { "down on the first normal-lap entry", { { 1, 2 } }, { 0, 0, 0, 1 } },
        { "gates wrap into the normal lap", { { 1, 5 } }, { 0, 0, 0, 1 } },
        { "a later lap, second normal entry", { { 1, 9 } }, { 0, 1, 0, 0 } },
        { "third normal entry: any watched checkpoint", { { 1, 7 } }, { 0, 1, 0, 0 } },
        { "two riders down", { { 0, 0 }, { 1, 1 }, { 1, 6 } }, { 1, 1, 0, 0 } },
        { "the flags come down again", {}, { 0, 0, 0, 0 } },
    };
    race.tick = 5000;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        clear_riders();
        for (size_t k = 0; k < r.riders.size(); k++) rider((int32_t)k, r.riders[k].down, r.riders[k].gates);
        draw();
        for (int k = 0; k < 4; k++) {
            const Flagger *f = grow_item<Flagger>(&flaggers, k);
            EXPECT_EQ(grow_item<Billboard>(&billboards, f->billboard)->texture, r.waving[k] ? waving : calm)
                << k;
            const float x = 470.0f + 20 * k;
            expect_near(colour_at(x, 2 + x / 20 + 3, 450), rgb(r.waving[k] ? YELLOW : WHITE), "flagger");
        }
        int flagged = 0;
        for (const Checkpoint &c : checkpoints) flagged += c.race_use;
        EXPECT_EQ(flagged, r.waving[0] + r.waving[1] + r.waving[2] + r.waving[3]) << "checkpoints flagged";
    }
}

}  // namespace
