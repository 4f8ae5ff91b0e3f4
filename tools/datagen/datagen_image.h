// datagen_image: pictures of the generator — an 8-bit RGB or RGBA raster with
// antialiased painting (rectangles, polygons, discs, rings, lines, noise fills) and
// the writers: PNG with optional text chunk (libpng), the game's own RGB PNG writer,
// and raw PPM. Rows top to bottom. Deterministic; single-threaded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DgColour {
    float r, g, b, a;  // 0..1
};
inline DgColour dg_rgb(float r, float g, float b, float a = 1.0f) { return DgColour{ r, g, b, a }; }
inline DgColour dg_rgb8(int r, int g, int b, int a = 255)
{
    return DgColour{ r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f };
}
DgColour dg_mix(DgColour a, DgColour b, float t);
DgColour dg_shade(DgColour c, float f);  // colour channels times f, clamped

struct DgImage {
    int32_t w = 0, h = 0, bpp = 0;  // bpp 3 or 4
    std::vector<uint8_t> px;
};

DgImage dg_image(int32_t w, int32_t h, int32_t bpp, DgColour fill);
DgColour dg_get(const DgImage &img, int32_t x, int32_t y);
void dg_set(DgImage &img, int32_t x, int32_t y, DgColour c);
// Paints c over the pixel with the given coverage (source-over; alpha kept as
// coverage-weighted union for RGBA pictures).
void dg_blend(DgImage &img, int32_t x, int32_t y, DgColour c, float coverage);

// Shapes in pixel coordinates (pixel (x, y) covers x .. x+1), antialiased.
void dg_fill_rect(DgImage &img, float x0, float y0, float x1, float y1, DgColour c);
void dg_fill_polygon(DgImage &img, const float *xy, int count, DgColour c);
void dg_fill_ellipse(DgImage &img, float cx, float cy, float rx, float ry, DgColour c);
void dg_fill_ring(DgImage &img, float cx, float cy, float r0, float r1, DgColour c);
// Ring sector between angles a0 .. a1 (radians, 0 = up, clockwise).
void dg_fill_sector(DgImage &img, float cx, float cy, float r0, float r1, float a0, float a1, DgColour c);
void dg_line(DgImage &img, float x0, float y0, float x1, float y1, float width, DgColour c);
void dg_rounded_rect(DgImage &img, float x0, float y0, float x1, float y1, float radius, DgColour c);
// Multiplies every pixel inside the rectangle by (1 + amount * fbm) for a grainy,
// tiling look (period in pixels of the noise lattice).
void dg_grain(DgImage &img, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t seed, float scale,
              float amount);

// Writers. PNG: 8-bit RGB or RGBA, one optional tEXt chunk ("Comment") before the data.
bool dg_write_png(const std::string &path, const DgImage &img, const char *text = nullptr);
// RGB pictures through the game's own writer (data/image.h).
bool dg_write_png_game(const std::string &path, const DgImage &img);
// Raw PPM "P6" (the alpha of an RGBA picture is dropped).
bool dg_write_ppm(const std::string &path, const DgImage &img);

// The maps the lit shaders read beside a colour picture, both the picture's size.
// Normal map: the picture's brightness taken as height (bright stands out), its slope
// scaled by `relief`, as tangent-space normals packed n * 0.5 + 0.5 (RGB).
DgImage dg_normal_map(const DgImage &picture, float relief);
// Specular map (RGBA): the specular colour `level` grey, brighter where the picture
// is, and the exponent in the alpha as shininess / 128.
DgImage dg_specular_map(const DgImage &picture, float level, float shininess);

// Text through FreeType (DejaVu Sans from the system's font folder). size_px is the
// em size; x is the pen start (align 0 left, 1 centre, 2 right), y the baseline.
// xscale squeezes glyphs horizontally. Returns the advance width in pixels.
enum { DG_FONT_SANS = 0, DG_FONT_BOLD = 1 };
float dg_text(DgImage &img, int font, float size_px, float x, float y, const char *text, DgColour c,
              int align = 0, float xscale = 1.0f);
float dg_text_width(int font, float size_px, const char *text, float xscale = 1.0f);

// One character at a pen position (x) and baseline (y), clipped to the rectangle
// [cx0, cx1) x [cy0, cy1); its advance in pixels. dg_char_ink gives the inked box
// relative to the pen and baseline (y downward), from a render at pen fraction 0.
float dg_char(DgImage &img, int font, float size_px, float x, float y, unsigned ch, DgColour c, float xscale,
              int32_t cx0, int32_t cy0, int32_t cx1, int32_t cy1);
float dg_char_advance(int font, float size_px, unsigned ch, float xscale = 1.0f);
void dg_char_ink(int font, float size_px, unsigned ch, float xscale, float *left, float *right, float *top,
                 float *bottom);
// Ascender and descender of the font at the size (both positive, pixels).
void dg_font_extent(int font, float size_px, float *ascender, float *descender);
