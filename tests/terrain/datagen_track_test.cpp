// The generated tracks load with the track loader: the default track "stonebrook" from
// the archive the build made, and the small test track "testtrack" that the generator
// writes as a test fixture. Checks what a race needs of them: the grid, the gates and
// laps around a closed loop on packed track, tile types where track grips better and
// rolls easier than grass, the props, and a digest that covers exactly the track's
// files.
#include "data/datagen_fixture.h"
#include "data/model.h"
#include "data/tex.h"
#include "platform/gpu.h"
#include "settings/settings.h"
#include "terrain/clod.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load_steps.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Friction or rolling-resistance value of a tile type at a speed (linear between points).
static float curve_at(const float *value, const float *speed, float s)
{
    int k = 0;
    while (k < 8 && speed[k] != 0 && speed[k] <= s) k++;
    if (k == 0) return value[0];
    if (k == 8 || speed[k] == 0) return value[k - 1];
    float t = (s - speed[k - 1]) / (speed[k] - speed[k - 1]);
    return value[k - 1] + (value[k] - value[k - 1]) * t;
}

static void free_track()
{
    track_free();
    tex_generation = model_generation = 0xfffffff0u;
    tex_collect_garbage();
    model_collect_garbage();
    tex_generation = model_generation = 0;
}

class Stonebrook : public GameDataEnv {
protected:
    void SetUp() override
    {
        GameDataEnv::SetUp();
        gpu = &gpu_null_driver;
        tex_generation = model_generation = 1;
        track_dir = "stonebrook";
    }
    void TearDown() override
    {
        free_track();
        GameDataEnv::TearDown();
    }
};

TEST_F(Stonebrook, LoadsAsAClosedLoopWithAStartGrid)
{
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(terrain->grid_size, 1025);
    EXPECT_FLOAT_EQ(terrain->world_size, 2048.0f);
    EXPECT_GT(terrain->max_height - terrain->min_height, 10.0f);  // rolling ground, not flat

    // Forty start gates in one row across the straight, each with its gate statue.
    const TimingGates &g = timing_gates;
    ASSERT_GE(g.start_count, 40);
    for (int i = 0; i < g.start_count; i++) {
        EXPECT_GE(g.start_statue[i], 0);
        EXPECT_NEAR(g.start_angle[i], g.start_angle[0], 1e-6f);
    }
    // Checkpoints around the loop, each on packed track, both laps through all of them.
    ASSERT_GE(g.checkpoint_count, 20);
    EXPECT_EQ(g.first_lap_count, g.checkpoint_count);
    EXPECT_EQ(g.normal_lap_count, g.checkpoint_count);
    float loop = 0;
    for (int i = 0; i < g.checkpoint_count; i++) {
        const Checkpoint &a = g.checkpoints[i], &b = g.checkpoints[(i + 1) % g.checkpoint_count];
        float step = hypotf(b.position[0] - a.position[0], b.position[2] - a.position[2]);
        EXPECT_LT(step, 160.0f) << "gap after checkpoint " << i;
        loop += step;
        int tx = (int)(a.position[0] / terrain->tile_size), tz = (int)(a.position[2] / terrain->tile_size);
        int type = terrain->tilemap[tz * (1 << terrain->grid_log2) + tx];
        EXPECT_EQ(terrain->tile_name[type], std::string("@ground/track.png")) << "checkpoint " << i;
        EXPECT_NEAR(a.position[1], terrain_height_at(terrain, a.position[0], a.position[2]), 0.5f);
    }
    EXPECT_GT(loop, 2500.0f);
    // The riders face the first checkpoint from the grid.
    const float a = g.start_angle[0];
    float fx = -sinf(a), fz = -cosf(a);
    float dx = g.checkpoints[0].position[0] - g.start_x[0], dz = g.checkpoints[0].position[2] - g.start_z[0];
    EXPECT_GT((fx * dx + fz * dz) / hypotf(dx, dz), 0.7f);
}

TEST_F(Stonebrook, TrackGripsBetterAndRollsEasierThanGrass)
{
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    int track = -1, grass = -1, transitions = 0;
    for (int t = 0; t < terrain->tile_type_count; t++) {
        std::string n = terrain->tile_name[t];
        if (n == "@ground/track.png") track = t;
        if (n == "@ground/grass.png") grass = t;
        // Transition tiles name their two grounds.
        if ((terrain->transition[t] >> 16 & 255) != (terrain->transition[t] >> 8 & 255)) transitions++;
    }
    ASSERT_GE(track, 0);
    ASSERT_GE(grass, 0);
    EXPECT_EQ(transitions, 3 * 14);  // track-dirt, dirt-grass, track-grass
    for (float speed : { 1.0f, 20.0f, 60.0f }) {
        EXPECT_GT(curve_at(terrain->friction_value[track], terrain->friction_speed[track], speed),
                  curve_at(terrain->friction_value[grass], terrain->friction_speed[grass], speed))
            << speed;
    }
    EXPECT_LT(terrain->roll_resist[track][0][0], terrain->roll_resist[grass][0][0]);
    EXPECT_LT(terrain->roll_resist[track][0][1], terrain->roll_resist[grass][0][1]);
    // Props: hay bales and tuff blocks with shapes, trees and banners, the sky and the map.
    EXPECT_GT(statues.count, timing_gates.start_count + 15);
    EXPECT_GT(billboards.count, 2000 + 100);
    for (uint32_t sky : sky_textures) EXPECT_NE(sky, 0u);
    EXPECT_NE(sky_env_texture, 0u);
    EXPECT_NE(map_texture, 0u);
    EXPECT_GT(fog_density, 0.0f);
    EXPECT_GT(lens_flares.count, 0);
}

TEST_F(Stonebrook, DigestIsStableAcrossLoads)
{
    ASSERT_EQ(terrain_track_load(), 1);
    uint8_t first[20];
    memcpy(first, track_digest, 20);
    free_track();
    // A reload is a track change: a new generation, as race start gives it. Left at the
    // 0 that free_track leaves, everything loaded would count as start-up data and
    // outlive the test.
    tex_generation = model_generation = 2;
    track_dir = "stonebrook";
    ASSERT_EQ(terrain_track_load(), 1);
    EXPECT_EQ(memcmp(first, track_digest, 20), 0);
}

// The test track from a data folder that holds nothing but the generator's fixtures.
class TestTrack : public VfsEnv {
protected:
    void SetUp() override
    {
        VfsEnv::SetUp();
        ASSERT_EQ(datagen_fixtures(data), 0) << read_file(data + ".out");
        vfs_reset_for_test();
        gpu = &gpu_null_driver;
        tex_generation = model_generation = 1;
        track_dir = "testtrack";
    }
    void TearDown() override
    {
        free_track();
        VfsEnv::TearDown();
    }
};

TEST_F(TestTrack, LoadsSmallAndItsDigestCoversItsFiles)
{
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    EXPECT_EQ(terrain->grid_size, 257);
    EXPECT_GE(timing_gates.start_count, 1);
    EXPECT_GE(timing_gates.checkpoint_count, 4);
    EXPECT_GE(statues.count, timing_gates.start_count + 1);
    // Flat but for one jump.
    EXPECT_GT(terrain->max_height - terrain->min_height, 3.0f);
    EXPECT_LT(terrain->max_height - terrain->min_height, 8.0f);

    // The digest is RIPEMD-160 over the ground files, timing_gates, statues and the
    // statues' shape files: compare with openssl over the same bytes.
    std::string dir = data + "/testtrack/", all;
    for (const char *f : { "terrain.hf", "terrain.png", "tilemap", "tileinfo", "timing_gates", "statues" })
        all += read_file(dir + f);
    all += read_file(data + "/startgate.shp") + read_file(data + "/haybale.shp");
    ASSERT_TRUE(write_file(root.file("all.bin"), all));
    ASSERT_EQ(run_command("openssl dgst -rmd160 -r " + root.file("all.bin") + " > " + root.file("d.txt")), 0);
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", track_digest[i]);
    EXPECT_EQ(std::string(hex), read_file(root.file("d.txt")).substr(0, 40));
}

// The default data holds every file the default track asks for: with asset messages
// on, loading it logs no "Can't open" line, and the start gate, hay bales and tuff
// blocks get their normal and specular maps.
TEST_F(Stonebrook, LoadsWithoutAMissingFileAndThePropsHaveTheirMaps)
{
    asset_debug_level = 1;
    run_options.debug_level = 1;
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    asset_debug_level = 0;
    run_options.debug_level = 0;
    const std::string text = read_file(log);
    EXPECT_EQ(text.find("Can't open"), std::string::npos) << text;
    int gates = 0, bales = 0, blocks = 0;
    for (int32_t i = 0; i < statues.count; i++) {
        const Statue *s = grow_item<Statue>(&statues, i);
        if (!s->shape_name) continue;
        const std::string shape = s->shape_name;
        if (shape != "@startgate.shp" && shape != "@haybale.shp" && shape != "@tuffblock.shp") continue;
        SCOPED_TRACE(shape);
        EXPECT_NE(s->normal_map, 0u);
        EXPECT_NE(s->specular_map, 0u);
        gates += shape == "@startgate.shp";
        bales += shape == "@haybale.shp";
        blocks += shape == "@tuffblock.shp";
    }
    EXPECT_EQ(gates, timing_gates.start_count);
    EXPECT_GT(bales, 0);
    EXPECT_GT(blocks, 0);
}

// The default track lies well inside every bound of a track load: nothing capped,
// refused or cut, its objects under a quarter of their caps (its markers, bales and
// trees make it a busy track), its pictures a small part of the texture budget and its
// models a hundredth of theirs.
TEST_F(Stonebrook, LoadsWellInsideTheTrackBudgets)
{
    run_options.debug_level = 1;
    const int loaded = terrain_track_load();
    run_options.debug_level = 0;
    ASSERT_EQ(loaded, 1) << read_file(log);
    const std::string text = read_file(log);
    for (const char *said :
         { "Too many", "not loaded", "larger than", "inflate past", "longer than", "Bad height field" })
        EXPECT_EQ(text.find(said), std::string::npos) << said;
    EXPECT_LT(statues.count, TRACK_STATUES_MAX / 4);
    EXPECT_LT(billboards.count - DIRT_CLOD_COUNT, TRACK_BILLBOARDS_MAX / 4);
    // The number a debug line of the load ends with before `what`.
    auto logged_bytes = [&](const char *what) -> unsigned long {
        const size_t at = text.find(what);
        if (at == std::string::npos) return ~0ul;
        const size_t start = text.rfind(' ', at - 1) + 1;
        return std::stoul(text.substr(start, at - start));
    };
    const unsigned long taken = logged_bytes(" bytes of texture memory taken by the track's pictures");
    const unsigned long models = logged_bytes(" bytes of model data taken by the track's models");
    EXPECT_LT(taken, TEX_TRACK_BUDGET / 10);
    EXPECT_LT(models, MODEL_TRACK_BUDGET / 100);
    std::printf(
        "stonebrook: %d statues, %d billboards beside the dirt clods', %lu bytes of pictures, "
        "%lu bytes of models\n",
        statues.count, billboards.count - DIRT_CLOD_COUNT, taken, models);
}

namespace {

struct P2 {
    double x, z;
};

// Whether segments ab and cd cross (each one's ends on both sides of the other).
bool segments_cross(P2 a, P2 b, P2 c, P2 d)
{
    auto side = [](P2 p, P2 q, P2 r) { return (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x); };
    const double d1 = side(a, b, c), d2 = side(a, b, d), d3 = side(c, d, a), d4 = side(c, d, b);
    return ((d1 < 0) != (d2 < 0)) && ((d3 < 0) != (d4 < 0));
}

// Whether a rider riding straight from a to b passes the gate: some point of the
// segment in the half-disc in front of the checkpoint (the gate-passing rule).
bool segment_passes_gate(P2 a, P2 b, const Checkpoint &c)
{
    const double cx = c.position[0], cz = c.position[2], dx = c.direction[0], dz = c.direction[2];
    // The part of the segment on the gate's front side.
    double s0 = (a.x - cx) * dx + (a.z - cz) * dz, s1 = (b.x - cx) * dx + (b.z - cz) * dz;
    double t0 = 0, t1 = 1;
    if (s0 < 0 && s1 < 0) return false;
    if (s0 < 0)
        t0 = s0 / (s0 - s1);
    else if (s1 < 0)
        t1 = s0 / (s0 - s1);
    // Its nearest point to the centre.
    const double ex = b.x - a.x, ez = b.z - a.z, ee = ex * ex + ez * ez;
    double t = ee > 0 ? ((cx - a.x) * ex + (cz - a.z) * ez) / ee : 0;
    t = t < t0 ? t0 : t > t1 ? t1 : t;
    const double px = a.x + ex * t - cx, pz = a.z + ez * t - cz;
    return px * px + pz * pz <= (double)c.width * c.width;
}

}  // namespace

// The course shows where it goes: riding straight from any point of a lap to any point
// up to half a lap further on either passes every gate the course passes between them,
// or crosses a row of the course markers (the flagged stakes of the billboards file, a
// row being the stakes within 30 ft of the one before). The points are a robot's line
// of the shipped riding lines round a normal lap (each section's first line), every
// second sample; a sample is of the frame, which rides some feet behind the front
// wheel that passes the gates, so the cut runs on 4 ft past its end.
TEST_F(Stonebrook, EveryCutThatLeavesOutAGateCrossesTheCourseMarkers)
{
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    const TimingGates &g = timing_gates;
    ASSERT_GT(g.normal_lap_count, 0);

    // The stakes, in file order, split into rows; each row closed when its ends meet.
    std::vector<std::vector<P2>> rows;
    {
        std::istringstream in(VfsEnv::slurp("@stonebrook/billboards"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("@marker.png") == std::string::npos) continue;
            P2 p;
            ASSERT_EQ(sscanf(line.c_str(), " [ %lf %*f %lf ]", &p.x, &p.z), 2) << line;
            if (rows.empty() || std::hypot(p.x - rows.back().back().x, p.z - rows.back().back().z) > 30)
                rows.emplace_back();
            rows.back().push_back(p);
        }
    }
    std::vector<std::pair<P2, P2>> tape;
    size_t stakes = 0;
    for (const std::vector<P2> &r : rows) {
        stakes += r.size();
        for (size_t i = 0; i + 1 < r.size(); i++) tape.push_back({ r[i], r[i + 1] });
        if (r.size() > 2 && std::hypot(r.front().x - r.back().x, r.front().z - r.back().z) <= 30)
            tape.push_back({ r.back(), r.front() });
    }
    EXPECT_GT(stakes, 100u) << "course markers";

    // The line round a normal lap; each point knows the normal-lap entry it rides to.
    struct Point {
        P2 at;
        int32_t entry;
    };
    std::vector<Point> lap;
    {
        std::istringstream in(VfsEnv::slurp("@stonebrook/lines_amateur"));
        std::string magic;
        int32_t sections = 0;
        in >> magic >> sections;
        ASSERT_EQ(magic, "ct03");
        ASSERT_EQ(sections, g.first_lap_segments + g.normal_lap_segments);
        for (int32_t s = 0; s < sections; s++) {
            int32_t lines = 0;
            ASSERT_TRUE(in >> lines);
            for (int32_t l = 0; l < lines; l++) {
                int32_t n[9];
                for (int32_t &v : n) ASSERT_TRUE(in >> v);
                for (int32_t k = 0; k < n[0]; k++) {
                    char c;
                    double x, y, z, speed, lean;
                    ASSERT_TRUE(in >> c >> x >> y >> z >> c >> speed >> lean);
                    if (s >= g.first_lap_segments && l == 0 && k % 2 == 0)
                        lap.push_back({ { x, z }, s - g.first_lap_segments });
                }
            }
        }
    }
    ASSERT_GT(lap.size(), 100u);

    const int32_t n = (int32_t)lap.size(), B = g.normal_lap_count;
    int cuts = 0, marked = 0;
    for (int32_t i = 0; i < n; i++)
        for (int32_t d = 1; d <= n / 2; d++) {
            const Point &a = lap[i], &b = lap[(i + d) % n];
            // The gates the course passes from a to b: the entries from a's up to the
            // one before b's.
            const int32_t count = (b.entry - a.entry + B) % B;
            const double l = std::hypot(b.at.x - a.at.x, b.at.z - a.at.z);
            const P2 on = l > 0 ? P2{ b.at.x + (b.at.x - a.at.x) * 4 / l, b.at.z + (b.at.z - a.at.z) * 4 / l }
                                : b.at;
            bool skips = false;
            for (int32_t e = 0; e < count && !skips; e++) {
                const int32_t gate = g.laps[g.first_lap_count + (a.entry + e) % B] % GATE_NO_SEGMENT;
                skips = !segment_passes_gate(a.at, on, g.checkpoints[gate]);
            }
            if (!skips) continue;
            cuts++;
            bool crosses = false;
            for (size_t t = 0; t < tape.size() && !crosses; t++)
                crosses = segments_cross(a.at, b.at, tape[t].first, tape[t].second);
            marked += crosses;
            if (!crosses && cuts - marked <= 5)
                ADD_FAILURE() << "a cut from (" << a.at.x << ", " << a.at.z << ") to (" << b.at.x << ", "
                              << b.at.z << ") leaves out a gate and crosses no marker";
        }
    EXPECT_EQ(marked, cuts);
    printf("%zu stakes in %zu rows; %d cuts that leave out a gate, %d of them across the markers\n", stakes,
           rows.size(), cuts, marked);
}
