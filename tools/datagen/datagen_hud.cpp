// HUD pictures and the title picture: "tach.png" (the tachometer dial, drawn on a
// square with the needle turned from -135 degrees at 0 rpm through 0 at 8000 rpm to
// +135 at 16000), "shifter.png" (the gear atlas, 3 x 3 cells, gear g in column g mod 3
// and row g div 3), "pitboard.png" (the board shown from texture row 0.1875 to 0.875,
// with the text block starting at 37 % of its width and the lap times at 19.5 %) and
// "title.ppm".
#include "datagen.h"
#include "datagen_image.h"

#include <cmath>
#include <cstdio>
#include <vector>

static const DgColour CLEAR = dg_rgb8(0, 0, 0, 0);

static void tach(const DgOutput &out)
{
    const float S = 256, c = 128;
    DgImage img = dg_image(256, 256, 4, CLEAR);
    dg_fill_ellipse(img, c, c, 126, 126, dg_rgb8(150, 155, 165));    // bezel
    dg_fill_ellipse(img, c, c, 119, 119, dg_rgb8(18, 20, 26, 235));  // face
    const float deg = DG_PI / 180.0f;
    auto angle = [&](float rpm) { return (rpm * 0.016875f - 135.0f) * deg; };
    dg_fill_sector(img, c, c, 96, 112, angle(12000), angle(16000), dg_rgb8(200, 30, 25));
    for (int rpm = 0; rpm <= 16000; rpm += 500) {
        float a = angle((float)rpm);
        bool major = rpm % 1000 == 0;
        float r0 = major ? 92.0f : 102.0f, r1 = 114.0f;
        dg_line(img, c + sinf(a) * r0, c - cosf(a) * r0, c + sinf(a) * r1, c - cosf(a) * r1,
                major ? 4.0f : 2.0f, rpm >= 12000 ? dg_rgb8(255, 230, 220) : dg_rgb8(235, 235, 235));
        if (major && (rpm / 1000) % 2 == 0) {
            char label[8];
            snprintf(label, sizeof label, "%d", rpm / 1000);
            float r = 74;
            dg_text(img, DG_FONT_BOLD, 21, c + sinf(a) * r, c - cosf(a) * r + 8, label,
                    dg_rgb8(240, 240, 240), 1);
        }
    }
    dg_text(img, DG_FONT_SANS, 13, c, S - 34, "RPM x 1000", dg_rgb8(190, 190, 200), 1);
    // The gear window at the centre (the gear cell is drawn over +-1/3 of the dial).
    dg_fill_ellipse(img, c, c, 40, 40, dg_rgb8(70, 72, 80));
    dg_fill_ellipse(img, c, c, 36, 36, dg_rgb8(5, 5, 8));
    dg_write_png(dg_path(out.global, "tach.png"), img);
}

static void shifter(const DgOutput &out)
{
    DgImage img = dg_image(256, 256, 4, CLEAR);
    const float cell = 256.0f / 3.0f;
    for (int g = 0; g < 6; g++) {
        float cx = (g % 3 + 0.5f) * cell, cy = (g / 3 + 0.5f) * cell;
        char label[2] = { (char)('1' + g), 0 };
        // A dark outline under the yellow digit keeps it readable on any dial.
        for (int k = 0; k < 8; k++) {
            float a = k * DG_PI / 4;
            dg_text(img, DG_FONT_BOLD, 64, cx + 3 * cosf(a), cy + 23 + 3 * sinf(a), label,
                    dg_rgb8(0, 0, 0, 200), 1);
        }
        dg_text(img, DG_FONT_BOLD, 64, cx, cy + 23, label, dg_rgb8(255, 214, 40), 1);
    }
    dg_write_png(dg_path(out.global, "shifter.png"), img);
}

static void pitboard(const DgOutput &out)
{
    DgImage img = dg_image(256, 256, 4, CLEAR);
    // The stick the mechanic holds, then the board over it.
    dg_fill_rect(img, 110, 200, 122, 256, dg_rgb8(120, 84, 50));
    // The face holds every line of text: the top three start at 37 % of the width,
    // the lap times two of their line heights (45 pixels) further left, at 19.5 %.
    dg_rounded_rect(img, 12, 52, 250, 218, 10, dg_rgb8(25, 25, 28));
    dg_rounded_rect(img, 18, 58, 244, 212, 7, dg_rgb8(250, 248, 236));
    dg_grain(img, 18, 58, 244, 212, 7, 16, 0.04f);
    // Clips holding the number strips, in the margin left of the text.
    for (int k = 0; k < 3; k++) dg_fill_rect(img, 24, 92 + k * 40, 42, 98 + k * 40, dg_rgb8(60, 60, 66));
    dg_write_png(dg_path(out.global, "pitboard.png"), img);
}

static void title(const DgOutput &out)
{
    const int32_t S = 512;
    DgImage img = dg_image(S, S, 3, dg_rgb8(0, 0, 0));
    for (int32_t y = 0; y < S; y++) {
        DgColour sky = dg_mix(dg_rgb8(40, 90, 170), dg_rgb8(250, 190, 120), dg_smoothstep(0, 330, (float)y));
        dg_fill_rect(img, 0, (float)y, (float)S, (float)y + 1, sky);
    }
    dg_fill_ellipse(img, 380, 250, 46, 46, dg_rgb8(255, 236, 170));
    // Hills, far to near, then the dirt jump.
    for (int layer = 0; layer < 3; layer++) {
        std::vector<float> poly;
        float base = 300.0f + layer * 45.0f;
        for (int x = 0; x <= S; x += 8) {
            poly.push_back((float)x);
            poly.push_back(base - 40.0f * (1.0f + dg_fbm2(11u + layer, x / 140.0f, 0.5f, 3)) *
                                      (1.0f - 0.25f * layer));
        }
        poly.push_back((float)S);
        poly.push_back((float)S);
        poly.push_back(0);
        poly.push_back((float)S);
        DgColour col = dg_mix(dg_rgb8(120, 140, 150), dg_rgb8(60, 110, 45), layer / 2.0f);
        dg_fill_polygon(img, poly.data(), (int)poly.size() / 2, col);
    }
    const float ramp[] = { 0, 512, 0, 430, 150, 405, 250, 360, 275, 372, 300, 512 };
    dg_fill_polygon(img, ramp, 6, dg_rgb8(140, 96, 58));
    dg_grain(img, 0, 360, S, S, 5, 12, 0.12f);
    // A rider in the air: wheels, frame, body.
    const DgColour ink = dg_rgb8(22, 18, 20);
    dg_fill_ring(img, 300, 250, 20, 30, ink);
    dg_fill_ring(img, 395, 228, 20, 30, ink);
    dg_line(img, 300, 250, 345, 214, 8, ink);
    dg_line(img, 345, 214, 395, 228, 8, ink);
    dg_line(img, 345, 214, 382, 186, 6, ink);
    const float body[] = { 330, 205, 352, 150, 368, 154, 360, 210 };
    dg_fill_polygon(img, body, 4, ink);
    dg_fill_ellipse(img, 366, 138, 14, 14, ink);
    dg_line(img, 362, 165, 383, 186, 7, ink);
    const float plastic[] = { 282, 232, 330, 214, 336, 224, 292, 240 };
    dg_fill_polygon(img, plastic, 4, dg_rgb8(230, 110, 20));
    // The name.
    for (int k = 0; k < 8; k++) {
        float a = k * DG_PI / 4;
        dg_text(img, DG_FONT_BOLD, 92, 256 + 4 * cosf(a), 110 + 4 * sinf(a), "SKARVO", dg_rgb8(20, 20, 30),
                1);
    }
    dg_text(img, DG_FONT_BOLD, 92, 256, 110, "SKARVO", dg_rgb8(255, 250, 235), 1);
    dg_text(img, DG_FONT_SANS, 26, 256, 148, "motocross", dg_rgb8(255, 235, 200), 1);
    dg_write_ppm(dg_path(out.global, "title.ppm"), img);
}

void dg_hud(const DgOutput &out)
{
    tach(out);
    shifter(out);
    pitboard(out);
    title(out);
}
