// robot_follow: line following, traffic and speed control.
#include "terrain/gates_seq.h"
#include "physics/physics_body.h"
#include "physics/ode_vec.h"
#include "util/vec3.h"
#include "robots/robot_follow.h"

#include <cmath>
#include <cstring>

#include "physics/bike.h"
#include "physics/bike_control.h"
#include "physics/contact.h"
#include "robots/lines.h"
#include "robots/robot_rider.h"
#include "robots/robots_race.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "util/con.h"

static constexpr float G = 32.0f;

void robot_forward_axis(const Bike *bike, float out[3])
{
    dVector3 f;
    physics_body_vector_to_world(bike->bodies[BIKE_FRAME], 0, 0, -1, f);
    ode_vec_to_float(out, f);
}

static const LineSample *sample(const Bike *bike, int32_t i)
{
    const int32_t n = robot_rider(bike)->follow_line.count;
    if (n <= 0) return nullptr;
    return grow_item<LineSample>(&robot_rider(bike)->follow_line, i < 0 ? 0 : i >= n ? n - 1 : i);
}
static void sample_pos(const LineSample *s, float out[3])
{
    out[0] = s->x;
    out[1] = s->y;
    out[2] = s->z;
}

void robot_heading(const Bike *bike, RobotHeading *h)
{
    float V[3];
    ode_vec_body_velocity(bike->bodies[BIKE_FRAME], V);
    const float v = len3(V);
    if (v > 0.0f) {
        for (int k = 0; k < 3; k++) h->u[k] = -V[k] / v;
    } else {
        h->u[0] = 0.0f;
        h->u[1] = 0.0f;
        h->u[2] = 1.0f;
    }
    h->l[0] = h->u[2];
    h->l[1] = 0.0f;
    h->l[2] = -h->u[0];
}

float robot_line_progress(const Bike *bike)
{
    const int32_t fi = robot_rider(bike)->follow_index;
    if (fi <= 0 || robot_rider(bike)->follow_line.count <= 0) return 0.0f;
    float P[3], f[3];
    ode_vec_body_position(bike->bodies[BIKE_FRAME], P);
    robot_forward_axis(bike, f);
    auto d = [&](int32_t i) {
        const LineSample *s = sample(bike, i);
        const float X[3] = { s->x - P[0], s->y - P[1], s->z - P[2] };
        return dot3(X, f);
    };
    if (d(fi - 1) < 0.0f) return (float)fi;
    for (int32_t i = fi - 2; i >= 0; i--) {
        const float di = d(i);
        if (di < 0.0f) {
            const float dn = d(i + 1);
            if (dn > 0.0f) return (float)(i + 1) + clampf(-di / (dn - di), 0.0f, 1.0f);
            return (float)(i + 1);
        }
    }
    const float d0 = d(0), d1 = d(1);
    if (fi >= 2 && d1 > 0.0f) return clampf(-d0 / (d1 - d0), 0.0f, 1.0f);
    return 0.0f;
}

int32_t robot_next_airborne_pair(const Bike *bike, int32_t from)
{
    const int32_t n = robot_rider(bike)->follow_line.count;
    const int32_t last = (from + 20 < n ? from + 20 : n) - 1;
    for (int32_t j = from < 0 ? 0 : from; j <= last && j + 1 < n; j++)
        if (sample(bike, j)->speed < 0.0f && sample(bike, j + 1)->speed < 0.0f) return j;
    return -1;
}

float robot_turn_radius(const Bike *bike, const float X[3], float r0, const RobotHeading *h)
{
    float P[3];
    ode_vec_body_position(bike->bodies[BIKE_FRAME], P);
    const float D[3] = { X[0] - P[0], X[1] - P[1], X[2] - P[2] };
    const float x = dot3(D, h->l), z = -dot3(D, h->u);
    if (z <= 0.0f) return x >= 0.0f ? 10.0f : -10.0f;
    // In (lateral, forward) coordinates: the present circle's centre M = (r0, 0).
    const float mx = x - r0, mz = z;
    const float m = std::sqrt(mx * mx + mz * mz);
    float qx = x, qz = z;
    if (m > 0.0f && std::isfinite(r0)) {
        qx = r0 + std::fabs(r0) * mx / m;
        qz = std::fabs(r0) * mz / m;
    }
    float xp = x + 2.0f * (x - qx);
    const float zp = z + 2.0f * (z - qz);
    if (!std::isfinite(xp) || !std::isfinite(zp)) {
        xp = x;
    }
    if (std::fabs(xp) < 1e-6f) xp = std::signbit(xp) ? -1e-6f : 1e-6f;
    const float zz = std::isfinite(zp) ? zp : z;
    return (xp * xp + zz * zz) / (2.0f * xp);
}

void robot_box_corners(float out[4][3], const float c[3], const RobotHeading *h, float a1, float b1, float a2,
                       float b2)
{
    for (int k = 0; k < 4; k++) {
        const float a = k < 2 ? a1 : a2, b = (k == 0 || k == 3) ? b1 : b2;
        out[k][0] = c[0] + a * h->l[0] + b * h->u[0];
        out[k][1] = 0.0f;
        out[k][2] = c[2] + a * h->l[2] + b * h->u[2];
    }
}

static void traffic_rectangle(const Bike *bike, float out[4][3])
{
    RobotHeading h;
    robot_heading(bike, &h);
    float P[3], V[3];
    ode_vec_body_position(bike->bodies[BIKE_FRAME], P);
    ode_vec_body_velocity(bike->bodies[BIKE_FRAME], V);
    const float v = len3(V);
    const float c[3] = { P[0], 0.0f, P[2] };
    robot_box_corners(out, c, &h, -2.0f, -(4.0f + v), 2.0f, 4.0f);
}

// Side of point r against the line through p and q (x-z): on the line counts positive.
static bool positive_side(const float p[3], const float q[3], const float r[3])
{
    return (q[0] - p[0]) * (r[2] - p[2]) - (q[2] - p[2]) * (r[0] - p[0]) >= 0.0f;
}
static bool edges_cross(const float a0[3], const float a1[3], const float b0[3], const float b1[3])
{
    return positive_side(a0, a1, b0) != positive_side(a0, a1, b1) &&
           positive_side(b0, b1, a0) != positive_side(b0, b1, a1);
}

int robot_traffic_candidate(const Bike *bike, const Bike *other)
{
    float mine[4][3], theirs[4][3];
    traffic_rectangle(bike, mine);
    traffic_rectangle(other, theirs);
    for (int e = 0; e < 4; e++)
        if (edges_cross(mine[e], mine[(e + 1) % 4], theirs[e], theirs[(e + 1) % 4])) return 1;
    return 0;
}

float robot_traffic_speed_limit(Bike *bike, float r0, const RobotHeading *h, float v, float s,
                                const Bike *other)
{
    // The difference in double: exact for any two ticks, where int32 could overflow.
    float t = (float)(((double)robots_race.tick - robots_race.drop_tick) * TICK_SECONDS);
    if (t > 100.0f) t = 100.0f;
    const float kappa = clampf((t - 3.0f) / 2.0f, 0.0f, 1.0f) * clampf((120.0f - t) / 100.0f, 0.0f, 1.0f);
    float P[3], O[3], W[3];
    ode_vec_body_position(bike->bodies[BIKE_FRAME], P);
    ode_vec_body_position(other->bodies[BIKE_FRAME], O);
    ode_vec_body_velocity(other->bodies[BIKE_FRAME], W);
    const float dd[3] = { O[0] - P[0], O[1] - P[1], O[2] - P[2] };
    const float d = len3(dd), D = 12.0f + 8.0f * kappa;
    // The other's velocity along the robot's present turning circle round K.
    const float rr = std::isfinite(r0) ? r0 : 0.0f;
    const float K[3] = { P[0] + rr * h->l[0], P[1] + rr * h->l[1], P[2] + rr * h->l[2] };
    const float E[3] = { O[0] - K[0], O[1] - K[1], O[2] - K[2] };
    const float ee = dot3(E, E);
    if (ee > 0.0f) {
        const float k = dot3(W, E) / ee;
        for (int i = 0; i < 3; i++) W[i] -= E[i] * k;
    }
    const float nu = dot3(W, h->u) < 0.0f ? len3(W) : 0.0f;
    if (d < D) return std::fmin(s, nu * (1.0f - 0.25f * kappa));
    if (nu < s) {
        const float e = (v - nu) / 5.0f;
        const float o = v * e - 2.5f * e * e - (nu * e + d);
        if (o > -D) {
            s = s + (nu - s) * clampf((o + D) / 3.0f, 0.0f, 1.0f);
            memset(robot_credit_ring(bike), 0, sizeof robot_rider(bike)->credit_ring);
        }
    }
    return s;
}

void robot_speed_control(Bike *bike, float v, float s)
{
    const bool crashed = bike->crash_timer > 0;
    if (bike->rear_contact.depth > 0.0f) {
        float throttle = 0.0f, brake = 0.0f;
        if (v < s - 1.0f)
            throttle = 1.0f;
        else if (v < s)
            throttle = s - v;
        else
            brake = clampf(v - s, 0.0f, 1.0f);
        if (crashed) throttle = 0.0f;
        bike_set_throttle(bike, clampf(throttle, 0.0f, 1.0f));
        bike_set_front_brake(bike, brake);
        bike_set_rear_brake(bike, brake);
        if (bike->gear > 0) {
            bike_set_clutch(bike, 1.0f);
        } else {
            const float rpm = bike->engine_speed * 9.549296585513721f;
            bike_set_clutch(bike, clampf((rpm - (bike->def.downshift_rpm - 1000.0f)) / 1000.0f, 0.0f, 1.0f));
        }
        return;
    }
    bike_set_front_brake(bike, 0.0f);
    bike_set_rear_brake(bike, 0.0f);
    const dReal *w = physics_body_angular_velocity(bike->bodies[BIKE_FRAME]);
    dVector3 wl;
    physics_body_vector_to_local(bike->bodies[BIKE_FRAME], w[0], w[1], w[2], wl);
    const float q = (float)wl[0];
    const float yF = (float)physics_body_position(bike->bodies[BIKE_FRONT_WHEEL])[1];
    const float yR = (float)physics_body_position(bike->bodies[BIKE_REAR_WHEEL])[1];
    if ((yR > yF && q < 0.0f) || q < -PI_F / 4.0f) {
        bike_set_throttle(bike, crashed ? 0.0f : 1.0f);
        bike_set_clutch(bike, 0.125f);
        return;
    }
    bike_set_throttle(bike, 0.0f);
    if (yF > yR + 1.0f && q >= -PI_F / 8.0f) {
        bike_set_clutch(bike, 0.0f);
        bike_set_rear_brake(bike, 1.0f);
    } else {
        bike_set_clutch(bike, 0.125f);
    }
}

// The line point at q: between S[trunc q] and S[trunc q + 1].
static void line_point(const Bike *bike, float q, float out[3])
{
    const int32_t i = (int32_t)std::trunc(q);
    const float f = q - (float)i;
    const LineSample *a = sample(bike, i), *b = sample(bike, i + 1);
    out[0] = a->x + (b->x - a->x) * f;
    out[1] = a->y + (b->y - a->y) * f;
    out[2] = a->z + (b->z - a->z) * f;
}

// First friction value of the tile type under (x, z).
static float tile_friction(float x, float z)
{
    if (!terrain || !terrain->tilemap) return 1.0f;
    return terrain->friction_value[contact_tile_type(terrain, x, z)][0];
}

// ---- line following, stage by stage ------------------------------------------------

// What the stages of one tick of line following share: the bike's frame as measured
// at the start of the tick, where it is along the line, and what the turn needs.
struct FollowTick {
    dBodyID frame;
    float P[3], V[3];
    float v, vs;    // speed, and the speed kept above 0 for divisions
    float p;        // progress along the line
    int32_t i0;     // the first sample ahead
    float T;        // seconds to the next jump (1e6 without one)
    int32_t jump;   // its first airborne sample, -1 without one
    float omega_z;  // roll rate
    float lambda;   // lean
    RobotHeading H;
    float mu;  // grip: the wheels' load over the weight, at least 1
    float r0;  // the radius the lean rides at this speed
};

// Time to the next jump: the samples up to it at 4 a second, plus the way to the
// first sample ahead at the present speed.
static void follow_time_to_jump(Bike *bike, FollowTick *t)
{
    t->T = 1000000.0f;
    t->jump = -1;
    const int32_t j = robot_next_airborne_pair(bike, t->i0);
    if (j >= 0) {
        t->jump = j;
        float X[3];
        sample_pos(sample(bike, t->i0), X);
        const float D[3] = { X[0] - t->P[0], X[1] - t->P[1], X[2] - t->P[2] };
        t->T = (float)(j - t->i0) * 0.25f + len3(D) / t->vs;
    }
}

// Body measures: roll rate, lean, heading, grip, the lean's own radius. Returns the
// roll-rate limit m the steering starts from.
static float follow_body_measures(Bike *bike, FollowTick *t)
{
    const dReal *wa = physics_body_angular_velocity(t->frame);
    dVector3 wl;
    physics_body_vector_to_local(t->frame, wa[0], wa[1], wa[2], wl);
    t->omega_z = (float)wl[2];
    t->lambda = bike_lean_angle(t->frame);
    robot_heading(bike, &t->H);
    const float load = (bike->front_contact.feedback.f1[1] + bike->rear_contact.feedback.f1[1]) /
                       (G * (bike->total_mass > 0.0f ? bike->total_mass : 1.0f));
    t->mu = std::fmax(1.0f, (float)load - 1.0f);
    const float m = PI_F / t->mu;
    // Upright: no radius of its own; a huge finite one keeps the arithmetic finite.
    const float tl = std::tan(t->lambda);
    const float v = t->v;
    float r0 = std::fabs(tl) > 1e-6f ? -v * v / (G * t->mu * tl) : (std::signbit(tl) ? 1e9f : -1e9f);
    if (std::fabs(r0) > 1e9f) r0 = std::copysign(1e9f, r0);
    t->r0 = r0;
    return m;
}

// Traffic: the nearest candidate bike that is more ahead of this one than this one is
// of it lowers the target speed s.
static float follow_traffic(Bike *bike, const FollowTick *t, float s)
{
    const Bike *chosen = nullptr;
    float best = 1000000.0f;
    const float *P = t->P;
    for (int32_t k = 0; k < ROBOTS_RACE_SLOTS; k++) {
        const Bike *o = robots_race_bike(k);
        if (!o || o == bike) continue;
        if (!robot_traffic_candidate(bike, o)) continue;
        float O[3];
        ode_vec_body_position(o->bodies[BIKE_FRAME], O);
        const float dx = O[0] - P[0], dz = O[2] - P[2];
        const float d2 = dx * dx + dz * dz;
        if (d2 >= best) continue;
        RobotHeading Ho;
        robot_heading(o, &Ho);
        const float ahead_of_me = -(dx * t->H.u[0] + (O[1] - P[1]) * t->H.u[1] + dz * t->H.u[2]);
        const float me_ahead_of_it = -(-dx * Ho.u[0] - (O[1] - P[1]) * Ho.u[1] - dz * Ho.u[2]);
        if (ahead_of_me > me_ahead_of_it) {
            best = d2;
            chosen = o;
        }
    }
    if (chosen) s = robot_traffic_speed_limit(bike, t->r0, &t->H, t->v, s, chosen);
    return s;
}

// The aim point: a few samples ahead, nearer on a line that runs straight ahead for
// long, and toward the jump's take-off line before a jump. Also scales the steering
// gain k and the roll-rate limit m down on a long straight.
static void follow_aim_point(Bike *bike, const FollowTick *t, float *k, float *m, float aim[3])
{
    const int32_t n = robot_rider(bike)->follow_line.count, i0 = t->i0;
    const float *P = t->P;
    *k = 4.0f;
    if (robots_race_next_gate(bike) < 1) {
        line_point(bike, t->p + 4.0f, aim);
        return;
    }
    int32_t sigma = 0;
    const int32_t lim = i0 + 7 < n ? i0 + 7 : n;
    int32_t i = i0 + 1;
    for (; i < lim; i++) {
        const LineSample *S = sample(bike, i);
        const float D[3] = { S->x - P[0], 0.0f, S->z - P[2] };
        const float a = -dot3(D, t->H.u);
        if (!(a > 0.0f && std::fabs(dot3(D, t->H.l)) <= a / 8.0f)) break;
    }
    sigma = i - (i0 + 1);
    if (sigma < 0) sigma = 0;
    const float w = clampf((20.0f - (float)sigma) / 17.0f, 0.0f, 1.0f);
    *k = 4.0f * w;
    *m = *m * w;
    if (t->T >= 2.0f) {
        line_point(bike, t->p + (sigma > 4 && std::fabs(t->lambda) < PI_F / 8.0f ? 3.0f : 2.0f), aim);
    } else {
        const float f = clampf(2.0f * (2.0f - t->T), 0.0f, 1.0f);
        float A[3], Sj3[3], Sj[3];
        sample_pos(sample(bike, i0 + 3), A);
        sample_pos(sample(bike, t->jump + 3), Sj3);
        sample_pos(sample(bike, t->jump), Sj);
        for (int c = 0; c < 3; c++) aim[c] = A[c] + ((P[c] + Sj3[c] - Sj[c]) - A[c]) * f;
    }
}

// Grip and camber limits at the samples ahead and where the front wheel will be: the
// lean theta0 the turn of radius R needs, held to what the ground allows. A limited
// lean lowers the target speed *s to what the limited lean holds.
static float follow_grip_limit(Bike *bike, const FollowTick *t, float R, float *s)
{
    const float v = t->v;
    const float theta0 = std::atan2(-v * v / R, G * t->mu);
    float theta = theta0;
    for (int kk = 4; kk >= -1; kk--) {
        float X[3];
        if (kk >= 0) {
            sample_pos(sample(bike, t->i0 + kk), X);
        } else {
            float fw[3], fv[3];
            ode_vec_body_position(bike->bodies[BIKE_FRONT_WHEEL], fw);
            ode_vec_body_velocity(bike->bodies[BIKE_FRONT_WHEEL], fv);
            for (int c = 0; c < 3; c++) X[c] = fw[c] + 0.25f * fv[c];
        }
        float N[3] = { 0.0f, 1.0f, 0.0f };
        if (terrain) terrain_normal_at(terrain, X[0], X[2], N);
        dVector3 Nl;
        physics_body_vector_to_local(t->frame, N[0], N[1], N[2], Nl);
        const float gamma = std::atan2((float)Nl[0], (float)Nl[1]);
        const float alpha = std::fmin(std::atan(tile_friction(X[0], X[2])), 1.1780972f);
        theta = clampf(theta, t->lambda - gamma - alpha, t->lambda - gamma + alpha);
    }
    if (theta != theta0) {
        *s = std::fmin(*s, std::sqrt(std::tan(std::fabs(theta)) * t->mu * std::fabs(R) * G));
        robot_rider(bike)->grip_limit_tick = robots_race.tick;
    }
    return theta;
}

// Countersteering toward the wanted lean: the roll rate the lean error asks for (gain
// k, limit m, doubled when it would lean further out), steered from the front's neutral
// angle as long as the front tire grips (front slide speed F).
static void follow_steer(Bike *bike, const FollowTick *t, float lean_wanted, float k, float m, float F)
{
    const float lambda = t->lambda, omega_z = t->omega_z;
    const float e = (lean_wanted - lambda) * k;
    if ((lambda >= 0.0f && e < 0.0f) || (lambda < 0.0f && e >= 0.0f)) m = 2.0f * m;
    const float r = clampf(e, -m, m);
    const float delta = clampf(r - omega_z, -0.125f, 0.125f);
    const float neutral = bike_steer_to_angle(bike, bike_front_slip_angle(bike));
    float steer;
    if (bike->front_contact.depth > 0.0f) {
        const float a = 4.0f * (omega_z - r + delta);
        const float b = clampf((4.0f - F) / 4.0f, 0.0f, 1.0f);
        steer = neutral + (a - neutral) * b;
    } else {
        steer = neutral;
    }
    bike_set_steer(bike, clampf(steer, -1.0f, 1.0f));
}

// Throttle smoothing: the throttle times factor q, let rise at once but fall by at
// most 1/32 a tick, except for 1/8 s after a grip limit, when it may only rise slowly.
static void follow_throttle(Bike *bike, float q, bool crashed)
{
    const float x = q * bike->throttle;
    float y;
    if ((double)robots_race.tick * TICK_SECONDS >=
        (double)robot_rider(bike)->grip_limit_tick * TICK_SECONDS + 0.125)
        y = clampf(x, robot_rider(bike)->robot_throttle - 1.0f / 32.0f, 1.0f);
    else
        y = clampf(x, 0.0f, robot_rider(bike)->robot_throttle + 1.0f / 32.0f);
    robot_rider(bike)->robot_throttle = y;
    bike_set_throttle(bike, crashed ? 0.0f : clampf(y, 0.0f, 1.0f));
}

void robot_follow_line(Bike *bike) { robot_follow_line_traced(bike, nullptr); }

void robot_follow_line_traced(Bike *bike, RobotFollowTrace *trace)
{
    if ((double)(robots_race.tick - robot_rider(bike)->follow_advance_tick) * TICK_SECONDS > 3.0) {
        robot_rider(bike)->recovery_count = 3;
        return;
    }
    const int32_t n = robot_rider(bike)->follow_line.count;
    if (n <= 0) return;
    FollowTick t;
    t.frame = bike->bodies[BIKE_FRAME];
    const bool crashed = bike->crash_timer > 0;
    bike_set_sit_dab(bike, 0.0f);

    ode_vec_body_position(t.frame, t.P);
    ode_vec_body_velocity(t.frame, t.V);
    t.v = len3(t.V);
    const float v = t.v;
    // Zero speed: time and radius formulas divide by it; a tiny speed keeps them finite.
    t.vs = v > 1e-3f ? v : 1e-3f;

    t.p = robot_line_progress(bike);
    t.i0 = (int32_t)std::trunc(t.p);
    const int32_t i0 = t.i0;
    const float phi = t.p - (float)i0;
    float s = std::fabs(sample(bike, i0)->speed) +
              (std::fabs(sample(bike, i0 + 1)->speed) - std::fabs(sample(bike, i0)->speed)) * phi;

    follow_time_to_jump(bike, &t);
    float m = follow_body_measures(bike, &t);
    s = follow_traffic(bike, &t, s);
    float k, aim[3];
    follow_aim_point(bike, &t, &k, &m, aim);
    const float R = robot_turn_radius(bike, aim, t.r0, &t.H);
    float lean_wanted = follow_grip_limit(bike, &t, R, &s);

    // Front slide.
    const float F = len3(bike->front_contact.point_velocity);
    float q = clampf((16.0f - F) / 16.0f, 0.0f, 1.0f);
    // Low speed.
    if (v < 7.5f) {
        lean_wanted = 0.0f;
        q = 1.0f;
    } else if (v < 10.0f) {
        const float b = (v - 7.5f) * 0.4f;
        lean_wanted *= b;
        q = 1.0f - (1.0f - q) * b;
    }
    // A jump ahead: straighten up, keep the speed, open the throttle.
    const float T = t.T;
    if (T < 3.0f) {
        const float f = clampf((3.0f - T) / 2.0f, 0.0f, 1.0f);
        q = q + (1.0f - q) * f;
        s = s + (std::fmax(v, std::fabs(sample(bike, i0)->speed) + 2.0f) - s) * f;
        const float L = PI_F / 2.0f - 1.3744469f * f;
        lean_wanted = clampf(lean_wanted, -L, L);
        m = m + (PI_F / 8.0f - m) * clampf((3.0f - T) / 3.0f, 0.0f, 1.0f);
    }

    follow_steer(bike, &t, lean_wanted, k, m, F);
    robot_speed_control(bike, v, s);
    if (trace) {
        trace->progress = t.p;
        memcpy(trace->aim, aim, sizeof aim);
        trace->radius = R;
        trace->lean = lean_wanted;
        trace->throttle_factor = q;
        trace->target_speed = s;
    }
    follow_throttle(bike, q, crashed);
}

// The slot of a section with at least one sample and the lowest own-section time.
static const LineSlot *fastest_line(int32_t segment)
{
    const int32_t section = gates_section_of_segment(segment);
    const LineSlot *best = nullptr;
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *s = lines_slot(section, i);
        if (s && s->count > 0 && s->samples && (!best || s->time_a < best->time_a)) best = s;
    }
    return best;
}

int robot_line_target(const Bike *bike, float out[3], int depth)
{
    if (!lines_store.slots || depth > 1 || !gates_have_laps()) return 0;
    const int32_t segment = gates_segment_of_position(robots_race_next_gate(bike)) + depth;
    const LineSlot *line = fastest_line(segment);
    if (!line || line->count < 2) return 0;
    float P[3];
    ode_vec_body_position(bike->bodies[BIKE_FRAME], P);
    int32_t nearest = 0;
    float best = 0.0f;
    for (int32_t i = 0; i < line->count; i++) {
        const LineSample *s = &line->samples[i];
        const float d = (s->x - P[0]) * (s->x - P[0]) + (s->y - P[1]) * (s->y - P[1]) +
                        (s->z - P[2]) * (s->z - P[2]);
        if (i == 0 || d < best) {
            best = d;
            nearest = i;
        }
    }
    if (nearest == line->count - 1) return robot_line_target(bike, out, depth + 1);
    sample_pos(&line->samples[nearest], out);
    const int32_t i = nearest + 4;
    if (i < line->count) {
        sample_pos(&line->samples[i], out);
    } else {
        const LineSlot *next = fastest_line(segment + 1);
        if (next && next->count > 0) {
            const int32_t k = i - line->count < next->count - 1 ? i - line->count : next->count - 1;
            sample_pos(&next->samples[k], out);
        }
    }
    return 1;
}

int robot_track_target_point(const Bike *bike, float out[3])
{
    if (robot_rider(bike)->personality > 0) {
        const LineSample *s = (const LineSample *)grow_at(&robot_rider(bike)->follow_line,
                                                          robot_rider(bike)->follow_index);
        if (s) {
            sample_pos(s, out);
            return 1;
        }
    } else if (robot_line_target(bike, out, 0)) {
        return 1;
    }
    const int32_t gate = gates_gate_of_position(robots_race_next_gate(bike));
    if (gate < 0 || gate >= timing_gates.checkpoint_count || !timing_gates.checkpoints) return 0;
    memcpy(out, timing_gates.checkpoints[gate].position, 3 * sizeof(float));
    return 1;
}
