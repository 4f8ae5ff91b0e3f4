// The texture manager on the null GPU back end: level sizes, detail drop, power-of-two
// rescale, wrap and border colour, compression choice, the case-insensitive cache,
// generations and collection, and ".seq" playback. Pictures are made by ImageMagick.
#include "data/image.h"
#include "data/tex.h"
#include "data/vfs_test_env.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"

class TexEnv : public VfsEnv {
protected:
    void SetUp() override
    {
        VfsEnv::SetUp();
        gpu = &gpu_null_driver;
        tex_detail = 0;
        tex_compress_mode = TEX_COMPRESS_NO;
        asset_debug_level = 1;
        tex_generation = 0;
    }
    void TearDown() override
    {
        tex_generation = 0xfffffff0u;  // everything of this test becomes stale
        tex_collect_garbage();
        tex_generation = 0;
        VfsEnv::TearDown();
    }
    // A picture under the data folder, made by convert; its "@" name.
    std::string picture(const std::string &name, const std::string &args)
    {
        std::filesystem::create_directories(std::filesystem::path(data + "/" + name).parent_path());
        EXPECT_EQ(run_command("convert " + args + " " + data + "/" + name), 0) << args;
        return "@" + name;
    }
    static void levels(uint32_t id, std::vector<std::pair<int, int>> want)
    {
        for (size_t k = 0; k < want.size(); k++) {
            int32_t w = 0, h = 0;
            ASSERT_TRUE(gpu_null_level_size(id, (int32_t)k, &w, &h)) << k;
            EXPECT_EQ(w, want[k].first) << k;
            EXPECT_EQ(h, want[k].second) << k;
        }
        int32_t w, h;
        EXPECT_FALSE(gpu_null_level_size(id, (int32_t)want.size(), &w, &h));
    }
    std::string log_text() { return read_file(log); }
};

TEST_F(TexEnv, LevelsDetailDropAndRescale)
{
    uint32_t small = tex_load(picture("a/small.png", "-size 4x2 xc:red").c_str());
    ASSERT_NE(small, 0u);
    levels(small, { { 4, 2 }, { 2, 1 }, { 1, 1 } });

    tex_detail = 2;
    uint32_t big = tex_load(picture("a/big.png", "-size 1024x1024 xc:blue").c_str());
    levels(big, { { 256, 256 },
                  { 128, 128 },
                  { 64, 64 },
                  { 32, 32 },
                  { 16, 16 },
                  { 8, 8 },
                  { 4, 4 },
                  { 2, 2 },
                  { 1, 1 } });
    uint32_t wide = tex_load(picture("a/wide.png", "-size 256x128 xc:green").c_str());
    int32_t w, h;
    ASSERT_TRUE(gpu_null_level_size(wide, 0, &w, &h));
    EXPECT_EQ(w, 256);  // 128 is not above 128: nothing dropped
    EXPECT_EQ(h, 128);
    uint32_t full = tex_load(("!" + picture("a/full.png", "-size 512x512 xc:blue")).c_str());
    ASSERT_TRUE(gpu_null_level_size(full, 0, &w, &h));
    EXPECT_EQ(w, 512);  // "!" keeps full detail

    tex_detail = 0;
    uint32_t odd = tex_load(picture("a/odd.png", "-size 100x50 xc:white").c_str());
    ASSERT_TRUE(gpu_null_level_size(odd, 0, &w, &h));
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    EXPECT_NE(log_text().find("Warning: Non power of 2 texture '@a/odd.png'"), std::string::npos);
    EXPECT_EQ(log_text().find("Non power of 2 texture '@a/small.png'"), std::string::npos);
}

TEST_F(TexEnv, CaseMismatchWarnsAndSharesTheTexture)
{
    std::string name = picture("b/Rock.png", "-size 8x8 xc:gray");
    uint32_t id = tex_load(name.c_str());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(log_text().find("case mismatch"), std::string::npos);
    EXPECT_EQ(tex_load("@B/ROCK.PNG"), id);
    EXPECT_NE(log_text().find("Warning: case mismatch on '@B/ROCK.PNG'"), std::string::npos);
    EXPECT_STREQ(tex_name(id), "@b/Rock.png");
    EXPECT_EQ(tex_load("@b/none.png"), 0u);
    EXPECT_NE(log_text().find("Can't open texture \"@b/none.png\""), std::string::npos);
}

TEST_F(TexEnv, WrapFromTheNameAndBorderFromTheEdges)
{
    struct {
        const char *name;
        int s, t;
    } cases[] = {
        { "c/x-hrepeat.png", 1, 0 },
        { "c/x-vrepeat.png", 0, 1 },
        { "c/x-repeat.png", 1, 1 },
        { "c/x.png", 0, 0 },
    };
    for (auto &c : cases) {
        uint32_t id = tex_load(picture(c.name, "-size 8x8 xc:red").c_str());
        GpuTextureParams p;
        int32_t compressed, subs;
        ASSERT_TRUE(gpu_null_texture_info(id, &p, &compressed, &subs)) << c.name;
        EXPECT_EQ(p.repeat_s, c.s) << c.name;
        EXPECT_EQ(p.repeat_t, c.t) << c.name;
    }
    // RGB: the most frequent border colour, quantised to eighths; RGBA: transparent black.
    uint32_t framed = tex_load(
        picture("c/framed.png", "-size 16x16 xc:'rgb(0,0,255)' -fill red -draw 'rectangle 2,2 13,13'")
            .c_str());
    GpuTextureParams p;
    int32_t compressed, subs;
    ASSERT_TRUE(gpu_null_texture_info(framed, &p, &compressed, &subs));
    EXPECT_EQ(p.border[0], 0);
    EXPECT_EQ(p.border[1], 0);
    EXPECT_EQ(p.border[2], 255);
    EXPECT_EQ(p.border[3], 0);
    uint32_t alpha = tex_load(picture("c/alpha.png", "-size 4x4 xc:'rgba(255,255,255,0.5)'").c_str());
    ASSERT_TRUE(gpu_null_texture_info(alpha, &p, &compressed, &subs));
    EXPECT_EQ(p.border[0] + p.border[1] + p.border[2] + p.border[3], 0);
}

TEST_F(TexEnv, CompressionFollowsTheSettingAndTheImageText)
{
    // GL major version above 1 is required for compression.
    std::string marked = picture("d/marked.png", "-size 8x8 xc:red");
    put(data, "d/marked.png.info", "[compress]\n");
    std::string plain = picture("d/plain.png", "-size 8x8 xc:red");
    std::string ppm = picture("d/raw.ppm", "-size 8x8 xc:red");
    auto compressed = [](uint32_t id) {
        GpuTextureParams p;
        int32_t c = -1, subs;
        gpu_null_texture_info(id, &p, &c, &subs);
        return c;
    };
    struct {
        int mode;
        int marked, plain;
    } cases[] = {
        { TEX_COMPRESS_NO, 0, 0 },
        { TEX_COMPRESS_YES, 1, 0 },
        { TEX_COMPRESS_ALWAYS, 1, 1 },
    };
    int saved_major = gl_caps.version_major;
    gl_caps.version_major = 2;
    for (auto &c : cases) {
        tex_compress_mode = c.mode;
        tex_generation++;       // a fresh generation reloads nothing cached...
        tex_collect_garbage();  // ...once the old entries are collected
        EXPECT_EQ(compressed(tex_load(marked.c_str())), c.marked) << c.mode;
        EXPECT_EQ(compressed(tex_load(plain.c_str())), c.plain) << c.mode;
        EXPECT_EQ(compressed(tex_load(ppm.c_str())), 0) << c.mode;
    }
    gl_caps.version_major = 1;  // a GL 1 driver never compresses
    tex_generation++;
    tex_collect_garbage();
    EXPECT_EQ(compressed(tex_load(marked.c_str())), 0);
    gl_caps.version_major = saved_major;
}

TEST_F(TexEnv, GenerationsKeepStartupTexturesAndCollectOldTrackOnes)
{
    uint32_t font = tex_load(picture("e/font.png", "-size 8x8 xc:white").c_str());  // generation 0
    tex_generation = 1;                                                             // first track
    uint32_t old_track = tex_load(picture("e/old.png", "-size 8x8 xc:red").c_str());
    uint32_t shared = tex_load(picture("e/shared.png", "-size 8x8 xc:red").c_str());
    uint8_t *px;
    int32_t w, h;
    ASSERT_TRUE(img_load_cached(picture("e/tile.png", "-size 8x8 xc:red").c_str(), &px, &w, &h));
    tex_generation = 2;  // track change
    EXPECT_EQ(tex_load("@e/shared.png"), shared);
    tex_collect_garbage();
    EXPECT_TRUE(gpu_null_texture_alive(font));
    EXPECT_TRUE(gpu_null_texture_alive(shared));
    EXPECT_FALSE(gpu_null_texture_alive(old_track));
    EXPECT_EQ(tex_name(old_track), nullptr);
    EXPECT_EQ(img_name(px), nullptr);
    EXPECT_NE(log_text().find("deleting image @e/tile.png"), std::string::npos);
    EXPECT_NE(log_text().find("(@e/old.png)"), std::string::npos);
}

// A texture or cached image of an older track that a later track uses again counts as
// if loaded afresh: the texture's bytes return to the texture memory (which the track
// change zeroes) and both are charged to the new track's budget, once; one loaded at
// start-up is never charged again.
TEST_F(TexEnv, HitsOfAnOlderTrackCountAgainInTheNewOne)
{
    const std::string font = picture("g/font.png", "-size 64x64 xc:white");
    const std::string red = picture("g/red.png", "-size 64x64 xc:red");
    const std::string tile = picture("g/tile.png", "-size 64x64 xc:blue");
    const uint32_t font_id = tex_load(font.c_str());  // generation 0
    tex_generation = 1;
    const uint32_t before = tex_memory;
    const uint32_t red_id = tex_load(red.c_str());
    const uint32_t upload = tex_memory - before;
    ASSERT_GT(upload, 0u);
    uint8_t *px;
    int32_t w, h;
    ASSERT_TRUE(img_load_cached(tile.c_str(), &px, &w, &h));

    tex_generation = 2;
    tex_memory = 0;
    tex_budget_begin(TEX_TRACK_BUDGET);
    const uint32_t image_bytes = (uint32_t)img_mip_chain_size(64, 64, 4);  // the image's whole chain
    for (int pass = 0; pass < 2; pass++) {  // the second pass hits this generation's entries
        EXPECT_EQ(tex_load(red.c_str()), red_id) << pass;
        ASSERT_TRUE(img_load_cached(tile.c_str(), &px, &w, &h)) << pass;
        EXPECT_EQ(tex_load(font.c_str()), font_id) << pass;
        EXPECT_EQ(tex_memory, upload) << pass;
        EXPECT_EQ(tex_budget_used(), upload + image_bytes) << pass;
    }
    tex_budget_end();
}

TEST_F(TexEnv, CachedImagesAreRgbaPowerOfTwoChains)
{
    uint8_t *px, *again;
    int32_t w, h;
    ASSERT_TRUE(img_load_cached(picture("f/odd.ppm", "-size 6x3 xc:'rgb(10,20,30)'").c_str(), &px, &w, &h));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(px[0], 10);
    EXPECT_EQ(px[3], 255);                           // widened with opaque alpha
    size_t last = img_mip_level_offset(8, 4, 4, 3);  // the 1 x 1 level
    EXPECT_EQ(px[last + 2], 30);
    EXPECT_EQ(px[last + 3], 255);
    EXPECT_STREQ(img_name(px), "@f/odd.ppm");
    ASSERT_TRUE(img_load_cached("@f/odd.ppm", &again, &w, &h));
    EXPECT_EQ(again, px);
}

TEST_F(TexEnv, SeqAnimationShowsItsLastFrameFromTick16)
{
    // Three frames of 8 ticks, not looping, each its own inline Z7 image of 1 x 1.
    std::string seq = "ANIM1\n3 3 8 0\n0 1 2\n";
    for (int i = 0; i < 3; i++)
        seq += std::string("Z7\n1 1\n") + char(10 * i) + char(0) + char(0) + char(255);
    put(data, "g/flag.seq", seq);
    uint32_t id = tex_load("@g/flag.seq");
    ASSERT_NE(id, 0u);
    auto uploads = [&] {
        GpuTextureParams p;
        int32_t c, subs = -1;
        gpu_null_texture_info(id, &p, &c, &subs);
        return subs;
    };
    tex_anim_start(id, 0);
    tex_anim_update(7);
    EXPECT_EQ(uploads(), 0);  // still frame 0, already shown
    tex_anim_update(8);
    EXPECT_EQ(uploads(), 1);
    tex_anim_update(16);
    EXPECT_EQ(uploads(), 2);
    tex_anim_update(400);  // clamped to the last frame: no change
    EXPECT_EQ(uploads(), 2);
    tex_anim_stop(id);
    tex_anim_start(id, 400);  // back to frame 0
    tex_anim_update(400);
    EXPECT_EQ(uploads(), 3);
    tex_anim_update(-1);  // a negative tick does nothing
    EXPECT_EQ(uploads(), 3);
}

TEST_F(TexEnv, NumberPlateHasTransparentEdgesInEveryLevel)
{
    const uint8_t fg[3] = { 200, 0, 0 }, bg[3] = { 0, 0, 200 };
    uint32_t id = tex_create_number_plate("12", 16, 8, fg, bg);
    levels(id, { { 16, 8 }, { 8, 4 }, { 4, 2 }, { 2, 1 }, { 1, 1 } });
    GpuTextureParams p;
    int32_t c, subs;
    ASSERT_TRUE(gpu_null_texture_info(id, &p, &c, &subs));
    EXPECT_EQ(p.repeat_s + p.repeat_t + c, 0);  // clamped, uncompressed
}

// Freeing a plate deletes it and takes exactly what its upload counted off the
// texture memory, never below 0 (the count starts again at a track change).
TEST_F(TexEnv, FreedNumberPlateGivesItsBytesBack)
{
    const uint8_t fg[3] = { 0, 0, 0 }, bg[3] = { 255, 255, 255 };
    const uint32_t before = tex_memory;
    const uint32_t a = tex_create_number_plate("1", 128, 128, fg, bg);
    const uint32_t b = tex_create_number_plate("2", 16, 8, fg, bg);
    EXPECT_EQ(tex_memory - before,
              (uint32_t)(img_mip_chain_size(128, 128, 4) + img_mip_chain_size(16, 8, 4)));
    tex_free_number_plate(a);
    EXPECT_FALSE(gpu_null_texture_alive(a));
    EXPECT_EQ(tex_memory - before, (uint32_t)img_mip_chain_size(16, 8, 4));
    tex_free_number_plate(0);  // none: nothing
    tex_new_generation();
    EXPECT_EQ(tex_memory, 0u);
    tex_free_number_plate(b);
    EXPECT_FALSE(gpu_null_texture_alive(b));
    EXPECT_EQ(tex_memory, 0u);
}

// Pictures are looked at in their header before they are decoded: one wider or taller
// than the side limit never loads, and while a track's budget is open a picture whose
// chain would pass it is refused, a texture or a cached image alike, each said once.
TEST_F(TexEnv, PicturesAreHeldToTheSideLimitAndTheOpenBudget)
{
    EXPECT_EQ(tex_side_limit(), TEX_SIDE_MAX);
    const std::string wide = picture("wide.png", "-size 4097x2 xc:gray");
    const std::string tall = picture("tall.ppm", "-size 2x4097 xc:gray");
    const std::string edge = picture("edge.png", "-size 4096x2 xc:gray");
    EXPECT_EQ(tex_load(wide.c_str()), 0u);
    EXPECT_EQ(tex_load(tall.c_str()), 0u);
    EXPECT_NE(tex_load(edge.c_str()), 0u);
    EXPECT_EQ(
        occurrences(log_text(), "Picture '@wide.png' is 4097 x 2: larger than 4096 on a side, not loaded"),
        1);
    EXPECT_EQ(
        occurrences(log_text(), "Picture '@tall.ppm' is 2 x 4097: larger than 4096 on a side, not loaded"),
        1);
    // A driver with a smaller maximum lowers the limit.
    gl_caps.max_texture_size = 2048;
    EXPECT_EQ(tex_side_limit(), 2048);
    gl_caps.max_texture_size = 0;

    // 512 x 512 chains of 1.33 MiB each: two fit into 3 MiB, the third does not.
    std::string names[4];
    for (int i = 0; i < 4; i++) names[i] = picture("p" + std::to_string(i) + ".png", "-size 512x512 xc:red");
    tex_budget_begin(3u << 20);
    EXPECT_NE(tex_load(names[0].c_str()), 0u);
    uint8_t *pixels;
    int32_t w, h;
    EXPECT_EQ(img_load_cached(names[1].c_str(), &pixels, &w, &h), 1);
    const uint32_t used = tex_budget_used();
    // The RGB texture's upload and the RGBA image's chain.
    EXPECT_GE(used, img_mip_chain_size(512, 512, 3) + img_mip_chain_size(512, 512, 4));
    EXPECT_LE(used, 2 * img_mip_chain_size(512, 512, 4));
    EXPECT_EQ(tex_load(names[2].c_str()), 0u);
    EXPECT_EQ(img_load_cached(names[3].c_str(), &pixels, &w, &h), 0);
    EXPECT_NE(tex_load(names[0].c_str()), 0u);  // a hit of this load costs nothing more
    EXPECT_EQ(tex_budget_used(), used);
    tex_budget_end();
    EXPECT_EQ(occurrences(log_text(),
                          "not loaded: the track's pictures would take more than 3 MB "
                          "of texture memory"),
              2);
    EXPECT_NE(tex_load(names[2].c_str()), 0u);  // without a budget it loads
}

// A texture whose header is an animation the reader does not take is refused in one
// line naming it, as every other broken animation is (tried as a PNG it failed unsaid).
TEST_F(TexEnv, AnAnimationOfAnotherKindIsRefusedInOneLine)
{
    put(data, "g/bare.seq", "ANIM2\n");
    EXPECT_EQ(tex_load("@g/bare.seq"), 0u);
    EXPECT_EQ(
        occurrences(log_text(), "Unknown animation 'ANIM2' reading .seq '@g/bare.seq' (ANIM1 is read)\n"), 1)
        << log_text();
    EXPECT_EQ(occurrences(log_text(), "bare.seq"), 1);
}

// An animation is held to the same limits as a picture: each image by its header
// before it is decoded (the refusal names the animation and the image), and all its
// images, which stay in memory, are charged to the open budget beside its upload, at
// load and again when a later load uses it.
TEST_F(TexEnv, AnimationsAreHeldToTheSideLimitAndChargedForEveryImage)
{
    picture("big.png", "-size 4097x4 xc:gray");
    std::string wide = "ANIM1\n12 12 8 1\n0 1 2 3 4 5 6 7 8 9 10 11\n";
    for (int i = 0; i < 12; i++) wide += "PNG @big.png\n";
    put(data, "wide.seq", wide);
    EXPECT_EQ(tex_load("@wide.seq"), 0u);
    EXPECT_EQ(occurrences(log_text(),
                          "Picture '@wide.seq' image 0 is 4097 x 4: larger than 4096 on a "
                          "side, not loaded"),
              1);

    picture("red.png", "-size 512x512 xc:red");  // RGB: a chain of 1 MiB
    const uint64_t chain = img_mip_chain_size(512, 512, 3);
    const std::string two = "ANIM1\n2 2 8 1\n0 1\nPNG @red.png\nPNG @red.png\n";
    put(data, "a.seq", two);
    put(data, "b.seq", two);
    tex_generation = 1;  // a race's, not start-up's
    tex_budget_begin(4u << 20);
    const uint32_t a = tex_load("@a.seq");
    EXPECT_NE(a, 0u);
    EXPECT_EQ(tex_budget_used(), 3 * chain);  // two images held, one uploaded
    EXPECT_EQ(tex_load("@b.seq"), 0u);
    tex_budget_end();
    EXPECT_EQ(occurrences(log_text(),
                          "Picture '@b.seq' not loaded: the track's pictures would take "
                          "more than 4 MB of texture memory"),
              1);
    tex_generation++;
    tex_budget_begin(4u << 20);
    EXPECT_EQ(tex_load("@a.seq"), a);
    EXPECT_EQ(tex_budget_used(), 3 * chain);
    tex_budget_end();
}
