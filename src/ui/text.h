// text: the bitmap fonts and all text drawing. A font sheet is an image whose glyph
// cells are marked by pixels of the colour of its top-left pixel; text_font_load cuts
// it once into per-character texture boxes and advances. Text is laid out in line
// heights: one line is 1 unit high and a glyph is its cell's width over its cell's
// height wide. Drawing happens at the current GL model-view transform (the widget kit,
// ui.h, sets up a 2-D projection in which 1 unit is one text line); lines go downward
// (y - 1 per line feed). The two digit sheets stay as pixels and paint race numbers
// into number-plate images in software. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct Font {
    uint32_t texture;       // GL texture name of the sheet; 0 = none
    uint8_t *pixels;        // RGBA mip chain of the sheet, or null
    int32_t width, height;  // sheet size in pixels
    float uv[256][4];       // s0, t0, s1, t1 (t grows down from the top row)
    float advance[256];     // glyph width in line heights
};

// The main font ("@font.png", characters '!' .. '~', a texture) and the two digit
// sheets ("@numbers.png", "@numbers-condensed.png", "0123456789", kept as pixels).
extern Font text_font, text_numbers_font, text_numbers_condensed_font;

// The advance of a character missing from a sheet.
constexpr float TEXT_MISSING_ADVANCE = 2.0f / 3.0f;
// Glyphs collected per indexed draw call.
enum { TEXT_BATCH_GLYPHS = 256 };
// Indexed draw calls made by text drawing so far (a statistic; never reset here).
extern uint32_t text_draw_calls;

// Loads the three sheets (in the first frame after the window opens; needs a current
// GL context for the main font's texture). Start-up points the texture manager's
// number-plate hook at text_render_plate_digits. A missing sheet leaves its Font
// cleared: without the main font every text call draws nothing.
void text_init_fonts(void);
// Cuts one sheet: characters (in cell order) get their uv boxes and advances, every
// other code keeps (0, 0, 0, 0) and TEXT_MISSING_ADVANCE; the blank takes the advance
// of '-'. Marker pixels become transparent white and the mip levels are rebuilt; the
// pixels are stored in the record (the caller owns them). 1, or 0 when the image
// cannot be read (the record stays cleared).
int text_font_load(Font *font, const char *image_name, const char *characters);
// Frees a font's pixels and texture and clears it.
void text_font_free(Font *font);

// Width in line heights of the text after its last CR or LF: each code adds its
// advance; a tab moves to the next multiple of 8 blank advances (a position exactly
// on a stop moves to the following one). text_width_n reads at most n bytes.
float text_width(const char *text);
float text_width_n(const char *text, size_t n);

// Draws the text with its origin at (0, 0) of the current transform, glyph quads
// from y 0 to 1. Empty or white-space-only texts draw nothing and touch no GL state;
// otherwise blending (source alpha), 2-D texturing (modulate), the font texture and
// the colour are left set.
void text_draw(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
// A black shadow of alpha a / 2 moved by (1/16, -1/16), then the text.
void text_draw_shadow(float r, float g, float b, float a, const char *text);
void text_draw_shadow_white(const char *text);
// Positioned variants: the transform is pushed, translated in x and popped, so the
// caller's transform is unchanged. Widths are those of text_width (the last line).
void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_right_shadow(float r, float g, float b, float a, float x_right, const char *text);

// Paints the text, centred and top-aligned, into level 0 of an RGBA image with the
// numbers font in software, compositing each glyph pixel in the colour (r, g, b, a).
// Texts wider than 9/8 of the image take the condensed digits when that sheet is
// loaded; whatever still does not fit is clipped at the image's edges. Nothing
// happens without the numbers font.
void text_render_plate_digits(uint8_t *rgba, int32_t width, int32_t height, float r, float g, float b,
                              float a, const char *text);
