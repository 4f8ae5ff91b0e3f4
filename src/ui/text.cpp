// text: cutting font sheets, measuring and drawing text, painting plate digits.
#include "ui/text.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/image.h"
#include "data/tex.h"

// Cuts font sheets into per-character boxes, then measures and draws text from them, through GL
// for the main font and in software for plate digits. text_init_fonts has to run first; it fills
// the three shared fonts, of which the main one ends as a texture and the digit sheets stay as
// pixels. Measuring and drawing read the same advance table and tab rule, so a change to one must
// be made in the other or centred and right-aligned text will drift. The positioned variants
// measure, shift the transform and hand over to text_draw, which gathers glyph quads in a batch.
Font text_font, text_numbers_font, text_numbers_condensed_font;
uint32_t text_draw_calls;

// Overwrites the handles without releasing them. text_font_load starts with this, so a font that
// is already loaded has to go through text_font_free first.
static void font_clear(Font *f)
{
    f->texture = 0;
    f->pixels = nullptr;
    f->width = f->height = 0;
    for (int c = 0; c < 256; c++) {
        f->uv[c][0] = f->uv[c][1] = f->uv[c][2] = f->uv[c][3] = 0.0f;
        f->advance[c] = TEXT_MISSING_ADVANCE;
    }
}

// Clearing at the end leaves texture 0 and null pixels, so a second call does nothing further.
void text_font_free(Font *f)
{
    if (f->texture) {
        GLuint id = f->texture;
        glDeleteTextures(1, &id);
    }
    free(f->pixels);
    font_clear(f);
}

namespace {

// The sheet being cut: its pixels and marker colour.
struct Sheet {
    uint8_t *px;
    int32_t w, h;
    uint8_t marker[4];
    bool is_marker(int32_t x, int32_t y) const
    {
        // All four bytes count, alpha included: a pixel of the marker's colour with another alpha
        // is part of a glyph.
        return memcmp(px + ((size_t)y * w + x) * 4, marker, 4) == 0;
    }
    // The band below top row y0 ends at the next row whose column-0 pixel is a marker.
    int32_t band_bottom(int32_t y0) const
    {
        // Starts one row below y0, because row y0 begins with a marker of its own.
        for (int32_t y = y0 + 1; y < h; y++)
            if (is_marker(0, y)) return y;
        return h;
    }
    // The next cell boundary right of x in the band starting at row y0.
    int32_t next_boundary(int32_t y0, int32_t x) const
    {
        // Boundaries are read in the band's top row alone; the last cell ends at the sheet's edge.
        for (int32_t c = x + 1; c < w; c++)
            if (is_marker(c, y0)) return c;
        return w;
    }
};

}  // namespace

int text_font_load(Font *f, const char *image_name, const char *characters)
{
    font_clear(f);
    Sheet s;
    // A sheet is held to the side limit by its header and charged to the open budget:
    // the number sheets stay as pixels, the main one becomes a texture of that size.
    if (!tex_picture_allowed(image_name)) return 0;
    if (!img_load_rgba(image_name, &s.px, &s.w, &s.h)) return 0;
    tex_budget_charge(img_mip_chain_size(s.w, s.h, 4));
    // A copy is needed because the top-left pixel is itself overwritten below while the marker is
    // still being compared.
    memcpy(s.marker, s.px, 4);

    int32_t y0 = 0, y1 = s.band_bottom(0), x0 = 0, x1 = s.next_boundary(0, 0);
    for (const unsigned char *p = (const unsigned char *)characters; *p; p++) {
        // The previous cell reached the right edge, so cutting moves to the next band, which
        // begins where this one ended.
        if (x0 >= s.w) {
            y0 = y1 >= s.h ? 0 : y1;  // more characters than cells wrap to the top band
            y1 = s.band_bottom(y0);
            x0 = 0;
            x1 = s.next_boundary(y0, 0);
        }
        float *uv = f->uv[*p];
        uv[0] = (float)x0 / (float)s.w;
        uv[1] = (float)y0 / (float)s.h;
        uv[2] = (float)x1 / (float)s.w;
        uv[3] = (float)y1 / (float)s.h;
        // A cell 16 pixels wide in a band 32 high gets an advance of 0.5. Dividing by the band
        // height is what makes every glyph one line high whatever the sheet's resolution.
        f->advance[*p] = (float)(x1 - x0) / (float)(y1 - y0);
        x0 = x1;
        x1 = s.next_boundary(y0, x1);
    }
    // The digit sheets hold no '-', so there both keep TEXT_MISSING_ADVANCE.
    f->advance[(unsigned char)' '] = f->advance[(unsigned char)'-'];

    // Markers become transparent white, so glyphs sampled at a boundary see nothing.
    static const uint8_t clear[4] = { 255, 255, 255, 0 };
    // This has to follow the cutting, which reads the markers, and precede the mip levels, which
    // would otherwise blend the marker colour into neighbouring glyphs. Only band top rows are
    // scanned; glyph pixels lower down may share the colour.
    for (int32_t y = 0; y < s.h; y++) {
        if (y != 0 && !s.is_marker(0, y)) continue;
        for (int32_t x = 0; x < s.w; x++)
            if (x == 0 || s.is_marker(x, y)) memcpy(s.px + ((size_t)y * s.w + x) * 4, clear, 4);
    }
    img_build_mips(s.px, s.w, s.h, 4, 0);
    // The buffer now belongs to the font and is released by text_font_free.
    f->pixels = s.px;
    f->width = s.w;
    f->height = s.h;
    return 1;
}

void text_init_fonts(void)
{
    // The 94 codes from 33 to 126 plus the terminator.
    char chars[95];
    for (int c = 33; c <= 126; c++) chars[c - 33] = (char)c;
    chars[94] = 0;
    if (text_font_load(&text_font, "@font.png", chars)) {
        text_font.texture = tex_create_plain(text_font.pixels, text_font.width, text_font.height, 4);
        // Drawing needs just the texture. The pointer is nulled so that text_font_free does not
        // release the buffer again.
        free(text_font.pixels);
        text_font.pixels = nullptr;
    }
    text_font_load(&text_numbers_font, "@numbers.png", "0123456789");
    text_font_load(&text_numbers_condensed_font, "@numbers-condensed.png", "0123456789");
}

// ---- Measuring ----------------------------------------------------------------------

static float next_tab_stop(float x)
{
    // With a blank of 0.5 the stops are 4 apart: 5 moves to 8, and so does 4. A stop that is not
    // positive would divide by zero, so the position is kept.
    const float stop = 8.0f * text_font.advance[(unsigned char)' '];
    if (!(stop > 0.0f)) return x;
    return (floorf(x / stop) + 1.0f) * stop;
}

float text_width_n(const char *text, size_t n)
{
    float x = 0.0f;
    // Read as unsigned char so that bytes above 127 index the table's upper half instead of going
    // negative.
    for (const unsigned char *p = (const unsigned char *)text; n && *p; p++, n--) {
        if (*p == '\t')
            x = next_tab_stop(x);
        else if (*p == '\r' || *p == '\n')
            x = 0.0f;
        else
            x += text_font.advance[*p];
    }
    return x;
}

// The largest size_t stands for no limit; the terminator ends the loop.
float text_width(const char *text) { return text_width_n(text, (size_t)-1); }

// ---- Drawing ------------------------------------------------------------------------

static bool blank_text(const char *text)
{
    for (const char *p = text; *p; p++)
        if (!strchr(" \t\n\r\v\f", *p)) return false;
    return true;
}

namespace {

// Has no constructor, so count must be set to 0 before the first add. Whoever fills it also has to
// call flush at the end, or the last glyphs are lost.
struct GlyphBatch {
    float xyz[TEXT_BATCH_GLYPHS * 4 * 3];
    float st[TEXT_BATCH_GLYPHS * 4 * 2];
    uint32_t index[TEXT_BATCH_GLYPHS * 6];
    int32_t count;

    void flush()
    {
        if (!count) return;
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, xyz);
        glTexCoordPointer(2, GL_FLOAT, 0, st);
        glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_INT, index);
        text_draw_calls++;
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        count = 0;
    }
    // Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    void add(float x, float y, float w, const float uv[4])
    {
        // The sheet's t grows downward while y grows upward, so the top corners at y + 1 take the
        // smaller t.
        const float vx[4] = { x, x + w, x, x + w }, vy[4] = { y + 1, y + 1, y, y };
        const float vs[4] = { uv[0], uv[2], uv[0], uv[2] }, vt[4] = { uv[1], uv[1], uv[3], uv[3] };
        const uint32_t base = (uint32_t)count * 4;
        for (int k = 0; k < 4; k++) {
            float *v = xyz + (base + k) * 3;
            v[0] = vx[k], v[1] = vy[k], v[2] = 0.0f;
            st[(base + k) * 2] = vs[k];
            st[(base + k) * 2 + 1] = vt[k];
        }
        // Both triangles run counter-clockwise.
        static const uint32_t tri[6] = { 2, 1, 0, 2, 3, 1 };
        for (int k = 0; k < 6; k++) index[count * 6 + k] = base + tri[k];
        // Flushing as soon as the batch is full keeps the next add inside the arrays.
        if (++count == TEXT_BATCH_GLYPHS) flush();
    }
};

}  // namespace

void text_draw(float r, float g, float b, float a, const char *text)
{
    // Tested before any GL call, so text that shows nothing leaves the state as it was.
    if (!text || blank_text(text) || !text_font.texture) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, text_font.texture);
    glColor4f(r, g, b, a);

    GlyphBatch batch;
    batch.count = 0;
    float x = 0.0f, y = 0.0f;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        switch (*p) {
        case ' ': x += text_font.advance[(unsigned char)' ']; break;
        case '\r': x = 0.0f; break;
        case '\n':
            x = 0.0f;
            y -= 1.0f;
            break;
        case '\t': x = next_tab_stop(x); break;
        // A character missing from the sheet still adds a quad, but its texture box is the single
        // point (0, 0), a corner that loading made transparent; it shows as a gap.
        default: batch.add(x, y, text_font.advance[*p], text_font.uv[*p]); x += text_font.advance[*p];
        }
    }
    batch.flush();
}

void text_draw_white(const char *text) { text_draw(1.0f, 1.0f, 1.0f, 1.0f, text); }

void text_draw_shadow(float r, float g, float b, float a, const char *text)
{
    glPushMatrix();
    glTranslatef(1.0f / 16.0f, -1.0f / 16.0f, 0.0f);
    // The shadow goes first so that the text is blended over it.
    text_draw(0.0f, 0.0f, 0.0f, a * 0.5f, text);
    glPopMatrix();
    text_draw(r, g, b, a, text);
}

void text_draw_shadow_white(const char *text) { text_draw_shadow(1.0f, 1.0f, 1.0f, 1.0f, text); }

static void draw_at(float x, float r, float g, float b, float a, const char *text, bool shadow)
{
    glPushMatrix();
    glTranslatef(x, 0.0f, 0.0f);
    if (shadow)
        text_draw_shadow(r, g, b, a, text);
    else
        text_draw(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    // A text 1 wide between 3 and 6 starts at 4. One 5 wide starts at 2 and overhangs both sides
    // equally.
    draw_at(x0 + ((x1 - x0) - text_width(text)) * 0.5f, r, g, b, a, text, false);
}

void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    draw_at(x0 + ((x1 - x0) - text_width(text)) * 0.5f, r, g, b, a, text, true);
}

void text_draw_right_shadow(float r, float g, float b, float a, float x_right, const char *text)
{
    draw_at(x_right - text_width(text), r, g, b, a, text, true);
}

// ---- Number-plate digits ------------------------------------------------------------

namespace {

struct GlyphRect {
    int32_t x0, y0, x1, y1;  // in sheet pixels
};

GlyphRect glyph_rect(const Font *f, unsigned char c)
{
    // Turns the texture box back into pixels. A missing character has an all-zero box and so an
    // empty rectangle: on a plate it takes no width, unlike in text_draw.
    const float *uv = f->uv[c];
    return { (int32_t)(uv[0] * (float)f->width), (int32_t)(uv[1] * (float)f->height),
             (int32_t)(uv[2] * (float)f->width), (int32_t)(uv[3] * (float)f->height) };
}

void measure(const Font *f, const char *text, int32_t *width, int32_t *height)
{
    *width = *height = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        GlyphRect g = glyph_rect(f, *p);
        *width += g.x1 - g.x0;
        if (g.y1 - g.y0 > *height) *height = g.y1 - g.y0;
    }
}

}  // namespace

void text_render_plate_digits(uint8_t *img, int32_t iw, int32_t ih, float r, float g, float b, float a,
                              const char *text)
{
    const Font *f = &text_numbers_font;
    if (!f->pixels) return;
    int32_t tw, th;
    measure(f, text, &tw, &th);
    // A 64-pixel image accepts digits up to 72 wide. Text of 70 keeps the normal font, starts at
    // 32 - 35 = -3 and is clipped; text of 80 changes to the condensed font and is measured again,
    // as its glyphs differ.
    if (iw * 9 / 8 < tw && text_numbers_condensed_font.pixels) {
        f = &text_numbers_condensed_font;
        measure(f, text, &tw, &th);
    }
    if (!*text) return;
    const float K = 0.003921569f;
    const float colour[3] = { r, g, b };
    int32_t x = iw / 2 - tw / 2;
    // One y, taken from the tallest glyph, serves the whole text, so shorter glyphs line up at the
    // top.
    const int32_t y = ih / 2 - th / 2;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        const GlyphRect gr = glyph_rect(f, *p);
        const int32_t full_w = gr.x1 - gr.x0;
        int32_t sx = gr.x0, sy = gr.y0, dx = x, dy = y, w = full_w, h = gr.y1 - gr.y0;
        // With dx = -3 and a width of 20 the source starts 3 pixels further in and 17 remain. dx
        // is zeroed last because the other two steps use it, and the right-hand clip below relies
        // on the corrected values. A width or height that ends up negative just skips the loops.
        if (dx < 0) sx -= dx, w += dx, dx = 0;
        if (dy < 0) sy -= dy, h += dy, dy = 0;
        if (dx + w > iw) w = iw - dx;
        if (dy + h > ih) h = ih - dy;
        if (sx + w > f->width) w = f->width - sx;
        if (sy + h > f->height) h = f->height - sy;
        for (int32_t j = 0; j < h; j++) {
            for (int32_t i = 0; i < w; i++) {
                const uint8_t *s = f->pixels + ((size_t)(sy + j) * f->width + (sx + i)) * 4;
                uint8_t *d = img + ((size_t)(dy + j) * iw + (dx + i)) * 4;
                // The sheet's alpha times the text's alpha. Colour and alpha are expected within 0
                // to 1, since the casts to a byte below do not clamp.
                const float al = (float)s[3] * K * a;
                for (int c = 0; c < 3; c++)
                    d[c] = (uint8_t)(int32_t)(((float)d[c] * K * (1.0f - al) +
                                               (float)s[c] * K * colour[c] * al) *
                                              255.0f);
                // Alpha is weighted by itself, as source-alpha blending does: half coverage over
                // an opaque pixel gives 0.25 + 0.5 = 0.75, stored as 191.
                d[3] = (uint8_t)(int32_t)((al * al + (float)d[3] * K * (1.0f - al)) * 255.0f);
            }
        }
        // Advances by the unclipped width, so a digit cut at the edge does not pull the following
        // ones out of place.
        x += full_w;
    }
}
