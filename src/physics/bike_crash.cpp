// bike_crash: crash start and detection, tethers, re-seating and the foot particles.
#include "physics/bike_crash.h"

#include <cmath>

#include "physics/bike.h"
#include "physics/bike_control.h"
#include "physics/contact.h"
#include "physics/ode_vec.h"
#include "physics/physics_pose.h"
#include "physics/physics_race.h"
#include "util/con.h"
#include "util/vec3.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Runs a crash from the blow that throws the rider to the moment he is back on the bike, with
// crash_timer as the shared state: 0 means riding, above 0 crashed. bike_crash_step tests for a
// new crash, holds or counts down the timer, draws the rider in with shortening tethers and
// re-seats him at 0. bike_limbs_step moves the feet as free points tied to the rider's hips. The
// tethers also set one foot's velocity, which bike_limbs_step turns into movement.
static const double H = TICK_SECONDS;

void bike_crash_start(Bike *bike)
{
    if (bike->crash_timer != 0) return;
    dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
    // The feet start from the riding pose with the rider body's velocity at those points, so they
    // carry on his motion without a jump.
    physics_pose_rider_foot_targets(bike, bike->feet[0].position, nullptr, bike->feet[1].position, nullptr);
    for (int f = 0; f < 2; f++)
        ode_vec_point_velocity(bike->bodies[BIKE_RIDER], bike->feet[f].position, bike->feet[f].velocity);
    bike->crash_timer = BIKE_CRASH_TICKS;
}

void bike_crash_detect(Bike *bike)
{
    if (bike->crash_timer != 0) return;
    dBodyID rider = bike->bodies[BIKE_RIDER];
    const dReal *rp = dBodyGetPosition(rider), *rv = dBodyGetLinearVel(rider);
    dVector3 fv;
    dBodyGetPointVel(bike->bodies[BIKE_FRAME], rp[0], rp[1], rp[2], fv);
    // Compares the rider with the frame's velocity at his own position, so a bike that spins with
    // him does not count as a separation.
    const double dv[3] = { rv[0] - fv[0], rv[1] - fv[1], rv[2] - fv[2] };
    if (dot3(dv, dv) > 31.0 * 31.0) {
        bike_crash_start(bike);
        return;
    }
    // 0.25 / H divides by four ticks, so this slot must still hold the velocity of four ticks ago;
    // the current one may be stored only after this test.
    const float *old = bike->rider_velocity_ring[((physics_race.tick % 4) + 4) % 4];
    const double s = 0.25 / H;
    // Adding 32 takes gravity out, so free fall reads as zero. The limit below is 1376 squared,
    // which is 43 times 32 ft/s².
    const double a[3] = { (rv[0] - old[0]) * s, (rv[1] - old[1]) * s + 32.0, (rv[2] - old[2]) * s };
    if (dot3(a, a) > 1893376.0) bike_crash_start(bike);
}

void bike_crash_limb_tethers(Bike *bike)
{
    const BikeDef *d = &bike->def;
    dBodyID frame = bike->bodies[BIKE_FRAME], rider = bike->bodies[BIKE_RIDER];
    // The rope length shrinks from 5 ft at timer 512 to 0 at 128; at 320 it is 192 / 384 = 0.5, or
    // 2.5 ft. Three points not in one line bring back the rider's orientation as well as his
    // place.
    double c = (bike->crash_timer - 128) / 384.0;
    c = clamp01(c);
    const float L = (float)(5.0 * c);
    const float s[3] = { d->rider_pos[0] - d->frame_pos[0], d->rider_pos[1] - d->frame_pos[1],
                         d->rider_pos[2] - d->frame_pos[2] };
    static const float origin[3] = { 0, 0, 0 };
    static const float left[3] = { -5, 10, 0 }, right[3] = { 5, 10, 0 };
    bike_tether(frame, s, rider, origin, L);
    const float sl[3] = { s[0] - 5, s[1] + 10, s[2] }, sr[3] = { s[0] + 5, s[1] + 10, s[2] };
    bike_tether(frame, sl, rider, left, L);
    bike_tether(frame, sr, rider, right, L);

    if (bike->crash_timer <= 319) {
        const float lean = bike_lean_angle(frame);
        const int side = lean >= 0 ? 1 : 0;
        const float local[3] = { d->pegs[side][0], d->pegs[side][1] + 3, d->pegs[side][2] + 1 };
        dVector3 target;
        dBodyGetRelPointPos(frame, local[0], local[1], local[2], target);
        FootParticle &foot = bike->feet[side];
        float k[3];
        // Capping k at length 1 limits the foot to 4 ft/s. Within 1/32 ft of the target it slows
        // in proportion, so it settles without overshooting.
        for (int i = 0; i < 3; i++) k[i] = 32.0f * (float)(target[i] - foot.position[i]);
        const float l = len3(k);
        if (l > 0.0f) {
            if (l > 1.0f)
                for (float &x : k) x /= l;
            for (int i = 0; i < 3; i++) foot.velocity[i] = 4.0f * k[i];
        }
    }
}

void bike_crash_step(Bike *bike)
{
    bike_crash_detect(bike);
    if (bike->crash_timer <= 0) return;
    const BikeDef *d = &bike->def;
    dBodyID rider = bike->bodies[BIKE_RIDER], fork = bike->bodies[BIKE_FORK_UPPER];
    const dReal *rv = dBodyGetLinearVel(rider);
    if (dot3(rv, rv) >= 4.0) {
        // Still flying or tumbling: the timer holds and the arms hang on to the bars.
        const float arm = 0.875f * (d->upper_arm + d->forearm);
        for (int s = 0; s < 2; s++) bike_tether(rider, d->shoulders[s], fork, d->grips[s], arm);
        // True only until the rider first drops below 2 ft/s, because the timer never returns to
        // its start value during the same crash.
        if (bike->crash_timer == BIKE_CRASH_TICKS) {
            const float hip[3] = { 0, d->hips[0][1], d->hips[0][2] };
            const float ahead[3] = { 0, d->grips[0][1], d->grips[0][2] + 10 };
            bike_tether(rider, hip, fork, ahead, 8.0f);
        }
        if (bike->rider_shape) {
            float rpos[3], rrot[9], pos[3], rot[9];
            contact_body_pose(rider, rpos, rrot);
            if (bike->frame_shape) {
                contact_body_pose(bike->bodies[BIKE_FRAME], pos, rot);
                contact_shape_shape(bike->rider_shape, rider, rpos, rrot, bike->frame_shape,
                                    bike->bodies[BIKE_FRAME], pos, rot, CONTACT_JOINT);
            }
            if (bike->fork_upper_shape) {
                contact_body_pose(fork, pos, rot);
                contact_shape_shape(bike->rider_shape, rider, rpos, rrot, bike->fork_upper_shape, fork, pos,
                                    rot, CONTACT_JOINT);
            }
        }
    } else {
        bike->crash_timer--;
    }
    if (bike->crash_timer <= 511) bike_crash_limb_tethers(bike);
    if (bike->crash_timer <= 0) {
        // Clearing the timer first lets a new crash be detected from here on.
        bike->crash_timer = 0;
        bike_reseat_rider(bike);
    }
}

void bike_limb_rope(dBodyID body, const float a[3], float R, float p[3], float v[3])
{
    const float d[3] = { p[0] - a[0], p[1] - a[1], p[2] - a[2] };
    const float l = len3(d);
    // A slack rope does nothing. The zero test protects the division below when R is 0 and the
    // point sits on the anchor.
    if (!(l >= R) || l == 0.0f) return;
    const float u[3] = { d[0] / l, d[1] / l, d[2] / l };
    for (int k = 0; k < 3; k++) p[k] = a[k] + R * u[k];
    float w[3];
    ode_vec_point_velocity(body, p, w);
    const float uv = dot3(u, v);
    const float uw = dot3(u, w);
    // Only the velocity along the rope is replaced by the body's own; motion across it stays, so
    // the foot can swing.
    for (int k = 0; k < 3; k++) v[k] = v[k] - u[k] * uv + u[k] * uw;
}

// One-sided limit: a point behind the plane is moved onto it and takes the body's speed along n,
// while sliding along the plane is kept. n must have unit length.
void bike_limb_plane(dBodyID body, const float q[3], const float n[3], float p[3], float v[3])
{
    const float s = (p[0] - q[0]) * n[0] + (p[1] - q[1]) * n[1] + (p[2] - q[2]) * n[2];
    if (!(s < 0.0f)) return;
    for (int k = 0; k < 3; k++) p[k] -= s * n[k];
    float w[3];
    ode_vec_point_velocity(body, p, w);
    const float nv = dot3(n, v);
    const float nw = dot3(n, w);
    for (int k = 0; k < 3; k++) v[k] = v[k] - n[k] * nv + n[k] * nw;
}

void bike_limbs_step(Bike *bike)
{
    const float h = (float)H;
    // Runs before the crash test so that the blend also fades while riding.
    bike->dab_blend = bike->dab_blend - 4.0f * h > 0.0f ? bike->dab_blend - 4.0f * h : 0.0f;
    if (bike->crash_timer <= 0) return;
    const BikeDef *d = &bike->def;
    dBodyID rider = bike->bodies[BIKE_RIDER];
    for (FootParticle &f : bike->feet)
        for (int k = 0; k < 3; k++) f.position[k] += f.velocity[k] * h;
    float hip[2][3];
    for (int s = 0; s < 2; s++) {
        dVector3 p;
        dBodyGetRelPointPos(rider, d->hips[s][0], d->hips[s][1], d->hips[s][2], p);
        for (int k = 0; k < 3; k++) hip[s][k] = (float)p[k];
    }
    const float reach = d->thigh + d->shin;
    dVector3 nd;
    dBodyVectorToWorld(rider, 0, -1, 0, nd);
    const float n[3] = { (float)nd[0], (float)nd[1], (float)nd[2] };
    // The plane lies 1 ft below the first hip and faces down the rider's body, which keeps both
    // feet from folding up past it.
    const float q[3] = { hip[0][0] + n[0], hip[0][1] + n[1], hip[0][2] + n[2] };
    for (int s = 0; s < 2; s++) {
        FootParticle &f = bike->feet[s];
        f.velocity[1] -= 32.0f * h;
        const float ground = (terrain ? terrain_height_at(terrain, f.position[0], f.position[2]) : 0.0f) +
                             0.25f;
        if (f.position[1] < ground) {
            f.position[1] = ground;
            f.velocity[0] = f.velocity[1] = f.velocity[2] = 0.0f;
        }
        // Damping per tick, so its strength in real time depends on the tick length.
        for (float &x : f.velocity) x *= 0.9375f;
        bike_limb_rope(rider, hip[s], reach, f.position, f.velocity);
        // Applied last, so where rope and plane disagree the plane wins.
        bike_limb_plane(rider, q, n, f.position, f.velocity);
    }
}
