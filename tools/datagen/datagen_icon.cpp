// The program's icon for desktop menus: a motocross bike and rider in the air over a
// dirt jump, against the sky, on a rounded square. Drawn as shapes at each size (not
// scaled down from one picture), so the small sizes stay sharp; RGBA with transparent
// corners. Deterministic like the rest of the generator.
#include "datagen.h"
#include "datagen_image.h"

#include <cmath>

namespace {

// The picture is laid out on a 256 x 256 grid; s scales it to the icon's size.
struct IconPen {
    DgImage &img;
    float s;

    void rect(float x0, float y0, float x1, float y1, DgColour c)
    {
        dg_fill_rect(img, x0 * s, y0 * s, x1 * s, y1 * s, c);
    }
    void disc(float cx, float cy, float r, DgColour c)
    {
        dg_fill_ellipse(img, cx * s, cy * s, r * s, r * s, c);
    }
    void ring(float cx, float cy, float r0, float r1, DgColour c)
    {
        dg_fill_ring(img, cx * s, cy * s, r0 * s, r1 * s, c);
    }
    // Lines keep at least one pixel of width at the smallest size.
    void line(float x0, float y0, float x1, float y1, float w, DgColour c)
    {
        dg_line(img, x0 * s, y0 * s, x1 * s, y1 * s, fmaxf(w * s, 1.0f), c);
    }
    void polygon(const float *xy, int count, DgColour c)
    {
        float scaled[64];
        for (int i = 0; i < count * 2 && i < 64; i++) scaled[i] = xy[i] * s;
        dg_fill_polygon(img, scaled, count, c);
    }
};

// A point of the bike, given in its own frame (x forward, y down, origin between the
// wheels), turned by the pitch and placed at (bx, by).
struct BikeFrame {
    float bx, by, c, sn;
    float x(float px, float py) const { return bx + px * c - py * sn; }
    float y(float px, float py) const { return by + px * sn + py * c; }
};

void draw_icon(DgImage &img)
{
    IconPen pen{ img, img.w / 256.0f };

    // Sky, lighter towards the horizon.
    const DgColour sky_top = dg_rgb8(58, 132, 214), sky_low = dg_rgb8(178, 216, 244);
    for (int row = 0; row < 256; row += 2)
        pen.rect(0, (float)row, 256, (float)row + 2, dg_mix(sky_top, sky_low, row / 200.0f));
    pen.disc(58, 54, 24, dg_rgb8(255, 236, 150));
    pen.disc(58, 54, 18, dg_rgb8(255, 250, 214));

    // Far hills, then the dirt: a jump face rising to its lip on the left, the
    // landing falling away on the right.
    const float hills[] = { 0, 178, 40, 150, 92, 166, 150, 138, 210, 158, 256, 146, 256, 256, 0, 256 };
    pen.polygon(hills, 8, dg_rgb8(92, 146, 78));
    const float dirt[] = {
        0, 212, 40, 206, 86, 182, 104, 178, 112, 190, 170, 214, 256, 222, 256, 256, 0, 256
    };
    pen.polygon(dirt, 9, dg_rgb8(150, 96, 52));
    const float lit[] = { 0, 212, 40, 206, 86, 182, 104, 178, 106, 184, 86, 190, 40, 214, 0, 220 };
    pen.polygon(lit, 8, dg_rgb8(186, 128, 74));
    // Ruts across the landing.
    pen.line(130, 206, 230, 226, 3, dg_rgb8(120, 74, 38));
    pen.line(150, 218, 250, 236, 3, dg_rgb8(120, 74, 38));

    // Roost thrown from the lip.
    const DgColour clod = dg_rgb8(124, 80, 44);
    const float clods[][3] = { { 96, 166, 5 }, { 84, 156, 4 },    { 74, 170, 3.5f },
                               { 70, 150, 3 }, { 60, 162, 2.5f }, { 88, 146, 2.5f } };
    for (const auto &c : clods) pen.disc(c[0], c[1], c[2], clod);

    // The bike, nose up in the air over the landing.
    const float pitch = -0.30f;
    const BikeFrame f{ 150, 112, cosf(pitch), sinf(pitch) };
    const float wheel_r = 25, rear_x = -42, front_x = 44, axle_y = 16;
    const DgColour tyre = dg_rgb8(30, 30, 34), rim = dg_rgb8(190, 192, 200);
    const DgColour plastic = dg_rgb8(232, 92, 28), frame_col = dg_rgb8(60, 60, 68);
    for (float wx : { rear_x, front_x }) {
        pen.ring(f.x(wx, axle_y), f.y(wx, axle_y), wheel_r - 7, wheel_r, tyre);
        pen.ring(f.x(wx, axle_y), f.y(wx, axle_y), wheel_r - 10, wheel_r - 7, rim);
        pen.disc(f.x(wx, axle_y), f.y(wx, axle_y), 3.5f, rim);
    }
    // Swingarm, frame, fork.
    pen.line(f.x(rear_x, axle_y), f.y(rear_x, axle_y), f.x(-6, 4), f.y(-6, 4), 6, frame_col);
    pen.line(f.x(-6, 4), f.y(-6, 4), f.x(24, -16), f.y(24, -16), 6, frame_col);
    pen.line(f.x(front_x, axle_y), f.y(front_x, axle_y), f.x(26, -26), f.y(26, -26), 6,
             dg_rgb8(200, 170, 60));
    // Engine block.
    const float engine[] = { f.x(-10, -4), f.y(-10, -4), f.x(14, -6), f.y(14, -6),
                             f.x(12, 12),  f.y(12, 12),  f.x(-8, 12), f.y(-8, 12) };
    pen.polygon(engine, 4, frame_col);
    // Rear fender, seat and tank, front fender, number plate.
    const float body[] = { f.x(-52, -8), f.y(-52, -8), f.x(-20, -14), f.y(-20, -14),
                           f.x(20, -24), f.y(20, -24), f.x(30, -18),  f.y(30, -18),
                           f.x(12, -8),  f.y(12, -8),  f.x(-30, -4),  f.y(-30, -4) };
    pen.polygon(body, 6, plastic);
    const float seat[] = { f.x(-40, -12), f.y(-40, -12), f.x(-8, -18), f.y(-8, -18),
                           f.x(-6, -13),  f.y(-6, -13),  f.x(-38, -7), f.y(-38, -7) };
    pen.polygon(seat, 4, dg_rgb8(28, 28, 32));
    const float fender[] = { f.x(32, -2), f.y(32, -2), f.x(62, -6), f.y(62, -6),
                             f.x(58, 0),  f.y(58, 0),  f.x(34, 4),  f.y(34, 4) };
    pen.polygon(fender, 4, plastic);
    pen.line(f.x(28, -30), f.y(28, -30), f.x(34, -18), f.y(34, -18), 7, dg_rgb8(250, 250, 250));

    // The rider standing on the pegs: legs, body leaning over the bars, arms, helmet.
    const DgColour gear = dg_rgb8(30, 76, 168), boot = dg_rgb8(240, 240, 240);
    pen.line(f.x(-4, 6), f.y(-4, 6), f.x(-14, -16), f.y(-14, -16), 9, gear);         // shin
    pen.line(f.x(-14, -16), f.y(-14, -16), f.x(-18, -38), f.y(-18, -38), 10, gear);  // thigh
    pen.line(f.x(-18, -38), f.y(-18, -38), f.x(4, -60), f.y(4, -60), 12, gear);      // back
    pen.line(f.x(2, -56), f.y(2, -56), f.x(22, -40), f.y(22, -40), 7, gear);         // arm
    pen.line(f.x(22, -40), f.y(22, -40), f.x(26, -30), f.y(26, -30), 6, gear);       // forearm
    pen.line(f.x(-6, 8), f.y(-6, 8), f.x(4, 6), f.y(4, 6), 6, boot);
    pen.disc(f.x(10, -70), f.y(10, -70), 11, dg_rgb8(250, 250, 250));
    pen.line(f.x(14, -72), f.y(14, -72), f.x(24, -70), f.y(24, -70), 5, plastic);  // visor
    pen.disc(f.x(14, -68), f.y(14, -68), 4, dg_rgb8(30, 30, 34));                  // goggles
}

// Cuts the corners round: alpha times the coverage of the rounded square (4 x 4
// samples a pixel), so the icon sits on any panel colour.
void round_corners(DgImage &img, float radius)
{
    const float w = (float)img.w, r = radius * img.w;
    for (int32_t y = 0; y < img.h; y++) {
        for (int32_t x = 0; x < img.w; x++) {
            int inside = 0;
            for (int sy = 0; sy < 4; sy++) {
                for (int sx = 0; sx < 4; sx++) {
                    const float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
                    const float cx = dg_clamp(px, r, w - r), cy = dg_clamp(py, r, w - r);
                    const float dx = px - cx, dy = py - cy;
                    inside += dx * dx + dy * dy <= r * r;
                }
            }
            uint8_t *a = &img.px[((size_t)y * img.w + x) * 4 + 3];
            *a = (uint8_t)((*a * inside + 8) / 16);
        }
    }
}

}  // namespace

void dg_icon(int size, const std::string &path)
{
    DgImage img = dg_image(size, size, 4, dg_rgb(0, 0, 0, 1));
    draw_icon(img);
    round_corners(img, 0.16f);
    dg_write_png(path, img);
}
