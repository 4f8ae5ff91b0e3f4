// The border of the default track "stonebrook": a bike sent off the course at the top
// speed of the fastest bike, in any direction, throttle held open and the bar straight,
// is stopped or turned back by the ground before it reaches the edge of the drawn
// terrain. Hundreds of runs of the real physics, so this lives in the optimised binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "physics/bike.h"
#include "physics/bike_engine.h"
#include "stonebrook_env.h"
#include "terrain/terrain.h"

namespace {

const double RPM_PER_RAD_S = 9.549296585513721;

// The speed of a definition's bike in its top gear where its full-throttle torque gives
// out (the physics has no air drag, so nothing else caps it), ft/s.
double top_speed(const BikeDef *d)
{
    int top = 5;
    while (top > 0 && d->gear_ratios[top] <= 0.0f) top--;
    const double ratio = d->gear_ratios[top] * d->primary_ratio * d->rear_sprocket / d->front_sprocket;
    double rpm0 = 0;
    for (double rpm = 0; rpm <= 24500; rpm += 10) {
        const double x = rpm * 0.002;
        const int i = (int)x, j = i + 1 < 49 ? i + 1 : 49;
        if (d->torque_full[i] + (d->torque_full[j] - d->torque_full[i]) * (x - i) > 0) rpm0 = rpm;
    }
    return rpm0 / RPM_PER_RAD_S / ratio * (d->rear_wheel.ring_radius + d->rear_wheel.tube_radius);
}

// Every body moving at v along the ground, the wheels rolling, the engine turning with
// the rear wheel in top gear and the clutch in.
void launch(Bike *b, double speed, double dx, double dz)
{
    for (dBodyID body : b->bodies) {
        dBodySetLinearVel(body, speed * dx, 0, speed * dz);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    const WheelSpec *w[2] = { &b->def.front_wheel, &b->def.rear_wheel };
    for (int k = 0; k < 2; k++) {
        dBodyID body = b->bodies[k == 0 ? BIKE_FRONT_WHEEL : BIKE_REAR_WHEEL];
        dVector3 axle;
        dBodyVectorToWorld(body, 1, 0, 0, axle);
        const double spin = -speed / (w[k]->ring_radius + w[k]->tube_radius);
        dBodySetAngularVel(body, spin * axle[0], spin * axle[1], spin * axle[2]);
    }
    for (auto &r : b->rider_velocity_ring) {
        r[0] = (float)(speed * dx);
        r[1] = 0;
        r[2] = (float)(speed * dz);
    }
    int top = 5;
    while (top > 0 && b->def.gear_ratios[top] <= 0.0f) top--;
    b->gear = top;
    b->engine_speed = (float)(speed / (w[1]->ring_radius + w[1]->tube_radius) * bike_total_ratio(b));
}

TEST_F(StonebrookRobots, ABikeSentOffTheCourseAtTopSpeedNeverLeavesTheTerrain)
{
    const BikeDef *fastest = nullptr;
    double vmax = 0;
    for (int i = 0; i < BIKE_DEF_COUNT; i++) {
        const double v = top_speed(bike_defs[i]);
        if (v > vmax) vmax = v, fastest = bike_defs[i];
    }
    ASSERT_TRUE(fastest);
    ASSERT_GT(vmax, 60.0);

    // One robot on the grid, its own control off; then the fastest bike in its place.
    LineupKind lineup[MAX_RIDERS] = {};
    lineup[0] = LINEUP_ROBOT;
    race.tick = 0;
    race_start(lineup, 0, 0, 0, 1, SKILL_AMATEUR);
    ASSERT_TRUE(race.bikes[0]);
    race_free_slot(0);
    Bike *b = bike_create(fastest->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    race.bikes[0] = b;
    race.kinds[0] = RIDER_ROBOT;
    race_sync_records();
    ScriptedRider hold = { 0.0f, 0, 0 };
    const ScriptedRider *riders[1] = { &hold };
    race_harness_run(riders, 1, race.drop_tick + 2 - race.tick, nullptr, nullptr);
    robot_rider(b)->personality = 0;

    // Points of the course: every third gate, each from its centre and from near both
    // edges of the track; eight directions from each.
    const float world = terrain->world_size;
    int runs = 0, stopped = 0, turned = 0;
    double closest = 1e30;
    for (int g = 0; g < timing_gates.checkpoint_count; g += 3) {
        const Checkpoint &c = timing_gates.checkpoints[g];
        for (float side : { -10.0f, 0.0f, 10.0f }) {
            const float px = c.position[0] - c.direction[2] * side,
                        pz = c.position[2] + c.direction[0] * side;
            for (int a = 0; a < 8; a++) {
                const double heading = a * M_PI / 4 + 0.3, dx = -std::sin(heading), dz = -std::cos(heading);
                SCOPED_TRACE(testing::Message()
                             << "gate " << g << " side " << side << " heading " << heading);
                race_place_bike(b, px, pz, (float)heading);
                dJointGroupEmpty(bike_contact_group);
                launch(b, vmax, dx, dz);
                runs++;
                int32_t still = 0, ticks = 0;
                bool left = false, done = false;
                for (; ticks < 60 * 128 && !done; ticks++) {
                    bike_set_throttle(b, 1.0f);
                    bike_set_clutch(b, 1.0f);
                    bike_set_steer(b, 0.0f);
                    bike_set_front_brake(b, 0.0f);
                    bike_set_rear_brake(b, 0.0f);
                    race_tick();
                    const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
                    const dReal *v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
                    const double edge = std::fmin(std::fmin(p[0], world - p[0]),
                                                  std::fmin(p[2], world - p[2]));
                    closest = std::fmin(closest, edge);
                    if (p[0] < 0 || p[2] < 0 || p[0] > world || p[2] > world) {
                        left = true;
                        break;
                    }
                    // Turned back: moving against the way it was sent.
                    if (v[0] * dx + v[2] * dz < -1.0) {
                        turned++;
                        done = true;
                    }
                    still = std::hypot(v[0], v[2]) < 3.0 ? still + 1 : 0;
                    if (!done && still >= 128) {
                        stopped++;
                        done = true;
                    }
                }
                EXPECT_FALSE(left) << "left the terrain after " << ticks * TICK_SECONDS << " s";
                EXPECT_TRUE(left || done) << "still going after 60 s";
            }
        }
    }
    printf(
        "%s at %.1f ft/s (%.0f mph): %d runs, %d turned back, %d stopped; closest to the terrain's edge "
        "%.0f ft\n",
        fastest->name, vmax, vmax * 3600 / 5280, runs, turned, stopped, closest);
}

}  // namespace
