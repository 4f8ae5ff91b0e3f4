// Track props: the start gate ("startgate.zm", "startgate.ppm", "startgate.shp"),
// each with its normal and specular maps ("_norm.png", "_spec.png"), the statues that stand beside the track with their shapes (hay bales, tuff
// blocks), and the billboard pictures (trees, banners). Statue models are in the
// statue's own frame: x across, y up, z toward the riders for the start gate (the
// rider waits 3 ft behind it on +z).
#include "datagen.h"
#include "datagen_image.h"
#include "datagen_mesh.h"

#include <cmath>

static void region(DgImage &img, DgUv uv, DgColour c)
{
    dg_fill_rect(img, uv.u0 * img.w, uv.v0 * img.h, uv.u1 * img.w, uv.v1 * img.h, c);
}

// ---- Start gate ---------------------------------------------------------------------------

// The gate is modelled, and its shape made, in its fallen pose: a plate lying flat on
// the ground from its hinge (the x axis through the origin) toward the riders. The race
// step raises it by turning the statue 33.75 degrees about that axis, which lifts the
// riders' side, and lowers it again to the identity when it falls. So the fallen gate
// is a low step the front wheel rolls over, and the raised one leans toward the riders
// with its top edge at about 1.4 ft, clear of a wheel waiting on the grid spot (its tire
// starts about 3.4 ft from the hinge), so the falling plate never touches the bike.
static void start_gate(const std::string &g)
{
    const DgUv PLATE = { 0, 0, 1, 0.5f }, FRAME = { 0, 0.5f, 0.5f, 1 }, HINGE = { 0.5f, 0.5f, 1, 1 };
    DgModel m;
    DgPart p;
    p.shininess = 16;
    const float half_w = 1.55f, from = 0.1f, to = 2.5f, t = 0.05f;
    dg_box(p, { 0, t + 0.01f, (from + to) * 0.5f }, { half_w, t, (to - from) * 0.5f },
           PLATE);  // the gate plate
    dg_cylinder(p, { -half_w, 0.07f, 0.03f }, { half_w, 0.07f, 0.03f }, 0.07f, 0.07f, 10, true, HINGE);
    // The hinge brackets, ribs along both sides of the plate and a bar along its top edge.
    for (float s = -1; s <= 1; s += 2) {
        dg_box(p, { s * (half_w - 0.1f), 0.1f, -0.02f }, { 0.06f, 0.1f, 0.12f }, FRAME);
        dg_box(p, { s * (half_w - 0.1f), 0.13f, (from + to) * 0.5f }, { 0.05f, 0.03f, (to - from) * 0.5f },
               FRAME);
    }
    dg_box(p, { 0, 0.13f, to - 0.08f }, { half_w - 0.05f, 0.03f, 0.06f }, FRAME);
    m.parts.push_back(std::move(p));
    dg_write_zm(dg_path(g, "startgate.zm"), m);

    DgImage img = dg_image(128, 128, 3, dg_rgb(0.6f, 0.6f, 0.62f));
    region(img, PLATE, dg_rgb(0.75f, 0.76f, 0.78f));
    for (int k = 0; k < 6; k++) {
        const float x = k * 24.0f - 8;
        const float stripe[] = { x, 64, x + 12, 64, x + 28, 0, x + 16, 0 };
        dg_fill_polygon(img, stripe, 4, dg_rgb(0.95f, 0.78f, 0.05f));
    }
    region(img, FRAME, dg_rgb(0.35f, 0.36f, 0.38f));
    region(img, HINGE, dg_rgb(0.2f, 0.2f, 0.22f));
    dg_grain(img, 0, 0, 128, 128, 51u, 8, 0.08f);
    dg_write_ppm(dg_path(g, "startgate.ppm"), img);
    dg_write_png(dg_path(g, "startgate_norm.png"), dg_normal_map(img, 3.0f));
    dg_write_png(dg_path(g, "startgate_spec.png"), dg_specular_map(img, 0.6f, 24.0f));

    std::vector<DgSphere> s;
    // Two rows across the plate, no thicker than the drawn gate: fallen, they stand
    // 0.16 ft above the ground, level with the ribs, so even a 50's front wheel
    // stopped against the fallen plate climbs it.
    for (float z : { 0.9f, 2.25f })
        dg_spheres_along(s, { -1.3f, 0.01f, z }, { 1.3f, 0.01f, z }, 0.15f, 0.5f, 4000, 200);
    dg_write_shp(dg_path(g, "startgate.shp"), s);
}

// ---- Statues ------------------------------------------------------------------------------

// A hay bale, 4 x 2 x 2 ft, lying along x.
static void hay_bale(const std::string &g)
{
    DgModel m;
    DgPart p;
    p.shininess = 2;
    dg_box(p, { 0, 1.0f, 0 }, { 2.0f, 0.98f, 0.98f }, { 0, 0, 1, 0.8f });
    for (float x : { -1.2f, 1.2f })
        dg_box(p, { x, 1.0f, 0 }, { 0.04f, 1.0f, 1.0f }, { 0, 0.85f, 1, 1 });  // twine
    m.parts.push_back(std::move(p));
    dg_write_zm(dg_path(g, "haybale.zm"), m);
    DgImage img = dg_image(128, 128, 3, dg_rgb(0.78f, 0.66f, 0.34f));
    DgRng r = dg_rng(61);
    for (int k = 0; k < 700; k++) {
        float x = dg_range(&r, 0, 128), y = dg_range(&r, 0, 102), a = dg_range(&r, -0.6f, 0.6f);
        float l = dg_range(&r, 4, 14);
        DgColour c = dg_mix(dg_rgb(0.9f, 0.8f, 0.45f), dg_rgb(0.55f, 0.45f, 0.2f), dg_uniform(&r));
        dg_line(img, x, y, x + l * cosf(a), y + l * sinf(a), 1.2f, c);
    }
    dg_fill_rect(img, 0, 108, 128, 128, dg_rgb(0.45f, 0.35f, 0.2f));
    dg_write_png_game(dg_path(g, "haybale.png"), img);
    dg_write_png(dg_path(g, "haybale_norm.png"), dg_normal_map(img, 6.0f));
    dg_write_png(dg_path(g, "haybale_spec.png"), dg_specular_map(img, 0.05f, 2.0f));
    std::vector<DgSphere> s;
    dg_spheres_along(s, { -1.2f, 1.0f, 0 }, { 1.2f, 1.0f, 0 }, 0.95f, 0.7f, 2500, 300);
    dg_write_shp(dg_path(g, "haybale.shp"), s);
}

// One half of a lying cylinder along x (the +z half for side 1, the -z half for -1),
// its picture upright and reading left to right as seen from that side: u along the
// length, v from the top ridge down to the bottom.
static void lettered_half(DgPart &p, float half_len, float r, float cy, float side, int segs, DgUv uv)
{
    const int32_t first = (int32_t)p.v.size();
    for (int j = 0; j <= segs; j++) {
        const float phi = DG_PI * j / segs;  // 0 at the top
        const DgVec n = { 0, cosf(phi), side * sinf(phi) };
        for (int e = 0; e < 2; e++) {
            const float x = e ? half_len : -half_len;
            DgVertex vx = {};
            vx.p = { x, cy + r * n.y, r * n.z };
            vx.n = n;
            vx.u = dg_lerp(uv.u0, uv.u1, side > 0 ? (float)e : (float)(1 - e));
            vx.v = dg_lerp(uv.v0, uv.v1, (float)j / segs);
            p.v.push_back(vx);
        }
    }
    for (int j = 0; j < segs; j++) {
        const int32_t a = first + 2 * j, b = a + 1, c = a + 3, d = a + 2;
        // Counter-clockwise seen from outside.
        const DgVec out = p.v[a].n + p.v[c].n;
        const bool ccw = dg_dot(dg_cross(p.v[b].p - p.v[a].p, p.v[c].p - p.v[a].p), out) >= 0;
        const int32_t t[6] = { a, ccw ? b : c, ccw ? c : b, a, ccw ? c : d, ccw ? d : c };
        p.tri.insert(p.tri.end(), t, t + 6);
    }
}

// A tuff block: a soft foam barrier, 8 ft long and 3 ft thick, lying along x. The
// lettering reads along the block on both long sides, so riders see it from either
// side of the track.
static void tuff_block(const std::string &g)
{
    DgModel m;
    DgPart p;
    p.shininess = 12;
    for (float side : { 1.0f, -1.0f }) lettered_half(p, 3.5f, 1.5f, 1.5f, side, 10, { 0, 0, 1, 0.75f });
    for (float s = -1; s <= 1; s += 2)
        dg_ellipsoid(p, { 3.5f * s, 1.5f, 0 }, { 0.5f, 1.5f, 1.5f }, 16, 8, { 0, 0.75f, 1, 1 });
    m.parts.push_back(std::move(p));
    dg_write_zm(dg_path(g, "tuffblock.zm"), m);
    DgImage img = dg_image(256, 256, 3, dg_rgb(0.1f, 0.35f, 0.85f));
    dg_fill_rect(img, 0, 0, 256, 24, dg_rgb(0.95f, 0.95f, 0.95f));
    dg_fill_rect(img, 0, 168, 256, 192, dg_rgb(0.95f, 0.95f, 0.95f));
    dg_text(img, DG_FONT_BOLD, 54, 128, 118, "SKARVO", dg_rgb(1, 1, 1), 1);
    dg_fill_rect(img, 0, 192, 256, 256, dg_rgb(0.08f, 0.28f, 0.7f));
    dg_grain(img, 0, 0, 256, 256, 63u, 12, 0.05f);
    dg_write_png_game(dg_path(g, "tuffblock.png"), img);
    dg_write_png(dg_path(g, "tuffblock_norm.png"), dg_normal_map(img, 2.0f));
    dg_write_png(dg_path(g, "tuffblock_spec.png"), dg_specular_map(img, 0.35f, 12.0f));
    std::vector<DgSphere> s;
    dg_spheres_along(s, { -3.6f, 1.5f, 0 }, { 3.6f, 1.5f, 0 }, 1.45f, 0.5f, 1500, 300);
    dg_write_shp(dg_path(g, "tuffblock.shp"), s);
}

// ---- Billboards ---------------------------------------------------------------------------

// A broadleaf tree (kind 0), a conifer (kind 1) or a birch (kind 2); RGBA, the ground
// line at the bottom edge, the trunk in the middle.
static void tree(const std::string &g, const char *name, int kind, uint32_t seed)
{
    const int32_t S = 256;
    DgImage img = dg_image(S, S, 4, dg_rgb8(60, 80, 40, 0));
    DgRng r = dg_rng(seed);
    const DgColour bark = kind == 2 ? dg_rgb(0.85f, 0.84f, 0.8f) : dg_rgb(0.33f, 0.22f, 0.14f);
    const float trunk[] = { 120, 256, 136, 256, 132, 90, 124, 90 };
    dg_fill_polygon(img, trunk, 4, bark);
    if (kind == 1) {
        for (int k = 0; k < 7; k++) {
            float y = 230 - k * 30.0f, w = 110 - k * 14.0f;
            const float tier[] = { 128 - w, y, 128 + w, y, 128, y - 70 };
            dg_fill_polygon(img, tier, 3, dg_shade(dg_rgb(0.16f, 0.36f, 0.18f), 0.8f + 0.05f * k));
        }
    } else {
        for (int k = 0; k < 90; k++) {
            float a = dg_range(&r, 0, 2 * DG_PI), d = sqrtf(dg_uniform(&r));
            float cx = 128 + cosf(a) * d * 92, cy = 100 + sinf(a) * d * 78;
            float rad = dg_range(&r, 14, 28);
            float light = 0.7f + 0.45f * (1 - (cy - 22) / 160) + dg_range(&r, -0.1f, 0.1f);
            DgColour leaf = kind == 2 ? dg_rgb(0.45f, 0.62f, 0.25f) : dg_rgb(0.22f, 0.45f, 0.16f);
            dg_fill_ellipse(img, cx, cy, rad, rad * 0.85f, dg_shade(leaf, light));
        }
    }
    dg_write_png(dg_path(g, name), img);
}

static void banner(const std::string &g, const char *name, const char *text, DgColour bg, DgColour fg)
{
    DgImage img = dg_image(512, 128, 4, dg_rgb(0, 0, 0, 0));
    dg_fill_rect(img, 8, 0, 18, 128, dg_rgb(0.3f, 0.3f, 0.3f));
    dg_fill_rect(img, 494, 0, 504, 128, dg_rgb(0.3f, 0.3f, 0.3f));
    dg_fill_rect(img, 18, 6, 494, 96, bg);
    float size = 70;
    while (dg_text_width(DG_FONT_BOLD, size, text) > 440) size -= 1;
    dg_text(img, DG_FONT_BOLD, size, 256, 51 + size * 0.36f, text, fg, 1);
    dg_write_png(dg_path(g, name), img);
}

void dg_props(const DgOutput &out)
{
    const std::string &g = out.global;
    start_gate(g);
    hay_bale(g);
    tuff_block(g);
    tree(g, "tree-oak.png", 0, 71);
    tree(g, "tree-pine.png", 1, 72);
    tree(g, "tree-birch.png", 2, 73);
    banner(g, "banner-skarvo.png", "SKARVO", dg_rgb(0.85f, 0.1f, 0.1f), dg_rgb(1, 1, 1));
    banner(g, "banner-stonebrook.png", "STONEBROOK MX", dg_rgb(0.1f, 0.2f, 0.6f), dg_rgb(1, 0.9f, 0.2f));
    banner(g, "banner-finish.png", "FINISH", dg_rgb(0.95f, 0.95f, 0.95f), dg_rgb(0.05f, 0.05f, 0.05f));
}
