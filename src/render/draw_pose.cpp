// draw_pose: the rider skeleton — lean-back, two-bone inverse kinematics, arm, leg,
// pelvis and head poses — from the physics bodies alone. No GL here.
#include "render/draw_bike.h"
#include "util/vec3.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "physics/physics_body.h"
#include "physics/bike.h"
#include "physics/physics_pose.h"

namespace {

// Turns the physics bodies of a bike into world-space bones for the skinned rider and a pose for
// the head. The rider body is copied and leaned back first, and the arms, legs, pelvis and head
// each start from that leaned copy, so they fit together as long as the bodies do not move between
// the calls. Elbows and knees come from one two-bone solver, which is given a hint for the side to
// bend to. Directions too short to normalise are replaced by a fallback axis.
struct V {
    float x, y, z;
};
V operator+(V a, V b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
V operator-(V a, V b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
V operator*(V a, float s) { return { a.x * s, a.y * s, a.z * s }; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
float length(V a) { return sqrtf(dot(a, a)); }
V vec_load(const float *f) { return { f[0], f[1], f[2] }; }
void vec_store(V a, float *f) { f[0] = a.x, f[1] = a.y, f[2] = a.z; }

// Unit vector along a; a vector too short to have a direction gives the fallback, so
// a degenerate pose stays finite.
V unit(V a, V fallback)
{
    const float l = length(a);
    // The negated test also sends a NaN length to the fallback. The fallback is returned as given,
    // so a zero vector can stand for no direction.
    if (!(l > 1e-12f) || !std::isfinite(l)) return fallback;
    return a * (1.0f / l);
}
V unit(V a) { return unit(a, V{ 1, 0, 0 }); }

// The axes are the columns of R, whose fourth column is unused: axis(2) reads R[2], R[6] and
// R[10]. to_world sums in double and rounds last; vector rotates without moving.
struct Pose {
    double p[3], R[12];
    V to_world(const float *l) const
    {
        V r;
        float *o = &r.x;
        for (int k = 0; k < 3; k++)
            o[k] = (float)(p[k] + R[4 * k] * l[0] + R[4 * k + 1] * l[1] + R[4 * k + 2] * l[2]);
        return r;
    }
    V to_world(float x, float y, float z) const
    {
        const float l[3] = { x, y, z };
        return to_world(l);
    }
    V axis(int c) const { return { (float)R[c], (float)R[4 + c], (float)R[8 + c] }; }
    V vector(V l) const { return axis(0) * l.x + axis(1) * l.y + axis(2) * l.z; }
};

Pose body_pose(dBodyID body)
{
    Pose q;
    const dReal *p = physics_body_position(body), *R = physics_body_rotation(body);
    for (int k = 0; k < 3; k++) q.p[k] = p[k];
    for (int k = 0; k < 12; k++) q.R[k] = R[k];
    return q;
}

Pose rider_pose(const Bike *bike)
{
    RiderPose r;
    draw_rider_pose(bike, &r);
    Pose q;
    memcpy(q.p, r.position, sizeof q.p);
    memcpy(q.R, r.rotation, sizeof q.R);
    return q;
}

void set_bone(float offsets[][3], float matrices[][9], int bone, V origin, V r0, V r1, V r2)
{
    vec_store(origin, offsets[bone]);
    vec_store(r0, matrices[bone]);
    vec_store(r1, matrices[bone] + 3);
    vec_store(r2, matrices[bone] + 6);
}

V ik(V root, float a, V target, float b, V hint)
{
    float r[3], t[3], h[3];
    vec_store(root, r), vec_store(target, t), vec_store(hint, h);
    draw_ik_two_bone(r, a, t, b, h);
    return vec_load(h);
}

}  // namespace

void draw_ik_two_bone(const float root_[3], float a, const float target_[3], float b, float hint_[3])
{
    const V root = vec_load(root_), target = vec_load(target_), hint = vec_load(hint_);
    const V d = target - root;
    float D = length(d);
    // A target at the root has no direction: reach along the hint's side instead.
    const V u = unit(d, unit(hint - root, V{ 0, -1, 0 }));
    // Keeps a bend even when the target is out of reach. With a = b = 1, a target 1.5 away gives x
    // = 2.25 / 3 = 0.75 and h = 0.66; one 2.5 away is treated as 1.9, giving x = 0.95 and h =
    // 0.31. The first bone keeps its length a either way.
    D = fminf(D, 0.95f * (a + b));
    float x = 0.0f, h = a;
    if (D > 1e-6f) {
        x = (D * D + a * a - b * b) / (2.0f * D);
        x = clampf(x, -a, a);  // closer than |a - b|: no real bend
        h = sqrtf(fmaxf(a * a - x * x, 0.0f));
    }
    const V p = hint - root;
    // The part of the hint across the line gives the bend direction; the zero fallback is what the
    // next test looks for.
    V w = unit(p - u * dot(p, u), V{ 0, 0, 0 });
    if (length(w) == 0.0f) {
        // The hint lies on the line: bend in any plane through it.
        w = unit(cross(u, fabsf(u.y) < 0.9f ? V{ 0, 1, 0 } : V{ 1, 0, 0 }));
    }
    vec_store(root + u * x + w * h, hint_);
}

void draw_rider_pose(const Bike *bike, RiderPose *out)
{
    const BikeDef *d = &bike->def;
    Pose r = body_pose(bike->bodies[BIKE_RIDER]);
    const Pose fork = body_pose(bike->bodies[BIKE_FORK_UPPER]);
    const V Ps = r.to_world(0, d->shoulders[0][1], d->shoulders[0][2]);
    const V Pg = fork.to_world(0, d->grips[0][1], d->grips[0][2]);
    // A distance of 1 ft gives a lean of 0.25, and 0.25 ft or less gives the full lean of 1.
    const float f = clampf(1.25f - length(Ps - Pg), 0.0f, 1.0f);
    out->lean = f > 0 ? f : 0.0f;
    if (f > 0) {
        const V H0 = r.to_world(d->hips[0]);
        const V X = r.axis(0), Y = r.axis(1), Z = r.axis(2);
        // Tilts the up axis towards the rear axis about X, by some 20 degrees at f = 1, where the
        // tangent is 0.375. The cross products then rebuild axes at right angles.
        const V Y1 = unit(Y + Z * (0.375f * f), Y);
        const V Z1 = cross(X, Y1);
        const V Y2 = cross(Z1, X);
        const V cols[3] = { X, Y2, Z1 };
        for (int c = 0; c < 3; c++) {
            r.R[c] = cols[c].x;
            r.R[4 + c] = cols[c].y;
            r.R[8 + c] = cols[c].z;
        }
        const V H1 = r.to_world(d->hips[0]);
        // Moves the body so that the hip is back where it was before the tilt; the lean thus
        // pivots at the hips and not at the body's origin.
        const V m = H0 - H1;
        r.p[0] += m.x, r.p[1] += m.y, r.p[2] += m.z;
    }
    memcpy(out->position, r.p, sizeof r.p);
    memcpy(out->rotation, r.R, sizeof r.R);
}

void draw_rider_arm_pose(const Bike *bike, float offsets[][3], float matrices[][9])
{
    const BikeDef *d = &bike->def;
    const Pose r = rider_pose(bike);
    const Pose fork = body_pose(bike->bodies[BIKE_FORK_UPPER]);
    const V S = r.vector(V{ 0, d->shoulders[0][1] - d->hips[0][1], d->shoulders[0][2] - d->hips[0][2] });
    const V SL = r.to_world(d->shoulders[0]), SR = r.to_world(d->shoulders[1]);
    const V GL = fork.to_world(d->grips[0]), GR = fork.to_world(d->grips[1]);
    const float Dy = SR.y - SL.y;
    const V G = GR - GL;

    // The hint only sets the side the elbow bends to: outward, down and to the rear. It drops
    // further when the left shoulder is the lower one: Dy = 0.4 puts it 1.6 ft below the shoulder
    // instead of 1.
    const V hl = r.to_world(d->shoulders[0][0] - 0.5f, d->shoulders[0][1] - (1.5f * fmaxf(Dy, 0) + 1),
                            d->shoulders[0][2] + 2) -
                 G;
    const V EL = ik(SL, d->upper_arm, GL, d->forearm, hl);
    V r0 = unit(SL - EL), r2 = unit(cross(r0, S), r.axis(2));
    set_bone(offsets, matrices, 2, SL, r0, cross(r2, r0), r2);
    r0 = unit(EL - GL);
    V r1 = unit(cross(GL - GR, r0), r.axis(1));
    set_bone(offsets, matrices, 0, EL, r0, r1, cross(r0, r1));

    const V hr = r.to_world(d->shoulders[1][0] + 0.5f,
                            d->shoulders[1][1] - (0.125f * bike->throttle + 1.5f * fmaxf(-Dy, 0) + 0.9f),
                            d->shoulders[1][2] + 2) +
                 G;
    const V ER = ik(SR, d->upper_arm, GR, d->forearm, hr);
    // Here the bones run from shoulder to grip, on the left arm from grip to shoulder, so the x
    // rows of both arms point the same way across the body. The grip difference is reversed too,
    // which keeps r1 on the same side.
    r0 = unit(ER - SR);
    r2 = unit(cross(r0, S), r.axis(2));
    set_bone(offsets, matrices, 3, SR, r0, cross(r2, r0), r2);
    r0 = unit(GR - ER);
    r1 = unit(cross(GR - GL, r0), r.axis(1));
    set_bone(offsets, matrices, 1, ER, r0, r1, cross(r0, r1));
}

void draw_rider_leg_pose(const Bike *bike, float offsets[][3], float matrices[][9])
{
    const BikeDef *d = &bike->def;
    const Pose r = rider_pose(bike);
    const V HL = r.to_world(d->hips[0]), HR = r.to_world(d->hips[1]);
    const V H = HR - HL;
    float fl[3], fr[3], wl = 0, wr = 0;
    physics_pose_rider_foot_targets(bike, fl, &wl, fr, &wr);
    const V F[2] = { vec_load(fl), vec_load(fr) };
    const float W[2] = { wl, wr };
    const V hips[2] = { HL, HR };
    for (int k = 0; k < 2; k++) {
        // Outward and 2 ft ahead of the hip, so that the knee bends forward.
        const V hint = r.to_world(d->hips[k][0] + (k ? 0.5f : -0.5f), d->hips[k][1], d->hips[k][2] - 2);
        const V knee = ik(hips[k], d->thigh, F[k], d->shin, hint);
        V r1 = unit(hips[k] - knee, r.axis(1) * -1.0f);
        V r2 = unit(cross(H, r1), r.axis(2));
        set_bone(offsets, matrices, 6 + k, hips[k], cross(r1, r2), r1, r2);
        r1 = unit(knee - F[k], r.axis(1));
        const V n = cross(hips[k] - knee, F[k] - knee);
        // The foot's weight moves the shin's side axis from the hip line (0) to the normal of the
        // knee's bending plane (1). In an almost straight leg that normal has no reliable
        // direction, so the hip line is kept.
        const V side = dot(n, n) >= 0.001f ? H + (n - H) * W[k] : H;
        r2 = unit(cross(side, r1), r.axis(2));
        set_bone(offsets, matrices, 4 + k, knee, cross(r1, r2), r1, r2);
    }
}

void draw_rider_skeleton(const Bike *bike, RiderSkeleton *out)
{
    const BikeDef *d = &bike->def;
    // The pivots are not copied: they point into the bike's definition, so the bike must outlive
    // the skeleton. Arms fill bones 0 to 3, legs 4 to 7, and the pelvis is 8.
    out->pivots = d->skin_rest_points;
    draw_rider_arm_pose(bike, out->offsets, out->matrices);
    draw_rider_leg_pose(bike, out->offsets, out->matrices);
    const Pose r = rider_pose(bike);
    const V origin = r.to_world(0, d->hips[0][1], d->hips[0][2]);
    const V top = r.to_world(0, d->shoulders[0][1], d->shoulders[0][2]);
    const V r0 = r.axis(0), r1 = unit(top - origin, r.axis(1));
    set_bone(out->offsets, out->matrices, 8, origin, r0, r1, cross(r0, r1));
}

void draw_rider_head_pose(const Bike *bike, float position[3], float rotation[9])
{
    const Pose r = rider_pose(bike);
    vec_store(r.to_world(bike->def.head_point), position);
    const V Y = r.axis(1), Z = r.axis(2);
    const dReal *lv = physics_body_velocity(bike->bodies[BIKE_RIDER]);
    V v = { (float)lv[0], (float)lv[1], (float)lv[2] };
    // Z points to the rear, so this takes out backward motion; w then points against the travel,
    // as the head's rear axis does.
    if (dot(v, Z) >= 0) v = v - Z * dot(v, Z);
    V w = Z - v;
    const float wl2 = dot(w, w);
    if (wl2 < 1024) {
        // At low speed the head follows the body more: a length of 16 gives s = 0.5, half way
        // between the body's rear axis and w.
        const float s = sqrtf(wl2) / 32;
        w.x = Z.x + (w.x - Z.x) * s;
        w.z = Z.z + (w.z - Z.z) * s;
    }
    const float rr = sqrtf(w.x * w.x + w.z * w.z);
    // Raises the rear axis so that the face looks down, more so when slow: up / rr is close to 0.6
    // for a small rr, 0.425 at 30 and 0.25 from 60 on.
    const float up = fmaxf((60 - rr) * rr * 0.0058333334f, 0) + 0.25f * rr;
    // With no horizontal part (rr = 0) the head looks along the body's own rear axis.
    V g = unit(V{ w.x, up, w.z }, Z);
    const V A = (Y * 1.5f - Z) * 0.5547002f, B = (Y * 1.5f + Z) * 0.5547002f;
    V U = { 0, 1, 0 };
    const float ua = length(U - A);
    if (ua > 0.5f) U = A + (U - A) * (0.5f / ua);
    // Triples the part of g along A, and the step after the limit cuts it back to a third. The
    // 0.75 limit around B is therefore three times tighter in that direction, and a g within it
    // comes out unchanged.
    g = g + A * (2 * dot(g, A));
    const float gb = length(g - B);
    if (gb > 0.75f) g = B + (g - B) * (0.75f / gb);
    g = g - A * ((2.0f / 3.0f) * dot(g, A));
    // g keeps its direction and U only settles the roll, because both other axes are built at
    // right angles to g.
    V Xh = cross(U, g);
    V Yh = cross(g, Xh);
    Xh = unit(Xh, r.axis(0));
    Yh = unit(Yh, Y);
    g = unit(g, Z);
    const V cols[3] = { Xh, Yh, g };
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < 3; c++) rotation[3 * i + c] = (&cols[c].x)[i];
}
