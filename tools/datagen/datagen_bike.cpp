// Bikes: for every model stem of the bike table the part models (frame, upper fork,
// lower fork, swingarm, side plates, front plate), the maker-coloured textures with
// their number-plate colours in a PNG text chunk ("[numberbackground:r,g,b]") and the
// "-alt1"/"-alt2" looks; the shared wheels, wheel textures and the collision shapes.
//
// Geometry is laid out in the rest pose of the bike definitions (a bike standing at
// the origin, x to the rider's right, y up, z to the rear, front axle at z = 1.11,
// rear axle at z = 6.0) and every part is written in its body's own frame: the rest
// position of its body is subtracted. All 33 definitions share those positions, so
// the stems differ in engine (two- or four-stroke), maker colours and names.
#include "datagen.h"
#include "datagen_bike.h"
#include "datagen_image.h"
#include "datagen_mesh.h"

#include "physics/bike.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>

using namespace bike_uv;

// right and up are half extents measured from c, so a plate with right 0.36 long and up 0.3 long
// comes out 0.72 by 0.6. The corners go top left, top right, bottom right, bottom left as seen by
// the reader; any other order would turn or mirror the number.
void dg_plate(DgPart &p, DgVec c, DgVec right, DgVec up)
{
    dg_quad(p, c - right + up, c + right + up, c + right - up, c - right - up, { 0, 0, 1, 1 }, true);
}

static DgVec V(const float *f) { return { f[0], f[1], f[2] }; }

// The steering geometry of the definitions: the fork axis from the lower to the
// upper fork body, and the fork legs' line (offset forward of the axis).
struct Steering {
    // Both points are rest-pose positions. axis has unit length, so distances along it are plain
    // feet, and forward is perpendicular to it.
    DgVec lower, upper, axis, forward;
    float length;
    // side is a signed x offset from the steering axis and t is not clamped: a negative value
    // continues the line below the lower body, a value above length runs past the upper one.
    DgVec leg(float side, float t) const  // point of a fork leg, t feet along the axis from lower
    {
        return lower + DgVec{ side, 0, 0 } + forward * 0.12f + axis * t;
    }
};

// The two fork positions must differ, because axis is their normalised difference. The head tube,
// clamps, legs and front plate are all placed from this result, so they follow when a definition
// moves a fork body.
static Steering steering(const BikeDef *d)
{
    Steering s;
    s.lower = V(d->fork_lower_pos);
    s.upper = V(d->fork_upper_pos);
    s.length = dg_length(s.upper - s.lower);
    s.axis = dg_normalise(s.upper - s.lower);
    // For an axis (0, y, z) the cross product with x is (0, z, -y). An axis that leans back has
    // positive y and z, so the result points ahead and slightly up.
    s.forward = dg_normalise(dg_cross(s.axis, { 1, 0, 0 }));  // forward (-z) and up
    return s;
}

// A shell strip (fender) through centre points, of half width w, thickness 0.03.
static void shell(DgPart &p, const std::vector<DgVec> &pts, float w, DgUv uv)
{
    // Each pair of neighbouring points gives one box. Writing the test as i + 1 < size keeps an
    // empty list from wrapping the unsigned count; fewer than two points add nothing.
    for (size_t i = 0; i + 1 < pts.size(); i++) {
        DgVec a = pts[i], b = pts[i + 1];
        DgVec t = dg_normalise(b - a);
        DgVec n = dg_normalise(dg_cross({ 1, 0, 0 }, t));
        DgVec c = (a + b) * 0.5f;
        // The half length is 0.01 more than half the segment, so neighbouring boxes overlap where
        // the strip bends instead of leaving a gap.
        dg_box_axes(p, c, { w, 0.02f, dg_length(b - a) * 0.5f + 0.01f }, { 1, 0, 0 }, n, t, uv);
    }
}

// ---- Frame ------------------------------------------------------------------------------

static DgModel frame_model(const BikeDef *d, bool four_stroke)
{
    DgModel m;
    DgPart p;
    p.shininess = 40;
    const Steering st = steering(d);
    // The head tube runs from 0.25 below the upper fork position to 0.35 above it. Its two ends
    // also anchor the frame tubes below, while the rest of the frame uses fixed rest-pose
    // coordinates.
    const DgVec head0 = st.upper - st.axis * 0.25f, head1 = st.upper + st.axis * 0.35f;
    dg_cylinder(p, head0, head1, 0.13f, 0.13f, 12, true, FRAME);
    // Both sides come from one pass each with s = -1 (left) and s = 1 (right); multiplying x by s
    // mirrors the part.
    for (float s = -1; s <= 1; s += 2) {
        // The upper tube runs back from the head, then down behind the engine. Its last point is
        // the same as that of the lower tube that follows, which closes the frame loop; move both
        // points together.
        dg_tube(p,
                { head1 + DgVec{ 0.1f * s, -0.05f, 0.05f },
                  { 0.3f * s, 2.9f, 3.4f },
                  { 0.34f * s, 2.7f, 3.95f },
                  { 0.34f * s, 1.75f, 4.15f },
                  { 0.3f * s, 1.25f, 3.95f } },
                { 0.09f }, 8, true, FRAME);
        dg_tube(p,
                { head0 + DgVec{ 0.05f * s, 0, 0 },
                  { 0.08f * s, 1.6f, 2.5f },
                  { 0.2f * s, 1.05f, 2.85f },
                  { 0.22f * s, 0.98f, 3.7f },
                  { 0.3f * s, 1.25f, 3.95f } },
                { 0.07f }, 8, true, FRAME);
        dg_tube(p, { { 0.33f * s, 2.85f, 3.85f }, { 0.24f * s, 3.3f, 5.6f } }, { 0.045f }, 6, true, METAL);
        dg_tube(p, { { 0.33f * s, 2.0f, 4.25f }, { 0.24f * s, 3.25f, 5.3f } }, { 0.04f }, 6, true, METAL);
        // Foot peg on its bracket.
        const DgVec peg = V(d->frame_pos) + V(d->pegs[s < 0 ? 0 : 1]);
        // The peg offsets in the definition are relative to the frame body. frame_pos is added so
        // that the peg is in the rest pose like its neighbours, and the final translation takes it
        // off again.
        if (dg_visible(0.07f)) dg_box(p, peg, { 0.14f, 0.035f, 0.08f }, BLACK);
        if (dg_visible(0.12f))
            dg_box(p, peg + DgVec{ -0.18f * s, 0.06f, 0.02f }, { 0.06f, 0.09f, 0.07f }, METAL);
        // Radiator under the shroud.
        if (dg_visible(0.1f)) dg_box(p, { 0.3f * s, 2.55f, 2.55f }, { 0.05f, 0.35f, 0.16f }, DETAIL);
    }
    // Engine: crankcase, covers, cylinder and head.
    dg_box(p, { 0, 1.55f, 3.25f }, { 0.26f, 0.42f, 0.55f }, METAL);
    dg_ellipsoid(p, { 0.27f, 1.6f, 3.3f }, { 0.08f, 0.33f, 0.33f }, 12, 6, METAL);
    dg_ellipsoid(p, { -0.27f, 1.5f, 3.45f }, { 0.07f, 0.26f, 0.26f }, 12, 6, METAL);
    // The cylinder leans forward, 0.3 towards -z for each unit of height. Barrel, fins and head
    // share this axis, so they tilt as one block.
    const DgVec cyl_axis = dg_normalise({ 0, 1, -0.3f });
    const DgVec cyl_x = { 1, 0, 0 }, cyl_z = dg_cross(cyl_x, cyl_axis);
    const DgVec cyl_base = { 0, 1.95f, 3.05f };
    // This height also decides where the head sits, so a taller barrel lifts the head with it. The
    // fin spacing is separate: the last fin centre is at 0.32 of 0.55 on a four-stroke and at 0.43
    // of 0.45 on a two-stroke.
    const float cyl_h = four_stroke ? 0.55f : 0.45f;
    // The centre is half the height above cyl_base, which puts the bottom face of the barrel
    // exactly on that point.
    dg_box_axes(p, cyl_base + cyl_axis * (cyl_h * 0.5f), { 0.2f, cyl_h * 0.5f, 0.22f }, cyl_x, cyl_axis,
                cyl_z, METAL);
    // Cooling fins.
    for (int k = 0; k < (four_stroke ? 3 : 6) && dg_visible(0.024f); k++)
        dg_box_axes(p, cyl_base + cyl_axis * (0.08f + k * (four_stroke ? 0.12f : 0.07f)),
                    { 0.26f, 0.012f, 0.27f }, cyl_x, cyl_axis, cyl_z, METAL);
    // The offset added to cyl_h equals the half height of the head, so the head rests on the
    // barrel: from 0.55 to 0.83 on a four-stroke, from 0.45 to 0.57 on a two-stroke. Change both
    // numbers together.
    dg_box_axes(p, cyl_base + cyl_axis * (cyl_h + (four_stroke ? 0.14f : 0.06f)),
                { 0.24f, four_stroke ? 0.14f : 0.06f, 0.25f }, cyl_x, cyl_axis, cyl_z,
                four_stroke ? FRAME : METAL);
    // Exhaust: a header and silencer for the four-strokes, an expansion chamber for
    // the two-strokes; both end on the right side.
    if (four_stroke) {
        // A single radius serves the whole path here. The path ends at z = 4.35, a little behind
        // the front of the silencer at z = 4.3, so the pipe runs into it without a visible gap.
        dg_tube(p,
                { { 0.05f, 2.45f, 2.75f },
                  { 0.12f, 2.4f, 2.55f },
                  { 0.28f, 2.1f, 2.5f },
                  { 0.38f, 1.85f, 2.8f },
                  { 0.42f, 1.85f, 3.3f },
                  { 0.43f, 2.2f, 3.95f },
                  { 0.44f, 2.55f, 4.35f } },
                { 0.075f }, 10, false, EXHAUST);
    } else {
        // This path gives one radius per point, eight of each, so the pipe swells from 0.07 to
        // 0.22 at the fifth point and narrows to 0.07 again. Adding a point means adding a radius.
        dg_tube(p,
                { { 0.0f, 2.2f, 2.8f },
                  { 0.0f, 2.2f, 2.55f },
                  { 0.06f, 1.85f, 2.32f },
                  { 0.16f, 1.35f, 2.4f },
                  { 0.3f, 1.2f, 2.85f },
                  { 0.38f, 1.5f, 3.5f },
                  { 0.4f, 2.0f, 3.95f },
                  { 0.43f, 2.5f, 4.35f } },
                { 0.07f, 0.08f, 0.13f, 0.2f, 0.22f, 0.2f, 0.12f, 0.07f }, 12, false, EXHAUST);
    }
    // The silencer is common to both engine types, which is why both pipes have to finish near its
    // front end.
    dg_cylinder(p, { 0.44f, 2.5f, 4.3f }, { 0.46f, 3.02f, 5.6f }, 0.17f, 0.15f, 14, true, CHROME);
    // Tank, radiator shrouds with the maker's name, seat, rear fender.
    dg_ellipsoid(p, { 0, 3.22f, 2.95f }, { 0.34f, 0.27f, 0.6f }, 16, 8, PLASTIC);
    for (float s = -1; s <= 1; s += 2) {
        const DgVec c = { 0.42f * s, 2.95f, 2.75f };
        // along points to the rear and slightly down, and up is perpendicular to it in the side
        // view, so the panel slopes without being skewed.
        const DgVec along = dg_normalise({ 0, -0.35f, 1 }), up = dg_cross(along, { 1, 0, 0 });
        // a and b are the front and rear top corners, cc and dd the rear and front bottom ones. A
        // reader on the left has the front of the bike at their left hand, one on the right has
        // the rear there, so the right side swaps the pairs to keep the name from being mirrored.
        DgVec a = c - along * 0.55f + up * 0.33f, b = c + along * 0.55f + up * 0.33f;
        DgVec cc = c + along * 0.55f - up * 0.33f, dd = c - along * 0.55f - up * 0.33f;
        if (s < 0)
            dg_quad(p, a, b, cc, dd, SHROUD, true);  // read front to rear from the left
        else
            dg_quad(p, b, a, dd, cc, SHROUD, true);  // and rear to front from the right
    }
    dg_box(p, { 0, 3.45f, 4.2f }, { 0.2f, 0.1f, 1.1f }, SEAT);
    dg_ellipsoid(p, { 0, 3.55f, 4.2f }, { 0.2f, 0.06f, 1.08f }, 12, 4, SEAT);
    shell(p, { { 0, 3.42f, 5.2f }, { 0, 3.5f, 5.7f }, { 0, 3.56f, 6.2f }, { 0, 3.62f, 6.7f } }, 0.3f, FENDER);
    // Shock absorber between frame and swingarm.
    dg_cylinder(p, { 0, 2.85f, 4.25f }, { 0, 1.6f, 4.55f }, 0.08f, 0.07f, 10, true, METAL);
    // The spring: six coils, three on the coarser levels.
    const int coils = dg_detail < 1.0f ? 3 : 6;
    // The integer division k * 6 / coils picks the slots to fill: 0 to 5 with six coils, but 0, 2
    // and 4 with three. The coarse spring thus keeps nearly the same span, from y = 2.7 to 2.02
    // instead of 1.85. The division must happen before the cast to float.
    for (int k = 0; k < coils; k++) {
        DgVec c = DgVec{ 0, 2.7f, 4.28f } + DgVec{ 0, -0.17f, 0.04f } * (float)(k * 6 / coils);
        dg_torus(p, c, { 0, 1, 0.23f }, 0.13f, 0.025f, 0.025f, 12, 5, FENDER);
    }
    // The shift comes last because the geometry above is in rest-pose coordinates. Parts added
    // after it would be off by frame_pos.
    dg_translate(p, 0, V(d->frame_pos) * -1.0f);
    m.parts.push_back(std::move(p));
    return m;
}

static std::vector<DgSphere> frame_shape(const BikeDef *d)
{
    std::vector<DgSphere> s;
    const float mu = 0.6f, k = 3000, c = 150;
    dg_spheres_along(s, { 0, 3.4f, 3.1f }, { 0, 3.45f, 5.3f }, 0.25f, mu, k, c);
    dg_spheres_along(s, { 0, 1.55f, 2.85f }, { 0, 1.55f, 3.65f }, 0.42f, mu, k, c);
    dg_spheres_along(s, { 0.45f, 2.5f, 4.3f }, { 0.46f, 3.02f, 5.6f }, 0.18f, mu, k, c);
    s.push_back({ { 0, 3.22f, 2.95f }, 0.34f, mu, k, c });
    s.push_back({ { 0, 3.6f, 6.6f }, 0.12f, mu, k, c });
    for (float side = -1; side <= 1; side += 2) {
        s.push_back({ V(d->frame_pos) + V(d->pegs[side < 0 ? 0 : 1]), 0.12f, mu, k, c });
        s.push_back({ { 0.4f * side, 2.9f, 2.7f }, 0.25f, mu, k, c });
    }
    // Centres are collected in the rest pose and moved to the frame body's own origin in one go,
    // matching the translation of the drawn model.
    for (DgSphere &q : s) q.c = q.c - V(d->frame_pos);
    return s;
}

// ---- Forks --------------------------------------------------------------------------------

static DgModel fork_upper_model(const BikeDef *d)
{
    DgModel m;
    DgPart p;
    const Steering st = steering(d);
    // Half the spacing, since the legs stand at -tw and +tw. The outer tubes start at t = 0.3 and
    // the chrome legs of fork_lower_model reach up to t = 0.75, so in the rest pose they overlap
    // by 0.45 and the thinner leg (0.078) slides inside the tube (0.105).
    const float tw = d->fork_tube_spacing * 0.5f;
    for (float s = -1; s <= 1; s += 2)
        dg_cylinder(p, st.leg(tw * s, 0.3f), st.leg(tw * s, 1.8f), 0.105f, 0.105f, 14, true, METAL);
    // Triple clamps around the steering axis.
    const DgVec side = { 1, 0, 0 };
    // One clamp sits 0.32 below the upper fork position and one 0.45 above it. They are centred
    // 0.06 forward, midway between the steering axis and the legs' line at 0.12, so that each
    // spans both.
    for (float t : { st.length - 0.32f, st.length + 0.45f }) {
        DgVec c = st.lower + st.axis * t + st.forward * 0.06f;
        dg_box_axes(p, c, { tw + 0.14f, 0.05f, 0.16f }, side, st.axis, dg_cross(side, st.axis), METAL);
    }
    // Handlebar from grip to grip, with its clamps and the grips.
    const DgVec up = V(d->fork_upper_pos);
    // grips[0] is the left hand and grips[1] the right, both relative to the upper fork body. The
    // bar is fitted to them, so the drawn grips stay where the definition puts the hands.
    DgVec gl = up + V(d->grips[0]), gr = up + V(d->grips[1]);
    // This is the centre of the upper clamp and repeats its offsets of 0.45 and 0.06; if the clamp
    // moves, this must follow or the bar mounts lose contact with it.
    DgVec top = st.lower + st.axis * (st.length + 0.45f) + st.forward * 0.06f;
    DgVec bar_mid = (gl + gr) * 0.5f + DgVec{ 0, -0.1f, -0.1f };
    // The bar bends at half of each grip's x and is level between the bends. The mounts at x =
    // 0.15 either side meet that level part as long as the grips are more than 0.3 from the
    // middle.
    dg_tube(p, { gl, { gl.x * 0.5f, bar_mid.y, bar_mid.z }, { gr.x * 0.5f, bar_mid.y, bar_mid.z }, gr },
            { 0.045f }, 8, true, CHROME);
    for (float s = -1; s <= 1; s += 2) {
        dg_cylinder(p, top + DgVec{ 0.15f * s, 0.04f, 0 }, DgVec{ 0.15f * s, bar_mid.y, bar_mid.z }, 0.05f,
                    0.05f, 8, true, METAL);
        DgVec g = s < 0 ? gl : gr;
        // in is a vector of length 0.36 from the hand position towards the middle of the bar. The
        // rubber starts 0.04 outside the hand position, which makes it 0.4 long and covers the
        // bar's end.
        DgVec in = dg_normalise(bar_mid - g) * 0.36f;
        dg_cylinder(p, g - dg_normalise(in) * 0.04f, g + in, 0.068f, 0.068f, 10, true, BLACK);
        if (dg_visible(0.04f))
            dg_box(p, g + in + DgVec{ 0.15f * s, 0.0f, -0.2f }, { 0.2f, 0.02f, 0.04f }, METAL);  // lever
    }
    // Front fender over the tire, on the steering body.
    std::vector<DgVec> arc;
    const DgVec axle = V(d->front_wheel.axle);
    const int steps = dg_detail < 1.0f ? 3 : 8;
    // The angle is measured from straight above the axle and positive towards the front: the
    // fender runs from 40 degrees behind to 70 degrees ahead at radius 1.38. With eight steps a
    // segment covers 13.75 degrees, with three about 36.7. The loop includes k == steps because n
    // segments need n + 1 points.
    for (int k = 0; k <= steps; k++) {
        float th = (-40.0f + 110.0f * k / steps) * DG_PI / 180;
        arc.push_back(axle + DgVec{ 0, cosf(th), -sinf(th) } * 1.38f);
    }
    shell(p, arc, 0.27f, FENDER);
    // The fender and handlebar belong to the upper fork body, so they turn with the steering but
    // stay put when the lower fork slides.
    dg_translate(p, 0, up * -1.0f);
    m.parts.push_back(std::move(p));
    return m;
}

static DgModel fork_lower_model(const BikeDef *d)
{
    DgModel m;
    DgPart p;
    p.shininess = 64;
    const Steering st = steering(d);
    const float tw = d->fork_tube_spacing * 0.5f;
    const DgVec axle = V(d->front_wheel.axle);
    // Projects the axle onto the line that leg() draws, giving the t of the leg point level with
    // the axle. The 0.12 is the same forward offset as in leg(); being perpendicular to the axis,
    // it does not alter the result but keeps the two formulas alike.
    const float t_axle = dg_dot(axle - st.lower - st.forward * 0.12f, st.axis);
    for (float s = -1; s <= 1; s += 2) {
        dg_cylinder(p, st.leg(tw * s, t_axle), st.leg(tw * s, 0.75f), 0.078f, 0.078f, 12, true, CHROME);
        dg_box_axes(p, st.leg(tw * s, t_axle + 0.05f), { 0.09f, 0.14f, 0.1f }, { 1, 0, 0 }, st.axis,
                    dg_cross({ 1, 0, 0 }, st.axis), METAL);
        // Fork guard in front of the stanchion.
        dg_box_axes(p, st.leg(tw * s, t_axle + 0.55f) + st.forward * 0.07f, { 0.07f, 0.4f, 0.03f },
                    { 1, 0, 0 }, st.axis, dg_cross({ 1, 0, 0 }, st.axis), FENDER);
    }
    dg_cylinder(p, axle + DgVec{ -tw - 0.08f, 0, 0 }, axle + DgVec{ tw + 0.08f, 0, 0 }, 0.035f, 0.035f, 8,
                true, METAL);
    // The lower fork is a body of its own, so its origin is fork_lower_pos, not the upper position
    // used for the tubes it slides in.
    dg_translate(p, 0, V(d->fork_lower_pos) * -1.0f);
    m.parts.push_back(std::move(p));
    return m;
}

static std::vector<DgSphere> fork_upper_shape(const BikeDef *d)
{
    std::vector<DgSphere> s;
    const Steering st = steering(d);
    const DgVec up = V(d->fork_upper_pos);
    for (int k = 0; k < 2; k++) s.push_back({ up + V(d->grips[k]), 0.12f, 0.6f, 3000, 150 });
    s.push_back({ st.lower + st.axis * (st.length + 0.2f), 0.3f, 0.6f, 3000, 150 });
    // The sphere for the front fender lies about 1.33 from the axle and 34 degrees ahead of its
    // top, close to the 1.38 arc of the drawn fender.
    s.push_back({ V(d->front_wheel.axle) + DgVec{ 0, 1.1f, -0.75f }, 0.15f, 0.6f, 3000, 150 });
    for (DgSphere &q : s) q.c = q.c - up;
    return s;
}

static std::vector<DgSphere> fork_lower_shape(const BikeDef *d)
{
    std::vector<DgSphere> s;
    const Steering st = steering(d);
    const float tw = d->fork_tube_spacing * 0.5f;
    // The same projection as in fork_lower_model. The two must agree, or the spheres no longer lie
    // along the drawn legs.
    const float t_axle = dg_dot(V(d->front_wheel.axle) - st.lower - st.forward * 0.12f, st.axis);
    for (float side = -1; side <= 1; side += 2)
        dg_spheres_along(s, st.leg(tw * side, t_axle), st.leg(tw * side, 0.6f), 0.1f, 0.6f, 3000, 150);
    for (DgSphere &q : s) q.c = q.c - V(d->fork_lower_pos);
    return s;
}

// ---- Swingarm -------------------------------------------------------------------------------

static DgModel swingarm_model(const BikeDef *d)
{
    DgModel m;
    DgPart p;
    const DgVec pivot = V(d->swingarm_pivot), axle = V(d->rear_wheel.axle);
    const DgVec along = dg_normalise(axle - pivot);
    const DgVec side = { 1, 0, 0 }, up = dg_cross(along, side) * -1.0f;
    // The beams run 0.15 past the rear axle so that it does not sit at their very end. Their
    // centres are half of len behind the pivot, so the front ends start at the pivot.
    const float len = dg_length(axle - pivot) + 0.15f;
    for (float s = -1; s <= 1; s += 2) {
        DgVec c = pivot + along * (len * 0.5f) + DgVec{ 0.34f * s, 0, 0 };
        dg_box_axes(p, c, { 0.05f, 0.1f, len * 0.5f }, side, up, along, METAL);
    }
    // The cross member is 0.34 wide to each side, which is where the centre lines of the two beams
    // lie, so it joins them.
    dg_box_axes(p, pivot + along * 0.35f, { 0.34f, 0.08f, 0.1f }, side, up, along, METAL);
    dg_cylinder(p, pivot + DgVec{ -0.42f, 0, 0 }, pivot + DgVec{ 0.42f, 0, 0 }, 0.07f, 0.07f, 10, true,
                METAL);
    // Chain run on the left side, from the countershaft past the pivot to the sprocket.
    const DgVec cs = { -0.42f, 1.62f, 3.9f };
    // The runs start 0.1 above and below the countershaft and spread to 0.36 at the axle, near the
    // sprocket's radius of 0.38 in wheel_model. They are part of the swingarm model and therefore
    // move with the arm, front end included.
    dg_tube(p, { cs + DgVec{ 0, 0.1f, 0 }, axle + DgVec{ -0.42f, 0.36f, 0 } }, { 0.025f }, 5, true, DETAIL);
    dg_tube(p, { cs + DgVec{ 0, -0.1f, 0 }, axle + DgVec{ -0.42f, -0.36f, 0 } }, { 0.025f }, 5, true, DETAIL);
    if (dg_visible(0.06f))  // chain guide
        dg_box_axes(p, pivot + along * 1.2f + DgVec{ -0.42f, 0.12f, 0 }, { 0.03f, 0.08f, 0.6f }, side, up,
                    along, BLACK);
    dg_cylinder(p, axle + DgVec{ -0.4f, 0, 0 }, axle + DgVec{ 0.4f, 0, 0 }, 0.04f, 0.04f, 8, true, METAL);
    dg_translate(p, 0, V(d->swingarm_pos) * -1.0f);
    m.parts.push_back(std::move(p));
    return m;
}

// Both rows of spheres follow the beams of the model at x = 0.34 either side, but stop at the axle
// instead of running 0.15 past it.
static std::vector<DgSphere> swingarm_shape(const BikeDef *d)
{
    std::vector<DgSphere> s;
    const DgVec pivot = V(d->swingarm_pivot), axle = V(d->rear_wheel.axle);
    for (float side = -1; side <= 1; side += 2)
        dg_spheres_along(s, pivot + DgVec{ 0.34f * side, 0, 0 }, axle + DgVec{ 0.34f * side, 0, 0 }, 0.12f,
                         0.6f, 3000, 150);
    for (DgSphere &q : s) q.c = q.c - V(d->swingarm_pos);
    return s;
}

// ---- Plates ---------------------------------------------------------------------------------

static DgModel side_plates_model(const BikeDef *d)
{
    DgModel m;
    DgPart p;
    for (float s = -1; s <= 1; s += 2) {
        DgVec c = { 0.37f * s, 2.95f, 4.75f };
        // Seen from outside: from the left the plate reads front to rear.
        DgVec right = DgVec{ 0, 0, 1 } * (0.36f * (s < 0 ? 1.0f : -1.0f));
        // right points to the rear on the left side and to the front on the right side, so right x
        // up comes out as -x and +x: each plate faces outwards and its number reads correctly from
        // there.
        dg_plate(p, c, right, { 0, 0.3f, 0 });
    }
    // The side plates are written in the frame body's coordinates and so have to be attached to
    // the frame.
    dg_translate(p, 0, V(d->frame_pos) * -1.0f);
    m.parts.push_back(std::move(p));
    return m;
}

static DgModel front_plate_model(const BikeDef *d)
{
    DgModel m;
    DgPart p;
    const Steering st = steering(d);
    DgVec c = st.lower + st.axis * (st.length + 0.15f) + st.forward * 0.32f;
    // Someone facing the bike has the rider's right at their left hand, so the plate's right is
    // -x. right x up then points ahead, and tilting up along the steering axis leans the plate
    // back with the fork.
    dg_plate(p, c, { -0.36f, 0, 0 }, st.axis * 0.3f);
    dg_translate(p, 0, V(d->fork_upper_pos) * -1.0f);
    m.parts.push_back(std::move(p));
    return m;
}

// ---- Wheels ---------------------------------------------------------------------------------

namespace wheel_uv {
// These fractions are shared by wheel_model, which maps its parts to them, and wheel_texture,
// which paints them. The tire takes the full width because its tread pattern runs once round the
// wheel along u.
constexpr DgUv TIRE = { 0.0f, 0.0f, 1.0f, 0.25f };
constexpr DgUv RIM = { 0.0f, 0.25f, 0.5f, 0.5f };
constexpr DgUv HUB = { 0.5f, 0.25f, 0.75f, 0.5f };
constexpr DgUv SPOKE = { 0.75f, 0.25f, 1.0f, 0.5f };
constexpr DgUv DISC = { 0.0f, 0.5f, 0.5f, 1.0f };
constexpr DgUv SPROCKET = { 0.5f, 0.5f, 1.0f, 1.0f };
}

static DgModel wheel_model(const WheelSpec &w, bool rear)
{
    using namespace wheel_uv;
    DgModel m;
    DgPart p;
    const DgVec axis = { 1, 0, 0 };
    // The tire's inner edge is at ring_radius - tube_radius; the extra 0.03 sinks the rim into the
    // rubber so no gap shows between them.
    const float rim_r = w.ring_radius - w.tube_radius + 0.03f;
    dg_torus(p, { 0, 0, 0 }, axis, w.ring_radius, w.tube_radius, rear ? 0.22f : 0.17f, 48, 12, TIRE);
    dg_torus(p, { 0, 0, 0 }, axis, rim_r, 0.035f, 0.085f, 48, 6, RIM);
    dg_cylinder(p, { -0.2f, 0, 0 }, { 0.2f, 0, 0 }, 0.11f, 0.11f, 14, true, HUB);
    for (int k = 0; k < 32; k++) {
        // a is the spoke's angle at the rim, in steps of 11.25 degrees, and lace turns its hub end
        // 0.5 radians back or on, so that neighbouring spokes cross.
        float a = 2 * DG_PI * k / 32, lace = (k % 2 ? 1.0f : -1.0f) * 0.5f;
        // Taken with lace, each group of four spokes has both directions on both hub sides: k = 0
        // and 1 go right, 2 and 3 go left. 32 is a multiple of four, so the pattern closes.
        float side = k % 4 < 2 ? 1.0f : -1.0f;
        DgVec hub = { 0.16f * side, 0.12f * cosf(a + lace), 0.12f * sinf(a + lace) };
        DgVec rim = { 0.02f * side, rim_r * cosf(a), rim_r * sinf(a) };
        dg_cylinder(p, hub, rim, 0.009f, 0.009f, 4, false, SPOKE);
    }
    // Brake disc on the left of the front wheel and the right of the rear; the rear
    // carries the sprocket on the left.
    float disc_x = rear ? 0.22f : -0.22f;
    dg_cylinder(p, { disc_x - 0.008f, 0, 0 }, { disc_x + 0.008f, 0, 0 }, rear ? 0.36f : 0.44f,
                rear ? 0.36f : 0.44f, 24, true, DISC);
    if (rear) dg_cylinder(p, { -0.25f, 0, 0 }, { -0.23f, 0, 0 }, 0.38f, 0.38f, 32, true, SPROCKET);
    // No translation is needed here: the wheel is built around its own centre, which is its body's
    // origin.
    m.parts.push_back(std::move(p));
    return m;
}

// One sphere covers the hub and twelve stand 30 degrees apart on the tire's ring. Neighbouring
// centres are about 0.52 times ring_radius apart, so the outline is bumpy rather than a true
// circle. The friction is 0.8 here against 0.6 on the other parts.
static std::vector<DgSphere> wheel_shape(const WheelSpec &w)
{
    std::vector<DgSphere> s;
    s.push_back({ { 0, 0, 0 }, 0.3f, 0.8f, 3000, 150 });
    for (int k = 0; k < 12; k++) {
        float a = 2 * DG_PI * k / 12;
        s.push_back(
            { { 0, w.ring_radius * cosf(a), w.ring_radius * sinf(a) }, w.tube_radius, 0.8f, 3000, 150 });
    }
    return s;
}

// ---- Textures -------------------------------------------------------------------------------

struct Look {
    // main, second and frame are painted into the picture; the two number colours are not, they go
    // into the PNG's text chunk.
    DgColour main, second, frame, number_bg, number_fg;
};

// The maker of a stem, from its letters: each maker has its colours and name.
static int maker_of(const std::string &stem)
{
    // rfind with position 0 can match at the start alone, which makes it a prefix test. The
    // returned index picks the row of the table in look_of, so the two orders must stay in step.
    if (stem.rfind("tc", 0) == 0) return 0;
    if (stem.rfind("vk", 0) == 0) return 1;
    if (stem.rfind("sm", 0) == 0) return 2;
    if (stem.rfind("gy", 0) == 0) return 3;
    return 4;  // the "px" stems
}

static Look look_of(const std::string &stem, int variant)
{
    static const Look base[5] = {
        { dg_rgb(0.96f, 0.45f, 0.05f), dg_rgb(0.1f, 0.1f, 0.1f), dg_rgb(0.95f, 0.45f, 0.08f), dg_rgb(1, 1, 1),
          dg_rgb(0, 0, 0) },
        { dg_rgb(0.12f, 0.72f, 0.16f), dg_rgb(0.95f, 0.95f, 0.95f), dg_rgb(0.15f, 0.15f, 0.15f),
          dg_rgb(0.1f, 0.1f, 0.1f), dg_rgb(1, 1, 1) },
        { dg_rgb(0.98f, 0.85f, 0.1f), dg_rgb(0.1f, 0.25f, 0.8f), dg_rgb(0.3f, 0.3f, 0.35f), dg_rgb(1, 1, 1),
          dg_rgb(0, 0, 0) },
        { dg_rgb(0.1f, 0.25f, 0.78f), dg_rgb(0.95f, 0.95f, 0.95f), dg_rgb(0.12f, 0.18f, 0.45f),
          dg_rgb(0.1f, 0.25f, 0.78f), dg_rgb(1, 1, 1) },
        { dg_rgb(0.95f, 0.95f, 0.97f), dg_rgb(0.1f, 0.2f, 0.55f), dg_rgb(0.15f, 0.25f, 0.6f), dg_rgb(1, 1, 1),
          dg_rgb(0.1f, 0.2f, 0.55f) },
    };
    Look l = base[maker_of(stem)];
    // The edition replaces the maker's colours before the variants are applied, so its "-alt"
    // looks are derived from black and gold.
    if (stem == "gy250f_se") {  // the special edition: black and gold
        l = { dg_rgb(0.1f, 0.1f, 0.12f), dg_rgb(0.85f, 0.68f, 0.2f), dg_rgb(0.85f, 0.68f, 0.2f),
              dg_rgb(0.1f, 0.1f, 0.12f), dg_rgb(0.85f, 0.68f, 0.2f) };
    }
    if (variant == 1) {  // "-alt1": dark with the maker colour as accent
        // The braces build a complete new Look from the old values before l is overwritten.
        // Assigning field by field would darken l.main first and then copy the darkened colour
        // into the accents.
        l = { dg_shade(l.main, 0.35f), l.main, dg_rgb(0.12f, 0.12f, 0.12f), dg_rgb(0.1f, 0.1f, 0.1f),
              l.main };
    } else if (variant == 2) {  // "-alt2": white with the maker colour as accent
        l = { dg_rgb(0.95f, 0.95f, 0.95f), l.main, l.frame, l.main, dg_rgb(1, 1, 1) };
    }
    return l;
}

static void region(DgImage &img, DgUv uv, DgColour c)
{
    // Turns fractions into pixels: on a 256 x 256 picture PLASTIC covers x 0 to 128 and y 0 to 64.
    dg_fill_rect(img, uv.u0 * img.w, uv.v0 * img.h, uv.u1 * img.w, uv.v1 * img.h, c);
}

static void bike_texture(const std::string &global, const std::string &name, const std::string &stem,
                         int variant, bool four)
{
    const Look l = look_of(stem, variant);
    // Later fills cover earlier ones, so each region is filled before its stripes and marks. Those
    // marks use plain pixel coordinates, which fit this size and the present regions; changing
    // either means moving them as well.
    DgImage img = dg_image(256, 256, 3, dg_rgb(0, 0, 0));
    region(img, PLASTIC, l.main);
    dg_fill_rect(img, 0, 36, 128, 46, l.second);  // tank stripe
    region(img, FENDER, l.second);
    region(img, FRAME, l.frame);
    region(img, BLACK, dg_rgb(0.06f, 0.06f, 0.07f));
    region(img, METAL, dg_rgb(0.55f, 0.56f, 0.58f));
    region(img, CHROME, dg_rgb(0.82f, 0.83f, 0.85f));
    dg_fill_rect(img, 192, 80, 256, 84, dg_rgb(0.95f, 0.95f, 0.97f));  // highlight
    region(img, SEAT, dg_rgb(0.08f, 0.08f, 0.09f));
    dg_fill_rect(img, 0, 150, 128, 170, l.main);  // seat cover panel
    // Stitches along the seat seam, 4 pixels long every 8, just above the cover panel. The last
    // starts at x = 124 and ends at 128, the edge of the seat region.
    for (int x = 4; x < 128; x += 8)
        dg_fill_rect(img, (float)x, 147, (float)x + 4, 148, dg_rgb(0.4f, 0.4f, 0.4f));
    region(img, EXHAUST, four ? dg_rgb(0.62f, 0.55f, 0.5f) : dg_rgb(0.18f, 0.17f, 0.17f));
    region(img, DETAIL, dg_rgb(0.12f, 0.12f, 0.13f));
    for (int k = 0; k < 16; k++)
        dg_fill_rect(img, 192, 128 + k * 4.0f, 256, 129 + k * 4.0f, dg_rgb(0.35f, 0.35f, 0.36f));
    // The shroud graphic: maker colour, a swoosh in the second colour and the name.
    region(img, SHROUD, l.main);
    // Five x, y pairs, matching the count passed below. The shape fills the bottom of the shroud
    // region, which spans rows 192 to 256, and its top edge peaks at (120, 212).
    const float swoosh[] = { 0, 256, 0, 236, 120, 212, 256, 224, 256, 256 };
    dg_fill_polygon(img, swoosh, 5, l.second);
    std::string label = stem == "gy250f_se" ? "GY250F SE" : stem;
    // toupper is undefined for negative values other than EOF, and a plain char may be signed,
    // hence the cast.
    for (char &ch : label) ch = (char)toupper((unsigned char)ch);
    const DgColour text = variant == 2 ? l.main : dg_rgb(1, 1, 1);
    // The size drops by one until the name is at most 236 pixels wide. Centred on x = 128, that
    // leaves 10 pixels free on each side, so long names shrink instead of being cut.
    float size = 40;
    while (dg_text_width(DG_FONT_BOLD, size, label.c_str()) > 236) size -= 1;
    dg_text(img, DG_FONT_BOLD, size, 128, 231, label.c_str(), text, 1);
    // The grain goes on last so that it covers the lettering and stripes too.
    dg_grain(img, 0, 0, 256, 256, 31u + (uint32_t)variant, 24, 0.05f);
    // Colours are written as fractions with three decimals, white being 1.000,1.000,1.000. The
    // casts spell out the double that %f expects.
    std::string chunk = dg_format("[numberbackground:%.3f,%.3f,%.3f][numberforeground:%.3f,%.3f,%.3f]",
                                  (double)l.number_bg.r, (double)l.number_bg.g, (double)l.number_bg.b,
                                  (double)l.number_fg.r, (double)l.number_fg.g, (double)l.number_fg.b);
    dg_write_png(dg_path(global, name), img, chunk.c_str());
}

static void wheel_texture(const std::string &global, const char *name, DgColour rim)
{
    using namespace wheel_uv;
    DgImage img = dg_image(256, 256, 3, dg_rgb(0, 0, 0));
    region(img, TIRE, dg_rgb(0.08f, 0.08f, 0.08f));
    // Knobs: blocks across the tread (the middle of v runs over the tread's top).
    for (int k = 0; k < 64; k++) {
        // 64 blocks at a pitch of 4 pixels fill the 256 columns exactly, so the tread has no seam
        // where u wraps round.
        float x = k * 4.0f;
        float off = (k % 2) ? 8.0f : 0.0f;
        // Odd columns are shifted 8 rows towards the middle, giving a staggered tread: rows 2 to
        // 20 and 40 to 58 for even k, 10 to 28 and 32 to 50 for odd k. All stay inside the tire's
        // 64 rows.
        dg_fill_rect(img, x, 2 + off, x + 2.5f, 20 + off, dg_rgb(0.16f, 0.16f, 0.16f));
        dg_fill_rect(img, x, 40 - off, x + 2.5f, 58 - off, dg_rgb(0.16f, 0.16f, 0.16f));
    }
    region(img, RIM, rim);
    region(img, HUB, dg_rgb(0.55f, 0.55f, 0.57f));
    region(img, SPOKE, dg_rgb(0.8f, 0.8f, 0.82f));
    region(img, DISC, dg_rgb(0.6f, 0.6f, 0.62f));
    // Brake disc holes in four rows of six: k % 6 gives the column and the integer k / 6 the row.
    // Centres run from (8, 140) to (118, 224), which with radius 5 stays within the disc region.
    for (int k = 0; k < 24; k++)
        dg_fill_ellipse(img, 8 + (k % 6) * 22.0f, 140 + (k / 6) * 28.0f, 5, 5, dg_rgb(0.3f, 0.3f, 0.3f));
    region(img, SPROCKET, dg_rgb(0.25f, 0.25f, 0.27f));
    dg_grain(img, 0, 0, 256, 256, 17u, 16, 0.06f);
    dg_write_png_game(dg_path(global, name), img);
}

// ---- All bikes ------------------------------------------------------------------------------

// The file stem of a definition's part names ("@tcf450_frame.zm" -> "tcf450").
static std::string stem_of(const char *frame_model)
{
    // The first character is dropped unchecked, so the name must begin with '@', unlike in
    // strip_at.
    std::string s = frame_model + 1;
    // The suffix is cut by length, not compared: the 15 characters of "tcf450_frame.zm" less 9
    // leave "tcf450". A name with another ending would give a wrong stem.
    return s.substr(0, s.size() - strlen("_frame.zm"));
}

// The comparison counts as 1 or 0, so a leading '@' is skipped and a name without one, even an
// empty one, is kept as it is.
static std::string strip_at(const char *name) { return std::string(name + (name[0] == '@')); }

void dg_bikes(const DgOutput &out)
{
    const std::string &g = out.global;
    // Several definitions may name the same files; the sets let the first of them write and the
    // others pass. Models and textures are tracked apart because a texture can have a stem of its
    // own.
    std::set<std::string> models_done, textures_done;
    // The table ends with a null pointer.
    for (int i = 0; bike_defs[i]; i++) {
        const BikeDef *d = bike_defs[i];
        const std::string stem = stem_of(d->frame_model);
        // A class name ending in 'f' marks a four-stroke. The name must not be empty, since strlen
        // - 1 would wrap.
        const bool four = d->bike_class[strlen(d->bike_class) - 1] == 'f';
        if (models_done.insert(stem).second) {
            // The writer gets a function instead of a finished model because the builders consult
            // dg_detail and dg_visible, so the geometry has to be built afresh for each level of
            // detail.
            dg_write_zm_levels(dg_path(g, strip_at(d->frame_model)), [&] { return frame_model(d, four); });
            dg_write_zm_levels(dg_path(g, strip_at(d->fork_upper_model)),
                               [&] { return fork_upper_model(d); });
            dg_write_zm_levels(dg_path(g, strip_at(d->fork_lower_model)),
                               [&] { return fork_lower_model(d); });
            dg_write_zm_levels(dg_path(g, strip_at(d->swingarm_model)), [&] { return swingarm_model(d); });
            dg_write_zm_levels(dg_path(g, strip_at(d->side_plates_model)),
                               [&] { return side_plates_model(d); });
            dg_write_zm_levels(dg_path(g, strip_at(d->front_plate_model)),
                               [&] { return front_plate_model(d); });
        }
        // The texture and its variants ("tcf450.png", "tcf450-alt1.png", ...).
        std::string tex = strip_at(d->bike_texture);
        if (textures_done.insert(tex).second) {
            // Removes the four characters of ".png". The remaining stem selects the colours and is
            // also the name lettered on the shroud.
            std::string tstem = tex.substr(0, tex.size() - 4);
            bike_texture(g, tex, tstem, 0, four);
            bike_texture(g, tstem + "-alt1.png", tstem, 1, four);
            bike_texture(g, tstem + "-alt2.png", tstem, 2, four);
        }
    }
    // Shared by every definition: wheels, wheel textures and the collision shapes.
    const BikeDef *d = bike_defs[0];
    dg_write_zm_levels(dg_path(g, strip_at(d->front_wheel_model)),
                       [&] { return wheel_model(d->front_wheel, false); });
    dg_write_zm_levels(dg_path(g, strip_at(d->rear_wheel_model)),
                       [&] { return wheel_model(d->rear_wheel, true); });
    wheel_texture(g, "wheels.png", dg_rgb(0.1f, 0.1f, 0.1f));
    wheel_texture(g, "wheels-alt1.png", dg_rgb(0.2f, 0.35f, 0.85f));
    wheel_texture(g, "wheels-alt2.png", dg_rgb(0.85f, 0.65f, 0.15f));
    dg_write_shp(dg_path(g, strip_at(d->frame_shape)), frame_shape(d));
    dg_write_shp(dg_path(g, strip_at(d->fork_upper_shape)), fork_upper_shape(d));
    dg_write_shp(dg_path(g, strip_at(d->fork_lower_shape)), fork_lower_shape(d));
    dg_write_shp(dg_path(g, strip_at(d->swingarm_shape)), swingarm_shape(d));
    dg_write_shp(dg_path(g, strip_at(d->front_wheel_shape)), wheel_shape(d->front_wheel));
    dg_write_shp(dg_path(g, strip_at(d->rear_wheel_shape)), wheel_shape(d->rear_wheel));
}
