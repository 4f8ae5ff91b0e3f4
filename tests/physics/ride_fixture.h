// Shared set-up of the riding and contact tests: the bike test world (gravity
// (0, -32, 0), the contact group), generated ground built as a Terrain record (flat,
// slope, ridge, step, one tile type with friction 1 and no rolling resistance), simple
// collision shapes for every bike part, and helpers that place, launch and step bikes.
#pragma once
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bike_fixture.h"
#include "physics/bike.h"
#include "physics/object_grid.h"
#include "physics/bike_control.h"
#include "physics/bike_step.h"
#include "physics/contact.h"
#include "physics/physics_race.h"
#include "physics/physics_world.h"
#include "physics/shape.h"
#include "util/con.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Sphere sets for the parts, in body coordinates (stiff enough to carry a bike), in
// BikeBody order. They are made in memory: the shape cache keeps masters by name for
// the whole test run, so files under the bike's own shape names would leak into
// other tests.
inline const std::vector<CollisionSphere> RIDE_SHAPES[BIKE_BODY_COUNT] = {
    { { 0, 0, 0, 0.6f, 0.6f, 5000, 500 },
      { 0, 0.3f, -0.8f, 0.5f, 0.6f, 5000, 500 },
      { 0, 0.2f, 0.8f, 0.5f, 0.6f, 5000, 500 } },
    { { 0, 0, 0, 1.1f, 1, 25000, 2500 } },
    { { 0, 0, 0, 1.05f, 1, 25000, 2500 } },
    { { 0, 0, 0, 0.4f, 0.6f, 5000, 500 } },
    { { 0, 0, 0, 0.3f, 0.6f, 5000, 500 } },
    { { 0, 0, 0, 0.35f, 0.6f, 5000, 500 } },
    { { 0, 0, 0, 0.8f, 0.6f, 5000, 500 }, { 0, 0.8f, -0.94f, 0.45f, 0.6f, 5000, 500 } },
};

// A copy of an in-memory master (freed with ride_shape_free).
inline CollisionShape *ride_shape_make(const std::vector<CollisionSphere> &spheres)
{
    const size_t bytes = sizeof(CollisionShape) + spheres.size() * sizeof(CollisionSphere);
    auto *master = (CollisionShape *)calloc(1, bytes);
    master->name = "ride";
    master->count = (int32_t)spheres.size();
    master->spheres = (CollisionSphere *)(master + 1);
    for (size_t i = 0; i < spheres.size(); i++) {
        master->spheres[i] = spheres[i];
        const CollisionSphere &c = spheres[i];
        master->bounding_radius = std::fmax(master->bounding_radius,
                                            std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) + c.radius);
    }
    auto *copy = (CollisionShape *)malloc(bytes);
    memcpy(copy, master, bytes);
    copy->spheres = (CollisionSphere *)(copy + 1);
    copy->master = master;
    return copy;
}
inline void ride_shape_free(CollisionShape *copy)
{
    if (!copy) return;
    free(copy->master);
    free(copy);
}

inline CollisionShape **ride_part_shape(Bike *b, int body)
{
    switch (body) {
    case BIKE_FRAME: return &b->frame_shape;
    case BIKE_FRONT_WHEEL: return &b->front_wheel_shape;
    case BIKE_REAR_WHEEL: return &b->rear_wheel_shape;
    case BIKE_FORK_UPPER: return &b->fork_upper_shape;
    case BIKE_FORK_LOWER: return &b->fork_lower_shape;
    case BIKE_SWINGARM: return &b->swingarm_shape;
    default: return &b->rider_shape;
    }
}

class RideEnv : public BikeEnv {
protected:
    Terrain land{};
    std::vector<float> grid;
    std::vector<uint8_t> tiles;
    std::vector<Bike *> bikes;
    bool with_shapes = false;

    void SetUp() override
    {
        BikeEnv::SetUp();
        physics_race_reset();
        physics_race.drop_tick = 1000000;  // gates up: no "standing still" down test
        flat(0.0f);
        ASSERT_TRUE(grow_init(&statues, sizeof(Statue)));
        objgrid_init();
        objgrid_create();
    }
    void TearDown() override
    {
        for (Bike *b : bikes) destroy(b);
        bikes.clear();
        if (bike_contact_group) dJointGroupEmpty(bike_contact_group);
        clear_statues();
        grow_free(&statues);
        objgrid_shutdown();
        physics_race_reset();
        BikeEnv::TearDown();
    }

    // Ground of (2^(n+1) + 1)^2 vertices spacing ft apart with heights from f(x, z).
    void ground(int n, float spacing, const std::function<float(float, float)> &f)
    {
        terrain_reset(&land);
        const int N = (1 << (n + 1)) + 1, S = 1 << n;
        grid.assign((size_t)N * N, 0.0f);
        float lo = 1e30f, hi = -1e30f;
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                float h = f(i * spacing, j * spacing);
                grid[(size_t)j * N + i] = h;
                lo = std::fmin(lo, h);
                hi = std::fmax(hi, h);
            }
        tiles.assign((size_t)S * S, 0);
        land.heights = grid.data();
        land.tilemap = tiles.data();
        land.grid_log2 = n;
        land.grid_size = N;
        land.spacing = spacing;
        land.world_size = (float)(N - 1) * spacing;
        land.tile_size = 2 * spacing;
        land.min_height = lo - 1.0f;
        land.max_height = hi;
        land.tile_type_count = 1;
        land.friction_value[0][0] = 1.0f;  // constant 1, as a tile without friction lines
        land.friction_speed[0][0] = 1.0f;
        terrain = &land;
    }
    void flat(float h, int n = 6, float spacing = 2.0f)
    {
        ground(n, spacing, [h](float, float) { return h; });
    }

    // A statue of one sphere of radius r (none for r <= 0) centred at (x, y, z).
    int32_t statue(float x, float z, float r, float y = 0.0f)
    {
        Statue s{};
        if (r > 0) {
            // Masters are cached by name for the whole run: every post gets its own.
            static int serial = 0;
            char name[64], text[128];
            snprintf(name, sizeof name, "post%d.shp", serial++);
            snprintf(text, sizeof text, "1\n0 0 0 %g 0.8 20000 2000\n", r);
            put(data, name, text);
            const std::string at = std::string("@") + name;
            s.shape = shape_create_instance(at.c_str());
        }
        s.x = x;
        s.y = y;
        s.z = z;
        const float id[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        memcpy(s.rotation, id, sizeof id);
        EXPECT_TRUE(grow_append(&statues, &s));
        return statues.count - 1;
    }
    void clear_statues()
    {
        for (int32_t i = 0; i < statues.count; i++)
            shape_free_instance(grow_item<Statue>(&statues, i)->shape);
        statues.count = 0;
        objgrid_rebuild();
    }

    // Bikes placed from now on get the test shapes on every part.
    void write_shapes() { with_shapes = true; }
    // A bike made by place(), with the test shapes it may carry.
    static void destroy(Bike *b)
    {
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            CollisionShape **s = ride_part_shape(b, i);
            if (*s && (*s)->master && std::strcmp((*s)->master->name, "ride") == 0) {
                ride_shape_free(*s);
                *s = nullptr;
            }
        }
        bike_destroy(b);
    }

    // A bike reset, turned to heading (radians about y; 0 faces -z) and put with its
    // rest pose's lowest tire point clearance ft above the ground at (x, z).
    Bike *place(float x, float z, float heading = 0.0f, float clearance = 0.02f,
                const char *model = "tcf450(2011)")
    {
        Bike *b = bike_create(model, (int)bikes.size(), "1", nullptr, nullptr, nullptr, nullptr);
        bikes.push_back(b);
        if (with_shapes)
            for (int i = 0; i < BIKE_BODY_COUNT; i++) {
                CollisionShape **part = ride_part_shape(b, i);
                shape_free_instance(*part);
                *part = ride_shape_make(RIDE_SHAPES[i]);
            }
        bike_reset(b);
        if (heading != 0.0f) bike_rotate(b, 0, 1, 0, heading);
        const float lift = b->def.front_wheel.ring_radius + b->def.front_wheel.tube_radius -
                           b->def.front_wheel.axle[1];
        const float g = std::fmax(terrain_height_at(terrain, x, z), terrain_height_at(terrain, x, z + 5));
        bike_translate(b, x, g + lift + clearance, z);
        bike_enable(b);
        return b;
    }

    // Every body moves with velocity v (world), the wheels rolling along it.
    static void launch(Bike *b, const float v[3])
    {
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, v[0], v[1], v[2]);
            dBodySetAngularVel(body, 0, 0, 0);
        }
        const float speed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
        const WheelSpec *w[2] = { &b->def.front_wheel, &b->def.rear_wheel };
        for (int k = 0; k < 2; k++) {
            dBodyID body = b->bodies[k == 0 ? BIKE_FRONT_WHEEL : BIKE_REAR_WHEEL];
            dVector3 axle;
            dBodyVectorToWorld(body, 1, 0, 0, axle);
            const float spin = -speed / (w[k]->ring_radius + w[k]->tube_radius);
            dBodySetAngularVel(body, spin * axle[0], spin * axle[1], spin * axle[2]);
        }
        for (auto &r : b->rider_velocity_ring)
            for (int k = 0; k < 3; k++) r[k] = v[k];
    }

    // One race step's physics for every bike.
    void tick()
    {
        std::vector<Bike *> order(bikes);
        physics_collide_bikes(order.data(), (int)order.size());
        physics_world_step(bikes.data(), (int)bikes.size());
        for (Bike *b : bikes) bike_step(b, 1);
        physics_race.tick++;
    }
    void run(int ticks)
    {
        for (int i = 0; i < ticks; i++) tick();
    }

    static double speed(const Bike *b)
    {
        const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    // Centre-of-mass velocity of the seven bodies.
    static void com_velocity(const Bike *b, double out[3])
    {
        double m = 0;
        out[0] = out[1] = out[2] = 0;
        for (dBodyID body : b->bodies) {
            dMass mass;
            dBodyGetMass(body, &mass);
            const dReal *v = dBodyGetLinearVel(body);
            for (int k = 0; k < 3; k++) out[k] += mass.mass * v[k];
            m += mass.mass;
        }
        for (int k = 0; k < 3; k++) out[k] /= m;
    }
};
