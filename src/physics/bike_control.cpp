// bike_control: control laws and assists of the per-bike step.
#include "physics/bike_control.h"
#include "physics/ode_vec.h"
#include "util/vec3.h"

#include <cmath>

#include "physics/bike.h"
#include "physics/contact.h"
#include "physics/joint_queue.h"
#include "physics/physics_race.h"
#include "util/con.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Computes the forces, torques, motor limits and short-lived contacts that drive and steady a bike
// and its rider for one physics step. The laws read body motion and joint angles from ODE, combine
// them with the rider's input and the tuning values in Bike, and hand the result back as ODE
// forces, joint parameters or one-step joints. Both steering laws end in bike_steer_torque, which
// twists the front wheel against the frame. Fields such as landing_damping, dab_blend and sit_dab
// carry state between calls. bike_control_backup_or_stopped writes sit_dab, which the dab assist
// and the rider springs read, so call order matters.
static const double H = TICK_SECONDS;

// 0.21333333 m: gains scale with the rider's mass against a 150 lb rider.
static double rider_scale(const Bike *bike) { return bike->def.rider_mass / 4.6875; }

static void body_axis(dBodyID body, double x, double y, double z, double out[3])
{
    dVector3 v;
    dBodyVectorToWorld(body, x, y, z, v);
    ode_vec_to_double(out, v);
}

// Roll rate: the frame's angular velocity about its own z axis.
static double roll_rate(const Bike *bike)
{
    const dReal *w = dBodyGetAngularVel(bike->bodies[BIKE_FRAME]);
    dVector3 local;
    dBodyVectorFromWorld(bike->bodies[BIKE_FRAME], w[0], w[1], w[2], local);
    return local[2];
}

// Callers pass the normal as the direction in which a has to move, and depth as the distance still
// to go, which must be positive. The depth is tested after narrowing to float because that is the
// value handed on: a tiny double can become exactly 0 there.
static void soft_contact(dBodyID a, dBodyID b, const double pos[3], const double normal[3], double depth,
                         double kp, double kd)
{
    // A rider exactly on his target (depth exactly 0, as right after a reset) needs no
    // spring; the contact would only put a constraint exactly on its bound before ODE's
    // LCP solver, which then fails the bike ("LCP internal error, s <= 0").
    if (!((float)depth > 0.0f)) return;
    const float p[3] = { (float)pos[0], (float)pos[1], (float)pos[2] };
    const float n[3] = { (float)normal[0], (float)normal[1], (float)normal[2] };
    contact_make(a, b, p, n, (float)depth, 0.0f, kp, kd, nullptr, nullptr);
}

// ---- shared helpers --------------------------------------------------------------

float bike_lean_angle(dBodyID body)
{
    // Lean is the angle between the body's up axis and the horizontal side vector s, less a
    // quarter turn, so pitch alone does not change it. With u·s = 0.5, acos gives pi/3 and the
    // lean is -pi/6. The clamp keeps round-off just past 1 from turning acos into NaN.
    double u[3], f[3];
    body_axis(body, 0, 1, 0, u);
    body_axis(body, 0, 0, -1, f);
    const double fh = sqrt(f[0] * f[0] + f[2] * f[2]);
    if (!(fh > 1e-12)) return 0.0f;  // pointing straight up or down: no defined lean
    const double s[3] = { -f[2] / fh, 0.0, f[0] / fh };
    return (float)(acos(clampd(dot3(u, s), -1.0, 1.0)) - PI / 2);
}

void bike_body_match_velocity(dBodyID body, float max_force, const float target[3])
{
    const dReal *v = dBodyGetLinearVel(body);
    const double d[3] = { v[0] - target[0], v[1] - target[1], v[2] - target[2] };
    const double l = len3(d);
    if (!(l >= 0.25)) return;
    // Ramps from 0 at 0.25 ft/s to 1 at 1.5 ft/s; an error of 0.875 ft/s gives 0.625 * 0.8 = 0.5.
    // The early return above also keeps the division by l away from zero.
    const double k = l - 0.25 < 1.25 ? (l - 0.25) * 0.8 : 1.0;
    const double s = -max_force * k / l;
    dBodyAddForce(body, s * d[0], s * d[1], s * d[2]);
}

void bike_tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float length)
{
    dVector3 pa, pb;
    dBodyGetRelPointPos(a, point_a[0], point_a[1], point_a[2], pa);
    dBodyGetRelPointPos(b, point_b[0], point_b[1], point_b[2], pb);
    const double d[3] = { pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2] };
    const double l = len3(d);
    if (!(l > length)) return;
    const double p[3] = { pa[0], pa[1], pa[2] };
    // The normal is the offset itself, not normalised.
    soft_contact(a, b, p, d, l - length, 5000.0, 500.0);
}

void bike_world_angular_motor(dBodyID body, const float axis[3], float speed, float max_torque)
{
    joint_queue_world_amotor(body, axis, speed, max_torque);
}

// Unit vector from the lower to the upper fork position, in bike-local coordinates. The two
// positions must differ, or the division by n breaks down.
static void steering_axis_local(const Bike *bike, double out[3])
{
    const float *u = bike->def.fork_upper_pos, *l = bike->def.fork_lower_pos;
    double a[3] = { (double)u[0] - l[0], (double)u[1] - l[1], (double)u[2] - l[2] };
    const double n = len3(a);
    for (int k = 0; k < 3; k++) out[k] = a[k] / n;
}

// The wheel and the frame get equal and opposite torques, so steering adds no net torque to the
// bike as a whole. Keep the pair together when changing either line.
void bike_steer_torque(Bike *bike, float torque)
{
    double a[3], w[3];
    steering_axis_local(bike, a);
    body_axis(bike->bodies[BIKE_FRAME], a[0], a[1], a[2], w);
    dBodyAddTorque(bike->bodies[BIKE_FRONT_WHEEL], torque * w[0], torque * w[1], torque * w[2]);
    dBodyAddTorque(bike->bodies[BIKE_FRAME], -torque * w[0], -torque * w[1], -torque * w[2]);
}

float bike_front_slip_angle(const Bike *bike)
{
    double a[3];
    steering_axis_local(bike, a);
    const dReal *vw = dBodyGetLinearVel(bike->bodies[BIKE_FRONT_WHEEL]);
    dVector3 v;
    dBodyVectorFromWorld(bike->bodies[BIKE_FORK_UPPER], vw[0], vw[1], vw[2], v);
    // g is the wheel's speed along the direction square to the steering axis in the y-z plane,
    // negative when rolling forward. With an upright axis, 10 ft/s forward and 10 ft/s toward +x,
    // the result is -atan2(10, 10) = -pi/4.
    const double g = v[1] * -a[2] + v[2] * a[1];
    // At 1 ft/s or less the direction of travel is mostly noise, so the slip counts as zero.
    if (g * g + v[0] * v[0] <= 1.0) return 0.0f;
    return (float)-atan2(v[0], -g);
}

// Values outside the band are moved toward zero by its width, so the output has no jump at the
// edge: 0.3 with a band of 0.1 gives 0.2.
static double dead_band(double v, double band) { return v > band ? v - band : v < -band ? v + band : 0.0; }

float bike_steer_to_angle(const Bike *bike, float target)
{
    const double theta = dJointGetHingeAngle(bike->joints[JOINT_STEERING]);
    const double omega = dJointGetHingeAngleRate(bike->joints[JOINT_STEERING]);
    // The angle error becomes a wanted turning rate, and the gap between that and the present rate
    // becomes the command. An error of 0.1 rad with the bars at rest gives (0.1 - 0.03125) * 8 =
    // 0.55 rad/s, and about 0.275 after the second dead band and the halving.
    double delta = dead_band(clampd(target - theta, -0.25, 0.25), 1.0 / 32);
    const double d = dead_band(8.0 * delta - omega, 1.0 / 2400);
    return (float)clampd(d * 0.5, -2.0 / 3, 2.0 / 3);
}

void bike_wheel_wobble_damping(dBodyID wheel, dBodyID holder, float k)
{
    double w[3], a[3];
    ode_vec_to_double(w, dBodyGetAngularVel(wheel));
    body_axis(wheel, 1, 0, 0, a);
    const double spin = dot3(a, w);
    // This is -k times the part of the angular velocity that lies across the axle. The spin about
    // the axle is left out, so the damping does not brake the rolling wheel, and the holder takes
    // the opposite torque.
    const double t[3] = { k * (spin * a[0] - w[0]), k * (spin * a[1] - w[1]), k * (spin * a[2] - w[2]) };
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(holder, -t[0], -t[1], -t[2]);
}

void bike_cancel_joint_forces(Bike *bike)
{
    // The feedback is what ODE stored during an earlier world step, so the first ticks have
    // nothing useful to cancel. A crashed bike is left out as well, since bike_crash_start
    // detaches the rider joint.
    if (!(physics_race.tick > 1) || bike->crash_timer >= 1) return;
    const dReal *p0 = dBodyGetPosition(bike->bodies[BIKE_FRAME]);
    double F[3] = { 0, 0, 0 }, T[3] = { 0, 0, 0 };
    for (int i = 0; i < BIKE_JOINT_COUNT; i++) {
        dBodyID b1 = dJointGetBody(bike->joints[i], 0), b2 = dJointGetBody(bike->joints[i], 1);
        if (!b1 || !b2) return;  // a detached joint: leave the bike alone
        const dJointFeedback &fb = bike->feedback[i];
        const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
        const double r1[3] = { p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2] };
        const double r2[3] = { p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2] };
        for (int k = 0; k < 3; k++) F[k] += fb.f1[k] + fb.f2[k];
        const int x = 0, y = 1, z = 2;
        // The feedback forces act at each body's centre, so r x f carries their moment over to the
        // frame's position, where the correction is applied.
        const double c1[3] = { r1[y] * fb.f1[z] - r1[z] * fb.f1[y], r1[z] * fb.f1[x] - r1[x] * fb.f1[z],
                               r1[x] * fb.f1[y] - r1[y] * fb.f1[x] };
        const double c2[3] = { r2[y] * fb.f2[z] - r2[z] * fb.f2[y], r2[z] * fb.f2[x] - r2[x] * fb.f2[z],
                               r2[x] * fb.f2[y] - r2[y] * fb.f2[x] };
        for (int k = 0; k < 3; k++) T[k] += fb.t1[k] + fb.t2[k] + c1[k] + c2[k];
    }
    // Applied only after the loop has passed every joint, so the early return for a detached joint
    // can never leave a partial correction behind.
    dBodyAddForce(bike->bodies[BIKE_FRAME], -F[0], -F[1], -F[2]);
    dBodyAddTorque(bike->bodies[BIKE_FRAME], -T[0], -T[1], -T[2]);
}

// Lean the rider may hold at speed s: 0 at rest, up to the roll limit angle through the
// slow range, opening to a full turn above 15 ft/s and the dab speed.
static double allowed_lean(const Bike *bike, double s, int exponent)
{
    // With a dab speed of 20 and s = 10 the ratio is 0.25: exponent 4 allows 1 - 0.75^4 = 0.68 of
    // the limit angle, exponent 32 practically all of it. A dab speed of 0 matches neither range
    // below, so no division by zero occurs and the result is a full turn.
    const double vm2 = (double)bike->max_dab_speed * bike->max_dab_speed, s2 = s * s;
    const double rla = bike->roll_limit_angle;
    if (s == 0.0) return 0.0;
    if (s2 < vm2 && s2 <= 225.0) return rla * (1.0 - pow(1.0 - clampd(s2 / vm2, 0, 1), exponent));
    if (s2 > 225.0 && s2 < vm2) return rla + clampd((s2 - 225.0) / (vm2 - 225.0), 0, 1) * (2 * PI - rla);
    return 2 * PI;
}

static int wheel_down(const WheelContact &c) { return c.depth > 0.0f; }

// The race's finish test as the turn toward the course meets it: when the race reports
// the rider finished behind the leader, the assist leaves the turn for this tick and
// tells the race (saw_finish), which marks the rider finished.
static int finish_reached(Bike *bike)
{
    // The test has a side effect, so its place in the caller's condition matters: saw_finish is
    // set only on ticks when the bike has no knock and is inside the turn window.
    const PhysicsRider *r = physics_rider(bike);
    if (!r || !r->finish_reached) return 0;
    bike->saw_finish = 1;
    return 1;
}

int bike_dab_turn_window(const Bike *bike)
{
    // The lean range is 22.5 to 63 degrees. Outside it bike_dab_assist goes on to the roll assist
    // without turning the bike.
    const double s = ode_vec_body_speed_f64(bike->bodies[BIKE_FRAME]),
                 lean = bike_lean_angle(bike->bodies[BIKE_FRAME]);
    return s < 15.0 && fabs(lean) > PI / 8 && fabs(lean) < 0.35 * PI;
}

void bike_dab_assist(Bike *bike)
{
    dBodyID frame = bike->bodies[BIKE_FRAME];
    if (bike->crash_timer > 0) {
        // bike_limbs_step takes 4 per second off the same field, so when both run each tick the
        // blend rises by a net 4 per second and fills in a quarter of a second.
        bike->dab_blend = (float)fmin(1.0, bike->dab_blend + 8.0 * H);
        return;
    }
    if (bike->sit_dab == 0.0f) return;
    if (!wheel_down(bike->front_contact)) {
        const dReal *rp = dBodyGetPosition(bike->bodies[BIKE_RIDER]);
        const float c[3] = { (float)rp[0], (float)rp[1], (float)rp[2] };
        float p[3], n[3], d;
        // With the front wheel off the ground, the assist goes on only if the probe around the
        // rider finds terrain within his defined height plus 1 ft. A bike high in the air gets no
        // help.
        if (!contact_sphere_terrain_probe(terrain, c, bike->def.rider_pos[1] + 1.0f, p, n, &d)) return;
    }
    const double s = ode_vec_body_speed_f64(frame), e = bike->max_dab_speed;
    if (s > e) return;
    const double lean = bike_lean_angle(frame);
    const int both = wheel_down(bike->front_contact) && wheel_down(bike->rear_contact);
    // Up to 15 ft/s any lean qualifies. Between that and the dab speed both wheels must be down
    // and the lean at least 33.75 degrees.
    if (!(s <= 15.0 || (both && fabs(lean) >= 3 * PI / 16))) return;
    bike->dab_blend = (float)fmin(1.0, bike->dab_blend + 8.0 * H);
    if (bike->options & BIKE_OPT_ARCADE) return;

    // Turn toward the course.
    if (bike->knock == 0.0f && bike_dab_turn_window(bike) && !finish_reached(bike) &&
        (bike->options & BIKE_OPT_DAB_WHEN_STOPPED) && bike->back_up <= 0.125f) {
        const double sigma = PI / 2;
        // finish_reached returns 0 for a bike without a rider record and so lets it through, which
        // is why r is tested again before use.
        const PhysicsRider *r = physics_rider(bike);
        double Z[3];
        body_axis(frame, 0, 0, 1, Z);
        const double zh = Z[0] * Z[0] + Z[2] * Z[2];
        // zh is the squared horizontal length of the frame's backward axis. A bike pointing almost
        // straight up or down has no usable heading, and the division by sqrt(zh) would blow up.
        if (r && r->has_target && zh > 1.0 / 1024) {
            const float *target = r->target;
            const dReal *fp = dBodyGetPosition(frame);
            const double dx = target[0] - fp[0], dz = target[2] - fp[2];
            const double a = Z[0] / sqrt(zh), b = Z[2] / sqrt(zh);
            // (a, b) points backward, so a negative along means the target lies ahead. Facing -z
            // with the target at dx = 3, dz = -20, along is -20 and side is 3; side is positive,
            // so the turn is negative about up, toward +x.
            const double along = dx * a + dz * b, side = dx * b - dz * a;
            const double N = 320.0 * bike->total_mass;
            const float up[3] = { 0, 1, 0 };
            const float speed = (float)(side >= 0 ? -sigma : sigma);
            // True when the target is behind or more than about 14 degrees off the heading. The
            // motor then gets its full limit, the upward forces relieve the touching tires, and
            // the roll assist is skipped for this tick.
            if (along >= 0 || -0.25 * along <= fabs(side)) {
                bike_world_angular_motor(frame, up, speed, (float)N);
                const double lift = 32.0 * bike->total_mass;
                if (wheel_down(bike->front_contact))
                    dBodyAddForce(bike->bodies[BIKE_FRONT_WHEEL], 0, lift, 0);
                if (wheel_down(bike->rear_contact)) dBodyAddForce(bike->bodies[BIKE_REAR_WHEEL], 0, lift, 0);
                return;
            }
            // Nearly facing the target, the limit shrinks with the side offset, and the roll
            // assist below still runs. In the example above it is N * 3 / 5. Here along is below
            // 0, so the divisor is not zero.
            bike_world_angular_motor(frame, up, speed, (float)(N * fabs(side / (0.25 * along))));
        }
    }

    // Roll assist toward upright.
    const double wz = roll_rate(bike);
    // F is the roll rate wanted toward upright, fading to 0 inside pi/16 of lean. G pushes only
    // while the bike rolls back more slowly than that, so a bike already recovering fast enough is
    // not pushed further. At a lean of pi/64 F is a quarter of pi/8 and G is halved to 200.
    double F = lean >= 0 ? -PI / 8 : PI / 8;
    if (fabs(lean) < PI / 16) F *= fabs(lean) * 16 / PI;
    double G = (F > 0 && wz < F) ? -400.0 : (F < 0 && wz > F) ? 400.0 : 0.0;
    if (fabs(lean) < PI / 32) G *= fabs(lean) * 32 / PI;
    if (bike->back_up < 0.125f) {
        const double f = allowed_lean(bike, s, 32);
        const double st = F < 0 ? bike->steer : -bike->steer;
        // J grows as the rider steers toward upright beyond half input, K as the lean exceeds 1.25
        // times the allowed lean. Either one alone can bring the full push; K = 0.5 and J = 0.5
        // together give 0.75.
        const double J = clampd(2 * (st - 0.5), 0, 1);
        const double K = clampd((fabs(lean) - 1.25 * f) / 0.25, 0, 1);
        G *= K + J * (1 - K);
    }
    if (G != 0.0) {
        double up[3];
        body_axis(frame, 0, 1, 0, up);
        // Within about 45 degrees of tilt the push is sideways in the frame's own axes with a
        // small lift. Beyond that it is a pure world-up force at the same point, 4 ft up the
        // frame.
        if (up[1] >= 0.707) {
            dBodyAddForceAtRelPos(frame, 0, fabs(G) / 8, 0, 0, 4, 0);
            dBodyAddRelForceAtRelPos(frame, G, 0, 0, 0, 4, 0);
        } else {
            dBodyAddForceAtRelPos(frame, 0, fabs(G), 0, 0, 4, 0);
        }
    }
}

// ---- control laws of the bike step -----------------------------------------------

void bike_control_backup_or_stopped(Bike *bike)
{
    dBodyID frame = bike->bodies[BIKE_FRAME];
    const double s = ode_vec_body_speed_f64(frame);
    const int crashed = bike->crash_timer > 0;
    const int32_t tick = physics_race.tick;
    if (bike->back_up > 0.0f && s < 5.0) {
        // The double modulo keeps the phase in 0 to 127 even for a negative tick. p then rises
        // from 0 to about 1 near the middle of the 128 ticks and returns to 0, so each backward
        // shove starts and ends gently.
        const int32_t phase = ((tick % 128) + 128) % 128;
        double p = (1.0 - cos(phase * 2 * PI / 127)) / 2;
        // First multiple of 128 after the drop: a drop at tick 300 gives 428 / 128 = 3, so 384.
        // Before that tick only one window of 128 ticks in every 512 moves the bike.
        const int32_t start = ((physics_race.drop_tick + 128) / 128) * 128;
        if (tick < start && !(((tick % 512) + 512) % 512 < 128)) p = 0.0;
        bike->sit_dab = crashed ? 0.0f : 1.0f;
        double Z[3];
        body_axis(frame, 0, 0, 1, Z);
        // The frame's +z axis points backward, so the bike is drawn back at up to 4 ft/s, and the
        // motor below swings it by the steering input in time with the same pulse.
        const float target[3] = { (float)(4 * p * Z[0]), (float)(4 * p * Z[1]), (float)(4 * p * Z[2]) };
        bike_body_match_velocity(frame, 2000.0f, target);
        const float up[3] = { 0, 1, 0 };
        bike_world_angular_motor(frame, up, (float)(-bike->steer * p * PI / 2), 2000.0f);
        return;
    }
    if (!(bike->options & BIKE_OPT_DAB_WHEN_STOPPED)) return;
    const double e = bike->max_dab_speed;
    if (s > e) return;
    const double lean = bike_lean_angle(frame);
    if (bike->throttle != 0.0f && bike->clutch != 0.0f && s >= 5.0 && fabs(lean) <= PI / 16) return;
    const float dab = crashed ? 0.0f : (float)clampd(1.0 - s / e, 0, 1);
    // sit_dab is only ever raised here, so a stronger value already set survives. At 5 ft/s with a
    // dab speed of 20 the dab is 0.75.
    if (dab > bike->sit_dab) bike->sit_dab = dab;
    if (s < 5.0 && (bike->throttle == 0.0f || bike->clutch == 0.0f) && wheel_down(bike->front_contact) &&
        wheel_down(bike->rear_contact)) {
        // Overrides the rider's own brake input, but only below 5 ft/s with both wheels down and
        // throttle or clutch at zero.
        bike->front_brake = bike->rear_brake = 1.0f;
        const float still[3] = { 0, 0, 0 };
        bike_body_match_velocity(frame, 1000.0f, still);
    }
}

void bike_control_rider_springs(Bike *bike)
{
    const double m = rider_scale(bike);
    dBodyID frame = bike->bodies[BIKE_FRAME], rider = bike->bodies[BIKE_RIDER];
    // The rider joint's suspension along the bike.
    dJointSetHinge2Param(bike->joints[JOINT_RIDER], dParamSuspensionERP, 0.0);
    // With ERP 0 the suspension has no spring and acts as a pure damper whose rate is the inverse
    // of CFM: m * (30 * rider_zdamping + 5). The 5 keeps the divisor above zero when the damping
    // setting is 0.
    dJointSetHinge2Param(bike->joints[JOINT_RIDER], dParamSuspensionCFM,
                         1.0 / (m * (30.0 * bike->rider_zdamping + 5.0)));
    // A thrown rider is pulled back by the crash tethers alone: seat springs at full
    // strength would snatch him out of the air.
    if (bike->crash_timer > 0) return;

    double P[3], Y[3], Z[3];
    ode_vec_to_double(P, dBodyGetPosition(rider));
    const float *rp = bike->def.rider_pos, *fp = bike->def.frame_pos;
    dVector3 Q;
    dBodyGetRelPointPos(frame, rp[0] - fp[0], rp[1] - fp[1], rp[2] - fp[2], Q);
    body_axis(frame, 0, 1, 0, Y);
    body_axis(frame, 0, 0, 1, Z);
    const double d[3] = { Q[0] - P[0], Q[1] - P[1], Q[2] - P[2] };
    const double dy = dot3(d, Y), dz = dot3(d, Z), sit = bike->sit_dab;

    // t is the fore-and-aft offset at which the spring rests. With dy = 0 and a lean input of 0.5
    // it is -0.5, which puts the rider half a foot behind the seat point.
    const double t = clampd(dy * (0.5 + 0.5 * sit) - bike->lean, -0.75, 0.75);
    const double ez = dz - t;
    double kp, kd;
    // Past 0.75 ft the spring becomes a stiff, damped stop. Inside it kd is 0 because the joint's
    // suspension set above already damps this direction.
    if (dz < -0.75 || dz > 0.75) {
        kp = kd = 2500.0;
    } else {
        kp = bike->rider_zspring * 600.0 + fabs(ez) * 100.0;
        kd = 0.0;
    }
    kp *= m;
    kd *= m;
    if (kp > 0.0) {
        // A contact needs a positive depth, so the sign of the error goes into the normal and its
        // size into the depth.
        const double sg = ez >= 0 ? 1.0 : -1.0;
        const double n[3] = { sg * Z[0], sg * Z[1], sg * Z[2] };
        soft_contact(rider, frame, P, n, fabs(ez), kp, kd);
    }

    // Without a dab the rider rests 0.125 ft above the seat point (dy = -0.125); at full sit_dab
    // he rests 0.375 ft below it.
    const double ey = dy + 0.125 - 0.5 * sit;
    if (dy > 0.5 || dy < -0.75) {
        kp = kd = 2500.0;
    } else {
        kp = bike->rider_yspring * 400.0;
        kd = bike->rider_ydamping * 100.0;
    }
    kp *= m;
    kd *= m;
    if (kp + kd > 0.0) {
        const double sg = ey >= 0 ? 1.0 : -1.0;
        const double n[3] = { sg * Y[0], sg * Y[1], sg * Y[2] };
        soft_contact(rider, frame, P, n, fabs(ey), kp, kd);
    }
}

// Force limit of a suspension motor. At full extension the laws give exactly 0, and a
// joint resting exactly on its stop with no force on it leaves ODE's LCP solver a
// degenerate start (it then fails the whole bike: "LCP internal error, s <= 0") as soon
// as another constraint pulls the frame; a thousandth of a pound holding the joint on
// its stop removes that.
static double motor_limit(float F) { return F >= 0 && F < 0.001f ? 0.001 : fabs(F); }

float bike_fork_force(const Bike *bike, float x, float v)
{
    const double T = bike->def.fork_travel, o = bike->fork_oil_level;
    const double D = v >= 0 ? v * bike->fork_rebound : v * bike->fork_compression;
    const double Hc = clampd(-x, 0, T);
    // Extra force that is 0 at full extension and climbs ever faster as the fork closes. With T =
    // 1 and o = 0.5 the bracket is 0.5 at half travel... and 2 at full travel; o must stay above 0
    // to keep the divisor from reaching zero there.
    const double A = ((T + o) / (T + o - Hc) - 1.0) * 82.46169;
    // The last factor brings the force in over the first 1/32 of travel and makes it exactly 0 at
    // or beyond full extension.
    return (float)(((bike->fork_preload - x) * bike->fork_spring - D + A) * clampd(-32.0 * x / T, 0, 1));
}

void bike_control_fork(Bike *bike)
{
    dJointID j = bike->joints[JOINT_FORK];
    const float F = bike_fork_force(bike, (float)dJointGetSliderPosition(j),
                                    (float)dJointGetSliderPositionRate(j));
    // The motor's force limit carries the law: a target of 100 is far above normal slider speeds,
    // so the motor pushes with all of F. A negative F, as when rebound damping outweighs the
    // spring, becomes a brake toward zero speed.
    dJointSetSliderParam(j, dParamVel, F >= 0 ? 100.0 : 0.0);
    dJointSetSliderParam(j, dParamFMax, motor_limit(F));
}

float bike_shock_torque(const Bike *bike, float angle, float rate)
{
    const double T = bike->def.swingarm_travel, f = -angle / T;
    const double K = bike->def.linkage_extended, L = bike->def.linkage_compressed;
    const double r = K + (L - K) * f / T;
    // s is the integral of r over f, so the leverage and the shock's compression agree. Change the
    // two formulas together. Damping uses r twice, once for the speed and once for the torque.
    const double s = K * f + 0.5 * (L - K) * f * f / T;
    const double kappa = rate >= 0 ? bike->shock_rebound : bike->shock_compression;
    return (float)(((s + bike->shock_preload) * bike->shock_spring * r - rate * kappa * r * r) *
                   clampd(32.0 * f, 0, 1));
}

void bike_control_shock(Bike *bike)
{
    dJointID j = bike->joints[JOINT_SWINGARM];
    const float F = bike_shock_torque(bike, (float)dJointGetHingeAngle(j), (float)dJointGetHingeAngleRate(j));
    dJointSetHingeParam(j, dParamVel, F >= 0 ? 100.0 : 0.0);
    dJointSetHingeParam(j, dParamFMax, motor_limit(F));
}

static void arcade_steering(Bike *bike)
{
    dBodyID frame = bike->bodies[BIKE_FRAME];
    const double M = clampd((bike->roll_damping - 40.0) * 0.025, 0, 1);
    const double target = -bike->steer * PI / 4;
    const double lean = bike_lean_angle(frame);
    double Z[3];
    body_axis(frame, 0, 0, 1, Z);
    // A turn about the forward axis (-Z) lowers the lean, so the motor turns that way
    // while the bike leans beyond the target and the other way while short of it.
    const float forward[3] = { (float)-Z[0], (float)-Z[1], (float)-Z[2] };
    // The speed grows with the lean error up to 1/16 rad and then stays level. With roll_damping
    // at 60, M is 0.5 and the top speed is 1.25 rad/s.
    double speed = (1.5 - 0.5 * M) * fmin(fabs(lean - target), 0.0625) * 16;
    if (lean < target) speed = -speed;
    bike_world_angular_motor(frame, forward, (float)speed, 1000.0f);

    const double alpha = bike_front_slip_angle(bike);
    bike_steer_torque(bike, bike_steer_to_angle(bike, (float)(alpha - 0.5 * bike->steer)) *
                                bike->steering_strength);

    // Drag on a point 20 ft behind the frame's centre works like a tail: it resists yaw and
    // sideways drift as well as forward motion.
    dVector3 tv;
    dBodyGetRelPointVel(frame, 0, 0, 20, tv);
    dBodyAddForceAtRelPos(frame, -0.25 * tv[0], -0.25 * tv[1], -0.25 * tv[2], 0, 0, 20);
}

// The torque that keeps a riding bike up: leveling on the lean, damping on the roll
// rate, blended with a lean-seeking input term when steering is not fully direct.
static double riding_law(Bike *bike, double *u)
{
    dBodyID frame = bike->bodies[BIKE_FRAME];
    const double wz = roll_rate(bike);
    double D = wz * bike->roll_damping * bike->landing_damping;
    if (bike->landing_damping > 1.0f) {
        if (bike->landing_damping_falloff == 0.0f) {
            bike->landing_damping = 1.0f;
        } else {
            // Falls in a straight line from the landing factor to 1 over the falloff time in
            // seconds: factor 3 with a falloff of 0.5 loses 4 per second. D was computed above, so
            // this tick still uses the value from before the decay.
            const double v = bike->landing_damping -
                             (bike->landing_damping_factor - 1.0) * H / bike->landing_damping_falloff;
            bike->landing_damping = (float)(v < 1.0 ? 1.0 : v);
        }
    }
    const double lean = bike_lean_angle(frame), s = ode_vec_body_speed_f64(frame);
    double g = lean * bike->leveling;
    if (s < bike->slow_damping_speed) {
        const double V = bike->slow_damping_factor +
                         clampd(s / bike->slow_damping_speed, 0, 1) * (1.0 - bike->slow_damping_factor);
        D *= V;
        g *= V;
    }
    // Equal signs of roll rate and lean mean the bike is still falling further over. Only then,
    // and past the limit angle, does the damping grow; coming back up is not slowed by it.
    if (((wz > 0 && lean > 0) || (wz < 0 && lean < 0)) && fabs(lean) > bike->roll_limit_angle)
        D *= 1.0 + (fabs(lean) - bike->roll_limit_angle) * bike->roll_limit_factor;
    g += D;
    if (bike->direct_steering < 1.0f) {
        const double hmax = allowed_lean(bike, s, 4);
        double r = (-bike->steer * hmax - lean) * 2.5;
        const int back_to_upright = (lean >= 0 && r < 0) || (lean < 0 && r >= 0);
        const double lim = back_to_upright ? 9.817477 : 3.926991;
        r = clampd(r, -lim, lim);
        // Gives no input within 0.125 rad/s of the wanted rate, then a slope of 4 up to 1. With r
        // = 1 and wz = 0.75, e is 0.125 and l is 4 * (0.75 - 0.875) = -0.5.
        const double e = clampd(r - wz, -0.125, 0.125);
        const double l = clampd(4 * (wz - (r - e)), -1, 1);
        const double ls = l * bike->steering_strength;
        *u = ls + (*u - ls) * bike->direct_steering;
    }
    return g;
}

static void normal_steering(Bike *bike)
{
    const BikeDef *d = &bike->def;
    double u = bike->steering_strength * bike->steer * bike->direct_steering;
    double lo = -bike->max_steer_force, hi = bike->max_steer_force;
    const double tire = d->front_wheel.ring_radius + d->front_wheel.tube_radius;
    const double rate = dJointGetHingeAngleRate(bike->joints[JOINT_FRONT_AXLE]);
    const double w = tire * rate;
    const double alpha = bike_front_slip_angle(bike);

    const double vf = bike->full_lock_speed, vr = fmax(vf + 1.0, (double)bike->restricted_lock_speed);
    // The lock is blended over the inverse of speed, from pi/4 at vf down to the restricted angle
    // at vr. With vf = 10, vr = 40 and w = 16, k is 0.0375 / 0.075 = 0.5. Holding vr at least 1
    // above vf keeps the divisor from being zero.
    const double k = clampd((1.0 / fmax(w, 1.0) - 1.0 / vr) / (1.0 / vf - 1.0 / vr), 0, 1);
    const double lock = bike->restricted_lock_angle + k * (PI / 4 - bike->restricted_lock_angle);

    const dReal *axle = dBodyGetPosition(bike->bodies[BIKE_FRONT_WHEEL]);
    const double ground = terrain ? terrain_height_at(terrain, (float)axle[0], (float)axle[2]) : 0.0;
    const double gap = axle[1] - ground - tire;
    if (w > 1.0 && gap < 0.5) {
        const double lock2 = lock + clampd(2 * gap, 0, 1) * (PI / 4 - lock);
        // Between slip lock2 and R the torque limit on that side falls from full to -0.25 of full,
        // so beyond R it forces a torque of the other sign. With lock2 = 0.4, R is 0.465, and a
        // slip of 0.4325 leaves 0.375 of the limit.
        const double R = 1.125 * lock2 + 0.015;
        if (alpha > lock2)
            hi = bike->max_steer_force * (1.25 * clampd((alpha - R) / (lock2 - R), 0, 1) - 0.25);
        if (alpha < -lock2)
            lo = -bike->max_steer_force * (1.25 * clampd((alpha + R) / (R - lock2), 0, 1) - 0.25);
    }

    double g;
    if (bike->front_contact.depth > 0.0f && fabs(rate) > PI / 4) {
        g = riding_law(bike, &u);
    } else {
        // Re-armed while the front wheel is off the ground or hardly turning, so riding_law starts
        // with the full landing factor at the next touchdown. Meanwhile the bars are just sprung
        // toward straight.
        bike->landing_damping = bike->landing_damping_factor;
        g = -50.0 * dJointGetHingeAngle(bike->joints[JOINT_STEERING]);
    }
    if (bike->knock > 192.0f) {
        // A strong knock reverses the balancing torque, fully at 256 and by half at 224. Below 192
        // the torque is only capped, at 100 for a knock of 96, and both branches meet at 0 at 192.
        g = -g * clampd((bike->knock - 192.0) / 64.0, 0, 1);
    } else if (bike->knock > 0.0f) {
        const double lim = 200.0 * clampd((192.0 - bike->knock) / 192.0, 0, 1);
        g = clampd(g, -lim, lim);
    }
    bike_steer_torque(bike, (float)clampd((g + u) * 1.5, lo, hi));
}

void bike_control_steering(Bike *bike)
{
    if (bike->options & BIKE_OPT_ARCADE)
        arcade_steering(bike);
    else
        normal_steering(bike);
}
