// The generated game data against the bike table: every part file a definition names
// exists, the collision shapes load and sit on their part models, and every bike's
// graphics prefix has the variant looks the robots' lineup uses.
#include "data/datagen_fixture.h"
#include "data/model.h"
#include "physics/bike.h"
#include "physics/shape.h"
#include "settings/settings.h"

#include <cmath>
#include <string>

// Distance from a point to a triangle (the closest point on its face, edges or corners).
static float point_triangle_distance(const float p[3], const float *a, const float *b, const float *c)
{
    auto sub = [](const float *x, const float *y, float *o) {
        for (int i = 0; i < 3; i++) o[i] = x[i] - y[i];
    };
    auto dot = [](const float *x, const float *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    float ab[3], ac[3], ap[3], q[3] = { 0, 0, 0 };
    sub(b, a, ab);
    sub(c, a, ac);
    sub(p, a, ap);
    // Barycentric projection, then clamping to the nearest edge when outside.
    float d00 = dot(ab, ab), d01 = dot(ab, ac), d11 = dot(ac, ac), d20 = dot(ap, ab), d21 = dot(ap, ac);
    float den = d00 * d11 - d01 * d01;
    float v = den != 0 ? (d11 * d20 - d01 * d21) / den : 0, w = den != 0 ? (d00 * d21 - d01 * d20) / den : 0;
    if (v >= 0 && w >= 0 && v + w <= 1) {
        for (int i = 0; i < 3; i++) q[i] = a[i] + v * ab[i] + w * ac[i];
    } else {
        float best = 1e30f;
        const float *e[3][2] = { { a, b }, { b, c }, { c, a } };
        for (auto &edge : e) {
            float d[3], r[3], t;
            sub(edge[1], edge[0], d);
            sub(p, edge[0], r);
            float l = dot(d, d);
            t = l > 0 ? dot(r, d) / l : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            float x[3] = { edge[0][0] + t * d[0], edge[0][1] + t * d[1], edge[0][2] + t * d[2] }, o[3];
            sub(p, x, o);
            if (dot(o, o) < best) {
                best = dot(o, o);
                for (int i = 0; i < 3; i++) q[i] = x[i];
            }
        }
    }
    float o[3];
    sub(p, q, o);
    return sqrtf(dot(o, o));
}

class GeneratedBikes : public GameDataEnv {
protected:
    static bool exists(const char *name)
    {
        VFile *f = vfs_open(name, "rb");
        vfs_close(f);
        return f != nullptr;
    }
};

TEST_F(GeneratedBikes, EveryPartFileOfEveryDefinitionExists)
{
    for (int i = 0; bike_defs[i]; i++) {
        const BikeDef *d = bike_defs[i];
        const char *const parts[] = {
            d->frame_model,       d->frame_shape,         d->bike_texture,      d->fork_upper_model,
            d->fork_upper_shape,  d->fork_lower_model,    d->fork_lower_shape,  d->swingarm_model,
            d->swingarm_shape,    d->front_wheel_model,   d->front_wheel_shape, d->rear_wheel_model,
            d->rear_wheel_shape,  d->wheel_texture,       d->helmet_model,      d->helmet_texture,
            d->rider_body_model,  d->rider_body_fp_model, d->rider_shape,       d->gear_texture,
            d->side_plates_model, d->front_plate_model,   d->rider_plate_model,
        };
        for (const char *p : parts) EXPECT_TRUE(p && exists(p)) << d->name << ": " << (p ? p : "(null)");
    }
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        for (const char *alt : { "alt1.png", "alt2.png" }) {
            std::string name = std::string("@") + bike_graphics_prefixes[i] + alt;
            EXPECT_TRUE(exists(name.c_str())) << name;
        }
}

// Each shape's spheres lie on the model of the same body: every sphere reaches the
// model's surface, and the spheres cover the model's extent along the bike.
TEST_F(GeneratedBikes, ShapesSitOnTheirModels)
{
    const BikeDef *d = bike_defs[0];
    struct Pair {
        const char *shape, *model;
    };
    const Pair pairs[] = {
        { d->frame_shape, d->frame_model },
        { d->fork_upper_shape, d->fork_upper_model },
        { d->fork_lower_shape, d->fork_lower_model },
        { d->swingarm_shape, d->swingarm_model },
        { d->front_wheel_shape, d->front_wheel_model },
        { d->rear_wheel_shape, d->rear_wheel_model },
        { "@startgate.shp", "@startgate.zm" },
        { "@haybale.shp", "@haybale.zm" },
        { "@tuffblock.shp", "@tuffblock.zm" },
    };
    for (const Pair &p : pairs) {
        // Read past the cache: other tests in this binary may have cached a shape of
        // the same name from fixtures of their own.
        CollisionShape *s = shape_read(p.shape);
        Model *m = model_read(p.model);
        ASSERT_TRUE(s && m) << p.shape;
        ASSERT_GT(s->count, 0) << p.shape;
        // The model's longest side; the spheres must reach from its middle toward both ends.
        float lo[3] = { 1e9f, 1e9f, 1e9f }, hi[3] = { -1e9f, -1e9f, -1e9f };
        for (int32_t i = 0; i < m->vertex_count; i++)
            for (int a = 0; a < 3; a++) {
                lo[a] = fminf(lo[a], m->positions[3 * i + a]);
                hi[a] = fmaxf(hi[a], m->positions[3 * i + a]);
            }
        int axis = 0;
        for (int a = 1; a < 3; a++) axis = hi[a] - lo[a] > hi[axis] - lo[axis] ? a : axis;
        const float mlo = lo[axis], mhi = hi[axis];
        float slo = 1e9f, shi = -1e9f;
        for (int32_t k = 0; k < s->count; k++) {
            const CollisionSphere &c = s->spheres[k];
            float nearest = 1e9f;
            const float centre[3] = { c.x, c.y, c.z };
            for (int32_t t = 0; t < m->triangle_count; t++) {
                const int32_t *tri = &m->triangles[3 * t];
                nearest = fminf(nearest, point_triangle_distance(centre, &m->positions[3 * tri[0]],
                                                                 &m->positions[3 * tri[1]],
                                                                 &m->positions[3 * tri[2]]));
            }
            EXPECT_LE(nearest, c.radius + 0.1f)
                << p.shape << " sphere " << k << " floats free of " << p.model;
            const float at = axis == 0 ? c.x : axis == 1 ? c.y : c.z;
            slo = fminf(slo, at - c.radius);
            shi = fmaxf(shi, at + c.radius);
        }
        EXPECT_LT(slo, mlo + 0.25f * (mhi - mlo)) << p.shape;
        EXPECT_GT(shi, mlo + 0.75f * (mhi - mlo)) << p.shape;
        model_free_parts(m);
        shape_free_instance(s);
    }
    // The wheels' spheres follow the tire ring of the definitions.
    CollisionShape *front = shape_read(d->front_wheel_shape);
    ASSERT_TRUE(front);
    EXPECT_NEAR(shape_get_radius(front), d->front_wheel.ring_radius + d->front_wheel.tube_radius, 1e-3f);
    shape_free_instance(front);
    // The rider's shape holds the head over the helmet point.
    CollisionShape *rider = shape_read(d->rider_shape);
    ASSERT_TRUE(rider);
    EXPECT_NEAR(rider->spheres[0].z, d->head_point[2], 1e-3f);
    EXPECT_GT(rider->spheres[0].y, d->head_point[1]);
    shape_free_instance(rider);
}

// The start gate's shape is made in its fallen pose and raised by the race step's turn
// of 33.75 degrees about the hinge (the x axis): fallen it is a step no higher than the
// drawn gate, which a wheel stopped against it climbs, raised it stands over a foot
// high, and its spheres stay within 3 ft of the hinge, short of a front tire waiting
// on the grid spot, as the plate swings.
TEST_F(GeneratedBikes, StartGateShapeLiesFlatWhenFallen)
{
    CollisionShape *s = shape_read("@startgate.shp");
    Model *m = model_read("@startgate.zm");
    ASSERT_TRUE(s && m);
    ASSERT_GT(s->count, 0);
    float drawn_top = -1e9f;
    for (int32_t i = 0; i < m->vertex_count; i++) drawn_top = std::fmax(drawn_top, m->positions[3 * i + 1]);
    model_free_parts(m);
    for (const float fall : { 0.0f, 1.0f }) {
        const float th = fall * 0.5890486f, c = std::cos(th), sn = std::sin(th);
        float top = -1e9f, reach = 0.0f;
        for (int32_t k = 0; k < s->count; k++) {
            const CollisionSphere &q = s->spheres[k];
            top = std::fmax(top, c * q.y + sn * q.z + q.radius);
            reach = std::fmax(reach, std::hypot(q.y, q.z) + q.radius);
        }
        SCOPED_TRACE(fall);
        if (fall == 0.0f)
            EXPECT_LE(top, drawn_top + 0.01f);
        else
            EXPECT_GE(top, 1.2f);
        EXPECT_LT(reach, 3.0f);
    }
    shape_free_instance(s);
}
