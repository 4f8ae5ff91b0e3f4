// The per-bike step and the crash life cycle, case by case: each row puts one bike in
// a state, runs the step, and reads one observable back
// against the value the control laws give by hand: the down test around the gate
// drop, a remote rider's step, the back-up pulses, the fork's force at and near full
// extension, the lift of a bike lying flat, the turn toward the course and the finish
// the race reports, and the crash's hold, countdown, tethers, re-seat and foot particles.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/bike_control.h"
#include "physics/bike_crash.h"
#include "ride_fixture.h"
#include "terrain/gates.h"

namespace {

constexpr double PI = 3.14159265358979323846;

class StepCases : public RideEnv {
public:
    struct Row {
        const char *what;
        void (*arrange)(StepCases &, Bike *);
        double (*measure)(StepCases &, Bike *);
        double expected, tolerance;
        int steps = 1;  // bike steps before the measure (0: measure only)
        int simulate = 1;
        int world = 0;   // 1: whole physics ticks (contacts, world step, bike step)
        int shapes = 0;  // the bike carries the test collision shapes
    };

    void TearDown() override
    {
        memset(&timing_gates, 0, sizeof timing_gates);
        RideEnv::TearDown();
    }

    void run_rows(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            for (Bike *x : bikes) destroy(x);
            bikes.clear();
            dJointGroupEmpty(bike_contact_group);
            flat(0.0f);
            physics_race_reset();
            physics_race.drop_tick = 1000000;
            memset(&timing_gates, 0, sizeof timing_gates);
            with_shapes = row.shapes != 0;
            Bike *b = place(60, 60);
            for (dBodyID body : b->bodies) {
                dBodySetForce(body, 0, 0, 0);
                dBodySetTorque(body, 0, 0, 0);
            }
            row.arrange(*this, b);
            for (int i = 0; i < row.steps; i++) {
                if (row.world) {
                    tick();
                    continue;
                }
                bike_step(b, row.simulate);
                if (i + 1 < row.steps) {
                    // As the race step does between ticks; the last tick's joints stay
                    // for the measure.
                    dJointGroupEmpty(bike_contact_group);
                    physics_race.tick++;
                }
            }
            EXPECT_NEAR(row.measure(*this, b), row.expected, row.tolerance) << row.what;
        }
    }

    // ---- arranging ------------------------------------------------------------------

    void set_ground(float h) { flat(h); }

    // Turns the bike about its forward axis through the frame: lean angle theta
    // (positive leans toward -x). Orientations were the identity.
    static void lean(Bike *b, float theta)
    {
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        const float x = (float)p[0], y = (float)p[1], z = (float)p[2];
        bike_translate(b, -x, -y, -z);
        bike_rotate(b, 0, 0, 1, theta);
        bike_translate(b, x, y, z);
    }
    // Every body moving forward at v ft/s, the wheels rolling.
    static void rolling(Bike *b, float v)
    {
        const float vel[3] = { 0, 0, -v };
        launch(b, vel);
    }
    static void thrown(Bike *b, double v) { dBodySetLinearVel(b->bodies[BIKE_RIDER], 0, 0, -v); }
    static void both_wheels_down(Bike *b) { b->front_contact.depth = b->rear_contact.depth = 0.1f; }
    static void move_body(dBodyID body, double dx, double dy, double dz)
    {
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
    // Slides the lower fork and the front wheel along the fork axis until the slider
    // reads x (0 extended, negative compressed).
    static void compress_fork(Bike *b, double x)
    {
        dJointID j = b->joints[JOINT_FORK];
        dVector3 axis;
        dJointGetSliderAxis(j, axis);
        const double x0 = dJointGetSliderPosition(j);
        // The slider reads the upper body's offset from the lower along the axis.
        const double s = -(x - x0);
        for (int body : { BIKE_FORK_LOWER, BIKE_FRONT_WHEEL })
            move_body(b->bodies[body], s * axis[0], s * axis[1], s * axis[2]);
        EXPECT_NEAR(dJointGetSliderPosition(j), x, 1e-5);
    }
    static void fork_setup(Bike *b)
    {
        b->fork_spring = 600.0f;
        b->fork_preload = 0.05f;
        b->fork_oil_level = 0.3f;
    }
    static void back_up_at(Bike *b, int32_t drop, int32_t tick)
    {
        physics_race.drop_tick = drop;
        physics_race.tick = tick;
        b->back_up = 1.0f;
    }
    // A crash running at timer t with the rider at rest, moved by (dx, dy, dz).
    static void crashed(Bike *b, int32_t t, double dx = 0, double dy = 0, double dz = 0)
    {
        bike_crash_start(b);
        b->crash_timer = t;
        move_body(b->bodies[BIKE_RIDER], dx, dy, dz);
    }

    static void turn_rider(Bike *b)
    {
        const dQuaternion q = { 0.8, 0, 0.6, 0 };
        dBodySetQuaternion(b->bodies[BIKE_RIDER], q);
    }

    // ---- measuring ------------------------------------------------------------------

    static double force(const Bike *b, int k) { return dBodyGetForce(b->bodies[BIKE_FRAME])[k]; }
    static double torque(const Bike *b, int k) { return dBodyGetTorque(b->bodies[BIKE_FRAME])[k]; }
    // Sum of |force| + |torque| over the seven bodies.
    static double all_forces(const Bike *b)
    {
        double s = 0;
        for (dBodyID body : b->bodies)
            for (int k = 0; k < 3; k++)
                s += std::fabs(dBodyGetForce(body)[k]) + std::fabs(dBodyGetTorque(body)[k]);
        return s;
    }
    // Target speed of the one-tick angular motor on the frame; NaN when there is none.
    static double frame_motor_speed(const Bike *b)
    {
        dBodyID frame = b->bodies[BIKE_FRAME];
        for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
            dJointID j = dBodyGetJoint(frame, i);
            if (dJointGetType(j) == dJointTypeAMotor) return dJointGetAMotorParam(j, dParamVel);
        }
        return NAN;
    }
    // Contact joints (tethers, springs, shape contacts) between two bodies.
    static double contacts(const Bike *b, int body_a, int body_b)
    {
        dBodyID a = b->bodies[body_a], c = b->bodies[body_b];
        int n = 0;
        for (int i = 0; i < dBodyGetNumJoints(a); i++) {
            dJointID j = dBodyGetJoint(a, i);
            if (dJointGetType(j) != dJointTypeContact) continue;
            n += (dJointGetBody(j, 0) == a && dJointGetBody(j, 1) == c) ||
                 (dJointGetBody(j, 0) == c && dJointGetBody(j, 1) == a);
        }
        return n;
    }
    static double rider_attached(const Bike *b)
    {
        dJointID j = b->joints[JOINT_RIDER];
        return dJointGetBody(j, 0) == b->bodies[BIKE_RIDER] && dJointGetBody(j, 1) == b->bodies[BIKE_FRAME];
    }
    static double rider_off_seat(const Bike *b)
    {
        const float *r = b->def.rider_pos, *f = b->def.frame_pos;
        dVector3 seat;
        dBodyGetRelPointPos(b->bodies[BIKE_FRAME], r[0] - f[0], r[1] - f[1], r[2] - f[2], seat);
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_RIDER]);
        return std::sqrt((p[0] - seat[0]) * (p[0] - seat[0]) + (p[1] - seat[1]) * (p[1] - seat[1]) +
                         (p[2] - seat[2]) * (p[2] - seat[2]));
    }
    static double rearward_speed(const Bike *b) { return dBodyGetLinearVel(b->bodies[BIKE_FRAME])[2]; }

    // The same as row measures.
    static double down(StepCases &, Bike *b) { return b->fell; }
    static double timer(StepCases &, Bike *b) { return b->crash_timer; }
    static double pull_z(StepCases &, Bike *b) { return force(b, 2); }
    static double lift(StepCases &, Bike *b) { return force(b, 1); }
    static double fork_limit(StepCases &, Bike *b)
    {
        return dJointGetSliderParam(b->joints[JOINT_FORK], dParamFMax);
    }
    static double seat_ropes(StepCases &, Bike *b) { return contacts(b, BIKE_RIDER, BIKE_FRAME); }
    static double fork_ropes(StepCases &, Bike *b) { return contacts(b, BIKE_RIDER, BIKE_FORK_UPPER); }
    static double attached(StepCases &, Bike *b) { return rider_attached(b); }
    static double left_foot_back(StepCases &, Bike *b) { return b->feet[0].velocity[2]; }
    static double right_foot_back(StepCases &, Bike *b) { return b->feet[1].velocity[2]; }

    // A bike at rest leaning theta with both wheels down and the rider sitting (the dab
    // assist runs).
    static void dabbing_at(Bike *b, double theta)
    {
        lean(b, (float)theta);
        both_wheels_down(b);
        b->sit_dab = 1.0f;
    }
    // Dabbing at a lean inside the turn window, the race's target 10 ft to the right of
    // the frame and, with `finish`, the race reporting the finish.
    static void turn_toward(Bike *b, int32_t finish)
    {
        dabbing_at(b, 0.2 * PI);
        b->options |= BIKE_OPT_DAB_WHEN_STOPPED;
        PhysicsRider &r = physics_race.riders[b->slot];
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        r.target[0] = (float)p[0] + 10.0f, r.target[1] = (float)p[1], r.target[2] = (float)p[2];
        r.has_target = 1;
        r.finish_reached = finish;
    }
    static void no_target(Bike *b) { physics_race.riders[b->slot].has_target = 0; }
    // A crash at timer 400 with the left foot half a foot below ground raised to 1.5 ft, moving.
    static void foot_in_ground(StepCases &e, Bike *b)
    {
        crashed(b, 400);
        e.set_ground(1.5f);
        FootParticle &f = b->feet[0];
        f.position[1] = 1.0f;
        f.velocity[0] = 3, f.velocity[1] = -5, f.velocity[2] = 2;
    }
    static void still_after_drop(StepCases &, Bike *) { physics_race.drop_tick = 0, physics_race.tick = 384; }
};

using Row = StepCases::Row;
using E = StepCases;

// Down test: tick h > drop h + 2 and frame speed below 5 ft/s. Back-up pulse
// p = (1 - cos((tick mod 128) 2 pi / 127)) / 2, pushed through the velocity match toward
// 4 p ft/s rearward: force 2000 min(1, (4p - 0.25) 0.8), none under 0.25 ft/s (p at
// tick 16 is 0.148640, at 8 0.038654, at 64 0.999847). Fork with spring 600, preload
// 0.05, oil 0.3, travel 1 at rest: ((0.05 - x) 600 + A) clamp(-32 x, 0, 1), A the air
// term; 40.378 at x = -1/64 before scaling, 50.781 at -1/32. Dab assist of a bike at
// rest leaning lambda > 0: roll torque G = 400 at the frame's point (0, 4, 0); upright
// (up y >= 0.707) a world lift G/8 and a body-x force G, lying flat a world lift G.
TEST_F(StepCases, BikeStepEdgeCases)
{
    const std::vector<Row> rows = {
        { "still 3 s after the drop: down", E::still_after_drop, E::down, 1, 0 },
        { "still exactly 2 s after the drop: not yet down",
          [](E &, Bike *) { physics_race.drop_tick = 0, physics_race.tick = 256; }, E::down, 0, 0 },
        { "still 2 s and one tick after the drop: down",
          [](E &, Bike *) { physics_race.drop_tick = 0, physics_race.tick = 257; }, E::down, 1, 0 },
        { "still before the drop: not down",
          [](E &, Bike *) { physics_race.drop_tick = 1000, physics_race.tick = 900; }, E::down, 0, 0 },
        { "rolling at 5 ft/s 3 s after the drop: not down",
          [](E &e, Bike *b) { still_after_drop(e, b), rolling(b, 5); }, E::down, 0, 0 },
        { "rolling at 4.9 ft/s 3 s after the drop: down",
          [](E &e, Bike *b) { still_after_drop(e, b), rolling(b, 4.9f); }, E::down, 1, 0 },

        { "remote rider still 3 s after the drop: down all the same", E::still_after_drop, E::down, 1, 0, 1,
          0 },
        { "remote rider: forces and torques of all seven bodies cleared",
          [](E &, Bike *b) {
              for (dBodyID body : b->bodies) {
                  dBodyAddForce(body, 10, -20, 30);
                  dBodyAddTorque(body, -1, 2, -3);
              }
          },
          [](E &, Bike *b) { return all_forces(b); }, 0, 0, 1, 0 },
        { "remote rider: no crash test (rider 40 ft/s off the frame)", [](E &, Bike *b) { thrown(b, 40); },
          E::timer, 0, 0, 1, 0 },
        { "remote rider: knock does not decay", [](E &, Bike *b) { b->knock = 10; },
          [](E &, Bike *b) { return (double)b->knock; }, 10, 0, 1, 0 },

        { "back-up at the top of a pulse: full 2000 lbf rearward", [](E &, Bike *b) { back_up_at(b, 0, 64); },
          E::pull_z, 2000, 0.5 },
        { "back-up an eighth into a pulse: 2000 (4p - 0.25) 0.8",
          [](E &, Bike *b) { back_up_at(b, 0, 128 + 16); }, E::pull_z, 551.295, 0.5 },
        { "back-up a sixteenth into a pulse: inside the 0.25 ft/s dead band",
          [](E &, Bike *b) { back_up_at(b, 0, 256 + 8); }, E::pull_z, 0, 1e-9 },
        { "back-up between pulses: nothing", [](E &, Bike *b) { back_up_at(b, 0, 384); }, E::pull_z, 0,
          1e-9 },
        { "back-up before the first whole second after the drop: nothing",
          [](E &, Bike *b) { back_up_at(b, 1000, 200); }, E::pull_z, 0, 1e-9 },
        { "back-up before the drop in the first second of every four: pulses",
          [](E &, Bike *b) { back_up_at(b, 1000, 576); }, E::pull_z, 2000, 0.5 },
        { "back-up from the first whole second after the drop: pulses",
          [](E &, Bike *b) { back_up_at(b, 1000, 1088); }, E::pull_z, 2000, 0.5 },
        { "back-up held at 6 ft/s: nothing", [](E &, Bike *b) { back_up_at(b, 0, 64), rolling(b, 6); },
          E::pull_z, 0, 1e-9 },
        { "back-up with full right steer: the frame turns at -p pi/2",
          [](E &, Bike *b) { back_up_at(b, 0, 64), b->steer = 1.0f; },
          [](E &, Bike *b) { return frame_motor_speed(b); }, -1.570556, 1e-5 },
        { "back-up held from rest: 4 ft/s rearward half a second into a pulse",
          [](E &, Bike *b) { back_up_at(b, 0, 0); }, [](E &, Bike *b) { return rearward_speed(b); }, 4.0, 0.4,
          64, 1, 1, 1 },
        { "back-up held from rest: stopped again at the end of the pulse",
          [](E &, Bike *b) { back_up_at(b, 0, 0); }, [](E &, Bike *b) { return rearward_speed(b); }, 0.0, 0.4,
          127, 1, 1, 1 },

        { "fork at full extension: no force (the motor keeps a token hold)",
          [](E &, Bike *b) { fork_setup(b); }, E::fork_limit, 0, 0.0011 },
        { "fork at -T/64: half the force", [](E &, Bike *b) { fork_setup(b), compress_fork(b, -1.0 / 64); },
          E::fork_limit, 20.1891, 0.002 },
        { "fork at -T/32: the whole force", [](E &, Bike *b) { fork_setup(b), compress_fork(b, -1.0 / 32); },
          E::fork_limit, 50.7811, 0.002 },

        { "lying flat: lift of 400 lbf straight up", [](E &, Bike *b) { dabbing_at(b, PI / 2); }, E::lift,
          400, 0.01 },
        { "lying flat: no sideways roll force", [](E &, Bike *b) { dabbing_at(b, PI / 2); },
          [](E &, Bike *b) { return force(b, 0); }, 0, 0.01 },
        { "lying flat: the lift acts 4 ft up the bike (torque -1600 about z)",
          [](E &, Bike *b) { dabbing_at(b, PI / 2); }, [](E &, Bike *b) { return torque(b, 2); }, -1600,
          0.05 },
        { "up axis at y 0.7: lift only", [](E &, Bike *b) { dabbing_at(b, std::acos(0.7)); }, E::lift, 400,
          0.01 },
        { "up axis at y 0.71: lift 50 plus the body-x force's share 400 sin",
          [](E &, Bike *b) { dabbing_at(b, std::acos(0.71)); }, E::lift,
          50 + 400 * std::sqrt(1 - 0.71 * 0.71), 0.01 },
        { "leaning 0.2 pi: roll couple 400 cos sideways", [](E &, Bike *b) { dabbing_at(b, 0.2 * PI); },
          [](E &, Bike *b) { return force(b, 0); }, 323.607, 0.01 },

        { "stopped and leaning 0.2 pi, the course to its right: the frame turns at -pi/2",
          [](E &, Bike *b) { turn_toward(b, 0); }, [](E &, Bike *b) { return frame_motor_speed(b); }, -PI / 2,
          1e-6 },
        { "the same when the race reports the finish: no turn, the finish seen",
          [](E &, Bike *b) { turn_toward(b, 1); },
          [](E &, Bike *b) { return (std::isnan(frame_motor_speed(b)) ? 0.0 : 10.0) + b->saw_finish; }, 1,
          0 },
        { "the same without a target: no turn", [](E &, Bike *b) { turn_toward(b, 0), no_target(b); },
          [](E &, Bike *b) { return std::isnan(frame_motor_speed(b)) ? 0.0 : 1.0; }, 0, 0 },
    };
    run_rows(rows);
}

// Crash: timer 512, held while the rider moves at 2 ft/s or more (arms roped to the
// grips at 0.875 (0.9 + 1.15) ft, the hip to a point 10 ft ahead of the bars at 8 ft
// while the timer is 512), else counting down; from 511 three ropes between seat and
// rider of length 5 clamp((t - 128) / 384, 0, 1): 4.98698 at 511, 2.5 at 320, 0 from 128;
// from 319 the foot on the lean side heads for its peg + (0, 3, 1) at 4 ft/s (the
// target is 3 up and 1 back: 4 / sqrt(10) rearward, times the limb step's 0.9375
// damping = 1.18585); at 0 the rider is put back on the seat with the joint.
TEST_F(StepCases, CrashLifeCycle)
{
    const std::vector<Row> rows = {
        { "rider 40 ft/s off the frame: crash", [](E &, Bike *b) { thrown(b, 40); }, E::timer, 512, 0 },
        { "rider 40 ft/s off the frame: rider joint let go", [](E &, Bike *b) { thrown(b, 40); }, E::attached,
          0, 0 },
        { "rider 30 ft/s off the frame, no shock: no crash", [](E &, Bike *b) { thrown(b, 30); }, E::timer, 0,
          0 },

        { "hold: rider moving at 2 ft/s keeps the timer at 512",
          [](E &, Bike *b) { crashed(b, 512, 0, 3, 0), dBodySetLinearVel(b->bodies[BIKE_RIDER], 2, 0, 0); },
          E::timer, 512, 0 },
        { "hold at 512: both arms and the hip roped to the fork",
          [](E &, Bike *b) { crashed(b, 512, 0, 3, 0), dBodySetLinearVel(b->bodies[BIKE_RIDER], 2, 0, 0); },
          E::fork_ropes, 3, 0 },
        { "hold below 512: the arms only",
          [](E &, Bike *b) { crashed(b, 400, 0, 3, 0), dBodySetLinearVel(b->bodies[BIKE_RIDER], 2, 0, 0); },
          E::fork_ropes, 2, 0 },
        { "hold: the loose rider hits his own frame",
          [](E &, Bike *b) {
              crashed(b, 512, 0, -1.5, 0), dBodySetLinearVel(b->bodies[BIKE_RIDER], 2, 0, 0);
          },
          [](E &, Bike *b) { return (double)(contacts(b, BIKE_RIDER, BIKE_FRAME) > 0); }, 1, 0, 1, 1, 0, 1 },
        { "countdown: the same rider at rest passes through his frame",
          [](E &, Bike *b) { crashed(b, 512, 0, -1.5, 0); }, E::seat_ropes, 0, 0, 1, 1, 0, 1 },
        { "countdown: rider at 1.99 ft/s counts down",
          [](E &, Bike *b) { crashed(b, 512), dBodySetLinearVel(b->bodies[BIKE_RIDER], 1.99, 0, 0); },
          E::timer, 511, 0 },
        { "countdown: a rider lying still is still loose after 511 ticks",
          [](E &, Bike *b) { crashed(b, 512, 3, 0, 0); }, E::attached, 0, 0, 511 },
        { "countdown: a rider lying still is back on the bike 512 ticks (4 s) after",
          [](E &, Bike *b) { crashed(b, 512, 3, 0, 0); }, E::attached, 1, 0, 512 },

        { "tethers at 511: rider 4.95 ft off the seat, within the 4.987 ft ropes",
          [](E &, Bike *b) { crashed(b, 512, 4.95, 0, 0); }, E::seat_ropes, 0, 0 },
        { "tethers at 511: rider 5 ft off the seat pulls all three ropes",
          [](E &, Bike *b) { crashed(b, 512, 5.0, 0, 0); }, E::seat_ropes, 3, 0 },
        { "tethers at 320: 2.45 ft off, within 2.5 ft", [](E &, Bike *b) { crashed(b, 321, 0, 0, 2.45); },
          E::seat_ropes, 0, 0 },
        { "tethers at 320: 2.55 ft off, pulled", [](E &, Bike *b) { crashed(b, 321, 0, 0, 2.55); },
          E::seat_ropes, 3, 0 },
        { "tethers at 128: length 0, pulled from 0.05 ft", [](E &, Bike *b) { crashed(b, 129, 0, 0.05, 0); },
          E::seat_ropes, 3, 0 },

        { "feet at 319, upright: the right foot heads for its peg", [](E &, Bike *b) { crashed(b, 320); },
          E::right_foot_back, 1.185854, 1e-4 },
        { "feet at 319, upright: the left foot is left alone", [](E &, Bike *b) { crashed(b, 320); },
          E::left_foot_back, 0, 1e-6 },
        { "feet at 320: not steered yet", [](E &, Bike *b) { crashed(b, 321); }, E::right_foot_back, 0,
          1e-6 },
        { "feet at 319, leaning left: the left foot heads for its peg",
          [](E &, Bike *b) { lean(b, -0.3f), crashed(b, 320); }, E::left_foot_back, 1.185854, 1e-4 },

        { "re-seat at 0: the rider is on the seat",
          [](E &, Bike *b) {
              crashed(b, 1, 3, 1, -2);
              turn_rider(b);
          },
          [](E &, Bike *b) { return rider_off_seat(b); }, 0, 1e-4 },
        { "re-seat at 0: turned as the frame",
          [](E &, Bike *b) {
              lean(b, 0.2f);
              crashed(b, 1, 3, 1, -2);
              turn_rider(b);
          },
          [](E &, Bike *b) {
              const dReal *q = dBodyGetQuaternion(b->bodies[BIKE_RIDER]);
              const dReal *f = dBodyGetQuaternion(b->bodies[BIKE_FRAME]);
              return std::fabs(q[0] * f[0] + q[1] * f[1] + q[2] * f[2] + q[3] * f[3]);
          },
          1, 1e-6 },
        { "re-seat at 0: joint attached and the timer stays 0", [](E &, Bike *b) { crashed(b, 1, 3, 1, -2); },
          [](E &, Bike *b) { return rider_attached(b) + b->crash_timer; }, 1, 0 },

        { "foot below the ground: lifted to 0.25 ft above it", E::foot_in_ground,
          [](E &, Bike *b) { return (double)b->feet[0].position[1]; }, 1.75, 1e-6 },
        { "foot below the ground: stopped", E::foot_in_ground,
          [](E &, Bike *b) {
              const float *v = b->feet[0].velocity;
              return (double)(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]));
          },
          0, 0 },
    };
    run_rows(rows);
}

}  // namespace
