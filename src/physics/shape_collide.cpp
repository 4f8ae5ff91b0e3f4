// Torus and sphere against one triangle, in single precision. A tire is the ring of
// radius R (through the centres of the tire's cross-sections) swept by a tube of
// radius r; the disc inside the ring counts as solid.
#include "physics/shape.h"

#include <cmath>
#include "util/vec3.h"

namespace {

constexpr float EPS20 = 9.5367431640625e-7f;          // 2^-20
constexpr float EPS30 = 9.31322574615478515625e-10f;  // 2^-30

struct V3 {
    float x, y, z;
};
inline V3 ld(const float *p) { return { p[0], p[1], p[2] }; }
inline void st(float *o, V3 v)
{
    o[0] = v.x;
    o[1] = v.y;
    o[2] = v.z;
}
inline V3 operator+(V3 a, V3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
inline V3 operator-(V3 a, V3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline V3 operator-(V3 a) { return { -a.x, -a.y, -a.z }; }
inline V3 operator*(V3 a, float s) { return { a.x * s, a.y * s, a.z * s }; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
inline float len(V3 a) { return std::sqrt(dot(a, a)); }

// v with its component along axis removed (axis of any non-zero length).
inline V3 perp(V3 v, V3 axis)
{
    float aa = dot(axis, axis);
    if (aa == 0.0f) return v;
    return v - axis * (dot(axis, v) / aa);
}

V3 ring_nearest(V3 w, V3 a, float R, V3 p)
{
    float out[3], wc[3], ac[3], pc[3];
    st(wc, w);
    st(ac, a);
    st(pc, p);
    shape_ring_nearest_point(out, wc, ac, R, pc);
    return ld(out);
}

// Distance from p to the ring.
inline float ring_distance(V3 w, V3 a, float R, V3 p) { return len(p - ring_nearest(w, a, R, p)); }

// (q - Pj) . mj <= 0 for all three edges, with mj = ej x up.
bool inside_edges(const V3 P[3], V3 up, V3 q)
{
    for (int j = 0; j < 3; j++) {
        V3 e = P[(j + 1) % 3] - P[j];
        if (dot(q - P[j], cross(e, up)) > 0.0f) return false;
    }
    return true;
}

}  // namespace

void shape_ring_nearest_point(float out[3], const float centre[3], const float axis[3], float ring_radius,
                              const float p[3])
{
    V3 w = ld(centre), a = ld(axis);
    V3 v = perp(ld(p) - w, a);
    // p on (or near) the axis: every ring point is equally near; take the first of the
    // axis-aligned candidates that is not parallel to the axle.
    for (int k = 1; dot(v, v) < 1e-6f * ring_radius && k < 8; k++) {
        V3 c = { (k & 1) ? ring_radius : 0.0f, (k & 2) ? ring_radius : 0.0f, (k & 4) ? ring_radius : 0.0f };
        v = perp(c, a);
    }
    float l = len(v);
    // Only a tiny or zero radius gets here without a direction; any ring point will do
    // and the ring has shrunk to its centre.
    if (!(l > 0.0f) || !(ring_radius > 0.0f)) {
        st(out, w);
        return;
    }
    st(out, w + v * (ring_radius / l));
}

float shape_point_plane_distance(const float p0[3], const float n[3], const float q[3])
{
    V3 nn = ld(n);
    return std::fabs(dot(ld(q) - ld(p0), nn)) / len(nn);
}

int shape_line_plane_intersect(float out[3], const float p0[3], const float d[3], const float q0[3],
                               const float n[3])
{
    V3 P = ld(p0), D = ld(d), N = ld(n);
    float dn = dot(D, N);
    if (dn == 0.0f) {
        st(out, P);
        return 0;
    }
    float t = dot(ld(q0) - P, N) / dn;
    st(out, P + D * t);
    return 1;
}

namespace {

// The quartic whose roots are where the distance from the edge point Pj + t e to the
// ring is stationary, expanded in t.
struct Quartic {
    float c[5];
    float f(float t) const { return (((c[4] * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0]; }
    float df(float t) const { return ((4.0f * c[4] * t + 3.0f * c[3]) * t + 2.0f * c[2]) * t + c[1]; }
};

Quartic edge_quartic(V3 e, V3 w, V3 a, float R)
{
    float ee = dot(e, e), ew = dot(e, w), ea = dot(e, a), ww = dot(w, w), wa = dot(w, a);
    float ia = 1.0f / dot(a, a), R2 = R * R;
    // u(t) = t e - w: u.e = A1 t + A0, u.a = B1 t + B0, |u|^2 = C2 t^2 + C1 t + C0.
    float A1 = ee, A0 = -ew, B1 = ea, B0 = -wa, C2 = ee, C1 = -2.0f * ew, C0 = ww;
    float X1 = A1 - B1 * ea * ia, X0 = A0 - B0 * ea * ia;
    float Y2 = C2 - B1 * B1 * ia, Y1 = C1 - 2.0f * B1 * B0 * ia, Y0 = C0 - B0 * B0 * ia;
    float D2 = A1 * A1, D1 = 2.0f * A1 * A0, D0 = A0 * A0;
    Quartic q;
    q.c[4] = -(D2 * Y2);
    q.c[3] = -(D2 * Y1 + D1 * Y2);
    q.c[2] = R2 * X1 * X1 - (D2 * Y0 + D1 * Y1 + D0 * Y2);
    q.c[1] = 2.0f * R2 * X1 * X0 - (D1 * Y0 + D0 * Y1);
    q.c[0] = R2 * X0 * X0 - D0 * Y0;
    return q;
}

float newton(const Quartic &q, float t)
{
    float ft = q.f(t);
    for (int steps = 0; steps < 4;) {
        float d = q.df(t);
        if (!(std::fabs(d) >= EPS30)) break;
        float t2 = t - ft / d;
        float f2 = q.f(t2);
        if (!(std::fabs(f2) <= std::fabs(ft))) break;
        t = t2;
        ft = f2;
        steps++;
    }
    return t;
}

// The ring is parallel to the plane when the axle is parallel to the normal: the
// steepest direction is then undefined, and any ring point serves as the lowest.
V3 lowest_direction(V3 n, V3 a, V3 w, float R)
{
    V3 u = cross(cross(n, a), a);
    if (dot(u, n) > 0.0f) u = -u;
    float l = len(u);
    if (l > 0.0f && std::isfinite(l)) return u * (1.0f / l);
    V3 p = ring_nearest(w, a, R, w);
    V3 d = p - w;
    float dl = len(d);
    return dl > 0.0f ? d * (1.0f / dl) : V3{ 1.0f, 0.0f, 0.0f };
}

float torus_triangle(float point[3], float normal[3], const float centre[3], const float axle[3], float R,
                     float r, const float tri[9], bool exact)
{
    V3 P[3] = { ld(tri), ld(tri + 3), ld(tri + 6) };
    V3 W = ld(centre), a = ld(axle);
    V3 n = cross(P[1] - P[0], P[2] - P[0]);
    V3 uh = lowest_direction(n, a, W, R);
    V3 plow = W + uh * R, phigh = W - uh * R;
    float nl = len(n);
    V3 nh = nl > 0.0f ? n * (1.0f / nl) : V3{ 0.0f, 1.0f, 0.0f };

    if (dot(plow - P[0], n) <= 0.0f) {
        if (dot(phigh - P[0], n) > 0.0f) {
            // The ring crosses the plane.
            float q[3], wc[3], uc[3], p0c[3], nc[3];
            st(wc, W);
            st(uc, uh);
            st(p0c, P[0]);
            st(nc, n);
            shape_line_plane_intersect(q, wc, uc, p0c, nc);
            V3 Q = ld(q);
            if (inside_edges(P, n, Q)) {
                float pl[3];
                st(pl, plow);
                float depth = r + shape_point_plane_distance(p0c, nc, pl);
                st(normal, nh);
                st(point, ring_nearest(W, a, R, plow) - nh * r);
                return depth;
            }
            bool side[3];
            for (int j = 0; j < 3; j++) side[j] = dot(P[j] - W, a) <= 0.0f;
            for (int j = 0; j < 3; j++) {
                V3 e = P[(j + 1) % 3] - P[j];
                if (!(dot(Q - P[j], cross(e, n)) > 0.0f) || side[j] == side[(j + 1) % 3]) continue;
                float x[3], pj[3], ec[3], ac[3];
                st(pj, P[j]);
                st(ec, e);
                st(ac, a);
                shape_line_plane_intersect(x, pj, ec, wc, ac);
                V3 X = ld(x);
                if (!(dot(X - W, X - W) < R * R)) continue;
                // The edge passes through the solid disc.
                V3 tau = cross(X - W, a);
                if (dot(tau, n) < 0.0f) tau = -tau;
                V3 m = cross(e, tau);
                float ml = len(m);
                V3 mh = ml > 0.0f ? m * (1.0f / ml) : nh;
                st(normal, mh);
                st(point, ring_nearest(W, a, R, X) - mh * r);
                return r - EPS20;
            }
        } else {
            // The whole ring is on or below the plane: push up by the diameter when
            // the centre stands over the triangle seen from above.
            if (inside_edges(P, V3{ 0.0f, 1.0f, 0.0f }, W)) {
                st(point, plow);
                st(normal, V3{ 0.0f, 1.0f, 0.0f });
                return 2.0f * R;
            }
        }
    } else if (inside_edges(P, n, plow)) {
        // Face contact from above.
        V3 f = plow - n * (dot(plow - P[0], n) / dot(n, n));
        float depth = r - len(f - plow);
        st(normal, nh);
        st(point, ring_nearest(W, a, R, f) - nh * r);
        return depth;
    }
    if (!exact) return 0.0f;
    float nc[3];
    st(nc, n);
    return r - shape_torus_triangle_exact(point, normal, centre, axle, R, r, tri, nc);
}

}  // namespace

float shape_torus_triangle(float point[3], float normal[3], const float centre[3], const float axle[3],
                           float ring_radius, float tire_radius, const float tri[9])
{
    return torus_triangle(point, normal, centre, axle, ring_radius, tire_radius, tri, true);
}

float shape_torus_triangle_fast(float point[3], float normal[3], const float centre[3], const float axle[3],
                                float ring_radius, float tire_radius, const float tri[9])
{
    return torus_triangle(point, normal, centre, axle, ring_radius, tire_radius, tri, false);
}

float shape_torus_triangle_exact(float point[3], float normal[3], const float centre[3], const float axle[3],
                                 float R, float r, const float tri[9], const float n_in[3])
{
    V3 P[3] = { ld(tri), ld(tri + 3), ld(tri + 6) };
    V3 W = ld(centre), a = ld(axle), n = ld(n_in);
    float best = INFINITY;
    int best_index = 0;
    V3 best_point = P[0];

    for (int j = 0; j < 3; j++) {
        V3 e = P[(j + 1) % 3] - P[j];
        V3 w = W - P[j];
        float ee = dot(e, e);
        float dist;
        V3 ep;
        if (ee > 0.0f) {
            Quartic q = edge_quartic(e, w, a, R);
            float tmid = dot(e, w) / ee;
            V3 g = cross(cross(e, a), a);
            float delta = 0.001f * R;
            if (dot(g, g) >= 1e-6f * R) {
                V3 gh = g * (1.0f / len(g));
                delta = std::fabs(dot(gh * R, e)) / ee;
            }
            float t0 = clamp01(newton(q, tmid - delta));
            float t1 = clamp01(newton(q, tmid + delta));
            V3 e0 = P[j] + e * t0, e1 = P[j] + e * t1;
            float d0 = ring_distance(W, a, R, e0), d1 = ring_distance(W, a, R, e1);
            if (d1 < d0) {
                ep = e1;
                dist = d1;
            } else {
                ep = e0;
                dist = d0;
            }
        } else {
            ep = P[j];
            dist = ring_distance(W, a, R, ep);
        }
        if (dist < best) {
            best = dist;
            best_index = j;
            best_point = ep;
        }
    }
    for (int k = 0; k < 3; k++) {
        V3 off = perp(P[k] - W, a);
        float l = len(off);
        if (l > R) off = off * (R / l);
        float dist = len(P[k] - (W + off));
        if (dist < best) {
            best = dist;
            best_index = 3 + k;
            best_point = P[k];
        }
    }

    if (best_index < 3) {
        V3 e = P[(best_index + 1) % 3] - P[best_index];
        V3 pr = ring_nearest(W, a, R, best_point);
        if (best > EPS20) {
            st(point, best_point);
            st(normal, pr - best_point);
            return best;
        }
        // The edge passes through the ring itself.
        V3 tau = cross(pr - W, a);
        if (dot(tau, n) < 0.0f) tau = -tau;
        V3 m = cross(e, tau);
        if (dot(m, m) < EPS20) m = n;
        float ml = len(m);
        V3 mh = ml > 0.0f ? m * (1.0f / ml) : V3{ 0.0f, 1.0f, 0.0f };
        st(normal, mh);
        st(point, pr - mh * r);
        return best;
    }
    st(point, best_point);
    st(normal, dot(best_point - W, a) > 0.0f ? -a : a);
    return best;
}

float shape_sphere_triangle(float point[3], float normal[3], const float centre[3], float rho,
                            const float tri[9])
{
    V3 P[3] = { ld(tri), ld(tri + 3), ld(tri + 6) };
    V3 S = ld(centre);
    V3 n = cross(P[1] - P[0], P[2] - P[0]);
    float nl = len(n);
    V3 nh = nl > 0.0f ? n * (1.0f / nl) : V3{ 0.0f, 1.0f, 0.0f };

    if (!inside_edges(P, n, S)) {
        V3 foot = P[0];
        bool found = false;
        for (int j = 0; j < 3 && !found; j++) {
            V3 e = P[(j + 1) % 3] - P[j];
            float ee = dot(e, e);
            if (!(ee > 0.0f)) continue;
            float t = dot(S - P[j], e) / ee;
            if (t >= 0.0f && t <= 1.0f) {
                foot = P[j] + e * t;
                found = true;
            }
        }
        if (!found) {
            float bd = INFINITY;
            for (int k = 0; k < 3; k++) {
                float d = len(S - P[k]);
                if (d < bd) {
                    bd = d;
                    foot = P[k];
                }
            }
        }
        float d = len(S - foot);
        V3 nm = d > 0.0f ? (S - foot) * (1.0f / d) : nh;
        st(normal, nm);
        st(point, S - nm * rho);
        return rho - d;
    }
    float depth = rho - dot(S - P[0], nh);
    st(normal, nh);
    st(point, S - nh * rho);
    if (depth <= 2.0f * rho) return depth;
    // More than a radius below the plane: only push up when the centre stands over
    // the triangle seen from above, then straight up from the sphere's lowest point.
    if (!inside_edges(P, V3{ 0.0f, 1.0f, 0.0f }, S)) return 0.0f;
    st(normal, V3{ 0.0f, 1.0f, 0.0f });
    st(point, S - V3{ 0.0f, rho, 0.0f });
    return depth;
}
