// ".shp" loading (cache, copies, refusals) and the collision primitives: the named
// cases, then random triangles and rings against brute-force sampling.
#include "data/vfs_test_env.h"
#include "physics/shape.h"

#include <cmath>
#include <algorithm>
#include <random>

class ShapeFiles : public VfsEnv {
protected:
    std::string write_shape(const std::string &name, const std::string &text)
    {
        put(root.path, name, text);
        return root.file(name);
    }
};

TEST_F(ShapeFiles, CacheHandsOutOneMasterAndDistinctCopies)
{
    std::string p = write_shape("two.shp", "2\n0 1 0 0.5 0.8 2500 250\n0 2 0 0.25 0.8 2500 250\n");
    CollisionShape *m = shape_load(p.c_str());
    ASSERT_TRUE(m);
    EXPECT_EQ(shape_load(p.c_str()), m);
    EXPECT_EQ(m->count, 2);
    EXPECT_FLOAT_EQ(shape_get_radius(m), 2.25f);
    EXPECT_STREQ(shape_get_name(m), p.c_str());
    EXPECT_EQ(m->master, nullptr);

    CollisionShape *a = shape_create_instance(p.c_str()), *b = shape_create_instance(p.c_str());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->master, m);
    EXPECT_EQ(b->master, m);
    // The copy's pointers aim into its own block: writing world centres leaves the master.
    EXPECT_EQ((void *)a->spheres, (void *)(a + 1));
    a->spheres[1].y = 99.0f;
    EXPECT_FLOAT_EQ(m->spheres[1].y, 2.0f);
    EXPECT_FLOAT_EQ(b->spheres[1].y, 2.0f);
    EXPECT_STREQ(a->name, p.c_str());
    EXPECT_FLOAT_EQ(a->spheres[1].stiffness, 2500.0f);
    shape_free_instance(a);
    shape_free_instance(b);
}

TEST_F(ShapeFiles, EmptyShapeAndTruncatedFileRetried)
{
    CollisionShape *e = shape_load(write_shape("empty.shp", "0\n").c_str());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->count, 0);
    EXPECT_EQ(shape_get_radius(e), 0.0f);

    std::string p = write_shape("cut.shp", "2\n0 1 0 0.5 0.8 2500 250\n0 2 0 0.25");
    EXPECT_EQ(shape_load(p.c_str()), nullptr);
    EXPECT_EQ(shape_create_instance(p.c_str()), nullptr);
    write_shape("cut.shp", "1\n0 1 0 0.5 0.8 2500 250\n");
    CollisionShape *m = shape_load(p.c_str());  // nothing was cached: read again
    ASSERT_TRUE(m);
    EXPECT_EQ(m->count, 1);
    EXPECT_EQ(shape_load(root.file("missing.shp").c_str()), nullptr);
}

TEST_F(ShapeFiles, RefusesCorruptValues)
{
    const char *bad[] = {
        "-1\n",                          // negative count
        "100000\n0 0 0 1 1 1 1\n",       // count beyond any real shape
        "1\n0 0 0 0 0.8 2500 250\n",     // radius 0
        "1\n0 0 0 -1 0.8 2500 250\n",    // negative radius
        "1\n0 0 0 1 0.8 -5 250\n",       // negative stiffness
        "1\n0 0 0 1 0.8 2500 -1\n",      // negative damping
        "1\n0 0 0 1 0.8 0 0\n",          // softness h*kp + kd = 0 would divide by zero
        "1\n1e39 0 0 1 0.8 2500 250\n",  // overflows to infinity
        "1\n0 0 0 1 1e39 2500 250\n",
        "x\n",
    };
    for (const char *text : bad) {
        std::string p = write_shape("bad.shp", text);
        EXPECT_EQ(shape_read(p.c_str()), nullptr) << text;
    }
    // Damping alone (a stiff-less but damped contact) is still a valid softness.
    CollisionShape *ok = shape_read(write_shape("ok.shp", "1 0 0 0 1 0.8 0 10").c_str());
    ASSERT_TRUE(ok);
    shape_free_instance(ok);
}

// ---- primitives ---------------------------------------------------------------

namespace {

const float UP[3] = { 0, 1, 0 };
// A large flat triangle in y = 0 whose normal points up.
const float FLAT[9] = { -50, 0, -50, -50, 0, 50, 50, 0, 0 };

void expect_vec(const float *v, float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

bool finite3(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

TEST(CollidePrimitives, PlaneHelpers)
{
    const float o[3] = { 0, 0, 0 }, n[3] = { 0, 2, 0 }, q[3] = { 5, -3, 1 };
    EXPECT_FLOAT_EQ(shape_point_plane_distance(o, n, q), 3.0f);
    float out[3];
    const float p0[3] = { 1, 5, 1 }, down[3] = { 0, -2, 0 }, side[3] = { 1, 0, 0 };
    EXPECT_EQ(shape_line_plane_intersect(out, p0, down, o, n), 1);
    expect_vec(out, 1, 0, 1);
    EXPECT_EQ(shape_line_plane_intersect(out, p0, side, o, n), 0);
    expect_vec(out, 1, 5, 1);
}

TEST(CollidePrimitives, RingNearestPointFallsBackOnTheAxis)
{
    const float w[3] = { 0, 0, 0 }, x_axis[3] = { 1, 0, 0 }, z_axis[3] = { 0, 0, 1 };
    float out[3];
    const float p[3] = { 3, 4, 0 };
    shape_ring_nearest_point(out, w, z_axis, 2.0f, p);
    expect_vec(out, 1.2f, 1.6f, 0);
    // On the axis: (R,0,0) is parallel to an x axle, so (0,R,0) is taken.
    shape_ring_nearest_point(out, w, x_axis, 2.0f, w);
    expect_vec(out, 0, 2, 0);
    shape_ring_nearest_point(out, w, z_axis, 2.0f, w);
    expect_vec(out, 2, 0, 0);
    // A tiny ring can find no candidate long enough; it must still end, finitely.
    shape_ring_nearest_point(out, w, z_axis, 1e-9f, w);
    EXPECT_TRUE(finite3(out));
}

TEST(CollidePrimitives, TorusNamedCases)
{
    float point[3], normal[3];
    const float axle[3] = { 1, 0, 0 };
    const float R = 1.0f, r = 0.3f;
    // Upright on a flat triangle, 0.1 ft sunk: face contact straight up.
    const float w1[3] = { 0, R + r - 0.1f, 0 };
    EXPECT_NEAR(shape_torus_triangle(point, normal, w1, axle, R, r, FLAT), 0.1f, 1e-5f);
    expect_vec(normal, 0, 1, 0);
    expect_vec(point, 0, -0.1f, 0, 1e-5f);  // below the centre, on the tube

    // The whole ring sunk below the plane with its centre over the triangle.
    const float w2[3] = { 0, -(R + 0.5f), 0 };
    EXPECT_FLOAT_EQ(shape_torus_triangle(point, normal, w2, axle, R, r, FLAT), 2 * R);
    expect_vec(normal, 0, 1, 0);
    expect_vec(point, 0, -(R + 0.5f) - R, 0);

    // A sharp ridge piercing the disc between the spokes: the ridge edge crosses the
    // wheel's plane x = 0 at (0, -0.5, 0), inside the ring; the face falls away in +x.
    const float ridge[9] = { -0.5f, -0.5f, -3, 0.5f, -0.5f, 3, 5, -3, 0 };
    const float w3[3] = { 0, 0, 0.5f };
    float d = shape_torus_triangle(point, normal, w3, axle, R, r, ridge);
    EXPECT_FLOAT_EQ(d, r - 9.5367431640625e-7f);
    // Perpendicular to the edge and to the ring's tangent there.
    EXPECT_NEAR(normal[0] * 1 + normal[2] * 6, 0.0f, 1e-5f);
    EXPECT_NEAR(normal[1] * 0.5f - normal[2] * 0.5f, 0.0f, 1e-5f);
    EXPECT_NEAR(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2], 1.0f, 1e-5f);

    const float w4[3] = { 0, 0, 0 };
    // Only one vertex reaches the side of the tire (on the +x side): the vertex case,
    // its normal along the axle from the vertex's side to the other.
    const float side[9] = { 0.2f, 0.2f, 0.1f, 5, 0.3f, -1, 5, -0.2f, 1 };
    d = shape_torus_triangle(point, normal, w4, axle, R, r, side);
    EXPECT_NEAR(d, r - 0.2f, 1e-5f);
    expect_vec(normal, -1, 0, 0);
    expect_vec(point, 0.2f, 0.2f, 0.1f);
}

TEST(CollidePrimitives, TorusWithAxleAlongTheNormalStaysFinite)
{
    float point[3], normal[3];
    const float w[3] = { 0, 0.2f, 0 };
    float d = shape_torus_triangle(point, normal, w, UP, 1.0f, 0.3f, FLAT);
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_NEAR(d, 0.1f, 1e-5f);  // a lying ring, 0.1 ft into the plane
    EXPECT_TRUE(finite3(point) && finite3(normal));
    d = shape_torus_triangle_fast(point, normal, w, UP, 1.0f, 0.3f, FLAT);
    EXPECT_TRUE(std::isfinite(d));
}

TEST(CollidePrimitives, SphereNamedCases)
{
    float point[3], normal[3];
    const float tri[9] = { 0, 0, 0, 0, 0, 4, 4, 0, 0 };
    struct {
        float c[3];
        float depth;
    } cases[] = {
        { { 1, 0.5f, 1 }, 0.5f },         // over the middle
        { { 1, 2.0f, 1 }, -1.0f },        // not reaching
        { { 1, -1.5f, 1 }, 2.5f },        // deep: the plan-view test keeps it
        { { -0.3f, 0.0f, 4.4f }, 0.5f },  // beside vertex P1 only, 0.5 away
        { { -0.3f, 0.4f, 1.0f }, 0.5f },  // beside edge P0-P1 (x < 0)
    };
    for (auto &c : cases) {
        float d = shape_sphere_triangle(point, normal, c.c, 1.0f, tri);
        EXPECT_NEAR(d, c.depth, 1e-5f) << c.c[0] << " " << c.c[1] << " " << c.c[2];
        EXPECT_TRUE(finite3(point) && finite3(normal));
    }
}

// ---- brute force --------------------------------------------------------------

namespace {

struct D3 {
    double x, y, z;
};
D3 d3(const float *p) { return { p[0], p[1], p[2] }; }
D3 sub(D3 a, D3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
D3 add(D3 a, D3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
D3 mul(D3 a, double s) { return { a.x * s, a.y * s, a.z * s }; }
double dt(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 crs(D3 a, D3 b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
double ln(D3 a) { return std::sqrt(dt(a, a)); }

// Exact distance from q to the ring and to the solid disc (axle of unit length).
double ring_dist(D3 w, D3 a, double R, D3 q, bool solid)
{
    D3 v = sub(q, w);
    double h = dt(v, a);
    double rho = ln(sub(v, mul(a, h)));
    double radial = solid && rho < R ? 0.0 : rho - R;
    return std::sqrt(h * h + radial * radial);
}

// Lowest reach of the tire body (the solid disc swept by the tube) below the plane
// along -n: boundary samples of the tube and of the disc's two faces.
double separation_along_normal(D3 w, D3 a, double R, double r, D3 p0, D3 nh)
{
    D3 e1 = fabs(a.x) < 0.9 ? crs(a, D3{ 1, 0, 0 }) : crs(a, D3{ 0, 1, 0 });
    e1 = mul(e1, 1.0 / ln(e1));
    D3 e2 = crs(a, e1);
    double best = -1e30;
    auto take = [&](D3 s) { best = std::max(best, -dt(sub(s, p0), nh)); };
    const int N = 96;
    for (int i = 0; i < N; i++) {
        double th = 2 * M_PI * i / N;
        D3 dir = add(mul(e1, cos(th)), mul(e2, sin(th)));
        for (int j = 0; j < N; j++) {
            double ph = 2 * M_PI * j / N;
            take(add(w, add(mul(dir, R + r * cos(ph)), mul(a, r * sin(ph)))));
        }
        for (int k = 0; k <= 8; k++) {
            D3 c = add(w, mul(dir, R * k / 8.0));
            take(add(c, mul(a, r)));
            take(sub(c, mul(a, r)));
        }
    }
    return best;
}

}  // namespace

TEST(CollidePrimitives, TorusAgreesWithBruteForce)
{
    std::mt19937 gen(12345);
    std::uniform_real_distribution<float> U(-1.0f, 1.0f);
    int exact_runs = 0, exact_close = 0, face_runs = 0;
    for (int iter = 0; iter < 3000; iter++) {
        float tri[9];
        for (int k = 0; k < 9; k++) tri[k] = 2.5f * U(gen);
        for (int k = 1; k < 9; k += 3) tri[k] *= 0.5f;
        D3 P[3] = { d3(tri), d3(tri + 3), d3(tri + 6) };
        D3 n = crs(sub(P[1], P[0]), sub(P[2], P[0]));
        if (ln(n) < 0.5) continue;  // skip slivers
        if (n.y < 0) {              // terrain triangles face up
            std::swap(tri[3], tri[6]);
            std::swap(tri[4], tri[7]);
            std::swap(tri[5], tri[8]);
            P[1] = d3(tri + 3);
            P[2] = d3(tri + 6);
            n = crs(sub(P[1], P[0]), sub(P[2], P[0]));
        }
        float axle[3] = { U(gen), U(gen), U(gen) };
        float al = std::sqrt(axle[0] * axle[0] + axle[1] * axle[1] + axle[2] * axle[2]);
        if (al < 0.2f) continue;
        for (float &c : axle) c /= al;
        float R = 0.6f + 0.6f * (U(gen) + 1.0f), r = 0.1f + 0.2f * (U(gen) + 1.0f);
        float w[3] = { 2.0f * U(gen), 1.5f * U(gen), 2.0f * U(gen) };

        float pt[3], nm[3], pe[3], ne[3], pf[3], nf[3];
        float depth = shape_torus_triangle(pt, nm, w, axle, R, r, tri);
        float fast = shape_torus_triangle_fast(pf, nf, w, axle, R, r, tri);
        float nf3[3] = { (float)n.x, (float)n.y, (float)n.z };
        float dist = shape_torus_triangle_exact(pe, ne, w, axle, R, r, tri, nf3);
        ASSERT_TRUE(std::isfinite(depth));
        D3 W = d3(w), A = d3(axle);

        if (fast == 0.0f && depth == r - dist) {
            // The exact test ran: its distance is the nearest feature's, found by sampling.
            double oracle = 1e30;
            for (int j = 0; j < 3; j++) {
                D3 e = sub(P[(j + 1) % 3], P[j]);
                for (int s = 0; s <= 4000; s++)
                    oracle = std::min(oracle, ring_dist(W, A, R, add(P[j], mul(e, s / 4000.0)), false));
                oracle = std::min(oracle, ring_dist(W, A, R, P[j], true));
            }
            EXPECT_GE(dist, oracle - 1e-3) << iter;  // never deeper than the truth
            // Equal but for the four-step Newton cap, which now and then stops short.
            EXPECT_NEAR(dist, oracle, 0.05 * R) << iter;
            if (dist - oracle < 1e-3 * R) exact_close++;
            exact_runs++;
        } else if (depth == 2 * R) {
            // The sunk-ring rescue: deliberately the whole diameter.
        } else if (depth == r - 9.5367431640625e-7f) {
            // An edge through the solid disc: some edge point lies in the disc.
            double oracle = 1e30;
            for (int j = 0; j < 3; j++) {
                D3 e = sub(P[(j + 1) % 3], P[j]);
                for (int s = 0; s <= 4000; s++)
                    oracle = std::min(oracle, ring_dist(W, A, R, add(P[j], mul(e, s / 4000.0)), true));
            }
            EXPECT_LT(oracle, 2e-3) << iter;
        } else if (depth > 0.0f) {
            // Face contact: as deep as the tire body reaches below the triangle's plane.
            D3 nh = mul(n, 1.0 / ln(n));
            double sep = separation_along_normal(W, A, R, r, P[0], nh);
            EXPECT_NEAR(depth, sep, 0.01 * (R + r)) << iter;
            face_runs++;
        }
    }
    EXPECT_GT(exact_runs, 50);
    EXPECT_GE(exact_close, exact_runs * 95 / 100);
    EXPECT_GT(face_runs, 50);
}

TEST(CollidePrimitives, SphereNeverDeeperThanBruteForce)
{
    std::mt19937 gen(777);
    std::uniform_real_distribution<float> U(-1.0f, 1.0f);
    for (int iter = 0; iter < 2000; iter++) {
        float tri[9];
        for (int k = 0; k < 9; k++) tri[k] = 2.0f * U(gen);
        D3 P[3] = { d3(tri), d3(tri + 3), d3(tri + 6) };
        D3 n = crs(sub(P[1], P[0]), sub(P[2], P[0]));
        if (ln(n) < 0.3) continue;
        float c[3] = { 2.5f * U(gen), 2.5f * U(gen), 2.5f * U(gen) };
        float rho = 0.3f + 0.5f * (U(gen) + 1.0f);
        D3 S = d3(c), nh = mul(n, 1.0 / ln(n));
        if (dt(sub(S, P[0]), nh) < 0) continue;  // above the plane only
        double best = 1e30;
        for (int i = 0; i <= 200; i++)
            for (int j = 0; i + j <= 200; j++) {
                D3 q = add(P[0], add(mul(sub(P[1], P[0]), i / 200.0), mul(sub(P[2], P[0]), j / 200.0)));
                best = std::min(best, ln(sub(S, q)));
            }
        float pt[3], nm[3];
        float depth = shape_sphere_triangle(pt, nm, c, rho, tri);
        double spacing = std::max({ ln(sub(P[1], P[0])), ln(sub(P[2], P[0])), ln(sub(P[2], P[1])) }) / 200;
        EXPECT_LE(depth, rho - best + spacing) << iter;
    }
}
