// ".zm" models: the three formats, weights, the stored v, bounds and index checks,
// tangents, the cache with "_lod" levels and generations, the POV-Ray writer, level
// choice, CPU skinning and the CPU environment coordinates. No GL context: the null
// GPU back end compiles no display lists.
#include "data/model.h"
#include "data/tex.h"
#include "data/vfs_test_env.h"
#include "platform/gpu.h"

#include <cmath>

class ModelEnv : public VfsEnv {
protected:
    void SetUp() override
    {
        VfsEnv::SetUp();
        gpu = &gpu_null_driver;
        asset_debug_level = 1;
        model_generation = 0;
        model_lod_bias = 0.0f;
        model_lod_scale = 1.0f;
    }
    void TearDown() override
    {
        model_generation = 0xfffffff0u;
        model_collect_garbage();
        model_generation = 0;
        VfsEnv::TearDown();
    }
    std::string zm(const std::string &name, const std::string &text)
    {
        put(data, name, text);
        return "@" + name;
    }
};

namespace {

// One part: shininess 16, brightness 1, white, then V and T.
const char *QUAD_PART =
    "16 1 1 1 1 4 2\n"
    "0 0 0  0 1 0  0 0.25\n"
    "1 0 0  0 1 0  1 0.25\n"
    "1 0 1  0 1 0  1 1\n"
    "0 0 1  0 1 0  0 1\n"
    "0 2 1  0 3 2\n";

}  // namespace

TEST_F(ModelEnv, Version2WeightsAndStoredV)
{
    Model *m = model_read(zm("m/rider.zm",
                             "ZM2 2 rider_skeleton\n"
                             "16 1 1 0.5 0 2 0\n"
                             "0 0 0 0 1 0 0.5 0.25 3 1\n"
                             "1 0 0 0 1 0 0.5 0.25 0 0\n")
                              .c_str());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bone_count, 2);
    EXPECT_FLOAT_EQ(m->weights[0], 0.75f);
    EXPECT_FLOAT_EQ(m->weights[1], 0.25f);
    EXPECT_FLOAT_EQ(m->weights[2], 0.5f);
    EXPECT_FLOAT_EQ(m->weights[3], 0.5f);
    EXPECT_FLOAT_EQ(m->texcoords[1], 0.75f);
    // The rest copies start equal to the drawn ones.
    EXPECT_FLOAT_EQ(m->positions[3 * 2 + 0], 0.0f);
    EXPECT_FLOAT_EQ(m->positions[3 * 2 + 3], 1.0f);
    model_free_parts(m);
}

TEST_F(ModelEnv, PartsEndAtTheFirstBrokenOne)
{
    std::string three = std::string("ZM1\n") + QUAD_PART + "-1 0.5 1 1 1 4 2\n" +
                        "0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n1 0 1 0 1 0 1 1\n0 0 1 0 1 0 0 1\n0 2 1 0 2 3\n" +
                        "16 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n";
    Model *m = model_read(zm("m/three.zm", three).c_str());
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->next);
    EXPECT_EQ(m->next->next, nullptr);  // the third part lacks a vertex
    EXPECT_TRUE(m->reflective);         // the second part is glass
    EXPECT_TRUE(model_has_reflective(m));
    EXPECT_FLOAT_EQ(m->next->brightness, 0.5f);
    EXPECT_FLOAT_EQ(m->brightness, 1.0f);
    model_free_parts(m);

    // Headerless: one white part, shininess 32.
    Model *h = model_read(zm("m/plain.zm", "4 2\n" + std::string(QUAD_PART).substr(15)).c_str());
    ASSERT_TRUE(h);
    EXPECT_FLOAT_EQ(h->shininess, 32.0f);
    EXPECT_EQ(h->triangle_count, 2);
    model_free_parts(h);
}

TEST_F(ModelEnv, RefusesCorruptCountsAndIndexes)
{
    const char *bad[] = {
        "ZM1\n16 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n1 0 1 0 1 0 1 1\n0 1 3\n",   // index = V
        "ZM1\n16 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n1 0 1 0 1 0 1 1\n0 -1 2\n",  // negative
        "ZM1\n16 1 1 1 1 2000000000 1\n",  // vertex count beyond any model
        "ZM1\n16 1 1 1 1 3 -1\n",
        "ZM1\n16 1 1 1 1 1 2000000000\n0 0 0 0 1 0 0 0\n",
        "ZM2 100000 x\n",  // bone count
        "ZM2 -1 x\n",
        "ZM3\n",                                                            // unknown version
        "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n1 0 1 0 1 0 1 1\n0 1 9\n",  // headerless index
        "3 1\n0 0 0 0 1 0 0 0\n",                                           // headerless short
        "garbage\n",
        "",
    };
    int i = 0;
    for (const char *text : bad) {
        std::string name = "m/bad" + std::to_string(i++) + ".zm";
        EXPECT_EQ(model_read(zm(name, text).c_str()), nullptr) << text;
    }

    // A count past int32 is refused with one line naming it and the file, never
    // taken modulo 2^32 (where 4294967297 would be a good count of 1).
    const std::string quad_body = std::string(QUAD_PART).substr(strlen("16 1 1 1 1 4 2\n"));
    const std::string wrapped[] = {
        "ZM1\n16 1 1 1 1 4294967297 0\n0 0 0 0 1 0 0 0\n",
        "ZM1\n16 1 1 1 1 4 4294967298\n" + quad_body,
        "4294967297 0\n0 0 0 0 1 0 0 0\n",
        "4 4294967298\n" + quad_body,
        "ZM4294967297\n" + std::string(QUAD_PART),
        "ZM 4294967297\n" + std::string(QUAD_PART),
        "ZM2 4294967298 skeleton\n16 1 1 1 1 1 0\n0 0 0 0 1 0 0 0 1 1\n",
        "ZM1\n16 1 1 1 1 99999999999999999999 0\n",
    };
    for (const std::string &text : wrapped) {
        const std::string name = "m/wrap" + std::to_string(i++) + ".zm";
        EXPECT_EQ(model_read(zm(name, text).c_str()), nullptr) << text;
    }
    // Every one but the unknown version "ZM4294967297", which is no number to say.
    EXPECT_EQ(occurrences(read_file(log), "Bad count"), 7);
    EXPECT_EQ(occurrences(read_file(log), "Bad count 4294967297 in '@m/wrap"), 3);
}

// A model past its bounds is refused whole, with one line, as soon as a part's header
// shows it: the 257th part of a gzip file of a hundred thousand (made by gzip, 9 MB
// inflated) ends the reading after a few kilobytes, and a part whose counts would take
// the model's vertices or triangles past theirs is refused before its body is read.
TEST_F(ModelEnv, ModelsPastTheirBoundsAreRefusedWholeAtTheFirstPartTooMany)
{
    ASSERT_EQ(run_command("awk 'BEGIN { print \"ZM1\"; for (i = 0; i < 100000; i++) "
                          "print \"16 1 1 1 1 3 1\\n0 0 0 0 1 0 0 0\\n1 0 0 0 1 0 1 0\\n"
                          "0 0 1 0 1 0 0 1\\n0 1 2\" }' | gzip -9 > " +
                          data + "/many.zm.gz"),
              0);
    const int64_t before = vfs_inflated_bytes;
    EXPECT_EQ(model_load("@many.zm"), nullptr);
    EXPECT_LT(vfs_inflated_bytes - before, 64 << 10);
    struct {
        const char *name;
        std::string text;
        const char *line;
    } cases[] = {
        { "@many.zm", "", "Model '@many.zm' not loaded: more than 256 parts" },
        { "@wide.zm", std::string("ZM1\n") + QUAD_PART + "16 1 1 1 1 1048576 0\n",
          "Model '@wide.zm' not loaded: more than 1048576 vertices" },
        { "@dense.zm", std::string("ZM1\n") + QUAD_PART + "16 1 1 1 1 3 2097152\n",
          "Model '@dense.zm' not loaded: more than 2097152 triangles" },
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        if (!k.text.empty()) {
            EXPECT_EQ(model_read(zm(k.name + 1, k.text).c_str()), nullptr);
        }
        EXPECT_EQ(occurrences(read_file(log), k.line), 1);
    }
    // At the bound itself the model loads.
    std::string most = "ZM1\n";
    for (int i = 0; i < MODEL_MAX_PARTS; i++) most += QUAD_PART;
    Model *m = model_read(zm("most.zm", most).c_str());
    int parts = 0;
    for (const ModelPart *p = m; p; p = p->next) parts++;
    EXPECT_EQ(parts, MODEL_MAX_PARTS);
    model_free_parts(m);
}

// While a load's budget is open, a model (each level of detail counted) whose parts
// would take the total past it is refused by its part header, and so are the rest; a
// hit of the same load costs nothing more. A quit request is answered between parts.
TEST_F(ModelEnv, ABudgetBoundsTheModelsOfALoadAndAQuitStopsTheParts)
{
    const std::string a = zm("a.zm", std::string("ZM1\n") + QUAD_PART);
    zm("a_lod1.zm", std::string("ZM1\n") + QUAD_PART + QUAD_PART);
    const std::string big = zm("big.zm", "ZM1\n16 1 1 1 1 30000 0\n");  // 1.3 MB, no body needed
    model_budget_begin(1u << 20);
    Model *m = model_load(a.c_str());
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->lod_next);
    const uint32_t used = model_budget_used();
    EXPECT_GT(used, 2 * MODEL_FILE_COST + 3 * sizeof(ModelPart) + 3 * 4 * 11 * sizeof(float));
    EXPECT_LT(used, 2 * MODEL_FILE_COST + 3 * 1024u);
    EXPECT_EQ(model_load(big.c_str()), nullptr);
    EXPECT_EQ(model_load(a.c_str()), m);
    EXPECT_EQ(model_budget_used(), used);
    model_budget_end();
    EXPECT_EQ(model_budget_used(), 0u);
    EXPECT_EQ(occurrences(read_file(log),
                          "Model '@big.zm' not loaded: the track's models would take "
                          "more than 1 MB"),
              1);

    std::string ten = "ZM1\n";
    for (int i = 0; i < 10; i++) ten += QUAD_PART;
    static int asked;
    asked = 0;
    vfs_hooks.quit_requested = [] { return ++asked >= 3 ? 1 : 0; };
    Model *cut = model_read(zm("ten.zm", ten).c_str());
    vfs_hooks.quit_requested = nullptr;
    EXPECT_EQ(cut, nullptr);
    EXPECT_EQ(asked, 3);
}

TEST_F(ModelEnv, TangentsFollowTheTextureAndStayFiniteWithoutIt)
{
    // u runs along +x: every tangent is (1, 0, 0).
    Model *m = model_read(zm("t/quad.zm", std::string("ZM1\n") + QUAD_PART).c_str());
    ASSERT_TRUE(m);
    for (int v = 0; v < 4; v++) {
        EXPECT_NEAR(m->tangents[3 * v], 1.0f, 1e-5f) << v;
        EXPECT_NEAR(m->tangents[3 * v + 1], 0.0f, 1e-5f) << v;
    }
    model_free_parts(m);
    // Identical texture coordinates: a tiny tangent along the longer edge (normalised
    // alone, it is that edge's direction); an unused vertex gets a unit tangent across
    // its normal instead of 0/0.
    m = model_read(
        zm("t/flat.zm",
           "ZM1\n16 1 1 1 1 4 1\n"
           "0 0 0 0 1 0 0.5 0.5\n0 0 3 0 1 0 0.5 0.5\n1 0 0 0 1 0 0.5 0.5\n5 5 5 0 1 0 0 0\n0 1 2\n")
            .c_str());
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->tangents[2], 1.0f, 1e-5f);  // along P0 -> P1, the longer edge
    const float *t = m->tangents + 9;
    EXPECT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]));
    EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-5f);
    EXPECT_NEAR(t[1], 0.0f, 1e-5f);  // perpendicular to the normal (0, 1, 0)
    model_free_parts(m);
}

TEST_F(ModelEnv, LevelsOfDetailFoundBesideTheModel)
{
    std::string body = std::string("ZM1\n") + QUAD_PART;
    zm("props/rock.zm", body);
    zm("props/rock_lod3.zm", body);
    put(data, "props/rock_lod1.zm", body);
    ASSERT_EQ(run_command("gzip " + data + "/props/rock_lod1.zm"), 0);
    zm("props/rocky.zm", body);  // another model, not a level
    Model *m = model_load("@props/rock.zm");
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->lod_next);
    EXPECT_FLOAT_EQ(m->lod_next->lod_distance, 2.0f);
    ASSERT_TRUE(m->lod_next->lod_next);
    EXPECT_FLOAT_EQ(m->lod_next->lod_next->lod_distance, 8.0f);
    EXPECT_EQ(m->lod_next->lod_next->lod_next, nullptr);

    struct {
        float bias, scale, d;
        const Model *want;
    } cases[] = {
        { 0, 1, 1.9f, m },
        { 0, 1, 2.0f, m->lod_next },
        { 0, 1, 7.9f, m->lod_next },
        { 0, 1, 8.0f, m->lod_next->lod_next },
        { 0, 1, 100.0f, m->lod_next->lod_next },
        { -1, 1, 2.5f, m },
        { -1, 1, 3.0f, m->lod_next },  // a negative bias moves switches out
        { 2, 1, 0.0f, m->lod_next },   // a level at or under the bias is always taken
        { 0, 0.5f, 7.9f, m->lod_next },
    };
    for (auto &c : cases) {
        model_lod_bias = c.bias;
        model_lod_scale = c.scale;
        EXPECT_EQ(model_pick_lod(m, c.d), c.want) << c.bias << " " << c.scale << " " << c.d;
    }
}

// Level files by the thousand beside one model: at most MODEL_MAX_LEVELS are read
// (one line for the rest), each charged its file's cost, and a ".gz" copy of a listed
// level is the same level.
TEST_F(ModelEnv, LevelsPerModelAreBoundedAndEachIsChargedItsFile)
{
    const std::string body = std::string("ZM1\n") + QUAD_PART;
    zm("s/m.zm", body);
    const int files = 3 * MODEL_MAX_LEVELS;
    for (int i = 0; i < files; i++) {
        char n[32];
        snprintf(n, sizeof n, "s/m_lod0.%06d.zm", i);
        zm(n, body);
    }
    put(data, "s/m_lod0.000000.zm.gz", "not read: the plain file is this level");
    const int64_t read_before = model_files_read;
    model_budget_begin(MODEL_TRACK_BUDGET);
    Model *m = model_load("@s/m.zm");
    ASSERT_TRUE(m);
    int levels = 0;
    for (const ModelPart *l = m->lod_next; l; l = l->lod_next) levels++;
    EXPECT_EQ(levels, MODEL_MAX_LEVELS);
    EXPECT_EQ(model_files_read - read_before, 1 + MODEL_MAX_LEVELS);
    const uint64_t per_file = MODEL_FILE_COST + sizeof(ModelPart) + 4 * 11 * sizeof(float) + 6 * 4;
    EXPECT_GE(model_budget_used(), (1 + MODEL_MAX_LEVELS) * per_file);
    EXPECT_LT(model_budget_used(), (1 + MODEL_MAX_LEVELS) * (per_file + 64));
    model_budget_end();
    EXPECT_EQ(
        occurrences(read_file(log), "Model '@s/m.zm': more than 16 levels of detail, the rest left out"), 1);
}

TEST_F(ModelEnv, CacheGenerationsAndCaseMismatch)
{
    std::string name = zm("c/Gate.zm", std::string("ZM1\n") + QUAD_PART);
    Model *m = model_load(name.c_str());  // start-up: stamp 0
    ASSERT_TRUE(m);
    EXPECT_EQ(m->generation, 0u);
    EXPECT_EQ(model_load("@C/GATE.ZM"), m);
    EXPECT_NE(read_file(log).find("Warning: case mismatch on '@C/GATE.ZM'"), std::string::npos);
    model_generation = 1;
    EXPECT_EQ(model_load(name.c_str()), m);  // a hit takes the generation, even from 0
    EXPECT_EQ(m->generation, 1u);
    model_generation = 2;
    model_collect_garbage();
    EXPECT_NE(read_file(log).find("deleting model @c/Gate.zm"), std::string::npos);
    EXPECT_EQ(model_load("@nothing.zm"), nullptr);
}

TEST_F(ModelEnv, PovMeshWriter)
{
    Model *m = model_read(zm("p/tri.zm",
                             "ZM1\n16 1 1 1 1 3 1\n0 0 0 0 1 0 0 0.25\n1 0 0 0 1 0 1 0\n"
                             "0 0 1 0 1 0 0 1\n0 1 2\n")
                              .c_str());
    ASSERT_TRUE(m);
    std::string out = root.file("tri.pov");
    VFile *f = vfs_open(out.c_str(), "wb");
    model_write_pov_mesh(m, f);
    vfs_close(f);
    EXPECT_EQ(
        read_file(out),
        "mesh2 {\n"
        "\tvertex_vectors {\n\t\t3\n\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
        "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
        "\tnormal_vectors {\n\t\t3\n\t\t<0.000000,1.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>,\n"
        "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
        "\tuv_vectors "
        "{\n\t\t3\n\t\t<0.000000,0.750000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
        "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
        "}\n");
    model_free_parts(m);
}

TEST_F(ModelEnv, SkinningRebuildsFromTheRestPose)
{
    Model *m = model_read(zm("s/arm.zm",
                             "ZM2 1 arm\n16 1 1 1 1 2 0\n"
                             "2 0 0 1 0 0 0 0 1\n3 1 0 0 1 0 0 0 1\n")
                              .c_str());
    ASSERT_TRUE(m);
    const float pivot[3] = { 1, 0, 0 }, offset[3] = { 1, 0, 0 };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    model_part_skin(m, pivot, offset, identity, 1);
    EXPECT_FLOAT_EQ(m->positions[0], 2.0f);  // at its rest position
    EXPECT_FLOAT_EQ(m->positions[4], 1.0f);
    // A quarter turn about z (x -> y) around the pivot, then moved by (0, 5, 0).
    const float turn[9] = { 0, 1, 0, -1, 0, 0, 0, 0, 1 };
    const float up5[3] = { 0, 5, 0 };
    model_part_skin(m, pivot, up5, turn, 1);
    EXPECT_NEAR(m->positions[0], 0.0f, 1e-6f);  // (1,0,0) from the pivot -> (0,1,0)
    EXPECT_NEAR(m->positions[1], 6.0f, 1e-6f);
    EXPECT_NEAR(m->normals[1], 1.0f, 1e-6f);  // the normal (1,0,0) turns too
    // A bone count that does not match leaves the part alone.
    model_part_skin(m, pivot, offset, identity, 2);
    EXPECT_NEAR(m->positions[1], 6.0f, 1e-6f);
    model_free_parts(m);
}

TEST_F(ModelEnv, EnvironmentCoordinatesStayFiniteStraightUpAndDown)
{
    Model *m = model_read(
        zm("e/glass.zm", "ZM1\n-1 1 1 1 1 2 0\n0 0 0 0 1 0 0 0\n0 0 0 0 1 0 0 0\n").c_str());
    ASSERT_TRUE(m);
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    const float position[3] = { 0, 0, 0 };
    const float above[3] = { 0, 10, 0 };  // looking straight down: reflected straight up
    model_part_env_coords(m, above, position, identity);
    EXPECT_NEAR(m->texcoords[0], 0.5f, 1e-6f);  // the map's centre
    EXPECT_NEAR(m->texcoords[1], 0.5f, 1e-6f);
    const float below[3] = { 0, -10, 0 };
    model_part_env_coords(m, below, position, identity);
    EXPECT_TRUE(std::isfinite(m->texcoords[0]) && std::isfinite(m->texcoords[1]));
    EXPECT_NEAR(std::hypot(m->texcoords[0] - 0.5f, m->texcoords[1] - 0.5f), 0.5f, 1e-5f);
    model_free_parts(m);
}
