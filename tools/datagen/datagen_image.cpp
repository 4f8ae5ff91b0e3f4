// Pictures of the generator: raster painting, text and the picture writers.
#include "datagen_image.h"

#include "datagen.h"
#include "data/image.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <png.h>

#include <ft2build.h>
#include FT_FREETYPE_H

// Paints antialiased shapes and text into an in-memory raster, derives normal and specular maps
// from such a picture, and writes pictures out as PNG or PPM. Shapes hand paint() a bounding box
// and an inside test; it turns sample hits into a coverage for dg_blend, which reads and rewrites
// the pixel through dg_get and dg_set. Glyphs rendered by FreeType reach dg_blend too, with their
// grey levels as coverage. Painting goes straight over what is there, so callers draw back to
// front. The FreeType library and the faces are opened on first use and shared through statics.
DgColour dg_mix(DgColour a, DgColour b, float t)
{
    return DgColour{ dg_lerp(a.r, b.r, t), dg_lerp(a.g, b.g, t), dg_lerp(a.b, b.b, t), dg_lerp(a.a, b.a, t) };
}

// Alpha passes through untouched, so shading never changes how transparent a pixel is. A channel
// of 0.9 with f = 1.2 gives 1.08 and is held at 1.
DgColour dg_shade(DgColour c, float f)
{
    return DgColour{ dg_clamp(c.r * f, 0, 1), dg_clamp(c.g * f, 0, 1), dg_clamp(c.b * f, 0, 1), c.a };
}

// Clamps first, so out-of-range colours saturate instead of wrapping in the cast. Rounds to the
// nearest step: 0.5 * 255 = 127.5 becomes 128.
static uint8_t to_byte(float v) { return (uint8_t)lrintf(dg_clamp(v, 0, 1) * 255.0f); }

DgImage dg_image(int32_t w, int32_t h, int32_t bpp, DgColour fill)
{
    DgImage img;
    img.w = w;
    img.h = h;
    img.bpp = bpp;
    img.px.resize((size_t)w * h * bpp);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) dg_set(img, x, y, fill);
    return img;
}

// Coordinates outside the picture read the nearest border pixel, which lets dg_normal_map ask for
// neighbours at x - 1 and x + 1 without its own edge checks. The picture needs at least one pixel.
// RGB pictures report alpha 1.
DgColour dg_get(const DgImage &img, int32_t x, int32_t y)
{
    x = x < 0 ? 0 : x >= img.w ? img.w - 1 : x;
    y = y < 0 ? 0 : y >= img.h ? img.h - 1 : y;
    const uint8_t *p = &img.px[((size_t)y * img.w + x) * img.bpp];
    return DgColour{ p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, img.bpp == 4 ? p[3] / 255.0f : 1.0f };
}

void dg_set(DgImage &img, int32_t x, int32_t y, DgColour c)
{
    // Writes outside the picture are dropped, unlike reads, which are moved to the border.
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return;
    uint8_t *p = &img.px[((size_t)y * img.w + x) * img.bpp];
    p[0] = to_byte(c.r);
    p[1] = to_byte(c.g);
    p[2] = to_byte(c.b);
    if (img.bpp == 4) p[3] = to_byte(c.a);
}

void dg_blend(DgImage &img, int32_t x, int32_t y, DgColour c, float coverage)
{
    if (x < 0 || y < 0 || x >= img.w || y >= img.h || coverage <= 0) return;
    // The shape's own alpha and the share of the pixel it covers multiply into one opacity: alpha
    // 0.8 at coverage 0.5 paints with 0.4.
    float a = dg_clamp(c.a * coverage, 0, 1);
    DgColour d = dg_get(img, x, y);
    DgColour o;
    if (img.bpp == 4) {
        // Union of the two opacities: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        float oa = a + d.a * (1 - a);
        // Both layers are fully transparent here; dividing by oa below would be 0 / 0.
        if (oa <= 0) {
            o = DgColour{ c.r, c.g, c.b, 0 };
        } else {
            // Colours are stored unmultiplied by alpha, so the weighted sum is divided by the new
            // alpha. Over a fully transparent pixel d.a is 0 and the result is exactly c, so soft
            // edges don't pick up the hidden background colour.
            o.r = (c.r * a + d.r * d.a * (1 - a)) / oa;
            o.g = (c.g * a + d.g * d.a * (1 - a)) / oa;
            o.b = (c.b * a + d.b * d.a * (1 - a)) / oa;
            o.a = oa;
        }
    } else {
        o = DgColour{ dg_lerp(d.r, c.r, a), dg_lerp(d.g, c.g, a), dg_lerp(d.b, c.b, a), 1 };
    }
    dg_set(img, x, y, o);
}

// Paints a shape given by an inside test over its bounding box, 4 x 4 samples a pixel.
template <class Inside>
static void paint(DgImage &img, float bx0, float by0, float bx1, float by1, DgColour c, Inside inside)
{
    // Rounding the box outwards keeps partly covered border pixels; x1 and y1 are exclusive.
    int32_t x0 = (int32_t)floorf(bx0), y0 = (int32_t)floorf(by0);
    int32_t x1 = (int32_t)ceilf(bx1), y1 = (int32_t)ceilf(by1);
    // Clipping to the picture also makes a shape that lies wholly outside cost nothing, as the
    // loops below are then empty.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > img.w) x1 = img.w;
    if (y1 > img.h) y1 = img.h;
    for (int32_t y = y0; y < y1; y++)
        for (int32_t x = x0; x < x1; x++) {
            int hits = 0;
            // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on both axes. A rectangle
            // ending at x = 10.5 takes two of the four columns in pixel 10, so 8 of 16 hits and
            // coverage 0.5.
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    hits += inside(x + (sx + 0.5f) * 0.25f, y + (sy + 0.5f) * 0.25f) ? 1 : 0;
            if (hits) dg_blend(img, x, y, c, hits / 16.0f);
        }
}

void dg_fill_rect(DgImage &img, float x0, float y0, float x1, float y1, DgColour c)
{
    paint(img, x0, y0, x1, y1, c, [&](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
}

// Fills by the even-odd rule: a sample is inside when a ray from it crosses the outline an odd
// number of times. The winding direction doesn't matter, and areas the outline encloses twice stay
// empty. The last point joins the first by itself.
void dg_fill_polygon(DgImage &img, const float *xy, int count, DgColour c)
{
    if (count < 3) return;
    float bx0 = xy[0], bx1 = xy[0], by0 = xy[1], by1 = xy[1];
    for (int i = 1; i < count; i++) {
        bx0 = fminf(bx0, xy[2 * i]);
        bx1 = fmaxf(bx1, xy[2 * i]);
        by0 = fminf(by0, xy[2 * i + 1]);
        by1 = fmaxf(by1, xy[2 * i + 1]);
    }
    paint(img, bx0, by0, bx1, by1, c, [&](float x, float y) {
        bool in = false;
        for (int i = 0, j = count - 1; i < count; j = i++) {
            float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
            // The strict comparison on both ends counts a vertex shared by two edges once and
            // skips horizontal edges, so yj - yi is never 0 in the division.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    });
}

void dg_fill_ellipse(DgImage &img, float cx, float cy, float rx, float ry, DgColour c)
{
    paint(img, cx - rx, cy - ry, cx + rx, cy + ry, c, [&](float x, float y) {
        float u = (x - cx) / rx, v = (y - cy) / ry;
        return u * u + v * v <= 1.0f;
    });
}

// Compares squared distances, which needs no root. Both radii are inclusive, and r0 = 0 gives a
// full disc.
void dg_fill_ring(DgImage &img, float cx, float cy, float r0, float r1, DgColour c)
{
    paint(img, cx - r1, cy - r1, cx + r1, cy + r1, c, [&](float x, float y) {
        float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d2 <= r1 * r1 && d2 >= r0 * r0;
    });
}

void dg_fill_sector(DgImage &img, float cx, float cy, float r0, float r1, float a0, float a1, DgColour c)
{
    paint(img, cx - r1, cy - r1, cx + r1, cy + r1, c, [&](float x, float y) {
        float dx = x - cx, dy = y - cy;
        float d2 = dx * dx + dy * dy;
        if (d2 > r1 * r1 || d2 < r0 * r0) return false;
        // Swapping the arguments and negating dy turns the usual angle into a dial's: straight up
        // is 0, right is pi / 2, left is -pi / 2. Results stay within -pi .. pi, so a0 <= a1 must
        // lie in that range and one call can't span the straight-down direction. The tachometer's
        // red band, 67.5 to 135 degrees, fits.
        float a = atan2f(dx, -dy);  // 0 up, clockwise
        return a >= a0 && a <= a1;
    });
}

void dg_line(DgImage &img, float x0, float y0, float x1, float y1, float width, DgColour c)
{
    float dx = x1 - x0, dy = y1 - y0, len = sqrtf(dx * dx + dy * dy);
    // A line of no length has no direction to take a normal from, so nothing is drawn.
    if (len <= 0) return;
    // Half the width along the unit normal, to each side of the line. From (0, 0) to (10, 0) at
    // width 4 this is (0, 2), and the quad spans y = -2 .. 2. The ends are cut square at the end
    // points.
    float nx = -dy / len * width * 0.5f, ny = dx / len * width * 0.5f;
    float quad[8] = { x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny };
    dg_fill_polygon(img, quad, 4, c);
}

void dg_rounded_rect(DgImage &img, float x0, float y0, float x1, float y1, float r, DgColour c)
{
    paint(img, x0, y0, x1, y1, c, [&](float x, float y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        // Moves the sample to the nearest point of the rectangle shrunk by r; it is inside when
        // that point is within r. Along the straight sides only one axis moves, by at most r, so
        // only the corners lose anything.
        float cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
        float cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    });
}

void dg_grain(DgImage &img, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t seed, float scale,
              float amount)
{
    // The width in noise cells: 256 pixels at scale 16 give a period of 16, so the noise repeats
    // once across the picture and its left and right edges meet.
    int period = (int)lrintf((float)img.w / scale);
    if (period < 1) period = 1;
    for (int32_t y = y0; y < y1 && y < img.h; y++)
        for (int32_t x = x0; x < x1 && x < img.w; x++) {
            float n = dg_fbm2_tiled(seed, x / scale, y / scale, period, 3);
            DgColour c = dg_get(img, x, y);
            float a = c.a;
            c = dg_shade(c, 1.0f + amount * n);
            c.a = a;
            dg_set(img, x, y, c);
        }
}

// ---- Writers --------------------------------------------------------------------------

bool dg_write_png(const std::string &path, const DgImage &img, const char *text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        dg_fail("can't create '%s'", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The jump buffer is touched only once both structs exist. A libpng error in any later call
    // returns here with a nonzero value, so creation and write failures share this cleanup.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        dg_fail("can't write '%s'", path.c_str());
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)img.w, (png_uint_32)img.h, 8,
                 img.bpp == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text chunk;
    if (text) {
        memset(&chunk, 0, sizeof chunk);
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = (png_charp) "Comment";
        chunk.text = (png_charp)text;
        chunk.text_length = strlen(text);
        // Must come before png_write_info, which puts the comment ahead of the pixel data.
        png_set_text(png, info, &chunk, 1);
    }
    png_write_info(png, info);
    for (int32_t y = 0; y < img.h; y++)
        png_write_row(png, (png_const_bytep)&img.px[(size_t)y * img.w * img.bpp]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at this point, so a full disk can show up here first.
    if (fclose(f) != 0) {
        dg_fail("can't write '%s'", path.c_str());
        return false;
    }
    return true;
}

bool dg_write_png_game(const std::string &path, const DgImage &img)
{
    // The game's writer takes the frame-buffer order: bottom row first, RGB.
    std::vector<uint8_t> rows((size_t)img.w * img.h * 3);
    for (int32_t y = 0; y < img.h; y++)
        for (int32_t x = 0; x < img.w; x++) {
            const uint8_t *s = &img.px[((size_t)y * img.w + x) * img.bpp];
            // Row 0 goes to row h - 1. Three bytes are taken from each pixel, so an RGBA picture
            // loses its alpha.
            uint8_t *d = &rows[((size_t)(img.h - 1 - y) * img.w + x) * 3];
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    if (!img_write_png_rgb(path.c_str(), rows.data(), img.w, img.h)) {
        dg_fail("can't write '%s'", path.c_str());
        return false;
    }
    return true;
}

bool dg_write_ppm(const std::string &path, const DgImage &img)
{
    std::string out = dg_format("P6\n%d %d\n255\n", img.w, img.h);
    out.reserve(out.size() + (size_t)img.w * img.h * 3);
    // The explicit length of 3 keeps zero bytes, which are ordinary pixel values here.
    for (size_t i = 0; i < (size_t)img.w * img.h; i++) out.append((const char *)&img.px[i * img.bpp], 3);
    return dg_write_text(path, out);
}

// ---- Text -------------------------------------------------------------------------------

static FT_Library s_ft;
static FT_Face s_faces[2];

// Returns the cached face, opening it on first use; font must be 0 or 1, as it indexes both
// arrays. Callers take null as "no text": they draw nothing and report zero sizes.
static FT_Face face_for(int font)
{
    static const char *const files[2] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    };
    if (!s_ft && FT_Init_FreeType(&s_ft)) {
        dg_fail("FreeType does not start");
        return nullptr;
    }
    if (!s_faces[font] && FT_New_Face(s_ft, files[font], 0, &s_faces[font])) {
        dg_fail("can't open the font '%s' (Debian package fonts-dejavu-core)", files[font]);
        s_faces[font] = nullptr;
    }
    return s_faces[font];
}

// Advance of one character in pixels at the size (unhinted, so it scales linearly).
static float advance_of(FT_Face face, float size_px, unsigned ch, float xscale)
{
    // With FT_LOAD_NO_SCALE the advance comes in font units, hence the division by the em: 1024
    // units of a 2048-unit em at 26 pixels are 13 pixels. The load overwrites the face's glyph
    // slot.
    FT_UInt gi = FT_Get_Char_Index(face, ch);
    if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return 0;
    return (float)face->glyph->advance.x * size_px / (float)face->units_per_EM * xscale;
}

float dg_text_width(int font, float size_px, const char *text, float xscale)
{
    FT_Face face = face_for(font);
    if (!face) return 0;
    float w = 0;
    for (const char *p = text; *p; p++) w += advance_of(face, size_px, (unsigned char)*p, xscale);
    return w;
}

// Renders one glyph with its origin at (x, y); the whole pixels place the bitmap,
// the fraction goes through the transform. The slot holds the bitmap afterwards.
static FT_GlyphSlot render_glyph(FT_Face face, float size_px, float x, float y, unsigned ch, float xscale,
                                 float *fx, float *fy)
{
    // Sizes are in 1/64 point; at 72 dpi a point is a pixel, so size_px is the em in pixels.
    FT_Set_Char_Size(face, 0, (FT_F26Dot6)lrintf(size_px * 64.0f), 72, 72);
    *fx = floorf(x);
    *fy = floorf(y);
    FT_Matrix m = { (FT_Fixed)lrintf(xscale * 65536.0f), 0, 0, 0x10000 };
    // FreeType's y axis points up and the picture's down, so the vertical fraction is negated. For
    // y = 10.25 the bitmap is placed from row 10 and shifted by -16 / 64, a quarter pixel down.
    FT_Vector delta = { (FT_Pos)lrintf((x - *fx) * 64.0f), (FT_Pos)lrintf((*fy - y) * 64.0f) };
    FT_Set_Transform(face, &m, &delta);
    int err = FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
    // The transform stays with the face, so it is cleared before later loads can inherit it.
    FT_Set_Transform(face, nullptr, nullptr);
    return err ? nullptr : face->glyph;
}

float dg_char(DgImage &img, int font, float size_px, float x, float y, unsigned ch, DgColour c, float xscale,
              int32_t cx0, int32_t cy0, int32_t cx1, int32_t cy1)
{
    FT_Face face = face_for(font);
    if (!face) return 0;
    // Measured before rendering, because advance_of loads into the same glyph slot and would
    // replace the bitmap.
    float adv = advance_of(face, size_px, ch, xscale);
    float fx, fy;
    FT_GlyphSlot g = render_glyph(face, size_px, x, y, ch, xscale, &fx, &fy);
    // The advance is still returned when rendering fails, so the following characters keep their
    // places.
    if (!g) return adv;
    for (unsigned r = 0; r < g->bitmap.rows; r++)
        for (unsigned col = 0; col < g->bitmap.width; col++) {
            int32_t px = (int32_t)fx + g->bitmap_left + (int32_t)col;
            // bitmap_top counts upwards from the baseline: with the baseline at row 110 and a top
            // of 20, the first bitmap row lands on row 90.
            int32_t py = (int32_t)fy - g->bitmap_top + (int32_t)r;
            if (px < cx0 || px >= cx1 || py < cy0 || py >= cy1) continue;
            dg_blend(img, px, py, c, g->bitmap.buffer[r * g->bitmap.pitch + col] / 255.0f);
        }
    return adv;
}

float dg_char_advance(int font, float size_px, unsigned ch, float xscale)
{
    FT_Face face = face_for(font);
    return face ? advance_of(face, size_px, ch, xscale) : 0;
}

void dg_char_ink(int font, float size_px, unsigned ch, float xscale, float *left, float *right, float *top,
                 float *bottom)
{
    *left = *right = *top = *bottom = 0;
    FT_Face face = face_for(font);
    if (!face) return;
    float fx, fy;
    FT_GlyphSlot g = render_glyph(face, size_px, 0, 0, ch, xscale, &fx, &fy);
    // A blank such as the space has no bitmap and leaves all four values at 0.
    if (!g || !g->bitmap.width) return;
    *left = (float)g->bitmap_left;
    *right = (float)(g->bitmap_left + (int)g->bitmap.width);
    *top = (float)-g->bitmap_top;
    *bottom = (float)((int)g->bitmap.rows - g->bitmap_top);
}

// Scales font units to pixels. FreeType gives the descender as negative below the baseline, so its
// sign is turned.
void dg_font_extent(int font, float size_px, float *ascender, float *descender)
{
    FT_Face face = face_for(font);
    *ascender = face ? face->ascender * size_px / face->units_per_EM : 0;
    *descender = face ? -face->descender * size_px / face->units_per_EM : 0;
}

float dg_text(DgImage &img, int font, float size_px, float x, float y, const char *text, DgColour c,
              int align, float xscale)
{
    // The width is the sum of the same advances dg_char returns below, so centred and
    // right-aligned text ends where it was measured to. There is no kerning, and each byte counts
    // as one character.
    float w = dg_text_width(font, size_px, text, xscale);
    float pen = align == 1 ? x - w * 0.5f : align == 2 ? x - w : x;
    for (const char *p = text; *p; p++)
        pen += dg_char(img, font, size_px, pen, y, (unsigned char)*p, c, xscale, 0, 0, img.w, img.h);
    return w;
}

static float brightness(const DgImage &img, int32_t x, int32_t y)
{
    const DgColour c = dg_get(img, x, y);
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

DgImage dg_normal_map(const DgImage &picture, float relief)
{
    DgImage out = dg_image(picture.w, picture.h, 3, dg_rgb(0.5f, 0.5f, 1.0f));
    for (int32_t y = 0; y < picture.h; y++)
        for (int32_t x = 0; x < picture.w; x++) {
            // Difference across two pixels, centred on this one. At the border dg_get repeats the
            // edge pixel, so the slope there comes from one side only.
            const float du = brightness(picture, x + 1, y) - brightness(picture, x - 1, y);
            const float dv = brightness(picture, x, y + 1) - brightness(picture, x, y - 1);
            // The normal leans away from rising brightness. Rows run downwards, so dv keeps its
            // sign for a y axis pointing up. With du = 0.5 and relief 2 it is (-1, 0, 1), stored
            // as red 37, green 128, blue 218; a flat area gives 128, 128, 255. The fixed z of 1
            // keeps the length from reaching 0.
            float n[3] = { -du * relief, dv * relief, 1.0f };
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            dg_set(out, x, y,
                   dg_rgb(n[0] / len * 0.5f + 0.5f, n[1] / len * 0.5f + 0.5f, n[2] / len * 0.5f + 0.5f));
        }
    return out;
}

DgImage dg_specular_map(const DgImage &picture, float level, float shininess)
{
    DgImage out = dg_image(picture.w, picture.h, 4, dg_rgb(0, 0, 0, 0));
    const float a = shininess / 128.0f;
    for (int32_t y = 0; y < picture.h; y++)
        for (int32_t x = 0; x < picture.w; x++) {
            // Black keeps half the level and white gets all of it: level 0.6 runs from 0.3 to 0.6.
            const float v = level * (0.5f + 0.5f * brightness(picture, x, y));
            // Shininess 64 is stored as alpha 0.5; anything above 128 is held at 1.
            dg_set(out, x, y, dg_rgb(v, v, v, a > 1.0f ? 1.0f : a));
        }
    return out;
}
