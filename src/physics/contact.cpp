// contact: tires and sphere shapes against the height field, against statues and against
// any shape; the parts of a bike against a shape, which the bike pairs (contact_pairs.cpp)
// are made of.
#include "physics/contact.h"
#include "physics/contact_local.h"
#include "physics/ode_vec.h"
#include "util/vec3.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "physics/bike.h"
#include "physics/bike_control.h"
#include "physics/bike_crash.h"
#include "physics/joint_queue.h"
#include "physics/object_grid.h"
#include "physics/physics_race.h"
#include "physics/shape.h"
#include "util/con.h"
#include "util/grow.h"
#include "util/mem.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// ---- small float vector helpers --------------------------------------------------

static inline int finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// ---- softness and joints ---------------------------------------------------------

double contact_erp(double kp, double kd)
{
    const double hk = TICK_SECONDS * kp;
    return hk / (hk + kd);
}

double contact_cfm(double kp, double kd) { return 1.0 / (TICK_SECONDS * kp + kd); }

int contact_make(dBodyID a, dBodyID b, const float pos[3], const float normal[3], float depth, float mu,
                 double kp, double kd, const float *fdir1, dJointFeedback *feedback)
{
    if (!bike_world || !bike_contact_group) return 0;
    if (!finite3(pos) || !finite3(normal) || !std::isfinite(depth) || !std::isfinite(mu)) return 0;
    dContact c;
    memset(&c, 0, sizeof c);
    c.surface.mode = CONTACT_SURFACE_MODE;
    c.surface.mu = mu;
    c.surface.soft_erp = contact_erp(kp, kd);
    c.surface.soft_cfm = contact_cfm(kp, kd);
    for (int k = 0; k < 3; k++) {
        c.geom.pos[k] = pos[k];
        c.geom.normal[k] = normal[k];
    }
    c.geom.depth = depth;
    if (fdir1) {
        c.surface.mode |= dContactFDir1;
        for (int k = 0; k < 3; k++) c.fdir1[k] = fdir1[k];
    }
    joint_queue_contact(a, b, &c, feedback);
    return 1;
}

void contact_tire_softness(float depth, float tire_radius, double *kp, double *kd)
{
    float d = depth / tire_radius;
    if (d > 1.0f) d = 1.0f;
    const double d3 = (double)d * d * d;
    *kp = 24000.0 * d3 + 1000.0;
    *kd = 2300.0 * d3 + 200.0;
}

// ---- tile tables -----------------------------------------------------------------

float contact_tile_friction(const Terrain *t, int type, float w)
{
    const float *value = t->friction_value[type], *speed = t->friction_speed[type];
    const float w2 = w * w;
    int k = 0;
    while (k < TILE_CURVE_POINTS && speed[k] != 0.0f && !(speed[k] * speed[k] > w2)) k++;
    if (k == 0) return value[0];
    if (k < TILE_CURVE_POINTS && speed[k] != 0.0f) {
        const float a = speed[k - 1] * speed[k - 1], b = speed[k] * speed[k];
        const float f = clampf((w2 - a) / (b - a), 0.0f, 1.0f);
        return value[k - 1] + f * (value[k] - value[k - 1]);
    }
    return value[k - 1];
}

void contact_tile_roll_resist(const Terrain *t, int type, float s, float out[2])
{
    const float(*value)[2] = t->roll_resist[type];
    const float *speed = t->roll_resist_speed[type];
    int k = 0;
    while (k < TILE_CURVE_POINTS && speed[k] != 0.0f && !(speed[k] > s)) k++;
    if (k == 0) {
        out[0] = value[0][0];
        out[1] = value[0][1];
    } else if (k < TILE_CURVE_POINTS && speed[k] != 0.0f) {
        const float f = clampf((s - speed[k - 1]) / (speed[k] - speed[k - 1]), 0.0f, 1.0f);
        out[0] = value[k - 1][0] + f * (value[k][0] - value[k - 1][0]);
        out[1] = value[k - 1][1] + f * (value[k][1] - value[k - 1][1]);
    } else {
        out[0] = value[k - 1][0];
        out[1] = value[k - 1][1];
    }
}

int contact_tile_type(const Terrain *t, float x, float z)
{
    if (!t->tilemap || t->spacing <= 0.0f) return 0;
    const int32_t S = 1 << t->grid_log2;
    const float tx = clampf(x * 0.5f / t->spacing, 0.0f, (float)(S - 1));
    const float tz = clampf(z * 0.5f / t->spacing, 0.0f, (float)(S - 1));
    if (!(tx == tx) || !(tz == tz)) return t->tilemap[0];  // NaN
    return t->tilemap[(int32_t)tz * S + (int32_t)tx];
}

void contact_body_pose(dBodyID body, float pos[3], float rot[9])
{
    ode_vec_to_float(pos, dBodyGetPosition(body));
    const dReal *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) rot[3 * i + k] = (float)r[4 * i + k];
}

// ---- terrain triangle walk -------------------------------------------------------

struct CellRange {
    int32_t i0, i1, j0, j1;
};

// Cells under a reach e around q. 0 when there is no ground or q is not finite (a
// position of NaN or infinity must not turn into an endless or undefined walk).
static int cell_range(const Terrain *t, const float q[3], float e, CellRange *r)
{
    if (!t || !t->heights || t->grid_size < 2 || !(t->spacing > 0.0f)) return 0;
    if (!finite3(q) || !std::isfinite(e) || e < 0.0f) return 0;
    const float inv = 1.0f / t->spacing;
    const float x0 = floorf((q[0] - e) * inv), x1 = ceilf((q[0] + e) * inv) - 1.0f;
    const float z0 = floorf((q[2] - e) * inv), z1 = ceilf((q[2] + e) * inv) - 1.0f;
    const float limit = 1073741824.0f;  // 2^30: the integer conversions stay defined
    if (!(fabsf(x0) < limit && fabsf(x1) < limit && fabsf(z0) < limit && fabsf(z1) < limit)) return 0;
    r->i0 = (int32_t)x0;
    r->i1 = (int32_t)x1;
    r->j0 = (int32_t)z0;
    r->j1 = (int32_t)z1;
    return 1;
}

static inline void vertex(const Terrain *t, int32_t u, int32_t v, float out[3])
{
    const int32_t last = t->grid_size - 1;
    const int32_t cu = u < 0 ? 0 : u > last ? last : u;
    const int32_t cv = v < 0 ? 0 : v > last ? last : v;
    out[0] = (float)u * t->spacing;
    out[1] = t->heights[(size_t)cv * t->grid_size + cu];
    out[2] = (float)v * t->spacing;
}

// The two triangles of cell (i, j), normals up, in the split every user of heights uses.
static void cell_triangles(const Terrain *t, int32_t i, int32_t j, float tri[2][9])
{
    if (((i + j) & 1) == 0) {
        vertex(t, i, j, tri[0]);
        vertex(t, i, j + 1, tri[0] + 3);
        vertex(t, i + 1, j + 1, tri[0] + 6);
        vertex(t, i + 1, j + 1, tri[1]);
        vertex(t, i + 1, j, tri[1] + 3);
        vertex(t, i, j, tri[1] + 6);
    } else {
        vertex(t, i, j, tri[0]);
        vertex(t, i, j + 1, tri[0] + 3);
        vertex(t, i + 1, j, tri[0] + 6);
        vertex(t, i + 1, j + 1, tri[1]);
        vertex(t, i + 1, j, tri[1] + 3);
        vertex(t, i, j + 1, tri[1] + 6);
    }
}

// The normal of a terrain contact made to point up and to unit length.
static void upward_unit(float n[3])
{
    if (n[1] < 0.0f) {
        if (n[0] * n[0] + n[2] * n[2] >= 0.0009765625f) {
            n[1] = 0.0f;
        } else {
            n[0] = n[2] = 0.0f;
            n[1] = 1.0f;
        }
    }
    const float l = len3(n);
    if (l > 0.0f && std::isfinite(l)) {
        n[0] /= l;
        n[1] /= l;
        n[2] /= l;
    } else {
        n[0] = n[2] = 0.0f;
        n[1] = 1.0f;
    }
}

static void wheel_centre_axle(const WheelContact *wc, float centre[3], float axle[3])
{
    ode_vec_to_float(centre, dBodyGetPosition(wc->wheel_body));
    dVector3 a;
    dBodyVectorToWorld(wc->wheel_body, wc->axle[0], wc->axle[1], wc->axle[2], a);
    ode_vec_to_float(axle, a);
}

// The deepest contact of a body with the ground triangles of the cells in cr, the rule
// the tire and the shape spheres share: every triangle of every cell that `skip` does
// not pass over, in row order, the first of equal depths kept; its point, its normal
// turned upward, its depth. 0 when no triangle reaches the body.
template <class Skip, class Depth>
static int deepest_ground_contact(const Terrain *t, const CellRange &cr, Skip skip, Depth depth_of,
                                  float point[3], float normal[3], float *depth)
{
    float best = 0.0f, bp[3] = { 0, 0, 0 }, bn[3] = { 0, 1, 0 };
    for (int32_t j = cr.j0; j <= cr.j1; j++)
        for (int32_t i = cr.i0; i <= cr.i1; i++) {
            if (skip(i, j)) continue;
            float tri[2][9];
            cell_triangles(t, i, j, tri);
            for (int k = 0; k < 2; k++) {
                float p[3] = { 0, 0, 0 }, n[3] = { 0, 1, 0 };
                const float d = depth_of(p, n, tri[k]);
                if (d > best) {
                    best = d;
                    memcpy(bp, p, sizeof bp);
                    memcpy(bn, n, sizeof bn);
                }
            }
        }
    if (!(best > 0.0f)) return 0;
    upward_unit(bn);
    memcpy(point, bp, sizeof bp);
    memcpy(normal, bn, sizeof bn);
    *depth = best;
    return 1;
}

// The tire's centre and axle, and the ground cells its torus may reach; 0 when none.
static int tire_cells(const Terrain *t, const WheelContact *wc, float W[3], float a[3], CellRange *cr)
{
    wheel_centre_axle(wc, W, a);
    return cell_range(t, W, wc->ring_radius + wc->tire_radius, cr);
}

int contact_tire_terrain(const Terrain *t, const WheelContact *wc, float point[3], float normal[3],
                         float *depth)
{
    float W[3], a[3];
    CellRange cr;
    if (!tire_cells(t, wc, W, a, &cr)) return 0;
    const float R = wc->ring_radius, r = wc->tire_radius;
    return deepest_ground_contact(
        t, cr, [](int32_t, int32_t) { return false; },
        [&](float p[3], float n[3], const float tri[9]) {
            return shape_torus_triangle(p, n, W, a, R, r, tri);
        },
        point, normal, depth);
}

// k-th index of n visited from the middle outward: m, m + 1, m - 1, m + 2 ...
static inline int32_t middle_out(int32_t n, int32_t k)
{
    const int32_t m = (n - 1) / 2;
    return (k & 1) == 0 ? m - k / 2 : m + (k + 1) / 2;
}

int contact_tire_terrain_probe(const Terrain *t, const WheelContact *wc, float point[3], float normal[3],
                               float *depth)
{
    float W[3], a[3];
    CellRange cr;
    if (!tire_cells(t, wc, W, a, &cr)) return 0;
    const float R = wc->ring_radius, r = wc->tire_radius;
    const int32_t rows = cr.j1 - cr.j0 + 1, cols = cr.i1 - cr.i0 + 1;
    for (int32_t kr = 0; kr < rows; kr++) {
        const int32_t j = cr.j0 + middle_out(rows, kr);
        for (int32_t kc = 0; kc < cols; kc++) {
            const int32_t i = cr.i0 + middle_out(cols, kc);
            float tri[2][9];
            cell_triangles(t, i, j, tri);
            for (int k = 0; k < 2; k++) {
                float p[3], n[3];
                const float d = shape_torus_triangle_fast(p, n, W, a, R, r, tri[k]);
                if (d > 0.0f) {
                    upward_unit(n);
                    memcpy(point, p, sizeof p);
                    memcpy(normal, n, sizeof n);
                    *depth = d;
                    return 1;
                }
            }
        }
    }
    return 0;
}

int contact_sphere_terrain_probe(const Terrain *t, const float centre[3], float radius, float point[3],
                                 float normal[3], float *depth)
{
    CellRange cr;
    if (!cell_range(t, centre, radius, &cr)) return 0;
    // A cell whose corners all lie below the sphere's lowest point cannot reach it: every
    // point of its triangles is farther than the radius from the centre, so their depths
    // are negative and they are skipped. The margin covers the rounding of the triangle
    // test at these coordinates; a height that is not a number is never skipped.
    const float low = centre[1] - radius -
                      (0.05f + 1e-5f * (fabsf(centre[0]) + fabsf(centre[1]) + fabsf(centre[2]) + radius));
    const int32_t last = t->grid_size - 1;
    auto height = [&](int32_t u, int32_t v) {
        const int32_t cu = u < 0 ? 0 : u > last ? last : u;
        const int32_t cv = v < 0 ? 0 : v > last ? last : v;
        return t->heights[(size_t)cv * t->grid_size + cu];
    };
    return deepest_ground_contact(
        t, cr,
        [&](int32_t i, int32_t j) {
            return low > height(i, j) && low > height(i + 1, j) && low > height(i, j + 1) &&
                   low > height(i + 1, j + 1);
        },
        [&](float p[3], float n[3], const float tri[9]) {
            return shape_sphere_triangle(p, n, centre, radius, tri);
        },
        point, normal, depth);
}

// ---- tire on the ground ----------------------------------------------------------

int contact_wheel_ground(const Terrain *t, WheelContact *wc, float friction_scale)
{
    float p[3], n[3], depth;
    if (!contact_tire_terrain(t, wc, p, n, &depth)) {
        wc->depth = 0.0f;
        // The feedback is this tick's ground force; robots read it as the wheel's load,
        // so a wheel in the air must not keep the last landing's force.
        memset(&wc->feedback, 0, sizeof wc->feedback);
        return 0;
    }
    dBodyID body = wc->wheel_body;
    memcpy(wc->point, p, sizeof p);
    memcpy(wc->normal, n, sizeof n);
    wc->depth = depth;
    ode_vec_point_velocity(body, p, wc->point_velocity);

    const int type = contact_tile_type(t, p[0], p[2]);
    const float w = sqrtf(dot3(wc->point_velocity, wc->point_velocity));
    const float mu = contact_tile_friction(t, type, w) * friction_scale;

    double kp, kd;
    contact_tire_softness(depth, wc->tire_radius, &kp, &kd);
    float d = depth / wc->tire_radius;
    if (d > 1.0f) d = 1.0f;

    // First friction direction across the slide, so one edge of ODE's friction pyramid
    // lies along it; a wheel that barely slides takes its heading (normal x axle).
    float f[3];
    cross3(n, wc->point_velocity, f);
    if (dot3(f, f) < 0.0009765625f) {
        dVector3 aw;
        dBodyVectorToWorld(body, wc->axle[0], wc->axle[1], wc->axle[2], aw);
        float a[3];
        ode_vec_to_float(a, aw);
        cross3(n, a, f);
    }
    const float ff = dot3(f, f);
    const float *fdir = nullptr;
    if (ff > 0.0f) {
        const float l = sqrtf(ff);
        f[0] /= l;
        f[1] /= l;
        f[2] /= l;
        fdir = f;
    }
    contact_make(body, nullptr, p, n, depth, mu, kp, kd, fdir, &wc->feedback);

    // Rolling resistance against the wheel's motion along the ground.
    float V[3];
    ode_vec_to_float(V, dBodyGetLinearVel(body));
    const float vn = dot3(V, n);
    const float Vt[3] = { V[0] - n[0] * vn, V[1] - n[1] * vn, V[2] - n[2] * vn };
    const float s = len3(Vt);
    float ab[2];
    contact_tile_roll_resist(t, type, s, ab);
    const float F = ab[0] + (ab[1] - ab[0]) * d;
    const float k = s > 1.0f ? -F / s : -F;
    if (std::isfinite(k)) dBodyAddForce(body, k * Vt[0], k * Vt[1], k * Vt[2]);
    return 1;
}

// ---- shapes ----------------------------------------------------------------------

void contact_place_shape(CollisionShape *s, const float pos[3], const float rot[9])
{
    const CollisionShape *m = s->master ? s->master : nullptr;
    if (!m) return;  // a master holds body coordinates and is never moved
    for (int32_t i = 0; i < s->count; i++) {
        const CollisionSphere &l = m->spheres[i];
        CollisionSphere &w = s->spheres[i];
        w.x = rot[0] * l.x + rot[1] * l.y + rot[2] * l.z + pos[0];
        w.y = rot[3] * l.x + rot[4] * l.y + rot[5] * l.z + pos[1];
        w.z = rot[6] * l.x + rot[7] * l.y + rot[8] * l.z + pos[2];
    }
}

// contact_place_shape, skipped when *placed says the copy already stands at this pose
// (the pair tests place each part once per pair; null places every time).
static void place_once(CollisionShape *s, const float pos[3], const float rot[9], int *placed)
{
    if (placed && *placed) return;
    contact_place_shape(s, pos, rot);
    if (placed) *placed = 1;
}

int contact_shape_terrain(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                          const Terrain *t)
{
    contact_place_shape(shape, pos, rot);
    int hit = 0;
    for (int32_t i = 0; i < shape->count; i++) {
        const CollisionSphere &s = shape->spheres[i];
        const float c[3] = { s.x, s.y, s.z };
        float p[3], n[3], depth;
        if (!contact_sphere_terrain_probe(t, c, s.radius, p, n, &depth)) continue;
        hit = 1;
        if (body) contact_make(body, nullptr, p, n, depth, s.mu, 2500.0, 250.0, nullptr, nullptr);
    }
    return hit;
}

int contact_sphere_sphere(const CollisionSphere *a, dBodyID body_a, const CollisionSphere *b, dBodyID body_b,
                          int mode, ContactHit *hit)
{
    const float D[3] = { b->x - a->x, b->y - a->y, b->z - a->z };
    const float reach = a->radius + b->radius;
    const float dd = dot3(D, D);
    if (!(dd < reach * reach)) return 0;
    if (!body_a && !body_b) return 1;
    const float dist = sqrtf(dd);
    float n[3];
    if (dist > 0.0f) {
        n[0] = D[0] / dist;
        n[1] = D[1] / dist;
        n[2] = D[2] / dist;
    } else {  // concentric: any direction separates them; push B up
        n[0] = n[2] = 0.0f;
        n[1] = 1.0f;
    }
    const float depth = reach - dist;
    const float along = a->radius - depth * 0.5f;
    const float P[3] = { a->x + n[0] * along, a->y + n[1] * along, a->z + n[2] * along };
    if (hit) {
        memcpy(hit->point, P, sizeof P);
        contact_point_velocity(body_a, P, hit->point_velocity);
        memcpy(hit->normal, n, sizeof n);
        hit->depth = depth;
        memset(&hit->feedback, 0, sizeof hit->feedback);
    }
    if (mode == CONTACT_TEST) return 1;
    const double kp = a->stiffness < b->stiffness ? a->stiffness : b->stiffness;
    const double kd = a->damping < b->damping ? a->damping : b->damping;
    const float mu = a->mu < b->mu ? a->mu : b->mu;
    contact_sphere_touch(body_a, body_b, P, n, depth, mu, kp, kd, mode);
    return 1;
}

static int shape_shape(CollisionShape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                       int *placed_a, CollisionShape *b, dBodyID body_b, const float pos_b[3],
                       const float rot_b[9], int *placed_b, int mode)
{
    const float D[3] = { pos_b[0] - pos_a[0], pos_b[1] - pos_a[1], pos_b[2] - pos_a[2] };
    const float reach = shape_get_radius(a) + shape_get_radius(b);
    if (!(dot3(D, D) < reach * reach)) return 0;
    place_once(a, pos_a, rot_a, placed_a);
    place_once(b, pos_b, rot_b, placed_b);
    int hit = 0;
    // A master's spheres are not placed round its pose: every pair is tested.
    if (!a->master || !b->master || b->count > SHAPE_MAX_SPHERES) {
        for (int32_t i = 0; i < a->count; i++)
            for (int32_t j = 0; j < b->count; j++)
                hit |= contact_sphere_sphere(&a->spheres[i], body_a, &b->spheres[j], body_b, mode, nullptr);
        return hit;
    }
    // A sphere that does not reach the other shape's bounding sphere touches none of its
    // spheres (a miss has no effects), so only the pairs of spheres that reach the other
    // bound are tested, in the same order. The slack covers the rounding of the bounds
    // and of the placed centres.
    const float ra = shape_get_radius(a), rb = shape_get_radius(b);
    int32_t near_b[SHAPE_MAX_SPHERES];
    int32_t nb = 0;
    for (int32_t j = 0; j < b->count; j++) {
        const CollisionSphere &s = b->spheres[j];
        const float d[3] = { s.x - pos_a[0], s.y - pos_a[1], s.z - pos_a[2] };
        const float lim = (ra + s.radius) * 1.001f + 0.01f;
        if (dot3(d, d) < lim * lim || !std::isfinite(dot3(d, d))) near_b[nb++] = j;
    }
    if (nb == 0) return 0;
    for (int32_t i = 0; i < a->count; i++) {
        const CollisionSphere &s = a->spheres[i];
        const float d[3] = { s.x - pos_b[0], s.y - pos_b[1], s.z - pos_b[2] };
        const float lim = (rb + s.radius) * 1.001f + 0.01f;
        if (!(dot3(d, d) < lim * lim) && std::isfinite(dot3(d, d))) continue;
        for (int32_t k = 0; k < nb; k++)
            hit |= contact_sphere_sphere(&s, body_a, &b->spheres[near_b[k]], body_b, mode, nullptr);
    }
    return hit;
}

int contact_shape_shape(CollisionShape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        CollisionShape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int mode)
{
    return shape_shape(a, body_a, pos_a, rot_a, nullptr, b, body_b, pos_b, rot_b, nullptr, mode);
}

static int wheel_shape(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                       int *placed, WheelContact *wc, int mode)
{
    float W[3], a[3];
    wheel_centre_axle(wc, W, a);
    const float R = wc->ring_radius, r = wc->tire_radius;
    const float D[3] = { W[0] - pos[0], W[1] - pos[1], W[2] - pos[2] };
    const float reach = R + r + shape_get_radius(shape);
    if (!(dot3(D, D) < reach * reach)) return 0;
    place_once(shape, pos, rot, placed);
    int hit = 0;
    ContactHit best;
    memset(&best, 0, sizeof best);
    // The nearest ring point lies the ring radius (or, for a ring of no radius, nothing)
    // from the wheel centre, so a sphere farther than that plus both radii, with a little
    // slack for the rounding, misses the tire and is skipped.
    const float ring = R > 0.0f ? R : 0.0f;
    for (int32_t i = 0; i < shape->count; i++) {
        const CollisionSphere &s = shape->spheres[i];
        const float c[3] = { s.x, s.y, s.z };
        const float dc[3] = { c[0] - W[0], c[1] - W[1], c[2] - W[2] };
        const float lim = (ring + r + s.radius) * 1.001f + 0.01f;
        if (!(dot3(dc, dc) < lim * lim) && std::isfinite(dot3(dc, dc))) continue;
        float near[3];
        shape_ring_nearest_point(near, W, a, R, c);
        const CollisionSphere tire = { near[0], near[1], near[2], r, 1.0f, 25000.0f, 2500.0f };
        ContactHit h;
        if (!contact_sphere_sphere(&tire, wc->wheel_body, &s, body, mode, &h)) continue;
        hit = 1;
        if (h.depth > best.depth) best = h;
    }
    // A tire resting on an object looks to the bike step like a tire on the ground.
    if (best.depth > 0.0f) contact_wheel_touch(wc, &best);
    return hit;
}

int contact_wheel_shape(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                        WheelContact *wc, int mode)
{
    return wheel_shape(shape, body, pos, rot, nullptr, wc, mode);
}

// ---- whole bikes -----------------------------------------------------------------

int contact_bike_terrain(Bike *bike)
{
    const Terrain *t = terrain;
    float sigma = 1.0f;
    if (bike->options & BIKE_OPT_ARCADE) {
        const float lean = bike_lean_angle(bike->bodies[BIKE_FRAME]);
        sigma = 1.0f - 0.375f * clampf(4.0f * fabsf(lean) / PI_F, 0.0f, 1.0f);
    }
    int w = contact_wheel_ground(t, &bike->front_contact, sigma);
    w |= contact_wheel_ground(t, &bike->rear_contact, sigma);

    float pos[3], rot[9];
    if (bike->frame_shape) {
        contact_body_pose(bike->bodies[BIKE_FRAME], pos, rot);
        w |= contact_shape_terrain(bike->frame_shape, bike->bodies[BIKE_FRAME], pos, rot, t);
    }
    int p = 0;
    CollisionShape *const parts[3] = { bike->fork_upper_shape, bike->fork_lower_shape, bike->swingarm_shape };
    const int bodies[3] = { BIKE_FORK_UPPER, BIKE_FORK_LOWER, BIKE_SWINGARM };
    for (int k = 0; k < 3; k++) {
        if (!parts[k]) continue;
        dBodyID b = bike->bodies[bodies[k]];
        contact_body_pose(b, pos, rot);
        p |= contact_shape_terrain(parts[k], b, pos, rot, t);
    }
    if (bike->rider_shape) {
        dBodyID b = bike->bodies[BIKE_RIDER];
        contact_body_pose(b, pos, rot);
        if (contact_shape_terrain(bike->rider_shape, b, pos, rot, t)) {
            p |= 1;
            const dReal *v = dBodyGetLinearVel(b);
            const double v2 = dot3(v, v);
            if (rot[4] < 0.0f && v2 > 25.0 && bike->crash_timer <= 0 && bike->knock >= 0.0f)
                bike_crash_start(bike);
        }
    }
    if (p) bike->fell = 1;
    return w | p;
}

void contact_part_pose(const Bike *bike, PartPoses *pp, int body)
{
    if (pp->posed[body]) return;
    contact_body_pose(bike->bodies[body], pp->pos[body], pp->rot[body]);
    pp->posed[body] = 1;
}

int contact_bike_shape_posed(Bike *bike, PartPoses *pp, CollisionShape *shape, dBodyID body,
                             const float pos[3], const float rot[9], int *placed, int mode,
                             int front_assembly_only)
{
    const int front_mode = front_assembly_only ? CONTACT_TEST : mode;
    int mask = 0;
    if (bike->front_wheel_shape &&
        wheel_shape(shape, body, pos, rot, placed, &bike->front_contact, front_mode))
        mask |= CONTACT_BIT_FRONT_WHEEL;
    if (bike->rear_wheel_shape && wheel_shape(shape, body, pos, rot, placed, &bike->rear_contact, mode))
        mask |= CONTACT_BIT_REAR_WHEEL;
    const struct {
        CollisionShape *part;
        int body;
        int mode;
    } parts[5] = {
        { bike->frame_shape, BIKE_FRAME, mode },
        { bike->fork_upper_shape, BIKE_FORK_UPPER, front_mode },
        { bike->fork_lower_shape, BIKE_FORK_LOWER, front_mode },
        { bike->swingarm_shape, BIKE_SWINGARM, mode },
        { bike->rider_shape, BIKE_RIDER, mode },
    };
    for (const auto &p : parts) {
        if (!p.part) continue;
        dBodyID b = bike->bodies[p.body];
        float own_pos[3], own_rot[9];
        const float *bp = own_pos, *br = own_rot;
        int *part_placed = nullptr;
        if (pp) {
            contact_part_pose(bike, pp, p.body);
            bp = pp->pos[p.body];
            br = pp->rot[p.body];
            part_placed = &pp->placed[p.body];
        } else {
            contact_body_pose(b, own_pos, own_rot);
        }
        if (shape_shape(p.part, b, bp, br, part_placed, shape, body, pos, rot, placed, p.mode))
            mask |= 1 << p.body;
    }
    return mask;
}

int contact_bike_shape_contacts(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                                const float rot[9], int mode, int front_assembly_only)
{
    return contact_bike_shape_posed(bike, nullptr, shape, body, pos, rot, nullptr, mode, front_assembly_only);
}

// contact_bike_shape; *placed says whether the shape copy already stands at its pose.
static int bike_shape(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                      int *placed)
{
    const int mask = contact_bike_shape_posed(bike, nullptr, shape, body, pos, rot, placed, CONTACT_JOINT, 0);
    if ((mask & CONTACT_BIT_RIDER) && bike->crash_timer == 0) {
        const dReal *rv = dBodyGetLinearVel(bike->bodies[BIKE_RIDER]);
        double v[3] = { rv[0], rv[1], rv[2] };
        if (body) {
            const dReal *ov = dBodyGetLinearVel(body);
            for (int k = 0; k < 3; k++) v[k] -= ov[k];
        }
        if (dot3(v, v) > 400.0 && bike->crash_timer < 1 && bike->knock >= 0.0f) bike_crash_start(bike);
    }
    return mask;
}

int contact_bike_shape(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                       const float rot[9])
{
    return bike_shape(bike, shape, body, pos, rot, nullptr);
}

// ---- contacts from statues -------------------------------------------------------
// Every touching pair of spheres makes a contact, so a statue of many overlapping
// spheres would give a bike hundreds of joints a tick. The touches of one statue are
// gathered per bike body and only the deepest STATUE_BODY_CONTACTS of each are made;
// over all statues a bike gets at most STATUE_TICK_CONTACTS a tick, taken in statue
// order. The kept contacts are made in the order the tests met them, so below the
// bounds nothing changes. Per bike and per thread: the same for any number of threads.

struct GatheredContact {
    PairEffect touch;  // body a: the bike's part; body b: the statue's (null)
    int32_t order;     // which touch of the statue this was
};

struct StatueGather {
    const Bike *bike;
    GatheredContact kept[BIKE_BODY_COUNT][STATUE_BODY_CONTACTS];
    int32_t count[BIKE_BODY_COUNT];
    int32_t touches;    // touches of the current statue so far
    int32_t tick_left;  // contacts the bike may still get from statues this tick
};

static thread_local StatueGather *s_gather;
static std::atomic<int64_t> s_statue_contacts, s_statue_contacts_dropped;

int64_t contact_statue_contacts_made(void) { return s_statue_contacts.load(std::memory_order_relaxed); }
int64_t contact_statue_contacts_dropped(void)
{
    return s_statue_contacts_dropped.load(std::memory_order_relaxed);
}

static int32_t body_index(const Bike *bike, dBodyID body)
{
    for (int32_t i = 0; i < BIKE_BODY_COUNT; i++)
        if (bike->bodies[i] == body) return i;
    return -1;
}

int contact_statue_gather(const PairEffect &touch)
{
    StatueGather *g = s_gather;
    if (!g) return 0;
    const int32_t b = body_index(g->bike, touch.body_a);
    if (b < 0) return 0;
    const float depth = touch.depth;
    GatheredContact c;
    c.touch = touch;
    c.order = g->touches++;
    GatheredContact *kept = g->kept[b];
    if (g->count[b] < STATUE_BODY_CONTACTS) {
        kept[g->count[b]++] = c;
        return 1;
    }
    // Full: the new touch takes the place of the shallowest kept one when it is deeper.
    // Of equal depths the later touch counts as the shallower, so the choice follows
    // the order of the tests alone.
    int32_t worst = 0;
    for (int32_t k = 1; k < STATUE_BODY_CONTACTS; k++)
        if (kept[k].touch.depth < kept[worst].touch.depth ||
            (kept[k].touch.depth == kept[worst].touch.depth && kept[k].order > kept[worst].order))
            worst = k;
    if (depth > kept[worst].touch.depth) kept[worst] = c;
    return 1;
}

// Makes the contacts kept from one statue in the order they were met, as far as the
// bike's budget for the tick goes, and empties the gather for the next statue.
static void make_gathered(StatueGather *g)
{
    GatheredContact all[(int)BIKE_BODY_COUNT * (int)STATUE_BODY_CONTACTS];
    int32_t n = 0;
    for (int32_t b = 0; b < BIKE_BODY_COUNT; b++)
        for (int32_t k = 0; k < g->count[b]; k++) {
            int32_t at = n++;
            while (at > 0 && all[at - 1].order > g->kept[b][k].order) {
                all[at] = all[at - 1];
                at--;
            }
            all[at] = g->kept[b][k];
        }
    // More than the tick has left: the deepest of them, ties to the earlier touch.
    bool take[(int)BIKE_BODY_COUNT * (int)STATUE_BODY_CONTACTS];
    for (int32_t i = 0; i < n; i++) take[i] = n <= g->tick_left;
    for (int32_t left = g->tick_left; n > g->tick_left && left > 0; left--) {
        int32_t best = -1;
        for (int32_t i = 0; i < n; i++)
            if (!take[i] && (best < 0 || all[i].touch.depth > all[best].touch.depth)) best = i;
        take[best] = true;
    }
    int32_t taken = 0;
    for (int32_t i = 0; i < n && g->tick_left > 0; i++) {
        if (!take[i]) continue;
        taken++;
        const PairEffect &c = all[i].touch;
        if (!contact_make(c.body_b, c.body_a, c.point, c.normal, c.depth, c.mu, c.kp, c.kd, nullptr, nullptr))
            continue;
        g->tick_left--;
        s_statue_contacts.fetch_add(1, std::memory_order_relaxed);
    }
    if (g->touches > taken)
        s_statue_contacts_dropped.fetch_add(g->touches - taken, std::memory_order_relaxed);
    memset(g->count, 0, sizeof g->count);
    g->touches = 0;
}

static const float IDENTITY[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };

// A camera-facing statue collides unturned.
static const float *statue_rotation(const Statue *s)
{
    return s->facing_distance != 0.0f ? IDENTITY : s->rotation;
}

void contact_place_statues(void)
{
    for (int32_t i = 0; i < statues.count; i++) {
        Statue *s = grow_item<Statue>(&statues, i);
        if (!s || !s->shape) continue;
        const float pos[3] = { s->x, s->y, s->z };
        contact_place_shape(s->shape, pos, statue_rotation(s));
    }
}

// The statues near the bike, ascending; their shapes placed (placed != 0) or placed here.
static void bike_statues(Bike *bike, GrowArray *scratch, int placed, GrowArray *touched)
{
    if (!terrain || !(terrain->world_size > 0.0f)) return;
    const dReal *P = dBodyGetPosition(bike->bodies[BIKE_FRAME]);
    const float px = (float)P[0], pz = (float)P[2], ws = terrain->world_size;
    const int32_t x0 = objgrid_cell(px - 6.0f, ws), x1 = objgrid_cell(px + 6.0f, ws);
    const int32_t z0 = objgrid_cell(pz - 6.0f, ws), z1 = objgrid_cell(pz + 6.0f, ws);
    const GrowArray *list = scratch ? objgrid_query_into(x0, x1, z0, z1, scratch)
                                    : objgrid_query(x0, x1, z0, z1);
    if (!list) return;
    StatueGather gather;
    gather.bike = bike;
    memset(gather.count, 0, sizeof gather.count);
    gather.touches = 0;
    gather.tick_left = STATUE_TICK_CONTACTS;
    for (int32_t k = 0; k < list->count; k++) {
        const int32_t index = *grow_item<int32_t>(list, k);
        Statue *s = grow_item<Statue>(&statues, index);
        if (!s || !s->shape) continue;
        const float pos[3] = { s->x, s->y, s->z };
        int done = placed;
        s_gather = &gather;
        const int mask = bike_shape(bike, s->shape, nullptr, pos, statue_rotation(s),
                                    placed ? &done : nullptr);
        s_gather = nullptr;
        make_gathered(&gather);
        if (!mask) continue;
        // Wheels against a start gate only rest on it; anything else leans on it.
        const int leaned = (mask & ~(CONTACT_BIT_FRONT_WHEEL | CONTACT_BIT_REAR_WHEEL)) != 0;
        if (!touched) {
            s->last_touch_tick = physics_race.tick;
            if (leaned) s->last_lean_tick = physics_race.tick;
            continue;
        }
        if (touched->element_size == 0 && !grow_init(touched, sizeof(StatueTouch))) mem_out_of_memory_exit();
        const StatueTouch t = { index, leaned };
        if (!grow_append(touched, &t)) mem_out_of_memory_exit();
    }
}

void contact_bike_world(Bike *bike)
{
    contact_bike_terrain(bike);
    bike_statues(bike, nullptr, 0, nullptr);
}

void contact_bike_world_apart(Bike *bike, GrowArray scratch[2], GrowArray *touched)
{
    contact_bike_terrain(bike);
    bike_statues(bike, scratch, 1, touched);
}

int contact_bike_none(Bike *bike) { return 0; }
