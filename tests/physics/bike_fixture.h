// Shared set-up of the bike tests: a fresh data-layer run in a temporary folder (no
// data files unless a test writes some), no GPU back end at all (the bike physics
// needs none: a call into the GPU seam would crash the test), one ODE world with
// gravity (0, -32, 0) and the contact group, and a flat test terrain 1024 ft wide at
// height 10 with minimum height -20.
#pragma once
#include <cmath>
#include <cstring>
#include <ode/ode.h>

#include "data/vfs_test_env.h"
#include "physics/bike.h"
#include "physics/physics_world.h"
#include "platform/gpu.h"
#include "terrain/terrain.h"

class BikeEnv : public VfsEnv {
protected:
    Terrain ground{};
    Terrain *saved_terrain = nullptr;
    const GpuDriver *saved_gpu = nullptr;
    float heights[5 * 5];

    void SetUp() override
    {
        VfsEnv::SetUp();
        static bool ode_ready = dInitODE2(0) != 0;
        ASSERT_TRUE(ode_ready);
        saved_gpu = gpu;
        gpu = nullptr;
        bike_world = dWorldCreate();
        dWorldSetGravity(bike_world, 0, -32, 0);
        bike_contact_group = dJointGroupCreate(0);

        for (float &h : heights) h = 10.0f;
        ground.heights = heights;
        ground.grid_size = 5;
        ground.grid_log2 = 1;
        ground.spacing = 256.0f;
        ground.world_size = 1024.0f;
        ground.min_height = -20.0f;
        ground.max_height = 10.0f;
        saved_terrain = terrain;
        terrain = &ground;
    }

    void TearDown() override
    {
        terrain = saved_terrain;
        dJointGroupDestroy(bike_contact_group);
        physics_world_set_threads(0);
        dWorldDestroy(bike_world);
        bike_world = nullptr;
        bike_contact_group = nullptr;
        gpu = saved_gpu;
        VfsEnv::TearDown();
    }

    static double body_mass(dBodyID b)
    {
        dMass m;
        dBodyGetMass(b, &m);
        return m.mass;
    }

    static void expect_near3(const dReal *a, const float *b, double tol, const char *what)
    {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(a[k], b[k], tol) << what << " axis " << k;
    }
};
