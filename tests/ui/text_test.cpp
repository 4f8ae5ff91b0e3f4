// Fonts and text: the generated sheets cut by their marker pixels, text widths from
// the cut advances, a synthetic sheet that wraps, ink drawn where the width says,
// batching, and race numbers painted into plates.
#include "ui_fixture.h"

#include <cmath>
#include <string>

#include "data/image.h"
#include "data/tex.h"

namespace {

// An independent cut of a sheet: the cells of every band, left to right, as
// (x0, x1, y0, y1) in pixels, found by scanning for the top-left colour.
struct Cell {
    int x0, x1, y0, y1;
};
std::vector<Cell> scan_cells(const char *name)
{
    uint8_t *px;
    int32_t w, h;
    std::vector<Cell> cells;
    if (!img_load_rgba(name, &px, &w, &h)) return cells;
    auto marker = [&](int x, int y) { return memcmp(px + ((size_t)y * w + x) * 4, px, 4) == 0; };
    for (int y0 = 0; y0 < h;) {
        int y1 = y0 + 1;
        while (y1 < h && !marker(0, y1)) y1++;
        int x0 = 0;
        for (int x = 1; x <= w; x++)
            if (x == w || marker(x, y0)) cells.push_back({ x0, x, y0, y1 }), x0 = x;
        y0 = y1;
    }
    free(px);
    return cells;
}

class FontSheets : public GameDataEnv {};

}  // namespace

TEST_F(FontSheets, GeneratedSheetsHoldExactlyOneCellPerCharacter)
{
    struct Sheet {
        const char *name;
        std::string chars;
        Font *font;
    } sheets[] = {
        { "@font.png", main_font_characters(), &text_font },
        { "@numbers.png", "0123456789", &text_numbers_font },
        { "@numbers-condensed.png", "0123456789", &text_numbers_condensed_font },
    };
    for (Sheet &s : sheets) {
        std::vector<Cell> cells = scan_cells(s.name);
        ASSERT_EQ(cells.size(), s.chars.size()) << s.name;
        ASSERT_EQ(text_font_load(s.font, s.name, s.chars.c_str()), 1) << s.name;
        for (size_t i = 0; i < cells.size(); i++) {
            const unsigned char c = (unsigned char)s.chars[i];
            const Cell &e = cells[i];
            EXPECT_GT(e.x1 - e.x0, 2) << s.name << " " << c;
            EXPECT_FLOAT_EQ(s.font->advance[c], (float)(e.x1 - e.x0) / (float)(e.y1 - e.y0)) << c;
            EXPECT_FLOAT_EQ(s.font->uv[c][0], (float)e.x0 / (float)s.font->width) << c;
            EXPECT_FLOAT_EQ(s.font->uv[c][3], (float)e.y1 / (float)s.font->height) << c;
        }
        // No marker pixel is left: row 0 and column 0 are transparent white.
        const uint8_t *p = s.font->pixels;
        EXPECT_EQ(p[3], 0);
        EXPECT_EQ(p[((size_t)cells.back().x0) * 4 + 3], 0);
        text_font_free(s.font);
    }
}

TEST_F(FontSheets, WidthsFollowTheCutAdvances)
{
    ASSERT_EQ(text_font_load(&text_font, "@font.png", main_font_characters().c_str()), 1);
    const float *a = text_font.advance;
    const float s = a[(unsigned char)'-'];
    EXPECT_FLOAT_EQ(a[(unsigned char)' '], s);
    EXPECT_FLOAT_EQ(a[0xE9], TEXT_MISSING_ADVANCE);
    std::string long_text;
    float long_width = 0;
    for (int i = 0; i < 300; i++) {
        long_text += (char)('A' + i % 26);
        long_width += a['A' + i % 26];
    }
    struct Case {
        std::string text;
        float width;
    } cases[] = {
        { "", 0 },
        { "   ", 3 * s },
        { "\t", 8 * s },
        { "        \t", 16 * s },
        { "x\t", 8 * s },
        { "ab\ncd", a[(unsigned char)'c'] + a[(unsigned char)'d'] },
        { "abc\r", 0 },
        { "ab\r\nW", a[(unsigned char)'W'] },
        { long_text, long_width },
        { "a\xe9"
          "b",
          a[(unsigned char)'a'] + 2.0f / 3.0f + a[(unsigned char)'b'] },
        { "\x01", 2.0f / 3.0f },
    };
    for (const Case &c : cases) EXPECT_NEAR(text_width(c.text.c_str()), c.width, 1e-4) << c.text;
    EXPECT_NEAR(text_width_n("ab\ncd", 4), a[(unsigned char)'c'], 1e-6);
    text_font_free(&text_font);
}

TEST_F(FontSheets, ASheetWithFewerCellsThanCharactersWrapsToTheTopBand)
{
    // 12 x 8: two bands of 4 rows; band 0 cells 0-4 and 4-12, band 1 one cell 0-12.
    const int w = 12, h = 8;
    std::vector<uint8_t> rgb((size_t)w * h * 3, 0);
    // The writer takes rows bottom first.
    auto px = [&](int x, int y) { return &rgb[((size_t)(h - 1 - y) * w + x) * 3]; };
    auto mark = [&](int x, int y) { px(x, y)[0] = 255, px(x, y)[2] = 255; };
    mark(0, 0), mark(4, 0), mark(0, 4);
    px(2, 2)[1] = 200;  // ink in the first cell
    ASSERT_EQ(img_write_png_rgb((data + "/sheet.png").c_str(), rgb.data(), w, h), 1);
    Font f;
    ASSERT_EQ(text_font_load(&f, "@sheet.png", "ab-cd"), 1);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'a'], 1.0f);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'b'], 2.0f);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'-'], 3.0f);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'c'], 1.0f);  // the top band again
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'d'], 2.0f);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)' '], 3.0f);
    EXPECT_FLOAT_EQ(f.uv[(unsigned char)'-'][1], 0.5f);
    EXPECT_FLOAT_EQ(f.uv[(unsigned char)'-'][3], 1.0f);
    for (int c : { (int)'e', 0, 200 }) {
        EXPECT_FLOAT_EQ(f.advance[c], TEXT_MISSING_ADVANCE);
        EXPECT_EQ(f.uv[c][2], 0.0f);
    }
    // Markers became transparent white; the ink stayed.
    for (int x : { 0, 4 }) EXPECT_EQ(f.pixels[x * 4 + 3], 0) << x;
    EXPECT_EQ(f.pixels[(4 * w) * 4 + 3], 0);
    EXPECT_EQ(f.pixels[(4 * w) * 4], 255);
    EXPECT_EQ(f.pixels[((size_t)2 * w + 2) * 4 + 1], 200);
    free(f.pixels);
    EXPECT_EQ(text_font_load(&f, "@missing.png", "abc"), 0);
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'a'], TEXT_MISSING_ADVANCE);
}

TEST_F(FontSheets, PlateDigitsAreCentredCondensedWhenWideAndClippedAtTheEdges)
{
    ASSERT_EQ(text_font_load(&text_numbers_font, "@numbers.png", "0123456789"), 1);
    ASSERT_EQ(text_font_load(&text_numbers_condensed_font, "@numbers-condensed.png", "0123456789"), 1);
    const int S = 128;
    // Columns holding ink in a plate painted opaque white on transparent white.
    auto ink_columns = [&](const char *text, std::vector<int> *first_last) {
        std::vector<uint8_t> img((size_t)S * S * 4, 255);
        for (size_t i = 3; i < img.size(); i += 4) img[i] = 0;
        text_render_plate_digits(img.data(), S, S, 1, 1, 1, 1, text);
        std::vector<bool> col(S);
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
                if (img[((size_t)y * S + x) * 4 + 3] > 128) col[x] = true;
        first_last->clear();
        for (int x = 0; x < S; x++)
            if (col[x] && (x == 0 || !col[x - 1])) first_last->push_back(x);
        int n = 0;
        for (bool b : col) n += b;
        return n;
    };
    std::vector<int> runs;
    // Two digits fit (normal sheet); three take the condensed sheet and still fit.
    ink_columns("12", &runs);
    EXPECT_EQ(runs.size(), 2u);
    ink_columns("123", &runs);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_GT(runs[0], 1);
    // Five condensed digits overflow both sides by the same amount.
    ink_columns("88888", &runs);
    ASSERT_EQ(runs.size(), 3u);  // the outer two cut to padding
    EXPECT_LT(runs.front(), 12);
    int last = S - 1;
    {
        std::vector<int> ignored;
        std::vector<uint8_t> img((size_t)S * S * 4, 0);
        text_render_plate_digits(img.data(), S, S, 1, 1, 1, 1, "88888");
        while (last > 0) {
            bool ink = false;
            for (int y = 0; y < S; y++) ink |= img[((size_t)y * S + last) * 4 + 3] > 128;
            if (ink) break;
            last--;
        }
    }
    EXPECT_GT(last, S - 12);
    EXPECT_NEAR(runs.front(), S - 1 - last, 3);  // centred: both sides cut alike
    // Without the condensed sheet three digits are clipped, not squeezed.
    text_font_free(&text_numbers_condensed_font);
    const int normal_ink = ink_columns("123", &runs);
    EXPECT_LE(runs.size(), 3u);
    EXPECT_GT(normal_ink, 0);
    text_font_free(&text_numbers_font);
    std::vector<uint8_t> img((size_t)S * S * 4, 0);
    img.assign(img.size(), 7);
    text_render_plate_digits(img.data(), S, S, 1, 1, 1, 1, "123");  // no font: untouched
    for (uint8_t b : img) ASSERT_EQ(b, 7);
}

// ---- Under Xvfb ------------------------------------------------------------------------

class TextGl : public UiGlEnv {};

// An orthographic transform in which one line is 32 pixels, origin at pixel (x, y)
// from the bottom-left corner.
static void line_transform(int W, int H, float x, float y)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(x, y, 0);
    glScalef(32, 32, 1);
}

TEST_F(TextGl, InkLiesWhereTheWidthSaysAndNowhereElse)
{
    open_window(480, 96);
    const char *text = "Skarvo {W}";
    const float w = text_width(text) * 32;
    const int x0 = 40, yb = 30;  // bottom-left of the line, GL pixels
    std::vector<uint8_t> px = frame([&] {
        line_transform(W, H, (float)x0, (float)yb);
        text_draw_white(text);
    });
    int minx = W, maxx = -1, miny = H, maxy = -1;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (at(px, x, y)[0] > 40) {
                minx = std::min(minx, x), maxx = std::max(maxx, x);
                miny = std::min(miny, y), maxy = std::max(maxy, y);
            }
    ASSERT_GE(maxx, 0);
    const int top = H - (yb + 32), bottom = H - yb;  // rows, top first
    EXPECT_GE(minx, x0);
    EXPECT_LE(maxx, x0 + w);
    EXPECT_LT(minx, x0 + 8);       // 'S' starts near the pen
    EXPECT_GT(maxx, x0 + w - 10);  // '}' ends near the advance
    EXPECT_GE(miny, top);
    EXPECT_LE(maxy, bottom);
}

TEST_F(TextGl, BlankTextsTouchNoStateAndLongTextsDrawInBatches)
{
    open_window(320, 64);
    frame([&] {
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        const uint32_t before = text_draw_calls;
        text_draw(1, 1, 1, 1, " \t\r\n\v\f");
        text_draw(1, 1, 1, 1, "");
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(text_draw_calls, before);
        std::string t(300, 'x');
        text_draw(1, 1, 1, 1, t.c_str());
        EXPECT_EQ(text_draw_calls, before + 2);  // 256 + 44 glyphs
        std::string u(256, 'x');
        text_draw(1, 1, 1, 1, u.c_str());
        EXPECT_EQ(text_draw_calls, before + 3);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    });
}

TEST_F(TextGl, CentredAndShadowedTextsKeepTheTransform)
{
    open_window(320, 64);
    std::vector<uint8_t> px = frame([&] {
        line_transform(W, H, 0, 16);
        float before[16], after[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, before);
        text_draw_centered_shadow(1, 0, 0, 1, 0, 10, "first\nII");
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        EXPECT_EQ(memcmp(before, after, sizeof before), 0);
    });
    // Centred by the last line: the bars of "II" (the rows below the first line) lie
    // around the middle of 10 lines (160 px).
    int minx = W, maxx = -1;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (y > 50 && at(px, x, y)[0] > 60) minx = std::min(minx, x), maxx = std::max(maxx, x);
    ASSERT_GE(maxx, 0);
    EXPECT_NEAR((minx + maxx) / 2.0, 160, 4);
}

TEST_F(TextGl, NumberPlateShowsThreeDigitsInTheForegroundColour)
{
    open_window(64, 64);
    const uint8_t fg[3] = { 250, 20, 10 }, bg[3] = { 0, 0, 240 };
    std::vector<uint8_t> img(128 * 128 * 4);
    frame([&] {
        uint32_t id = tex_create_number_plate("123", 128, 128, fg, bg);
        ASSERT_NE(id, 0u);
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
    });
    std::vector<int> column(128);
    int opaque = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            const uint8_t *p = &img[((size_t)y * 128 + x) * 4];
            if (p[3] < 250) continue;
            opaque++;
            column[x]++;
            EXPECT_EQ(p[0], fg[0]);
            EXPECT_EQ(p[1], fg[1]);
            EXPECT_EQ(p[2], fg[2]);
        }
    int runs = 0;
    for (int x = 0; x < 128; x++) runs += column[x] && (x == 0 || !column[x - 1]);
    EXPECT_EQ(runs, 3);
    EXPECT_GT(opaque, 600);
    EXPECT_EQ(img[3], 0);  // edges stay transparent
}
