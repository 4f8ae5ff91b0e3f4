// The game data the build generated: the start-up check finds it, and every picture,
// model and engine-sound file in it reads with the program's own readers and has the
// layout its users rely on (font sheet markers, HUD atlas, number-plate colours,
// skinned rider).
#include "data/datagen_fixture.h"
#include "data/image.h"
#include "data/model.h"
#include "platform/gpu.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

class GeneratedData : public GameDataEnv {
protected:
    void SetUp() override
    {
        GameDataEnv::SetUp();
        gpu = &gpu_null_driver;  // models compile no display lists here
    }
    static bool ends_with(const std::string &s, const char *tail)
    {
        size_t n = strlen(tail);
        return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
    }
    static std::vector<std::string> names_ending(const char *tail)
    {
        std::vector<std::string> out;
        for (const char *const *n = vfs_list_data_files(); *n; n++)
            if (ends_with(*n, tail)) out.push_back(*n);
        return out;
    }
};

TEST_F(GeneratedData, StartUpCheckAcceptsTheBuiltArchive)
{
    EXPECT_EQ(vfs_startup(), 1) << "DATA_ARCHIVE_DIGEST " << vfs_data_archive_digest();
}

TEST_F(GeneratedData, EveryNameTheProgramAsksForExists)
{
    const char *const names[] = {
        "@font.png",
        "@numbers.png",
        "@numbers-condensed.png",
        "@tach.png",
        "@shifter.png",
        "@pitboard.png",
        "@title.ppm",
        "@sky-n.ppm",
        "@sky-e.ppm",
        "@sky-s.ppm",
        "@sky-w.ppm",
        "@sky-u.ppm",
        "@sky-env.ppm",
        "@roost.png",
        "@startgate.zm",
        "@startgate.ppm",
        "@startgate.shp",
        "@default50.braap",
        "@default125.braap",
        "@default250.braap",
        "@default250f.braap",
        "@default450f.braap",
        "@rider_body-alt1.png",
        "@rider_body-alt2.png",
        "@rider_body-alt3.png",
        "@rider_head-alt1.png",
        "@rider_head-alt2.png",
        "@rider_head-alt3.png",
        "@wheels-alt1.png",
        "@wheels-alt2.png",
        "@stonebrook/terrain.hf",
        "@stonebrook/desc",
    };
    for (const char *name : names) {
        VFile *f = vfs_open(name, "rb");
        EXPECT_TRUE(f) << name;
        vfs_close(f);
    }
    EXPECT_EQ(slurp("@stonebrook/desc"), "Stonebrook\n");
}

TEST_F(GeneratedData, EveryPictureReads)
{
    int count = 0;
    for (const std::string &n : names_ending(".png")) {
        std::string name = "@" + n;
        uint8_t *px = nullptr;
        int32_t w = 0, h = 0, bpp = 0;
        ASSERT_TRUE(img_read_png(name.c_str(), &px, &w, &h, &bpp, nullptr)) << name;
        free(px);
        // Textures are powers of two (the digit sheets are painted from, never uploaded).
        // (The track's height image is a grid of 2^k + 1 samples, not a texture.)
        if (n.rfind("numbers", 0) != 0 && n.find("/terrain.png") == std::string::npos) {
            EXPECT_TRUE(!(w & (w - 1)) && !(h & (h - 1))) << name << " " << w << "x" << h;
        }
        count++;
    }
    for (const std::string &n : names_ending(".ppm")) {
        VFile *f = vfs_open(("@" + n).c_str(), "rb");
        ASSERT_TRUE(f) << n;
        uint8_t *px = nullptr;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(img_read_ppm_or_delta(f, &px, &w, &h)) << n;
        if (n.find('/') == std::string::npos) {
            EXPECT_TRUE(w > 0 && !(w & (w - 1)) && w == h) << n;
        }
        free(px);
        vfs_close(f);
        count++;
    }
    EXPECT_GT(count, 100);
}

TEST_F(GeneratedData, EveryModelReadsWithSaneGeometry)
{
    std::vector<std::string> models = names_ending(".zm");
    ASSERT_GT(models.size(), 100u);
    for (const std::string &n : models) {
        std::string name = "@" + n;
        Model *m = model_read(name.c_str());
        ASSERT_TRUE(m) << name;
        for (const ModelPart *p = m; p; p = p->next) {
            ASSERT_GT(p->vertex_count, 0) << name;
            ASSERT_GT(p->triangle_count, 0) << name;
            for (int32_t i = 0; i < p->vertex_count; i++) {
                const float *nn = &p->normals[3 * i];
                ASSERT_NEAR(sqrtf(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]), 1.0f, 0.01f) << name;
                ASSERT_TRUE(p->texcoords[2 * i] >= 0 && p->texcoords[2 * i] <= 1) << name;
                ASSERT_TRUE(p->texcoords[2 * i + 1] >= 0 && p->texcoords[2 * i + 1] <= 1) << name;
            }
            for (int32_t t = 0; t < 3 * p->triangle_count; t++)
                ASSERT_TRUE(p->triangles[t] >= 0 && p->triangles[t] < p->vertex_count) << name;
        }
        model_free_parts(m);
    }
}

// The rider body is skinned with the nine bones of the rider skeleton; its arms reach
// from the shoulders (+-0.556) to the hands beyond the elbows (+-1.456), its legs down
// from the hips (y -0.88) past the knees (y -2.208).
TEST_F(GeneratedData, RiderBodyIsSkinnedToTheRestSkeleton)
{
    for (const char *name : { "@rider_body.zm", "@rider_body_fp.zm", "@rider_plate.zm" }) {
        Model *m = model_read(name);
        ASSERT_TRUE(m) << name;
        EXPECT_EQ(m->bone_count, 9) << name;
        EXPECT_EQ(m->next, nullptr) << name;
        float lo[3] = { 1e9f, 1e9f, 1e9f }, hi[3] = { -1e9f, -1e9f, -1e9f };
        for (int32_t i = 0; i < m->vertex_count; i++) {
            float sum = 0;
            for (int k = 0; k < 9; k++) sum += m->weights[9 * i + k];
            ASSERT_NEAR(sum, 1.0f, 1e-4f) << name;
            for (int a = 0; a < 3; a++) {
                lo[a] = fminf(lo[a], m->positions[3 * i + a]);
                hi[a] = fmaxf(hi[a], m->positions[3 * i + a]);
            }
            // Hands go with the forearms, boots with the shins.
            float x = m->positions[3 * i], y = m->positions[3 * i + 1];
            const int bone = x < -2.0f ? 0 : x > 2.0f ? 1 : y < -2.6f ? (x < 0 ? 4 : 5) : -1;
            if (bone >= 0) {
                ASSERT_GT(m->weights[9 * i + bone], 0.99f) << name << " vertex " << i;
            }
        }
        if (strcmp(name, "@rider_plate.zm") != 0) {
            EXPECT_LT(lo[0], -2.5f);
            EXPECT_GT(hi[0], 2.5f);
            EXPECT_LT(lo[1], -3.8f);
        }
        model_free_parts(m);
    }
}

// The marker rule of the font sheets: bands end at the first row whose column-0 pixel
// has the colour of pixel (0, 0); cell boundaries are the marker columns of a band's top
// row, and a band's last cell ends at the right edge. Returns the cells (x0, y0, x1, y1).
struct Cell {
    int x0, y0, x1, y1;
};
static std::vector<Cell> cut_sheet(const uint8_t *px, int w, int h)
{
    auto marker = [&](int x, int y) { return memcmp(px + 4 * ((size_t)y * w + x), px, 4) == 0; };
    std::vector<Cell> cells;
    for (int y0 = 0; y0 < h;) {
        int y1 = y0 + 1;
        while (y1 < h && !marker(0, y1)) y1++;
        int x0 = 0;
        for (int x = 1; x <= w; x++)
            if (x == w || marker(x, y0)) {
                cells.push_back({ x0, y0, x, y1 });
                x0 = x;
            }
        y0 = y1;
    }
    return cells;
}

TEST_F(GeneratedData, FontSheetsFollowTheMarkerRule)
{
    struct Sheet {
        const char *name;
        size_t cells;
        float min_advance, max_advance;
    };
    for (const Sheet &s : { Sheet{ "@font.png", 94, 0.15f, 1.2f }, Sheet{ "@numbers.png", 10, 0.5f, 1.0f },
                            Sheet{ "@numbers-condensed.png", 10, 0.3f, 0.6f } }) {
        uint8_t *px = nullptr;
        int32_t w, h;
        ASSERT_TRUE(img_load_rgba(s.name, &px, &w, &h)) << s.name;
        std::vector<Cell> cells = cut_sheet(px, w, h);
        ASSERT_EQ(cells.size(), s.cells) << s.name;  // exactly one cell per character
        for (const Cell &c : cells) {
            float advance = (float)(c.x1 - c.x0) / (c.y1 - c.y0);
            EXPECT_TRUE(advance >= s.min_advance && advance <= s.max_advance) << s.name << " " << advance;
            int ink = 0;  // every glyph is drawn inside its cell
            for (int y = c.y0 + 1; y < c.y1; y++)
                for (int x = c.x0 + 1; x < c.x1; x++) ink += px[4 * ((size_t)y * w + x) + 3] > 128;
            EXPECT_GT(ink, 10) << s.name << " cell at " << c.x0 << "," << c.y0;
        }
        if (s.cells == 10) {
            // Two plain digits fit into 9/8 of a 128-texel plate, three condensed ones into it.
            int cw = cells[0].x1 - cells[0].x0;
            if (strcmp(s.name, "@numbers.png") == 0)
                EXPECT_LE(2 * cw, 144);
            else
                EXPECT_LE(3 * cw, 128);
        }
        free(px);
    }
}

TEST_F(GeneratedData, BikeTexturesCarryTheirNumberPlateColours)
{
    int count = 0;
    for (const std::string &n : names_ending(".png")) {
        if (n.find('/') != std::string::npos || n.rfind("rider", 0) == 0 || n.rfind("wheels", 0) == 0)
            continue;
        char *text = nullptr;
        uint8_t *px = nullptr;
        int32_t w, h, bpp;
        ASSERT_TRUE(img_read_png(("@" + n).c_str(), &px, &w, &h, &bpp, &text));
        free(px);
        const char *key = text ? strstr(text, "[numberbackground:") : nullptr;
        if (key) {
            float r = -1, g = -1, b = -1;
            ASSERT_EQ(sscanf(key + strlen("[numberbackground:"), "%f,%f,%f", &r, &g, &b), 3) << n;
            EXPECT_TRUE(r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1) << n;
            count++;
        }
        free(text);
    }
    EXPECT_EQ(count, 21 * 3);  // every bike texture and its two variants
}
