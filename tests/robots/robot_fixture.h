// Robot tests on the ring track: robots in slots 0 and 1 (race numbers 20, a dulvan,
// and 80, a torv), bikes put down by hand facing -z and given a velocity, followed lines
// and stored lines made by hand.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "physics/bike.h"
#include "race/race_env.h"
#include "robots/robot_rider.h"
#include "robots/robot.h"
#include "robots/robot_follow.h"
#include "robots/robot_plan.h"

class RobotRing : public RaceEnv {
protected:
    Bike *b = nullptr, *other = nullptr;

    void SetUp() override
    {
        RaceEnv::SetUp();
        set_lineup({ LINEUP_ROBOT_NUMBER + 20, LINEUP_ROBOT_NUMBER + 80 });
        start(0, 1000);
        b = race.bikes[0];
        other = race.bikes[1];
        ASSERT_NE(b, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(robot_rider(b)->personality, 2);
        ASSERT_EQ(robot_rider(other)->personality, 3);
        put(other, 900, 900, 0, 0);  // far away
        put(b, 512, 512, 0, 30);
    }
    // The bike at (x, z) facing `heading` (0 faces -z), every body moving forward at v.
    static void put(Bike *bike, float x, float z, float heading, float v)
    {
        const int32_t personality = robot_rider(bike)->personality;
        race_place_bike(bike, x, z, heading);
        robot_rider(bike)->personality = personality;
        const float dx = -std::sin(heading), dz = -std::cos(heading);
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            dBodySetLinearVel(bike->bodies[i], v * dx, 0, v * dz);
            dBodySetAngularVel(bike->bodies[i], 0, 0, 0);
        }
        bike->front_contact.depth = 0.5f;
        bike->rear_contact.depth = 0.5f;
        memset(bike->front_contact.point_velocity, 0, sizeof bike->front_contact.point_velocity);
    }
    static float frame_y(const Bike *bike) { return (float)dBodyGetPosition(bike->bodies[BIKE_FRAME])[1]; }
    static float frame_x(const Bike *bike) { return (float)dBodyGetPosition(bike->bodies[BIKE_FRAME])[0]; }
    static float frame_z(const Bike *bike) { return (float)dBodyGetPosition(bike->bodies[BIKE_FRAME])[2]; }
    // The followed line replaced by samples from (x0, z0) off the frame body, stepping
    // (dx, dz), at a speed.
    void line(Bike *bike, float x0, float z0, float dx, float dz, int n, float speed)
    {
        robot_rider(bike)->follow_line.count = 0;
        for (int i = 0; i < n; i++) {
            const LineSample s = { frame_x(bike) + x0 + dx * (float)i, frame_y(bike),
                                   frame_z(bike) + z0 + dz * (float)i, speed, 0.0f };
            grow_append(&robot_rider(bike)->follow_line, &s);
        }
    }
    // A stored line in section/slot: copies the samples (the store owns them).
    LineSlot *store(int32_t section, int slot, const std::vector<LineSample> &samples, int32_t completions,
                    int32_t sum_a, int32_t id)
    {
        LineSlot *l = lines_slot(section, slot);
        lines_empty_slot(l);
        l->samples = (LineSample *)malloc(samples.size() * sizeof(LineSample));
        memcpy(l->samples, samples.data(), samples.size() * sizeof(LineSample));
        l->count = (int32_t)samples.size();
        l->completions = completions;
        l->sum_a = sum_a;
        l->sum_b = 2 * sum_a;
        l->line_id = id;
        l->last_picked = LINE_NOT_PICKED;
        return l;
    }
};
