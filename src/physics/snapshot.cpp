// snapshot: packing and applying rider states.
#include "physics/snapshot.h"
#include "util/vec3.h"

#include <cmath>
#include <cstring>

#include "physics/bike.h"
#include "physics/bike_crash.h"
#include "physics/bike_local.h"
#include "util/con.h"
#include "terrain/terrain.h"

namespace {

constexpr double Q24 = 16777215.0, Q16 = 65535.0, Q8 = 255.0;
constexpr double QUARTER_PI = PI / 4;
constexpr double RPM_FIELD_MAX = 32768.0;

uint32_t quantise(float value, double a, double b, double steps)
{
    if (!(b > a)) return 0;
    double v = value;
    if (!(v >= a)) v = a;  // also NaN
    if (v > b) v = b;
    return (uint32_t)floor((v - a) / (b - a) * steps);
}

double dequantise(uint32_t n, double a, double b, double steps) { return a + (b - a) * n / steps; }

void put24(uint8_t *p, uint32_t n)
{
    p[0] = (uint8_t)n;
    p[1] = (uint8_t)(n >> 8);
    p[2] = (uint8_t)(n >> 16);
}

void put16(uint8_t *p, uint32_t n)
{
    p[0] = (uint8_t)n;
    p[1] = (uint8_t)(n >> 8);
}

uint32_t get24(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
uint32_t get16(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }

struct Bounds {
    double world, floor;
};

Bounds terrain_bounds()
{
    if (!terrain) return { 0.0, 0.0 };
    return { terrain->world_size, terrain->min_height };
}

void put_quaternion(uint8_t *p, const dReal *q)
{
    for (int i = 0; i < 4; i++) put16(p + 2 * i, quantise((float)q[i], -1.0, 1.0, Q16));
}

void get_quaternion(const uint8_t *p, dQuaternion q)
{
    for (int i = 0; i < 4; i++) q[i] = dequantise(get16(p + 2 * i), -1.0, 1.0, Q16);
}

// The crash byte: gear, dab and throttle while riding; 7 and the crash progress
// while crashed.
uint8_t crash_byte(const Bike *bike)
{
    if (bike->crash_timer >= 1) {
        int progress = (int)((15.0f * bike->crash_timer - 15.0f) / 127.0f);
        if (progress > 15) progress = 15;
        return (uint8_t)(7 | progress << 4);
    }
    int gear = bike->gear < 0 ? 0 : (bike->gear > 6 ? 6 : bike->gear);
    int throttle = (int)(15.0f * bike_clamp(bike->throttle, 0.0f, 1.0f));
    if (throttle > 15) throttle = 15;
    return (uint8_t)(gear | (bike->dab_blend > 0.0f ? 8 : 0) | throttle << 4);
}

// Orientation = base orientation x rotation by angle about a base-local axis.
void rotated(const dReal *base, double ax, double ay, double az, double angle, dQuaternion out)
{
    dQuaternion turn;
    dQFromAxisAndAngle(turn, ax, ay, az, angle);
    dQMultiply0(out, base, turn);
}

void place(dBodyID body, const dVector3 p, const dQuaternion q)
{
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetQuaternion(body, q);
}

void quat_to_matrix(const double q[4], double m[3][3])
{
    double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y - w * z);
    m[0][2] = 2 * (x * z + w * y);
    m[1][0] = 2 * (x * y + w * z);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z - w * x);
    m[2][0] = 2 * (x * z - w * y);
    m[2][1] = 2 * (y * z + w * x);
    m[2][2] = 1 - 2 * (x * x + y * y);
}

// Rotation vector about `axis` that turns the body axis `before` by `moved`.
void axes_rotation_vector(const double axis_in[3], const double before[3], const double moved[3],
                          double out[3])
{
    double axis[3] = { axis_in[0], axis_in[1], axis_in[2] };
    double len = sqrt(dot3(axis, axis));
    for (int i = 0; i < 3; i++) axis[i] /= len;
    double along = dot3(before, axis);
    double p[3], q[3], pq[3];
    for (int i = 0; i < 3; i++) {
        p[i] = before[i] - along * axis[i];
        q[i] = p[i] + moved[i];
    }
    cross3(p, q, pq);
    if (dot3(axis, pq) < 0)
        for (double &a : axis) a = -a;
    double lp = sqrt(dot3(p, p)), lq = sqrt(dot3(q, q));
    double c = (lp > 0 && lq > 0) ? dot3(p, q) / (lp * lq) : 1.0;
    c = c < -1 ? -1 : (c > 1 ? 1 : c);
    double angle = acos(c);
    for (int i = 0; i < 3; i++) out[i] = axis[i] * angle;
}

}  // namespace

void bike_quat_delta_rotation(const double q_old[4], const double q_new[4], double out[3])
{
    double mo[3][3], mn[3][3];
    quat_to_matrix(q_old, mo);
    quat_to_matrix(q_new, mn);
    double before[3][3], moved[3][3];  // per body axis (matrix columns)
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++) {
            before[k][i] = mo[i][k];
            moved[k][i] = mn[i][k] - mo[i][k];
        }
    // Every axis moves perpendicular to the rotation axis, so the longest cross
    // product of two displacements is the best estimate of it.
    double axis[3] = { 0, 0, 0 }, best = 0;
    for (int k = 0; k < 3; k++) {
        double c[3];
        cross3(moved[k], moved[(k + 1) % 3], c);
        double l = dot3(c, c);
        if (l > best) {
            best = l;
            memcpy(axis, c, sizeof axis);
        }
    }
    out[0] = out[1] = out[2] = 0;
    if (best == 0) return;
    // Measure the angle on the body axis that moved most (farthest from the rotation axis).
    int k = 0;
    for (int i = 1; i < 3; i++)
        if (dot3(moved[i], moved[i]) > dot3(moved[k], moved[k])) k = i;
    axes_rotation_vector(axis, before[k], moved[k], out);
}

// A body-local point turned by the rotation matrix m and moved to `at`.
static void local_to_world(const double m[3][3], const double at[3], const float local[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = at[i] + m[i][0] * local[0] + m[i][1] * local[1] + m[i][2] * local[2];
}

// The quaternion as a rotation matrix, normalised first (a quantised one is not quite
// of unit length); no rotation for a zero one.
static void unit_quat_to_matrix(const dQuaternion q, double m[3][3])
{
    const double len = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const double u[4] = { len > 0 ? q[0] / len : 1.0, len > 0 ? q[1] / len : 0.0, len > 0 ? q[2] / len : 0.0,
                          len > 0 ? q[3] / len : 0.0 };
    quat_to_matrix(u, m);
}

void bike_keep_state_front_wheel(Bike *bike, const uint8_t *state)
{
    bike_state_front_wheel(bike, state, bike->state_front_wheel);
}

void bike_state_front_wheel(const Bike *bike, const uint8_t *s, double out[3])
{
    const BikeDef *d = &bike->def;
    const Bounds b = terrain_bounds();
    const double frame_p[3] = { dequantise(get24(s + 0), 0.0, b.world, Q24),
                                dequantise(get24(s + 3), b.floor, b.floor + b.world, Q24),
                                dequantise(get24(s + 6), 0.0, b.world, Q24) };
    dQuaternion frame_q;
    get_quaternion(s + 9, frame_q);
    double m[3][3];
    unit_quat_to_matrix(frame_q, m);

    // The chain of bike_unpack_state: upper fork turned by the steering, lower fork slid
    // along it, the axle on the lower fork.
    float local[3], fork_axis[3];
    sub3(d->fork_upper_pos, d->frame_pos, local);
    double upper_p[3];
    local_to_world(m, frame_p, local, upper_p);
    sub3(d->fork_upper_pos, d->fork_lower_pos, fork_axis);
    dQuaternion upper_q;
    rotated(frame_q, fork_axis[0], fork_axis[1], fork_axis[2], dequantise(s[17], -QUARTER_PI, QUARTER_PI, Q8),
            upper_q);
    unit_quat_to_matrix(upper_q, m);

    const double x = dequantise(s[19], -d->fork_travel, 0.0, Q8);
    float down[3];
    sub3(d->fork_lower_pos, d->fork_upper_pos, down);
    const double len = sqrt((double)down[0] * down[0] + (double)down[1] * down[1] +
                            (double)down[2] * down[2]);
    for (int i = 0; i < 3; i++) local[i] = (float)(down[i] + x * down[i] / len);
    double lower_p[3];
    local_to_world(m, upper_p, local, lower_p);
    sub3(d->front_wheel.axle, d->fork_lower_pos, local);
    local_to_world(m, lower_p, local, out);
}

int bike_state_size(int format)
{
    if (format == 4) return RIDER_STATE_V4_SIZE;
    if (format == 5) return RIDER_STATE_SIZE;
    return 0;
}

void bike_pack_state(const Bike *bike, uint8_t *out)
{
    const BikeDef *d = &bike->def;
    Bounds b = terrain_bounds();
    dBodyID frame = bike->bodies[BIKE_FRAME], rider = bike->bodies[BIKE_RIDER];
    const dReal *fp = dBodyGetPosition(frame);
    put24(out + 0, quantise((float)fp[0], 0.0, b.world, Q24));
    put24(out + 3, quantise((float)fp[1], b.floor, b.floor + b.world, Q24));
    put24(out + 6, quantise((float)fp[2], 0.0, b.world, Q24));
    put_quaternion(out + 9, dBodyGetQuaternion(frame));

    const dJointID *j = bike->joints;
    out[17] = (uint8_t)quantise((float)dJointGetHingeAngle(j[JOINT_STEERING]), -QUARTER_PI, QUARTER_PI, Q8);
    out[18] = (uint8_t)(quantise((float)dJointGetHingeAngle(j[JOINT_SWINGARM]), -d->swingarm_travel, 0.0,
                                 Q8) &
                        0xFE);
    out[19] = (uint8_t)(quantise((float)dJointGetSliderPosition(j[JOINT_FORK]), -d->fork_travel, 0.0, Q8) &
                        0xFE);

    const dReal *rp = dBodyGetPosition(rider);
    for (int i = 0; i < 3; i++) put16(out + 20 + 2 * i, quantise((float)(rp[i] - fp[i]), -16.0, 16.0, Q16));
    put_quaternion(out + 26, dBodyGetQuaternion(rider));

    out[34] = (uint8_t)quantise((float)dJointGetHingeAngle(j[JOINT_FRONT_AXLE]), -PI, PI, Q8);
    out[35] = (uint8_t)quantise((float)dJointGetHingeAngle(j[JOINT_REAR_AXLE]), -PI, PI, Q8);
    out[36] = crash_byte(bike);
    put16(out + 37, quantise((float)(bike->engine_speed * BIKE_RPM_PER_RAD_S), 0.0, RPM_FIELD_MAX, Q16));
}

// The bodies' poses before a state is applied: the previously applied positions (not
// the bodies' current ones: between states a remote rider is carried forward along its
// velocity, and measuring from there would take that guess back out of the next
// estimate, which would swing between twice the speed and none) and the current
// orientations.
struct PriorPose {
    dVector3 pos[BIKE_BODY_COUNT];
    dQuaternion q[BIKE_BODY_COUNT];
};

static void prior_pose(const Bike *bike, PriorPose *out)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        for (int k = 0; k < 3; k++) out->pos[i][k] = bike->recorded_positions[i][k];
        memcpy(out->q[i], dBodyGetQuaternion(bike->bodies[i]), sizeof(dQuaternion));
    }
}

// The frame from its position and orientation, then the upper fork turned by the
// steering angle about the steering axis, the swingarm turned about the pivot's x
// axis and the lower fork slid along the fork axis.
static void unpack_frame_and_forks(Bike *bike, const uint8_t *s)
{
    const BikeDef *d = &bike->def;
    dBodyID *body = bike->bodies;
    Bounds b = terrain_bounds();
    dVector3 p;
    dQuaternion q;
    p[0] = dequantise(get24(s + 0), 0.0, b.world, Q24);
    p[1] = dequantise(get24(s + 3), b.floor, b.floor + b.world, Q24);
    p[2] = dequantise(get24(s + 6), 0.0, b.world, Q24);
    get_quaternion(s + 9, q);
    place(body[BIKE_FRAME], p, q);  // ODE normalises the quaternion
    const dReal *frame_q = dBodyGetQuaternion(body[BIKE_FRAME]);

    float fork_axis[3], local[3];
    sub3(d->fork_upper_pos, d->fork_lower_pos, fork_axis);
    sub3(d->fork_upper_pos, d->frame_pos, local);
    bike_body_point_to_world(body[BIKE_FRAME], local, p);
    double steer = dequantise(s[17], -QUARTER_PI, QUARTER_PI, Q8);
    rotated(frame_q, fork_axis[0], fork_axis[1], fork_axis[2], steer, q);
    place(body[BIKE_FORK_UPPER], p, q);

    double phi = dequantise(s[18], -d->swingarm_travel, 0.0, Q8);
    float offset[3];
    sub3(d->swingarm_pos, d->swingarm_pivot, offset);
    double c = cos(phi), sn = sin(phi);
    local[0] = d->swingarm_pivot[0] + offset[0] - d->frame_pos[0];
    local[1] = (float)(d->swingarm_pivot[1] + (offset[1] * c - offset[2] * sn) - d->frame_pos[1]);
    local[2] = (float)(d->swingarm_pivot[2] + (offset[1] * sn + offset[2] * c) - d->frame_pos[2]);
    bike_body_point_to_world(body[BIKE_FRAME], local, p);
    rotated(frame_q, 1, 0, 0, phi, q);
    place(body[BIKE_SWINGARM], p, q);

    double x = dequantise(s[19], -d->fork_travel, 0.0, Q8);
    float down[3];
    sub3(d->fork_lower_pos, d->fork_upper_pos, down);
    double len = sqrt((double)down[0] * down[0] + (double)down[1] * down[1] + (double)down[2] * down[2]);
    for (int i = 0; i < 3; i++) local[i] = (float)(down[i] + x * down[i] / len);
    bike_body_point_to_world(body[BIKE_FORK_UPPER], local, p);
    const dReal *upper_q = dBodyGetQuaternion(body[BIKE_FORK_UPPER]);
    dQuaternion lower_q;
    memcpy(lower_q, upper_q, sizeof lower_q);
    place(body[BIKE_FORK_LOWER], p, lower_q);
}

// The rider body's pose: format 4 slides it along the seat axis with the frame's
// orientation; format 5 carries its offset from the frame and its own orientation.
static void unpack_rider_pose(const Bike *bike, const uint8_t *s, int v4, dVector3 rider_p,
                              dQuaternion rider_q)
{
    const BikeDef *d = &bike->def;
    const dBodyID *body = bike->bodies;
    if (v4) {
        const float *axis = d->rider_slide_axis;
        float local[3];
        double alen = sqrt((double)axis[0] * axis[0] + (double)axis[1] * axis[1] + (double)axis[2] * axis[2]);
        double t = d->rider_slide_min + (d->rider_slide_max - d->rider_slide_min) * (s[20] / Q8);
        for (int i = 0; i < 3; i++)
            local[i] = (float)(d->rider_pos[i] + (alen > 0 ? axis[i] / alen : 0.0) * t - d->frame_pos[i]);
        bike_body_point_to_world(body[BIKE_FRAME], local, rider_p);
        memcpy(rider_q, dBodyGetQuaternion(body[BIKE_FRAME]), sizeof(dQuaternion));
    } else {
        const dReal *fp = dBodyGetPosition(body[BIKE_FRAME]);
        for (int i = 0; i < 3; i++) rider_p[i] = fp[i] + dequantise(get16(s + 20 + 2 * i), -16.0, 16.0, Q16);
        get_quaternion(s + 26, rider_q);
    }
}

// The wheels, turned about -x from their holders (tail: the wheel angles' bytes).
static void unpack_wheels(Bike *bike, const uint8_t *tail)
{
    const BikeDef *d = &bike->def;
    dBodyID *body = bike->bodies;
    float local[3];
    dVector3 p;
    dQuaternion q;
    sub3(d->front_wheel.axle, d->fork_lower_pos, local);
    bike_body_point_to_world(body[BIKE_FORK_LOWER], local, p);
    rotated(dBodyGetQuaternion(body[BIKE_FORK_LOWER]), -1, 0, 0, dequantise(tail[0], -PI, PI, Q8), q);
    place(body[BIKE_FRONT_WHEEL], p, q);
    sub3(d->rear_wheel.axle, d->swingarm_pos, local);
    bike_body_point_to_world(body[BIKE_SWINGARM], local, p);
    rotated(dBodyGetQuaternion(body[BIKE_SWINGARM]), -1, 0, 0, dequantise(tail[1], -PI, PI, Q8), q);
    place(body[BIKE_REAR_WHEEL], p, q);
}

// The crash byte: crash (timer), or gear, dab and throttle; then the per-tick limb step
// (dab decay and, while crashed, the foot particles). A rider back from a crash is
// re-seated and put at the state's rider pose again.
static void unpack_crash_byte(Bike *bike, uint8_t cb, const dVector3 rider_p, const dQuaternion rider_q)
{
    int raise_dab = 0;
    if ((cb & 7) == 7) {
        if (bike->crash_timer <= 0) {
            // Newly crashed: the crash start detaches the rider and seeds the foot
            // particles at the feet's current targets (pegs or dab, on the pose just
            // applied) with the rider body's velocity there; the timer is set below.
            bike->crash_timer = 0;
            bike_crash_start(bike);
        } else {
            dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
        }
        bike->throttle = 0.0f;
        bike->crash_timer = (int)((cb >> 4) * 127 / 15.0f) + 1;
        raise_dab = 1;
    } else {
        if (bike->crash_timer > 0) {
            bike_reseat_rider(bike);
            place(bike->bodies[BIKE_RIDER], rider_p, rider_q);
        }
        bike->crash_timer = 0;
        bike->gear = bike_highest_gear_at_most(&bike->def, (cb & 7) > 5 ? 5 : (cb & 7));
        bike->throttle = bike_clamp((cb >> 4) / 15.0f, 0.0f, 1.0f);
        raise_dab = (cb & 8) != 0;
    }
    bike_limbs_step(bike);
    if (raise_dab) {
        float blend = bike->dab_blend + (float)(8.0 * TICK_SECONDS);
        bike->dab_blend = blend > 1.0f ? 1.0f : blend;
    }
}

// Every body's velocities from its move since the prior pose over n ticks.
static void state_velocities(Bike *bike, const PriorPose *old, int n)
{
    dBodyID *body = bike->bodies;
    const double dt = n * TICK_SECONDS;
    double v[BIKE_BODY_COUNT][3], w[BIKE_BODY_COUNT][3];
    bool possible[BIKE_BODY_COUNT];
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *np = dBodyGetPosition(body[i]);
        double speed2 = 0.0;
        for (int k = 0; k < 3; k++) {
            v[i][k] = (np[k] - old->pos[i][k]) / dt;
            speed2 += v[i][k] * v[i][k];
        }
        possible[i] = speed2 <= BIKE_STATE_MAX_SPEED * BIKE_STATE_MAX_SPEED;
        bike_quat_delta_rotation(old->q[i], dBodyGetQuaternion(body[i]), w[i]);
        for (int k = 0; k < 3; k++) w[i][k] /= dt;
    }
    // A jump no bike can make in the time is not a speed: dividing it by the ticks
    // would give a body thousands of ft/s, which one tick of contact passes on to
    // whatever touches it. A frame that jumped places the whole bike there at rest;
    // another body that jumped alone (a rider put back in the seat from the end
    // of a crash) moves with the frame.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const int from = possible[BIKE_FRAME] ? (possible[i] ? i : (int)BIKE_FRAME) : -1;
        if (from < 0) {
            dBodySetLinearVel(body[i], 0, 0, 0);
            dBodySetAngularVel(body[i], 0, 0, 0);
        } else {
            dBodySetLinearVel(body[i], v[from][0], v[from][1], v[from][2]);
            dBodySetAngularVel(body[i], w[from][0], w[from][1], w[from][2]);
        }
    }
}

void bike_unpack_state(Bike *bike, const uint8_t *s, int format, int n)
{
    const int v4 = format == 4;
    PriorPose old;
    if (n > 0) prior_pose(bike, &old);

    unpack_frame_and_forks(bike, s);
    // The rider's pose is applied again after a re-seat in unpack_crash_byte.
    dVector3 rider_p;
    dQuaternion rider_q;
    unpack_rider_pose(bike, s, v4, rider_p, rider_q);
    place(bike->bodies[BIKE_RIDER], rider_p, rider_q);

    const uint8_t *tail = v4 ? s + 21 : s + 34;
    unpack_wheels(bike, tail);
    unpack_crash_byte(bike, tail[2], rider_p, rider_q);
    bike->engine_speed = (float)(dequantise(get16(tail + 3), 0.0, RPM_FIELD_MAX, Q16) * 2.0 * PI / 60.0);

    if (n > 0) state_velocities(bike, &old, n);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *np = dBodyGetPosition(bike->bodies[i]);
        for (int k = 0; k < 3; k++) bike->recorded_positions[i][k] = (float)np[k];
    }
    bike_state_front_wheel(bike, s, bike->state_front_wheel);
}
