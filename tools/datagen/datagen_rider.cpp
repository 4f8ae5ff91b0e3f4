// Riders: the rider body "rider_body.zm" as a skinned model (version 2, 9 bones) in
// the rest pose of the shared skeleton — a T-pose with the arms along +-x at shoulder
// height and the legs straight down, bones placed at the definitions' rest points —,
// the first-person body "rider_body_fp.zm" (the same without chest and neck, so it
// does not block the rider's own view), the helmet "rider_head.zm", the rider's back
// plate "rider_plate.zm", the riding-gear and helmet textures with their "-alt1" ..
// "-alt3" looks, and the rider's collision shape.
//
// Bones, in the skeleton's order: 0 left forearm, 1 right forearm, 2 left upper arm,
// 3 right upper arm, 4 left shin, 5 right shin, 6 left thigh, 7 right thigh, 8 pelvis.
// Model axes: x to the rider's right, y up, z to the rear.
#include "datagen.h"
#include "datagen_bike.h"
#include "datagen_image.h"
#include "datagen_mesh.h"

#include "physics/bike.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace gear_uv {
constexpr DgUv JERSEY = { 0.0f, 0.0f, 0.5f, 0.5f };
constexpr DgUv PANTS = { 0.5f, 0.0f, 1.0f, 0.5f };
constexpr DgUv GLOVES = { 0.0f, 0.5f, 0.25f, 0.75f };
constexpr DgUv BOOTS = { 0.25f, 0.5f, 0.5f, 0.75f };
constexpr DgUv PADS = { 0.5f, 0.5f, 0.75f, 0.75f };
constexpr DgUv COLLAR = { 0.75f, 0.5f, 1.0f, 0.75f };
constexpr DgUv SLEEVE = { 0.0f, 0.75f, 0.5f, 1.0f };
}
namespace helmet_uv {
constexpr DgUv SHELL = { 0.0f, 0.0f, 1.0f, 0.5f };
constexpr DgUv PEAK = { 0.0f, 0.5f, 0.5f, 0.75f };
constexpr DgUv LENS = { 0.5f, 0.5f, 1.0f, 0.75f };
constexpr DgUv STRAP = { 0.0f, 0.75f, 1.0f, 1.0f };
}

using Weights = std::function<void(const DgVec &, float *)>;

static void bind_bones(DgPart &p, size_t from, const Weights &w)
{
    for (size_t i = from; i < p.v.size(); i++) {
        memset(p.v[i].w, 0, sizeof p.v[i].w);
        w(p.v[i].p, p.v[i].w);
    }
}

static Weights one(int bone)
{
    return [bone](const DgVec &, float *w) { w[bone] = 1; };
}

// Weight of the second bone grows from 0 to 1 over the span e0 .. e1 of a coordinate.
static Weights blend(int a, int b, int axis, float e0, float e1)
{
    return [=](const DgVec &p, float *w) {
        float c = axis == 0 ? p.x : p.y;
        float t = e0 < e1 ? dg_smoothstep(e0, e1, c) : 1.0f - dg_smoothstep(e1, e0, c);
        w[a] = 1 - t;
        w[b] = t;
    };
}

struct Skeleton {
    DgVec elbow[2], shoulder[2], knee[2], hip[2], pelvis;
};

static Skeleton skeleton(const BikeDef *d)
{
    Skeleton s;
    const float(*r)[3] = d->skin_rest_points;
    for (int k = 0; k < 2; k++) {
        s.elbow[k] = { r[k][0], r[k][1], r[k][2] };
        s.shoulder[k] = { r[2 + k][0], r[2 + k][1], r[2 + k][2] };
        s.knee[k] = { r[4 + k][0], r[4 + k][1], r[4 + k][2] };
        s.hip[k] = { r[6 + k][0], r[6 + k][1], r[6 + k][2] };
    }
    s.pelvis = { r[8][0], r[8][1], r[8][2] };
    return s;
}

static DgModel body_model(const BikeDef *d, bool first_person)
{
    using namespace gear_uv;
    const Skeleton s = skeleton(d);
    DgModel m;
    m.bones = 9;
    m.bone_name = "rider";
    DgPart p;
    p.shininess = 8;
    size_t from;
    const float z = s.pelvis.z;
    if (!first_person) {
        from = p.v.size();
        dg_ellipsoid(p, { 0, 0.42f, z }, { 0.52f, 0.58f, 0.34f }, 18, 10, JERSEY);
        dg_cylinder(p, { 0, 0.8f, z }, { 0, 1.12f, z - 0.03f }, 0.15f, 0.13f, 10, true, COLLAR);
        bind_bones(p, from, one(8));
    }
    from = p.v.size();
    dg_ellipsoid(p, { 0, -0.35f, z }, { 0.45f, 0.6f, 0.3f }, 18, 10, JERSEY);
    dg_ellipsoid(p, { 0, -0.86f, z + 0.02f }, { 0.43f, 0.3f, 0.33f }, 18, 8, PANTS);
    bind_bones(p, from, one(8));
    const float hand = d->forearm;  // hand centre beyond the elbow, on the grip
    for (int k = 0; k < 2; k++) {
        const float sx = k ? 1.0f : -1.0f;
        const int fore = k, upper = 2 + k, shin = 4 + k, thigh = 6 + k;
        // Upper arm from inside the shoulder to the elbow, blending into the forearm.
        from = p.v.size();
        dg_cylinder(p, { 0.42f * sx, s.shoulder[k].y, z }, s.elbow[k], 0.17f, 0.14f, 12, false, SLEEVE);
        dg_ellipsoid(p, s.elbow[k] + DgVec{ 0, 0.02f, 0.06f }, { 0.1f, 0.13f, 0.12f }, 10, 6, PADS);
        bind_bones(p, from, blend(upper, fore, 0, s.elbow[k].x - 0.12f * sx, s.elbow[k].x + 0.08f * sx));
        // Forearm and glove.
        from = p.v.size();
        DgVec wrist = s.elbow[k] + DgVec{ (hand - 0.2f) * sx, 0, 0 };
        dg_cylinder(p, s.elbow[k], wrist, 0.13f, 0.1f, 12, false, SLEEVE);
        dg_ellipsoid(p, s.elbow[k] + DgVec{ (hand - 0.05f) * sx, 0, 0 }, { 0.16f, 0.1f, 0.09f }, 10, 6,
                     GLOVES);
        bind_bones(p, from, one(fore));
        // Thigh from the hip to the knee, blending into the pelvis and the shin.
        from = p.v.size();
        dg_cylinder(p, s.hip[k] + DgVec{ 0, 0.1f, 0 }, s.knee[k], 0.24f, 0.18f, 12, false, PANTS);
        bind_bones(p, from, [=](const DgVec &q, float *w) {
            float up = dg_smoothstep(s.hip[k].y - 0.25f, s.hip[k].y + 0.05f, q.y);
            float down = 1.0f - dg_smoothstep(s.knee[k].y - 0.05f, s.knee[k].y + 0.15f, q.y);
            w[8] = up * 0.6f;
            w[shin] = down;
            w[thigh] = 1.0f - w[8] - w[shin];
        });
        from = p.v.size();
        dg_ellipsoid(p, s.knee[k] + DgVec{ 0, 0.05f, -0.16f }, { 0.16f, 0.22f, 0.1f }, 10, 6, PADS);
        // Shin and boot down to the ankle, the foot pointing forward over the peg.
        const float foot_y = s.knee[k].y - d->shin;
        dg_cylinder(p, s.knee[k], { s.knee[k].x, foot_y + 0.15f, z }, 0.17f, 0.2f, 12, true, BOOTS);
        dg_box(p, { s.knee[k].x, foot_y + 0.02f, z - 0.12f }, { 0.13f, 0.1f, 0.33f }, BOOTS);
        bind_bones(p, from, one(shin));
    }
    m.parts.push_back(std::move(p));
    return m;
}

static DgModel rider_plate_model(const BikeDef *d)
{
    const Skeleton s = skeleton(d);
    DgModel m;
    m.bones = 9;
    m.bone_name = "rider";
    DgPart p;
    dg_plate(p, { 0, 0.38f, s.pelvis.z + 0.36f }, { 0.3f, 0, 0 }, { 0, 0.27f, 0 });  // faces the rear
    bind_bones(p, 0, one(8));
    m.parts.push_back(std::move(p));
    return m;
}

// The helmet about the head point: x right, y up, z to the rear.
static DgModel helmet_model()
{
    using namespace helmet_uv;
    DgModel m;
    DgPart p;
    p.shininess = 64;
    dg_ellipsoid(p, { 0, 0.22f, 0.03f }, { 0.42f, 0.44f, 0.5f }, 20, 12, SHELL);
    dg_ellipsoid(p, { 0, -0.04f, -0.34f }, { 0.3f, 0.16f, 0.19f }, 14, 6, SHELL);  // chin bar
    const DgVec up = { 0, 1, 0 }, tilt = dg_normalise({ 0, 0.3f, -1 });
    dg_box_axes(p, { 0, 0.53f, -0.5f }, { 0.3f, 0.02f, 0.17f }, { 1, 0, 0 }, dg_cross(tilt, { 1, 0, 0 }),
                tilt, PEAK);
    dg_box(p, { 0, 0.24f, -0.43f }, { 0.27f, 0.08f, 0.05f }, LENS);  // goggles
    dg_torus(p, { 0, 0.24f, 0.02f }, up, 0.42f, 0.03f, 0.035f, 24, 4, STRAP);
    m.parts.push_back(std::move(p));
    return m;
}

static std::vector<DgSphere> rider_shape(const BikeDef *d)
{
    std::vector<DgSphere> s;
    auto P = [](const float *f) { return DgVec{ f[0], f[1], f[2] }; };
    DgVec shoulders = (P(d->shoulders[0]) + P(d->shoulders[1])) * 0.5f;
    DgVec hips = (P(d->hips[0]) + P(d->hips[1])) * 0.5f;
    s.push_back({ P(d->head_point) + DgVec{ 0, 0.22f, 0 }, 0.45f, 0.5f, 2000, 150 });
    dg_spheres_along(s, shoulders, hips, 0.42f, 0.5f, 2000, 150);
    return s;
}

// ---- Textures -----------------------------------------------------------------------------

static void region(DgImage &img, DgUv uv, DgColour c)
{
    dg_fill_rect(img, uv.u0 * img.w, uv.v0 * img.h, uv.u1 * img.w, uv.v1 * img.h, c);
}

static void gear_texture(const std::string &global, const std::string &name, DgColour main, DgColour accent,
                         DgColour pants)
{
    using namespace gear_uv;
    DgImage img = dg_image(256, 256, 3, dg_rgb(0, 0, 0));
    region(img, JERSEY, main);
    for (int k = 0; k < 3; k++) dg_fill_rect(img, 0, 40.0f + k * 26, 128, 50.0f + k * 26, accent);
    const float panel[] = { 0, 0, 128, 0, 128, 20, 64, 34, 0, 20 };
    dg_fill_polygon(img, panel, 5, accent);
    region(img, PANTS, pants);
    dg_fill_rect(img, 128, 52, 256, 64, accent);
    region(img, GLOVES, dg_shade(accent, 0.8f));
    region(img, BOOTS, dg_rgb(0.9f, 0.9f, 0.92f));
    dg_fill_rect(img, 64, 172, 128, 180, dg_rgb(0.15f, 0.15f, 0.15f));
    region(img, PADS, dg_rgb(0.12f, 0.12f, 0.13f));
    region(img, COLLAR, dg_shade(main, 0.6f));
    region(img, SLEEVE, main);
    dg_fill_rect(img, 0, 230, 128, 240, accent);
    dg_grain(img, 0, 0, 256, 256, 41u, 10, 0.06f);
    dg_write_png_game(dg_path(global, name), img);
}

static void helmet_texture(const std::string &global, const std::string &name, DgColour shell,
                           DgColour stripe)
{
    using namespace helmet_uv;
    DgImage img = dg_image(256, 256, 3, dg_rgb(0, 0, 0));
    region(img, SHELL, shell);
    // Stripes running over the crown (around u) and a band.
    for (int k = 0; k < 4; k++) dg_fill_rect(img, 30.0f + k * 62, 0, 42.0f + k * 62, 128, stripe);
    dg_fill_rect(img, 0, 60, 256, 70, dg_shade(stripe, 0.7f));
    region(img, PEAK, stripe);
    region(img, LENS, dg_rgb(0.75f, 0.55f, 0.15f));
    dg_fill_rect(img, 128, 128, 256, 140, dg_rgb(0.95f, 0.85f, 0.5f));
    region(img, STRAP, dg_rgb(0.1f, 0.1f, 0.1f));
    dg_grain(img, 0, 0, 256, 256, 43u, 20, 0.04f);
    dg_write_png_game(dg_path(global, name), img);
}

static std::string strip_at(const char *name) { return std::string(name + (name[0] == '@')); }

void dg_riders(const DgOutput &out)
{
    const std::string &g = out.global;
    const BikeDef *d = bike_defs[0];
    dg_write_zm_levels(dg_path(g, strip_at(d->rider_body_model)), [&] { return body_model(d, false); });
    dg_write_zm_levels(dg_path(g, strip_at(d->rider_body_fp_model)), [&] { return body_model(d, true); });
    dg_write_zm_levels(dg_path(g, strip_at(d->rider_plate_model)), [&] { return rider_plate_model(d); });
    dg_write_zm_levels(dg_path(g, strip_at(d->helmet_model)), [&] { return helmet_model(); });
    dg_write_shp(dg_path(g, strip_at(d->rider_shape)), rider_shape(d));
    struct Gear {
        const char *suffix;
        DgColour main, accent, pants, shell, stripe;
    };
    const Gear gear[4] = {
        { "", dg_rgb(0.85f, 0.1f, 0.1f), dg_rgb(0.1f, 0.1f, 0.1f), dg_rgb(0.15f, 0.15f, 0.18f),
          dg_rgb(0.95f, 0.95f, 0.95f), dg_rgb(0.85f, 0.1f, 0.1f) },
        { "-alt1", dg_rgb(0.1f, 0.3f, 0.85f), dg_rgb(0.95f, 0.95f, 0.95f), dg_rgb(0.1f, 0.15f, 0.4f),
          dg_rgb(0.1f, 0.3f, 0.85f), dg_rgb(0.95f, 0.95f, 0.95f) },
        { "-alt2", dg_rgb(0.1f, 0.1f, 0.1f), dg_rgb(0.95f, 0.75f, 0.1f), dg_rgb(0.1f, 0.1f, 0.1f),
          dg_rgb(0.1f, 0.1f, 0.1f), dg_rgb(0.95f, 0.75f, 0.1f) },
        { "-alt3", dg_rgb(0.95f, 0.95f, 0.95f), dg_rgb(0.1f, 0.6f, 0.2f), dg_rgb(0.85f, 0.85f, 0.85f),
          dg_rgb(0.1f, 0.6f, 0.2f), dg_rgb(0.95f, 0.95f, 0.95f) },
    };
    const std::string body_tex = strip_at(d->gear_texture), head_tex = strip_at(d->helmet_texture);
    for (const Gear &k : gear) {
        std::string b = body_tex.substr(0, body_tex.size() - 4) + k.suffix + ".png";
        std::string h = head_tex.substr(0, head_tex.size() - 4) + k.suffix + ".png";
        gear_texture(g, b, k.main, k.accent, k.pants);
        helmet_texture(g, h, k.shell, k.stripe);
    }
}
