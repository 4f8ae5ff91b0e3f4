// One race step's physics for 1, 10, 40 and 160 bikes, spread over the track or packed
// on a start grid: contact generation (every bike against the ground, then every pair
// fastest first), the world step and the bike steps, each timed on its own and reported
// as counters (microseconds per race step). The bikes ride with fixed part throttle and
// a slow weave so that contacts, suspension and steering all work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ode/ode.h>

#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/physics_race.h"
#include "physics/physics_world.h"
#include "physics/shape.h"
#include "terrain/terrain.h"

namespace {

// A master and its copy of a sphere set, made in memory (the benchmark has no data folder).
CollisionShape *make_shape(std::vector<CollisionSphere> spheres)
{
    // The header and its spheres share one block, so a single free releases both.
    const size_t bytes = sizeof(CollisionShape) + spheres.size() * sizeof(CollisionSphere);
    auto *master = (CollisionShape *)calloc(1, bytes);
    master->name = "bench";
    master->count = (int32_t)spheres.size();
    master->spheres = (CollisionSphere *)(master + 1);
    float r = 0;
    for (size_t i = 0; i < spheres.size(); i++) {
        master->spheres[i] = spheres[i];
        const CollisionSphere &s = spheres[i];
        // The farthest reach of a sphere from the shape's origin. For the frame set, the sphere at
        // (0, 0.3, -0.8) with radius 0.5 decides it: 0.854 + 0.5 = 1.354.
        r = std::fmax(r, std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z) + s.radius);
    }
    master->bounding_radius = r;
    auto *copy = (CollisionShape *)malloc(bytes);
    memcpy(copy, master, bytes);
    // The memcpy brought over the master's pointer; pointing it behind the copy's own header gives
    // the copy its own spheres.
    copy->spheres = (CollisionSphere *)(copy + 1);
    // ~Scene finds the master through this link to free it.
    copy->master = master;
    return copy;
}

CollisionSphere sphere(float x, float y, float z, float r)
{
    return CollisionSphere{ x, y, z, r, 0.6f, 5000.0f, 500.0f };
}

// The ground, ODE world and bikes of one benchmark run. The constructor points the globals
// bike_world, bike_contact_group and terrain at its own objects and the destructor clears them, so
// only one Scene may exist at a time.
struct Scene {
    Terrain land{};
    std::vector<float> heights;
    std::vector<uint8_t> tiles;
    std::vector<Bike *> bikes;
    std::vector<CollisionShape *> shapes;

    Scene(int count, bool packed)
    {
        // A function static, so ODE is initialised once however many scenes the program builds.
        static bool ode = dInitODE2(0) != 0;
        (void)ode;
        bike_world = dWorldCreate();
        dWorldSetGravity(bike_world, 0, -32, 0);
        bike_contact_group = dJointGroupCreate(0);

        // N = 513 vertices a side, that is 512 cells of 2 ft and a world 1024 ft wide.
        const int n = 8, N = (1 << (n + 1)) + 1;
        const float spacing = 2.0f;
        terrain_reset(&land);
        heights.resize((size_t)N * N);
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++)
                heights[(size_t)j * N + i] = 0.5f * std::sin(i * 0.07f) * std::cos(j * 0.05f);
        tiles.assign((size_t)(1 << n) * (1 << n), 0);
        // The terrain borrows the storage of the two vectors: they must not be resized while it is
        // in use.
        land.heights = heights.data();
        land.tilemap = tiles.data();
        land.grid_log2 = n;
        land.grid_size = N;
        land.spacing = spacing;
        land.world_size = (N - 1) * spacing;
        land.min_height = -2;
        land.max_height = 2;
        land.friction_value[0][0] = 1.0f;
        land.friction_speed[0][0] = 1.0f;
        terrain = &land;

        physics_race_reset();
        for (int i = 0; i < count; i++) {
            Bike *b = bike_create("tcf450(2011)", i, "1", nullptr, nullptr, nullptr, nullptr);
            // Listed in the same order as sets below; index k pairs each pointer with its spheres.
            CollisionShape **parts[7] = { &b->frame_shape,    &b->fork_upper_shape,  &b->fork_lower_shape,
                                          &b->swingarm_shape, &b->front_wheel_shape, &b->rear_wheel_shape,
                                          &b->rider_shape };
            const std::vector<CollisionSphere> sets[7] = {
                { sphere(0, 0, 0, 0.6f), sphere(0, 0.3f, -0.8f, 0.5f), sphere(0, 0.2f, 0.8f, 0.5f) },
                { sphere(0, 0, 0, 0.4f) },
                { sphere(0, 0, 0, 0.3f) },
                { sphere(0, 0, 0, 0.35f) },
                { sphere(0, 0, 0, 1.1f) },
                { sphere(0, 0, 0, 1.05f) },
                { sphere(0, 0, 0, 0.8f), sphere(0, 0.8f, -0.94f, 0.45f) },
            };
            for (int k = 0; k < 7; k++) {
                *parts[k] = make_shape(sets[k]);
                shapes.push_back(*parts[k]);
            }
            // Packed: the start grid, 16 abreast 3.5 ft apart, rows 9 ft apart.
            // Spread: 40 ft apart.
            const float x = packed ? 200.0f + 3.5f * (i % 16) : 20.0f + 40.0f * (i % 24);
            // The integer division picks the row. Packed, bike 17 stands at x 203.5, z 309;
            // spread, bike 25 stands at x 60, z 80.
            const float z = packed ? 300.0f + 9.0f * (i / 16) : 40.0f + 40.0f * (i / 24);
            bike_translate(b, x, 0.6f, z);
            b->options |= BIKE_OPT_AUTO_SHIFT | BIKE_OPT_DAB_WHEN_STOPPED;
            b->clutch = 1.0f;
            b->throttle = 0.3f;
            bikes.push_back(b);
        }
    }
    ~Scene()
    {
        // Bikes go first, while the world they were created in still exists.
        for (Bike *b : bikes) {
            // The shapes are freed here (with their masters), not by the bike.
            b->frame_shape = b->fork_upper_shape = b->fork_lower_shape = b->swingarm_shape = nullptr;
            b->front_wheel_shape = b->rear_wheel_shape = b->rider_shape = nullptr;
            bike_destroy(b);
        }
        for (CollisionShape *s : shapes) {
            // The master is reached through the copy, so it has to be freed before it.
            free(s->master);
            free(s);
        }
        dJointGroupDestroy(bike_contact_group);
        dWorldDestroy(bike_world);
        bike_world = nullptr;
        bike_contact_group = nullptr;
        // land dies with this Scene, so the global must not keep its address.
        terrain = nullptr;
    }
};

using Clock = std::chrono::steady_clock;

void BM_RaceStepPhysics(benchmark::State &state)
{
    const int count = (int)state.range(0);
    const bool packed = state.range(1) != 0;
    Scene scene(count, packed);
    // A second list for the collision pass to reorder; scene.bikes stays in slot order for the
    // other steps.
    std::vector<Bike *> order(scene.bikes);
    double contacts = 0, world = 0, steps = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        // The weave peaks at 0.3 and repeats after about 628 ticks (2 pi / 0.01); adding i shifts
        // the bikes' phases so that they don't steer in unison.
        for (size_t i = 0; i < scene.bikes.size(); i++)
            bike_set_steer(scene.bikes[i], 0.3f * std::sin(physics_race.tick * 0.01f + (float)i));
        order = scene.bikes;
        // Steering and the list copy come before t0: they count in the benchmark's own time but in
        // none of the three counters.
        const auto t0 = Clock::now();
        physics_collide_bikes(order.data(), count);
        const auto t1 = Clock::now();
        physics_world_step(scene.bikes.data(), count);
        const auto t2 = Clock::now();
        for (Bike *b : scene.bikes) bike_step(b, 1);
        const auto t3 = Clock::now();
        // No race loop runs here, so the tick is advanced by hand; without it the weave would
        // stand still.
        physics_race.tick++;
        contacts += std::chrono::duration<double, std::micro>(t1 - t0).count();
        world += std::chrono::duration<double, std::micro>(t2 - t1).count();
        steps += std::chrono::duration<double, std::micro>(t3 - t2).count();
        ticks++;
    }
    // Means over the ticks of this run: 500 microseconds summed over 10 ticks report as 50.
    state.counters["contacts_us"] = contacts / ticks;
    state.counters["world_step_us"] = world / ticks;
    state.counters["bike_step_us"] = steps / ticks;
    state.counters["ticks"] = (double)ticks;
}

// Four bike counts times two layouts make eight cases, each timed for at least 2 s.
BENCHMARK(BM_RaceStepPhysics)
    ->ArgNames({ "bikes", "packed" })
    ->ArgsProduct({ { 1, 10, 40, 160 }, { 0, 1 } })
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

}  // namespace
