// Font sheets: "font.png" (the 94 printable characters '!' .. '~') and the two digit
// sheets "numbers.png" and "numbers-condensed.png" that race numbers are painted with.
//
// The game cuts a sheet into cells by marker pixels of the colour of pixel (0, 0):
// glyph cells lie in horizontal bands; a band ends at the first row below its top
// whose column-0 pixel is a marker; inside a band the cell boundaries are the marker
// columns of its top row, and the last cell of a band always ends at the sheet's
// right edge. A glyph's advance is its cell width over its cell height. So every band
// here is filled exactly: its glyphs are drawn at a size that makes their advances
// (plus a little padding) add up to the sheet width.
#include "datagen.h"
#include "datagen_image.h"

#include <cmath>
#include <vector>

static const DgColour MARKER = dg_rgb8(255, 0, 255, 255);
static const DgColour CLEAR = dg_rgb8(255, 255, 255, 0);
static const DgColour INK = dg_rgb8(255, 255, 255, 255);

// One band of cells: the characters, their cell boundaries and the glyph size.
struct Band {
    std::vector<unsigned> chars;
    int32_t y0, y1;
    float size;
};

// Paints a band's glyphs and markers. pad is the padding in pixels per cell;
// xscale squeezes the glyphs.
static void paint_band(DgImage &img, const Band &b, float pad, int font, float xscale, bool centre_ink)
{
    const int32_t W = img.w;
    std::vector<float> adv;
    float sum = 0;
    for (unsigned ch : b.chars) {
        adv.push_back(dg_char_advance(font, b.size, ch, xscale) + pad);
        sum += adv.back();
    }
    // Boundaries at the rounded running sums, scaled onto the exact width.
    std::vector<int32_t> edge(1, 0);
    float run = 0;
    for (size_t i = 0; i < adv.size(); i++) {
        run += adv[i];
        edge.push_back(i + 1 == adv.size() ? W : (int32_t)lrintf(run * W / sum));
    }
    float asc, desc;
    dg_font_extent(font, b.size, &asc, &desc);
    const float rows = (float)(b.y1 - b.y0 - 1);
    float baseline = b.y0 + 1 + (rows - (asc + desc)) * 0.5f + asc;
    if (centre_ink) {
        // One baseline for all, centring the first character's ink in the cell.
        float l, r, t, bt;
        dg_char_ink(font, b.size, b.chars[0], xscale, &l, &r, &t, &bt);
        baseline = b.y0 + 1 + (rows - (bt - t)) * 0.5f - t;
    }
    for (size_t i = 0; i < b.chars.size(); i++) {
        const unsigned ch = b.chars[i];
        const int32_t x0 = edge[i], x1 = edge[i + 1];
        float l, r, t, bt;
        dg_char_ink(font, b.size, ch, xscale, &l, &r, &t, &bt);
        float pen = x0 + (x1 - x0 - (adv[i] - pad)) * 0.5f;
        // Ink that would hang over the cell is moved in when the cell has room.
        if (pen + l < x0 + 1) pen = x0 + 1 - l;
        if (pen + r > x1 - 1 && (r - l) < (x1 - x0 - 2)) pen = x1 - 1 - r;
        dg_char(img, font, b.size, pen, baseline, ch, INK, xscale, x0 + 1, b.y0 + 1, x1, b.y1);
        if (i > 0) dg_set(img, x0, b.y0, MARKER);
    }
    dg_set(img, 0, b.y0, MARKER);  // pixel (0, 0), and the separator row of later bands
}

// Glyph size at which the characters' advances plus padding fill the width.
static float fitting_size(const std::vector<unsigned> &chars, int font, float width, float pad, float xscale)
{
    float unit = 0;  // advances at size 1
    for (unsigned ch : chars) unit += dg_char_advance(font, 100.0f, ch, xscale) / 100.0f;
    return (width - pad * chars.size()) / unit;
}

static void main_font(const DgOutput &out)
{
    const int32_t W = 1024, H = 256;
    const int32_t band_top[4] = { 0, 85, 170, 256 };
    const float pad = 2;
    DgImage img = dg_image(W, H, 4, CLEAR);
    // Split '!' .. '~' into three runs of about equal natural width.
    std::vector<float> w;
    float total = 0;
    for (unsigned ch = 33; ch <= 126; ch++) {
        w.push_back(dg_char_advance(DG_FONT_SANS, 50.0f, ch) + pad);
        total += w.back();
    }
    std::vector<Band> bands(3);
    float run = 0;
    int band = 0;
    for (unsigned ch = 33; ch <= 126; ch++) {
        float mid = run + w[ch - 33] * 0.5f;
        if (band < 2 && mid > total * (band + 1) / 3.0f) band++;
        bands[band].chars.push_back(ch);
        run += w[ch - 33];
    }
    for (int b = 0; b < 3; b++) {
        bands[b].y0 = band_top[b];
        bands[b].y1 = band_top[b + 1];
        bands[b].size = fitting_size(bands[b].chars, DG_FONT_SANS, (float)W, pad, 1.0f);
        float asc, desc;
        dg_font_extent(DG_FONT_SANS, bands[b].size, &asc, &desc);
        if (asc + desc > bands[b].y1 - bands[b].y0 - 1)
            dg_fail("font sheet: band %d glyphs of %.1f px do not fit", b, bands[b].size);
        paint_band(img, bands[b], pad, DG_FONT_SANS, 1.0f, false);
    }
    dg_write_png(dg_path(out.global, "font.png"), img);
}

// Race-number digits, painted 1:1 into 128 x 128 number plates: two digits of the
// normal sheet fit (9/8 of the plate), three and more take the condensed sheet.
static void digit_sheet(const DgOutput &out, const char *name, float cell_w, float xscale)
{
    const int32_t cell_h = 84;
    const float size = 100;
    Band b;
    for (unsigned ch = '0'; ch <= '9'; ch++) b.chars.push_back(ch);
    b.y0 = 0;
    b.y1 = cell_h;
    b.size = size;
    const int32_t W = (int32_t)lrintf(cell_w * 10);
    DgImage img = dg_image(W, cell_h, 4, CLEAR);
    float pad = cell_w - dg_char_advance(DG_FONT_BOLD, size, '0', xscale);
    paint_band(img, b, pad, DG_FONT_BOLD, xscale, true);
    dg_write_png(dg_path(out.global, name), img);
}

void dg_fonts(const DgOutput &out)
{
    main_font(out);
    digit_sheet(out, "numbers.png", 72, 1.0f);
    digit_sheet(out, "numbers-condensed.png", 42, 0.55f);
}
