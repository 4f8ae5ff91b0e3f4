// Tracks: the default track "stonebrook" and the small test track "testtrack".
//
// A track is laid out as a closed centre line (a Catmull-Rom loop through control
// points, resampled every foot) with a width along it and elements placed by
// distance along the loop: jumps (take-off, gap or table, landing), whoops and
// rhythm sections, berms in the corners (raised on the outside of the turn by the
// curvature). The height field is rolling noise; the track is cut into it: every
// vertex near the line takes the track's height there, and a band beyond the edge
// blends back into the ground. From the same layout come the tile map (packed track,
// loose dirt shoulders, grass, and the transition tiles between them), the shading
// from the lighting's sun with the terrain's own shadows, the timing gates (a start
// grid across the start straight, checkpoints around the loop, both lap lists),
// statues beside the track, trees and banners as billboards, and map.png.
//
// The ground files are written by the terrain's own saver and the timing gates by the
// gates' own writer.
#include "datagen.h"
#include "datagen_image.h"
#include "datagen_sky.h"

#include "util/grow.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

struct V2 {
    float x, z;
};

enum ElementKind { EL_TABLE, EL_DOUBLE, EL_WHOOPS, EL_RHYTHM, EL_STEP };

struct Element {
    ElementKind kind;
    float at;      // distance along the loop from its start, ft
    float height;  // ft
    int count;     // bumps (whoops, rhythm)
};

struct TrackPlan {
    const char *folder, *name;
    int32_t grid_log2;
    float spacing;
    std::vector<V2> control;  // closed loop, in riding order
    float half_width;
    float relief;  // amplitude of the rolling ground, ft
    float base_height;
    float start_at;  // distance of the start line along the loop
    int start_gates;
    float gate_spacing;
    float checkpoint_every;
    std::vector<Element> elements;
    float berm;  // berm height at a tight corner, ft
    int trees, hay_bales, tuff_blocks;
    uint32_t seed;
    // The course lies `offset` ft into the field in x and z (control points and the
    // rolling ground are given in course coordinates).
    float offset = 0;
    // The border: beyond `bank_from` ft of the track's edge the ground outside the
    // loop rises into banks, at most `bank_height` ft; 0 = no border.
    float bank_from = 0, bank_height = 0;
    // Course markers: flagged stakes along both edges of the whole course.
    bool markers = false;
};

// Tile types, in tileinfo order: the three grounds, then the transition tiles.
enum { T_GRASS = 0, T_DIRT = 1, T_TRACK = 2, T_FIRST_TRANSITION = 3 };

struct Layout {
    const TrackPlan *plan;
    int32_t N, S;
    float world;
    std::vector<V2> p, t;          // samples every DS ft: point, unit tangent
    std::vector<float> curvature;  // signed, 1/ft (positive turns left: toward +n)
    std::vector<float> centre;     // track surface height at the centre
    std::vector<float> width;      // half width
    float length;
    std::vector<float> h;          // N x N heights
    std::vector<int32_t> nearest;  // per vertex: nearest sample, or -1 beyond the track's reach
    std::vector<float> lateral;    // per vertex: signed distance from the line (+ to the left normal)
    // The border field on a coarse lattice (BORDER_CELL ft): distance beyond the track's
    // edge, and 1 where the point lies outside the loop (reached from the field's edge
    // without crossing the track), 0 on the track and in the infield.
    int32_t border_n = 0;
    std::vector<float> border_distance, border_outside;
};

static const float DS = 1.0f;

static V2 catmull(V2 a, V2 b, V2 c, V2 d, float t)
{
    float t2 = t * t, t3 = t2 * t;
    return { 0.5f * (2 * b.x + (-a.x + c.x) * t + (2 * a.x - 5 * b.x + 4 * c.x - d.x) * t2 +
                     (-a.x + 3 * b.x - 3 * c.x + d.x) * t3),
             0.5f * (2 * b.z + (-a.z + c.z) * t + (2 * a.z - 5 * b.z + 4 * c.z - d.z) * t2 +
                     (-a.z + 3 * b.z - 3 * c.z + d.z) * t3) };
}

static float ground(const TrackPlan &s, float x, float z)
{
    x -= s.offset;
    z -= s.offset;
    return s.base_height + s.relief * dg_fbm2(s.seed, x / 260.0f, z / 260.0f, 4);
}

// ---- Layout -------------------------------------------------------------------------------

static float element_height(const Element &e, float u)  // u: ft from the element's start
{
    const float H = e.height;
    switch (e.kind) {
    case EL_TABLE: {  // take-off 22 ft, table 30 ft, landing 30 ft
        if (u < 0 || u > 82) return 0;
        if (u < 22) return H * (1 - cosf(DG_PI * 0.5f * u / 22)) * 1.0f;
        if (u < 52) return H;
        return H * 0.5f * (1 + cosf(DG_PI * (u - 52) / 30));
    }
    case EL_DOUBLE: {  // take-off 18 ft with a steep back, a short gap, landing 50 ft
        // The landing's face rises close behind the lip and its downslope runs long, so
        // that a bike comes down on the downslope from a slow jump as from a fast one.
        if (u < 0 || u > 80) return 0;
        if (u < 18) return H * (1 - cosf(DG_PI * 0.5f * u / 18));
        if (u < 22) return H * (1 - (u - 18) / 4);
        if (u < 24) return 0;
        if (u < 30) return H * (u - 24) / 6;
        return H * 0.5f * (1 + cosf(DG_PI * (u - 30) / 50));
    }
    case EL_WHOOPS: {  // low bumps 18 ft apart: the wheels stay on the ground at riding pace
        const float period = 18;
        if (u < 0 || u > period * e.count) return 0;
        return H * 0.5f * (1 - cosf(2 * DG_PI * u / period));
    }
    case EL_RHYTHM: {  // rounded rollers 34 ft apart
        const float period = 34;
        if (u < 0 || u > period * e.count) return 0;
        float k = fmodf(u, period) / period;
        return H * powf(sinf(DG_PI * k), 1.6f);
    }
    case EL_STEP: {  // a step up 30 ft long, then a plateau that rolls down
        if (u < 0 || u > 110) return 0;
        if (u < 30) return H * (1 - cosf(DG_PI * 0.5f * u / 30));
        if (u < 60) return H;
        return H * 0.5f * (1 + cosf(DG_PI * (u - 60) / 50));
    }
    }
    return 0;
}

static void lay_out(Layout &L, const TrackPlan &s)
{
    L.plan = &s;
    L.S = 1 << s.grid_log2;
    L.N = 2 * L.S + 1;
    L.world = (float)(2 * L.S) * s.spacing;
    // Dense points of the loop, then resampled by distance.
    std::vector<V2> dense;
    const size_t n = s.control.size();
    for (size_t i = 0; i < n; i++)
        for (int k = 0; k < 64; k++) {
            V2 q = catmull(s.control[(i + n - 1) % n], s.control[i], s.control[(i + 1) % n],
                           s.control[(i + 2) % n], k / 64.0f);
            dense.push_back({ q.x + s.offset, q.z + s.offset });
        }
    dense.push_back(dense[0]);
    float run = 0, next = 0;
    for (size_t i = 0; i + 1 < dense.size(); i++) {
        V2 a = dense[i], b = dense[i + 1];
        float seg = hypotf(b.x - a.x, b.z - a.z);
        while (next <= run + seg) {
            float f = seg > 0 ? (next - run) / seg : 0;
            L.p.push_back({ a.x + (b.x - a.x) * f, a.z + (b.z - a.z) * f });
            next += DS;
        }
        run += seg;
    }
    const size_t m = L.p.size();
    L.length = m * DS;
    for (size_t k = 0; k < m; k++) {
        V2 a = L.p[(k + m - 1) % m], b = L.p[(k + 1) % m];
        float l = hypotf(b.x - a.x, b.z - a.z);
        L.t.push_back({ (b.x - a.x) / l, (b.z - a.z) / l });
    }
    // Curvature from the turn of the tangent, smoothed over +-15 ft.
    std::vector<float> raw(m);
    for (size_t k = 0; k < m; k++) {
        V2 a = L.t[(k + m - 1) % m], b = L.t[(k + 1) % m];
        raw[k] = (a.x * b.z - a.z * b.x) / (2 * DS);
    }
    L.curvature.assign(m, 0);
    for (size_t k = 0; k < m; k++) {
        float sum = 0;
        for (int d = -15; d <= 15; d++) sum += raw[(k + m + d) % m];
        L.curvature[k] = sum / 31;
    }
    // The surface along the line: the ground smoothed over +-70 ft, plus the elements.
    std::vector<float> g(m);
    for (size_t k = 0; k < m; k++) g[k] = ground(s, L.p[k].x, L.p[k].z);
    L.centre.assign(m, 0);
    for (size_t k = 0; k < m; k++) {
        float sum = 0;
        for (int d = -70; d <= 70; d++) sum += g[(k + m + d) % m];
        L.centre[k] = sum / 141 - 0.5f;
        for (const Element &e : s.elements) {
            float u = fmodf(k * DS - e.at + L.length, L.length);
            L.centre[k] += element_height(e, u);
        }
    }
    // Width: the start straight is as wide as the grid and narrows over 250 ft.
    const float grid_half = (s.start_gates - 1) * s.gate_spacing * 0.5f + 8;
    L.width.assign(m, s.half_width);
    for (size_t k = 0; k < m; k++) {
        float u = fmodf(k * DS - s.start_at + L.length + 30, L.length);  // from 30 ft behind the line
        float wide = u < 80 ? dg_smoothstep(0, 20, u) : u < 330 ? 1.0f - dg_smoothstep(80, 330, u) : 0.0f;
        L.width[k] = dg_lerp(s.half_width, grid_half > s.half_width ? grid_half : s.half_width, wide);
    }
}

// Height of the track surface at a sample and a lateral offset (inside its width).
static float surface(const Layout &L, int32_t k, float d)
{
    const TrackPlan &s = *L.plan;
    float h = L.centre[k];
    float c = L.curvature[k];
    float w = L.width[k];
    // The berm rises on the outside of the turn (left turn: the right side, d < 0).
    float outside = c > 0 ? -d : d;
    float strength = dg_smoothstep(0.004f, 0.02f, fabsf(c));
    if (outside > 0) h += s.berm * strength * powf(dg_clamp(outside / w, 0, 1.15f), 2.0f);
    return h;
}

// ---- Border -------------------------------------------------------------------------------

static const float BORDER_CELL = 8;

// The border field: every lattice point's distance beyond the nearest track edge, then
// the outside of the loop flooded from the field's edge through the points off the
// track (the track, 30 ft wide and more, closes the infield off: four lattice points
// across at the least).
static void border_field(Layout &L)
{
    const int32_t n = (int32_t)(L.world / BORDER_CELL) + 1, m = (int32_t)L.p.size();
    L.border_n = n;
    L.border_distance.assign((size_t)n * n, 0);
    L.border_outside.assign((size_t)n * n, 0);
    for (int32_t j = 0; j < n; j++)
        for (int32_t i = 0; i < n; i++) {
            const float x = i * BORDER_CELL, z = j * BORDER_CELL;
            float best = 1e30f;
            for (int32_t k = 0; k < m; k += 2)
                best = fminf(best, hypotf(x - L.p[k].x, z - L.p[k].z) - L.width[k]);
            L.border_distance[(size_t)j * n + i] = best;
        }
    std::vector<int32_t> todo;
    auto visit = [&](int32_t i, int32_t j) {
        if (i < 0 || j < 0 || i >= n || j >= n) return;
        const size_t v = (size_t)j * n + i;
        if (L.border_outside[v] != 0 || !(L.border_distance[v] > 0)) return;
        L.border_outside[v] = 1;
        todo.push_back((int32_t)v);
    };
    for (int32_t k = 0; k < n; k++) {
        visit(k, 0);
        visit(k, n - 1);
        visit(0, k);
        visit(n - 1, k);
    }
    while (!todo.empty()) {
        const int32_t v = todo.back(), i = v % n, j = v / n;
        todo.pop_back();
        visit(i + 1, j);
        visit(i - 1, j);
        visit(i, j + 1);
        visit(i, j - 1);
    }
}

// A lattice field at a world point (bilinear).
static float border_lerp(const Layout &L, const std::vector<float> &f, float x, float z)
{
    const int32_t n = L.border_n;
    const float u = dg_clamp(x / BORDER_CELL, 0, (float)(n - 1)),
                v = dg_clamp(z / BORDER_CELL, 0, (float)(n - 1));
    const int32_t i = (int32_t)fminf(floorf(u), (float)(n - 2)),
                  j = (int32_t)fminf(floorf(v), (float)(n - 2));
    const float fx = u - i, fz = v - j;
    const float a = f[(size_t)j * n + i], b = f[(size_t)j * n + i + 1];
    const float c = f[(size_t)(j + 1) * n + i], d = f[(size_t)(j + 1) * n + i + 1];
    return dg_lerp(dg_lerp(a, b, fx), dg_lerp(c, d, fx), fz);
}

// How far the border raises the ground at a world point: nothing within `bank_from` ft
// of the track (give or take the noise that bends the foot of the bank) and nothing in
// the infield; outside the loop a bank that steepens like a quarter pipe to a face of
// 63 degrees, higher than a bike at the top speed of the fastest bike can fly up it,
// rounding off into a ridge at `bank_height`.
static float border_rise(const Layout &L, float x, float z)
{
    const TrackPlan &s = *L.plan;
    if (s.bank_height <= 0) return 0;
    const float outside = border_lerp(L, L.border_outside, x, z);
    if (!(outside > 0)) return 0;
    const float u = border_lerp(L, L.border_distance, x, z) - s.bank_from +
                    24.0f * dg_fbm2(s.seed + 17, (x - s.offset) / 160.0f, (z - s.offset) / 160.0f, 3);
    if (u <= 0) return 0;
    float r = u < 150 ? 0.0066f * u * u : 148.5f + 1.98f * (u - 150);
    const float H = s.bank_height, knee = 24;
    if (r > H + knee)
        r = H;
    else if (r > H - knee)
        r = H - (H + knee - r) * (H + knee - r) / (4 * knee);
    return r * dg_clamp(outside, 0, 1);
}

static void carve(Layout &L)
{
    const TrackPlan &s = *L.plan;
    const int32_t N = L.N;
    const float blend = 26;
    L.h.assign((size_t)N * N, 0);
    L.nearest.assign((size_t)N * N, -1);
    L.lateral.assign((size_t)N * N, 0);
    std::vector<float> best((size_t)N * N, 1e30f);
    const int32_t m = (int32_t)L.p.size();
    for (int32_t k = 0; k < m; k++) {
        const float reach = L.width[k] + blend;
        int32_t i0 = (int32_t)floorf((L.p[k].x - reach) / s.spacing),
                i1 = (int32_t)ceilf((L.p[k].x + reach) / s.spacing);
        int32_t j0 = (int32_t)floorf((L.p[k].z - reach) / s.spacing),
                j1 = (int32_t)ceilf((L.p[k].z + reach) / s.spacing);
        for (int32_t j = j0 < 0 ? 0 : j0; j <= j1 && j < N; j++)
            for (int32_t i = i0 < 0 ? 0 : i0; i <= i1 && i < N; i++) {
                float dx = i * s.spacing - L.p[k].x, dz = j * s.spacing - L.p[k].z;
                float d2 = dx * dx + dz * dz;
                size_t v = (size_t)j * N + i;
                // Only the samples a vertex lies square beside: the line's ends (the
                // wide start) get a square edge instead of a round bulge.
                if (d2 > reach * reach || d2 >= best[v] || fabsf(dx * L.t[k].x + dz * L.t[k].z) > 1.5f)
                    continue;
                best[v] = d2;
                L.nearest[v] = k;
                L.lateral[v] = -dx * L.t[k].z + dz * L.t[k].x;  // along the left normal (-t.z, t.x)
            }
    }
    for (int32_t j = 0; j < N; j++)
        for (int32_t i = 0; i < N; i++) {
            size_t v = (size_t)j * N + i;
            float base = ground(s, i * s.spacing, j * s.spacing) +
                         border_rise(L, i * s.spacing, j * s.spacing);
            int32_t k = L.nearest[v];
            if (k < 0) {
                L.h[v] = base;
                continue;
            }
            float d = L.lateral[v], w = L.width[k], a = fabsf(d);
            if (a <= w) {
                L.h[v] = surface(L, k, d);
            } else {
                // A low mound along the edge, then back into the ground.
                float edge = surface(L, k, d > 0 ? w : -w);
                float lip = 0.9f * expf(-powf((a - w - 2.5f) / 2.0f, 2.0f));
                float t = dg_smoothstep(w, w + blend, a);
                L.h[v] = dg_lerp(edge, base, t) + lip * (1 - t);
            }
        }
}

// ---- Tiles ------------------------------------------------------------------------------

// Ground class of a vertex: 2 packed track, 1 loose dirt, 0 grass.
static int ground_class(const Layout &L, size_t v)
{
    int32_t k = L.nearest[v];
    if (k < 0) return 0;
    float a = fabsf(L.lateral[v]), w = L.width[k];
    return a <= w + 0.5f ? 2 : a <= w + 7 ? 1 : 0;
}

// The transition names: "track-dirt-bbbb.png" (dirt at the set corners) for tiles
// between track and dirt, "dirt-grass-bbbb.png" between dirt and grass and
// "track-grass-bbbb.png" between track and grass. The generated tile maps use the
// first two; the third lets the editor paint grass against track. Corner bits:
// 1 the (+x, +z) corner, 2 (-x, +z), 4 (+x, -z), 8 (-x, -z).
static const char *const GROUND_NAMES[3] = { "grass", "dirt", "track" };

struct TransitionPair {
    int base, other;
    const char *prefix;
};
static const TransitionPair PAIRS[3] = {
    { T_TRACK, T_DIRT, "track-dirt-" },
    { T_DIRT, T_GRASS, "dirt-grass-" },
    { T_TRACK, T_GRASS, "track-grass-" },
};

static int transition_index(int pair, int bits)  // pair: an index of PAIRS; bits 1..14
{
    return T_FIRST_TRANSITION + pair * 14 + (bits - 1);
}

static std::vector<uint8_t> tile_map(const Layout &L)
{
    const int32_t S = L.S, N = L.N;
    std::vector<uint8_t> map((size_t)S * S);
    for (int32_t tz = 0; tz < S; tz++)
        for (int32_t tx = 0; tx < S; tx++) {
            // Corners: bit 8 (-x,-z), 4 (+x,-z), 2 (-x,+z), 1 (+x,+z).
            const int32_t ci[4] = { 2 * tx, 2 * tx + 2, 2 * tx, 2 * tx + 2 };
            const int32_t cj[4] = { 2 * tz, 2 * tz, 2 * tz + 2, 2 * tz + 2 };
            const int bit[4] = { 8, 4, 2, 1 };
            int cls[4], lo = 2, hi = 0;
            for (int c = 0; c < 4; c++) {
                cls[c] = ground_class(L, (size_t)cj[c] * N + ci[c]);
                lo = cls[c] < lo ? cls[c] : lo;
                hi = cls[c] > hi ? cls[c] : hi;
            }
            uint8_t type;
            if (lo == hi) {
                type = (uint8_t)(lo == 2 ? T_TRACK : lo == 1 ? T_DIRT : T_GRASS);
            } else if (hi == 2) {  // track against dirt (grass corners count as dirt)
                int bits = 0;
                for (int c = 0; c < 4; c++) bits |= cls[c] < 2 ? bit[c] : 0;
                type = (uint8_t)transition_index(0, bits);
            } else {  // dirt against grass
                int bits = 0;
                for (int c = 0; c < 4; c++) bits |= cls[c] == 0 ? bit[c] : 0;
                type = (uint8_t)transition_index(1, bits);
            }
            map[(size_t)tz * S + tx] = type;
        }
    return map;
}

// Tile pictures: 128 x 128, of which the middle 7/8 is drawn on the ground, so the
// patterns repeat every 112 pixels measured from pixel 8.
constexpr int32_t TILE_PX = 128, TILE_SHOWN = 112, TILE_BORDER = 8;

static DgColour ground_pixel(int ground, int32_t x, int32_t y)
{
    float qx = (float)(((x - TILE_BORDER) % TILE_SHOWN + TILE_SHOWN) % TILE_SHOWN);
    float qy = (float)(((y - TILE_BORDER) % TILE_SHOWN + TILE_SHOWN) % TILE_SHOWN);
    float n1 = dg_fbm2_tiled(101u + ground, qx / 14.0f, qy / 14.0f, 8, 4);
    float n2 = dg_fbm2_tiled(201u + ground, qx / 3.5f, qy / 3.5f, 32, 2);
    switch (ground) {
    case 0: {
        DgColour c = dg_mix(dg_rgb(0.30f, 0.45f, 0.17f), dg_rgb(0.42f, 0.55f, 0.22f), 0.5f + 0.5f * n1);
        return dg_shade(c, 0.9f + 0.2f * n2);
    }
    case 1: {
        DgColour c = dg_mix(dg_rgb(0.50f, 0.38f, 0.25f), dg_rgb(0.60f, 0.47f, 0.32f), 0.5f + 0.5f * n1);
        return dg_shade(c, 0.85f + 0.25f * n2);
    }
    default: {
        DgColour c = dg_mix(dg_rgb(0.45f, 0.33f, 0.22f), dg_rgb(0.52f, 0.39f, 0.27f), 0.5f + 0.5f * n1);
        return dg_shade(c, 0.93f + 0.12f * n2);
    }
    }
}

static void tile_picture(const std::string &path, int base, int other, int bits)
{
    DgImage img = dg_image(TILE_PX, TILE_PX, 3, dg_rgb(0, 0, 0));
    for (int32_t y = 0; y < TILE_PX; y++)
        for (int32_t x = 0; x < TILE_PX; x++) {
            DgColour c = ground_pixel(base, x, y);
            if (bits) {
                float u = dg_clamp((x + 0.5f - TILE_BORDER) / TILE_SHOWN, 0, 1);
                float v = dg_clamp((y + 0.5f - TILE_BORDER) / TILE_SHOWN, 0, 1);
                float c8 = bits & 8 ? 1.0f : 0.0f, c4 = bits & 4 ? 1.0f : 0.0f;
                float c2 = bits & 2 ? 1.0f : 0.0f, c1 = bits & 1 ? 1.0f : 0.0f;
                float w = dg_lerp(dg_lerp(c8, c4, u), dg_lerp(c2, c1, u), v);
                float qx = (float)(((x - TILE_BORDER) % TILE_SHOWN + TILE_SHOWN) % TILE_SHOWN);
                float qy = (float)(((y - TILE_BORDER) % TILE_SHOWN + TILE_SHOWN) % TILE_SHOWN);
                float n = dg_fbm2_tiled(301u, qx / 14.0f, qy / 14.0f, 8, 3);
                float mask = dg_smoothstep(0.38f, 0.62f, w + 0.22f * n);
                c = dg_mix(c, ground_pixel(other, x, y), mask);
            }
            dg_set(img, x, y, c);
        }
    dg_write_png_game(path, img);
}

static std::string tile_name(int type)
{
    if (type < T_FIRST_TRANSITION) return std::string("ground/") + GROUND_NAMES[type] + ".png";
    int pair = (type - T_FIRST_TRANSITION) / 14, bits = (type - T_FIRST_TRANSITION) % 14 + 1;
    char b[5];
    for (int k = 0; k < 4; k++) b[k] = (bits >> (3 - k)) & 1 ? '1' : '0';
    b[4] = 0;
    return std::string("ground/") + PAIRS[pair].prefix + b + ".png";
}

enum { TILE_TYPES = T_FIRST_TRANSITION + 14 * 3 };

// The two grounds of a tile type (the same for a plain type) and its corner bits.
static void tile_grounds(int type, int *base, int *other, int *bits)
{
    *base = *other = type;
    *bits = 0;
    if (type >= T_FIRST_TRANSITION) {
        const TransitionPair &p = PAIRS[(type - T_FIRST_TRANSITION) / 14];
        *base = p.base;
        *other = p.other;
        *bits = (type - T_FIRST_TRANSITION) % 14 + 1;
    }
}

// Every ground picture; they are shared by the tracks.
static void tile_pictures(const std::string &global)
{
    for (int type = 0; type < TILE_TYPES; type++) {
        int base, other, bits;
        tile_grounds(type, &base, &other, &bits);
        tile_picture(dg_path(global, tile_name(type)), base, other, bits);
    }
}

// The course marker: a white stake with an orange flag at its top, on a transparent
// ground; the stake's foot at the bottom edge (a billboard stands on its bottom edge).
static void marker_picture(const std::string &global)
{
    DgImage img = dg_image(32, 64, 4, dg_rgb(1, 1, 1, 0));
    dg_fill_rect(img, 14, 4, 18, 64, dg_rgb(0.92f, 0.92f, 0.9f));
    for (int b = 0; b < 4; b++) dg_fill_rect(img, 14, 24 + b * 10, 18, 28 + b * 10, dg_rgb(0.2f, 0.2f, 0.2f));
    const float flag[] = { 18, 4, 31, 10, 18, 18 };
    dg_fill_polygon(img, flag, 3, dg_rgb(1.0f, 0.42f, 0.0f));
    dg_write_png(dg_path(global, "marker.png"), img);
}

// Friction falls off with sliding speed; packed track grips best and rolls easiest.
struct Ground {
    float grip_slow, grip_fast, roll_a, roll_b;
    const char *roost;
};
static const Ground GROUNDS[3] = {
    { 0.85f, 0.65f, 8, 26, "roost count=4 dig=0.5 size=0.2 r=90 g=110 b=50 fade_a=-200" },
    { 1.0f, 0.85f, 5, 16, "roost count=10 size=0.25 r=150 g=115 b=80" },
    { 1.15f, 1.0f, 3, 9, "roost count=8 dig=0.8 size=0.22 r=135 g=100 b=70" },
};

static std::string tileinfo(int types)
{
    std::string s;
    for (int type = 0; type < types; type++) {
        int a, b, bits;
        tile_grounds(type, &a, &b, &bits);
        const Ground &x = GROUNDS[a], &y = GROUNDS[b];
        s += "texture @" + tile_name(type) + "\n";
        s += dg_format("friction %.3f 5\n", (double)(0.5f * (x.grip_slow + y.grip_slow)));
        s += dg_format("friction %.3f 40\n", (double)(0.5f * (x.grip_fast + y.grip_fast)));
        s += dg_format("roll_resist %.2f %.2f 1\n", (double)(0.5f * (x.roll_a + y.roll_a)),
                       (double)(0.5f * (x.roll_b + y.roll_b)));
        s += std::string(x.roost) + "\n";
        s += "addtile\n";
    }
    return s;
}

// ---- Shading ----------------------------------------------------------------------------

// The terrain's vertex shading: the normal of the eight-triangle fan around the vertex
// lit by the sun (shadowed by the terrain itself) plus the ambient light, stored at
// half intensity.
static void shade(const Layout &L, const float sun_in[3], const float sun_colour[3], const float ambient[3],
                  std::vector<uint8_t> &shading, std::vector<uint8_t> &shadows)
{
    const int32_t N = L.N;
    const float sp = L.plan->spacing;
    float sun[3] = { sun_in[0], sun_in[1], sun_in[2] };
    float len = sqrtf(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (float &c : sun) c /= len;
    auto H = [&](int32_t i, int32_t j) {
        i = i < 0 ? 0 : i >= N ? N - 1 : i;
        j = j < 0 ? 0 : j >= N ? N - 1 : j;
        return L.h[(size_t)j * N + i];
    };
    // Shadows: march toward the sun; soft by how far under the ray the ground comes.
    shadows.assign((size_t)N * N, 0);
    const float horiz = sqrtf(sun[0] * sun[0] + sun[2] * sun[2]);
    // A ray above everything can leave off: above the rolling ground and the track's
    // elements, and above the border's banks.
    float top = L.plan->base_height + L.plan->relief * 2 + 40;
    for (float v : L.h) top = fmaxf(top, v + 1);
    for (int32_t j = 0; j < N; j++)
        for (int32_t i = 0; i < N; i++) {
            float x = i * sp, z = j * sp, y = H(i, j) + 0.05f, occl = 0;
            for (int step = 1; step < 400; step++) {
                float t = step * sp;
                float px = x + sun[0] / horiz * t, pz = z + sun[2] / horiz * t;
                if (px < 0 || pz < 0 || px > L.world || pz > L.world) break;
                float ray = y + sun[1] / horiz * t;
                float g = H((int32_t)lrintf(px / sp), (int32_t)lrintf(pz / sp));
                occl = fmaxf(occl, (g - ray) / 1.5f);
                if (ray > top) break;
            }
            shadows[(size_t)j * N + i] = (uint8_t)lrintf(dg_clamp(occl, 0, 1) * 200.0f);
        }
    shading.assign((size_t)N * N * 3, 0);
    static const int ring[8][2] = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 },
                                    { 1, 1 },   { 0, 1 },  { -1, 1 }, { -1, 0 } };
    for (int32_t j = 0; j < N; j++)
        for (int32_t i = 0; i < N; i++) {
            float p0[3] = { i * sp, H(i, j), j * sp };
            float pts[8][3];
            for (int k = 0; k < 8; k++) {
                pts[k][0] = (i + ring[k][0]) * sp;
                pts[k][1] = H(i + ring[k][0], j + ring[k][1]);
                pts[k][2] = (j + ring[k][1]) * sp;
            }
            float n[3] = { 0, 0, 0 };
            for (int k = 0; k < 8; k++) {
                const float *a = pts[(k + 1) % 8], *b = pts[k];
                float e1[3] = { a[0] - p0[0], a[1] - p0[1], a[2] - p0[2] };
                float e2[3] = { b[0] - p0[0], b[1] - p0[1], b[2] - p0[2] };
                float c[3] = { e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0] };
                float l = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
                for (int q = 0; q < 3; q++) n[q] += l > 0 ? c[q] / l : 0;
            }
            float l = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (float &q : n) q /= l;
            float shadow = shadows[(size_t)j * N + i] / 255.0f;
            float light = dg_clamp(n[0] * sun[0] + n[1] * sun[1] + n[2] * sun[2], 0, 1) * (1 - shadow);
            for (int q = 0; q < 3; q++) {
                float value = sun_colour[q] * light + ambient[q];
                float b = truncf(value * 0.5f * 255.0f);
                shading[((size_t)j * N + i) * 3 + q] = (uint8_t)dg_clamp(b, 0, 255);
            }
        }
}

// ---- Objects ------------------------------------------------------------------------------

static float angle_facing(V2 dir) { return atan2f(-dir.x, -dir.z); }  // a bike heading along dir
static float angle_along(V2 dir) { return atan2f(-dir.z, dir.x); }    // a model's x along dir

static int32_t sample_at(const Layout &L, float s)
{
    int32_t m = (int32_t)L.p.size();
    return (((int32_t)lrintf(s / DS)) % m + m) % m;
}

static float height_at(const Layout &L, float x, float z)
{
    const float sp = L.plan->spacing;
    int32_t i = (int32_t)dg_clamp(lrintf(x / sp), 0, L.N - 1),
            j = (int32_t)dg_clamp(lrintf(z / sp), 0, L.N - 1);
    return L.h[(size_t)j * L.N + i];
}

static void timing_gates_file(const Layout &L, const std::string &folder)
{
    const TrackPlan &s = *L.plan;
    TimingGates saved = timing_gates;
    memset(&timing_gates, 0, sizeof timing_gates);
    // The start grid across the start line, riders facing along the track.
    const int32_t k0 = sample_at(L, s.start_at);
    const V2 t = L.t[k0], nrm = { -t.z, t.x };
    for (int g = 0; g < s.start_gates; g++) {
        float off = (g - (s.start_gates - 1) * 0.5f) * s.gate_spacing;
        timing_gates.start_x[g] = L.p[k0].x + nrm.x * off;
        timing_gates.start_y[g] = 0;  // the gate statue's height above the ground
        timing_gates.start_z[g] = L.p[k0].z + nrm.z * off;
        timing_gates.start_angle[g] = angle_facing(t);
        timing_gates.start_statue[g] = -1;
    }
    timing_gates.start_count = s.start_gates;
    // Checkpoints from just past the grid around the loop; the last one ends the lap
    // just before the start line.
    std::vector<Checkpoint> cps;
    for (float u = 80; u < L.length - 30; u += s.checkpoint_every) {
        float at = fmodf(s.start_at + u, L.length);
        int32_t k = sample_at(L, at);
        Checkpoint c{};
        c.position[0] = L.p[k].x;
        c.position[1] = height_at(L, L.p[k].x, L.p[k].z);
        c.position[2] = L.p[k].z;
        c.direction[0] = L.t[k].x;
        c.direction[2] = L.t[k].z;
        c.width = 2 * L.width[k] + 10;
        cps.push_back(c);
    }
    {
        int32_t k = sample_at(L, s.start_at - 20);
        Checkpoint c{};
        c.position[0] = L.p[k].x;
        c.position[1] = height_at(L, L.p[k].x, L.p[k].z);
        c.position[2] = L.p[k].z;
        c.direction[0] = L.t[k].x;
        c.direction[2] = L.t[k].z;
        c.width = 2 * L.width[k] + 10;
        cps.push_back(c);
    }
    std::vector<int32_t> laps;
    for (int lap = 0; lap < 2; lap++)
        for (size_t i = 0; i < cps.size(); i++) laps.push_back((int32_t)i);
    timing_gates.checkpoints = cps.data();
    timing_gates.checkpoint_count = (int32_t)cps.size();
    timing_gates.laps = laps.data();
    timing_gates.first_lap_count = timing_gates.normal_lap_count = (int32_t)cps.size();
    timing_gates.first_lap_segments = timing_gates.normal_lap_segments = (int32_t)cps.size();
    std::string name = dg_path(folder, "timing_gates");
    timing_gates.file_name = name.c_str();
    if (!gates_save()) dg_fail("can't write '%s'", name.c_str());
    timing_gates = saved;
}

// Distance from a point to the track's centre line (nearest sample), and its sample.
static float off_track(const Layout &L, float x, float z, int32_t *sample = nullptr)
{
    float best = 1e30f;
    int32_t bk = 0;
    for (size_t k = 0; k < L.p.size(); k += 2) {
        float d = hypotf(x - L.p[k].x, z - L.p[k].z) - L.width[k];
        if (d < best) {
            best = d;
            bk = (int32_t)k;
        }
    }
    if (sample) *sample = bk;
    return best;
}

static void objects(const Layout &L, const std::string &folder)
{
    const TrackPlan &s = *L.plan;
    DgRng r = dg_rng(s.seed * 7 + 3);
    std::string statues, boards;
    // Hay bales on the outside of the corners, tuff blocks along the start straight.
    const int32_t m = (int32_t)L.p.size();
    int bales = 0;
    for (int32_t k = 0; k < m && bales < s.hay_bales; k += 9) {
        float c = L.curvature[k];
        if (fabsf(c) < 0.012f) continue;
        float side = c > 0 ? -1.0f : 1.0f;  // the outside of the turn
        V2 n = { -L.t[k].z * side, L.t[k].x * side };
        float off = L.width[k] + 9;
        float x = L.p[k].x + n.x * off, z = L.p[k].z + n.z * off;
        if (off_track(L, x, z) < 6) continue;
        statues += dg_format("[%.2f 0 %.2f] %.4f @haybale.zm @haybale.png @haybale.shp\n", (double)x,
                             (double)z, (double)(angle_along(L.t[k]) - 4 * DG_PI));
        bales++;
    }
    // Along the border: a hay bale at the foot of the bank every 24 ft where the bank
    // rises beside the course (not where another part of the course is nearer).
    std::vector<V2> border_trees;
    if (s.bank_height > 0)
        for (int32_t k = 0; k < m; k += 24)
            for (float side : { -1.0f, 1.0f }) {
                const V2 n = { -L.t[k].z * side, L.t[k].x * side };
                const float off = L.width[k] + s.bank_from - 6;
                const float x = L.p[k].x + n.x * off, z = L.p[k].z + n.z * off;
                if (border_lerp(L, L.border_outside, x, z) < 1 || off_track(L, x, z) < s.bank_from - 12)
                    continue;
                statues += dg_format("[%.2f 0 %.2f] %.4f @haybale.zm @haybale.png @haybale.shp\n", (double)x,
                                     (double)z, (double)(angle_along(L.t[k]) - 4 * DG_PI));
                // And every other one a tree up the bank behind it.
                if (k % 48 == 0) {
                    const float up = off + 30 + 25 * dg_uniform(&r);
                    border_trees.push_back({ L.p[k].x + n.x * up, L.p[k].z + n.z * up });
                }
            }
    const int32_t k0 = sample_at(L, s.start_at);
    for (int b = 0; b < s.tuff_blocks; b++) {
        int32_t k = sample_at(L, s.start_at + 30 + b * 10.0f);
        float side = b % 2 ? 1.0f : -1.0f;
        V2 n = { -L.t[k].z * side, L.t[k].x * side };
        float off = L.width[k] + 6;
        statues += dg_format("[%.2f 0 %.2f] %.4f @tuffblock.zm @tuffblock.png @tuffblock.shp\n",
                             (double)(L.p[k].x + n.x * off), (double)(L.p[k].z + n.z * off),
                             (double)(angle_along(L.t[k]) - 4 * DG_PI));
    }
    dg_write_text(dg_path(folder, "statues"), statues);
    // Banners beside the start line, then trees in the grass away from the track.
    if (s.trees > 0) {
        const char *const banners[3] = { "@banner-skarvo.png", "@banner-stonebrook.png",
                                         "@banner-finish.png" };
        for (int b = 0; b < 6; b++) {
            int32_t k = sample_at(L, s.start_at + 40 + b * 70.0f);
            float side = b % 2 ? 1.0f : -1.0f;
            V2 n = { -L.t[k].z * side, L.t[k].x * side };
            float off = L.width[k] + 14;
            boards += dg_format("[%.2f 0 %.2f] 4 4 %s\n", (double)(L.p[k].x + n.x * off),
                                (double)(L.p[k].z + n.z * off), banners[b % 3]);
        }
        (void)k0;
        const char *const kinds[3] = { "@tree-oak.png", "@tree-pine.png", "@tree-birch.png" };
        for (const V2 &q : border_trees) {
            const int kind = (int)(dg_next(&r) % 3);
            boards += dg_format("[%.2f -0.5 %.2f] %.2f 1 %s\n", (double)q.x, (double)q.z,
                                (double)dg_range(&r, 28, 44), kinds[kind]);
        }
        int placed = 0;
        std::vector<V2> trees = border_trees;
        for (int tries = 0; tries < s.trees * 40 && placed < s.trees; tries++) {
            float x = dg_range(&r, 10, L.world - 10), z = dg_range(&r, 10, L.world - 10);
            // Woods gather where the noise is high.
            if (dg_fbm2(s.seed + 9, x / 180.0f, z / 180.0f, 3) < -0.1f + dg_uniform(&r) * 0.3f) continue;
            if (off_track(L, x, z) < 32) continue;
            bool crowded = false;
            for (const V2 &q : trees) crowded |= hypotf(q.x - x, q.z - z) < 14;
            if (crowded) continue;
            trees.push_back({ x, z });
            int kind = (int)(dg_next(&r) % 3);
            float size = dg_range(&r, 24, 42);
            int tint = 200 + (int)(dg_next(&r) % 56);
            if (tint > 250)
                boards += dg_format("[%.2f -0.5 %.2f] %.2f 1 %s\n", (double)x, (double)z, (double)size,
                                    kinds[kind]);
            else
                boards += dg_format("[%.2f -0.5 %.2f] %.2f 1 #%02x%02xff#%s\n", (double)x, (double)z,
                                    (double)size, tint, tint, kinds[kind]);
            placed++;
        }
    }
    // Course markers: a flagged stake every 12 ft just outside both edges of the whole
    // course, so that the way round is marked wherever a cut across the grass would
    // leave gates out. None where the stake would stand on another part of the track.
    if (s.markers)
        for (float side : { -1.0f, 1.0f })
            for (int32_t k = 0; k < m; k += 12) {
                const V2 n = { -L.t[k].z * side, L.t[k].x * side };
                const float off = L.width[k] + 2.5f;
                const float x = L.p[k].x + n.x * off, z = L.p[k].z + n.z * off;
                if (off_track(L, x, z) < 2) continue;
                boards += dg_format("[%.2f -0.2 %.2f] 3.5 0.5 @marker.png\n", (double)x, (double)z);
            }
    dg_write_text(dg_path(folder, "billboards"), boards);
}

static void lighting_file(const std::string &folder, const float sun_colour[3], const float ambient[3])
{
    std::string s;
    s += dg_format("sun_vector [ %.3f %.3f %.3f ]\n", (double)DG_SUN_DIRECTION[0],
                   (double)DG_SUN_DIRECTION[1], (double)DG_SUN_DIRECTION[2]);
    s += dg_format("sun_color [ %.3f %.3f %.3f ]\n", (double)sun_colour[0], (double)sun_colour[1],
                   (double)sun_colour[2]);
    s += dg_format("ambient [ %.3f %.3f %.3f ]\n", (double)ambient[0], (double)ambient[1],
                   (double)ambient[2]);
    s += "global_ambient [ 0.25 0.25 0.28 ]\n";
    s += "sky_n @sky-n.ppm\nsky_e @sky-e.ppm\nsky_s @sky-s.ppm\nsky_w @sky-w.ppm\nsky_u @sky-u.ppm\n";
    s += "sky_env @sky-env.ppm\n";
    s += dg_format("fog [ %.3f %.3f %.3f ] 0.0007\n", (double)DG_FOG_COLOUR[0], (double)DG_FOG_COLOUR[1],
                   (double)DG_FOG_COLOUR[2]);
    // Factors a (across the line through the screen centre) then b (along it: 1 on
    // the sun, 0 at the centre): a glow on the sun, then rings and a spot toward and
    // past the centre.
    s += "flare_element [ 0 1 ] [ 1 0.95 0.85 ] 0.35 @flare-glow.png\n";
    s += "flare_element [ 0 0.6 ] [ 0.5 0.6 1 ] 0.12 @flare-ring.png\n";
    s += "flare_element [ 0 0.2 ] [ 1 0.7 0.4 ] 0.06 @flare-glow.png\n";
    s += "flare_element [ 0 -0.4 ] [ 0.4 1 0.5 ] 0.18 @flare-ring.png\n";
    s += dg_format("flare_vector [ %.3f %.3f %.3f ]\n", (double)DG_SUN_DIRECTION[0],
                   (double)DG_SUN_DIRECTION[1], (double)DG_SUN_DIRECTION[2]);
    dg_write_text(dg_path(folder, "lighting"), s);
}

// The map: one pixel per tile, x across and z down, the track brown on the green.
static void map_picture(const Layout &L, const std::vector<uint8_t> &tiles,
                        const std::vector<uint8_t> &shading, const std::string &folder)
{
    const int32_t S = L.S;
    DgImage img = dg_image(S, S, 3, dg_rgb(0, 0, 0));
    for (int32_t tz = 0; tz < S; tz++)
        for (int32_t tx = 0; tx < S; tx++) {
            int type = tiles[(size_t)tz * S + tx];
            DgColour c = type == T_GRASS   ? dg_rgb(0.28f, 0.45f, 0.2f)
                         : type == T_DIRT  ? dg_rgb(0.55f, 0.44f, 0.3f)
                         : type == T_TRACK ? dg_rgb(0.62f, 0.46f, 0.3f)
                                           : dg_rgb(0.5f, 0.42f, 0.28f);
            if (type == T_TRACK || (type >= T_FIRST_TRANSITION && type < T_FIRST_TRANSITION + 14))
                c = dg_rgb(0.86f, 0.7f, 0.5f);
            float sh = shading[((size_t)(2 * tz + 1) * L.N + 2 * tx + 1) * 3 + 1] / 128.0f;
            dg_set(img, tx, tz, dg_shade(c, 0.55f + 0.5f * sh));
        }
    dg_write_png_game(dg_path(folder, "map.png"), img);
}

static void write_track(const TrackPlan &s, const std::string &tracks)
{
    Layout L;
    lay_out(L, s);
    if (s.bank_height > 0) border_field(L);
    carve(L);
    const std::string folder = dg_path(tracks, std::string(s.folder) + "/x");
    const std::string dir = folder.substr(0, folder.size() - 2);
    const float sun_colour[3] = { 0.78f, 0.74f, 0.66f }, ambient[3] = { 0.42f, 0.45f, 0.5f };
    std::vector<uint8_t> shading, shadows;
    shade(L, DG_SUN_DIRECTION, sun_colour, ambient, shading, shadows);
    std::vector<uint8_t> tiles = tile_map(L);

    // The ground through the terrain's own saver.
    Terrain t;
    terrain_reset(&t);
    t.heights = L.h.data();
    t.shading = shading.data();
    t.tilemap = tiles.data();
    t.grid_log2 = s.grid_log2;
    t.grid_size = L.N;
    t.spacing = s.spacing;
    t.tile_size = 2 * s.spacing;
    t.world_size = L.world;
    t.folder = dir.c_str();
    grow_init(&t.decals, sizeof(Decal));
    if (!terrain_save(&t)) dg_fail("can't write the ground of '%s'", s.folder);
    grow_free(&t.decals);
    // The loader takes the half-intensity shading; the full-intensity copy is not needed.
    std::remove(dg_path(dir, "shading.ppm").c_str());
    std::remove(dg_path(dir, "decals").c_str());
    std::string pgm = dg_format("P5\n%d %d\n255\n", L.N, L.N);
    for (uint8_t v : shadows) pgm += (char)(255 - v);
    dg_write_text(dg_path(dir, "shadows.pgm"), pgm);

    dg_write_text(dg_path(dir, "tileinfo"), tileinfo(TILE_TYPES));
    dg_write_text(dg_path(dir, "desc"), std::string(s.name) + "\n");
    timing_gates_file(L, dir);
    objects(L, dir);
    lighting_file(dir, sun_colour, ambient);
    map_picture(L, tiles, shading, dir);
}

void dg_track_stonebrook(const DgOutput &out)
{
    tile_pictures(out.global);
    marker_picture(out.global);
    TrackPlan s;
    s.folder = "stonebrook";
    s.name = "Stonebrook";
    // The course in the middle of a field twice its size, with room all round for the
    // banks that close the field off.
    s.grid_log2 = 9;
    s.spacing = 2;
    s.offset = 500;
    s.bank_from = 70;
    s.bank_height = 500;
    s.markers = true;
    s.control = { { 200, 140 }, { 500, 140 }, { 760, 150 }, { 880, 250 }, { 885, 420 },
                  { 790, 505 }, { 590, 470 }, { 430, 380 }, { 300, 420 }, { 330, 560 },
                  { 560, 625 }, { 800, 650 }, { 905, 760 }, { 830, 890 }, { 570, 905 },
                  { 320, 880 }, { 150, 770 }, { 120, 530 }, { 135, 270 } };
    s.half_width = 15;
    s.relief = 14;
    s.base_height = 40;
    s.start_at = 130;
    s.start_gates = 40;
    s.gate_spacing = 3.5f;
    s.checkpoint_every = 110;
    s.elements = {
        // Bumpy elements and the double sit on straights, with room to settle before
        // the next corner: a bike leaning into a turn as it leaves the ground lands leaning.
        { EL_TABLE, 820, 5.5f, 0 },    // on the climb after the first corner
        { EL_WHOOPS, 1080, 0.8f, 8 },  // across the middle
        { EL_RHYTHM, 1890, 2.0f, 5 },  // on the straight after the left-hander
        { EL_STEP, 2740, 4.5f, 0 },    // a step-up along the bottom of the map
        { EL_TABLE, 3020, 4.0f, 0 },
        { EL_DOUBLE, 3420, 5.0f, 0 },  // the double on the long straight back to the start
    };
    s.berm = 4.0f;
    s.trees = 700;
    s.hay_bales = 40;
    s.tuff_blocks = 8;
    s.seed = 1234;
    write_track(s, out.tracks);
}

void dg_track_test(const std::string &folder)
{
    // The test track brings the pictures, models and shapes it names along, so that a
    // data folder holding only the fixtures loads it completely.
    const DgOutput out{ folder, folder };
    tile_pictures(folder);
    dg_sky(out);
    dg_particles(out);
    dg_props(out);
    TrackPlan s;
    s.folder = "testtrack";
    s.name = "Test Track";
    s.grid_log2 = 7;
    s.spacing = 2;
    s.control = { { 120, 100 }, { 380, 100 }, { 420, 250 }, { 380, 400 }, { 120, 400 }, { 80, 250 } };
    s.half_width = 14;
    s.relief = 0;
    s.base_height = 10;
    s.start_at = 20;
    s.start_gates = 8;
    s.gate_spacing = 3.5f;
    s.checkpoint_every = 150;
    s.elements = { { EL_TABLE, 140, 4.0f, 0 } };
    s.berm = 2.5f;
    s.trees = 0;
    s.hay_bales = 2;
    s.tuff_blocks = 0;
    s.seed = 99;
    write_track(s, folder);
}
