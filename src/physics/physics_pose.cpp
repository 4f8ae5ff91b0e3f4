// physics_pose: the rider's foot targets.
#include "physics/physics_pose.h"
#include "util/vec3.h"

#include <cmath>

#include "physics/bike.h"
#include "physics/bike_control.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "physics/ode_vec.h"

// Starts both feet at the frame's pegs, shifts them in the frame's axes during a crash, and
// carries them to world space. Dabbing then blends them toward the ground, and the crash timer
// last blends them toward the foot particles, so the crash overrides the dab.
static void to_world(dBodyID body, const float local[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], p);
    ode_vec_to_float(out, p);
}

void physics_pose_rider_foot_targets(const Bike *bike, float left[3], float *left_weight, float right[3],
                                     float *right_weight)
{
    const BikeDef *d = &bike->def;
    dBodyID frame = bike->bodies[BIKE_FRAME], rider = bike->bodies[BIKE_RIDER];
    const int32_t t = bike->crash_timer;
    float L[3], R[3];
    for (int k = 0; k < 3; k++) {
        L[k] = d->pegs[0][k];
        R[k] = d->pegs[1][k];
    }
    if (t > 0) {
        // The timer is clamped to 1..128 and scaled to q. At t = 64, q is 0.5: U is already 1, K
        // about 0.67 and A still 0; A reaches 0.5 only at t = 128.
        const float q = (float)(t < 1 ? 1 : t > 128 ? 128 : t) * 0.0078125f;
        const float A = 0.5f * clampf(2.0f * (q - 0.5f), 0.0f, 1.0f);
        const float U = clampf(2.0f * q, 0.0f, 1.0f);
        const float K = clampf(q * 1.3333334f, 0.0f, 1.0f);
        L[0] -= A;
        L[1] += 1.75f * U;
        L[2] += K;
        R[0] += A;
        R[1] += 1.75f * U;
        R[2] += K;
    }
    float lw = 0.0f, rw = 0.0f;
    // Input and output may be the same array, since the result goes through a local vector first.
    to_world(frame, L, L);
    to_world(frame, R, R);

    // From t = 128 the particle blend below is complete, so a dab would have no effect.
    if (bike->dab_blend != 0.0f && t <= 127) {
        float HL[3], HR[3];
        to_world(rider, d->hips[0], HL);
        to_world(rider, d->hips[1], HR);
        const float Hd[3] = { HR[0] - HL[0], HR[1] - HL[1], HR[2] - HL[2] };
        dVector3 fw;
        dBodyVectorToWorld(frame, 0, 0, -1, fw);
        const float F[3] = { (float)fw[0], (float)fw[1], (float)fw[2] };
        const dReal *v = dBodyGetLinearVel(frame);
        const float lean = bike_lean_angle(frame);
        // The factor is 4/π, so e reaches 1 at a lean of about 0.785.
        const float e = clampf(fabsf(lean) * 1.2732395f, 0.0f, 1.0f);
        const float G = clampf((float)((F[0] * v[0] + F[1] * v[1] + F[2] * v[2]) / 15.0), 0.0f, 1.0f);
        // Along the frame's forward direction s runs from -0.625e at rest, through 0 at speed 3,
        // to 2.5e at 15 and above.
        const float s = (1.25f * G - 0.25f) * e * 2.5f;
        const float blend = bike->dab_blend;
        // Between -0.1 and 0.1 both this test and the right foot's pass, so both feet go down.
        if (lean > -0.1f) {
            float Q[3];
            // Upright, the foot lands half a hip width outside its hip; at e = 1 that sideways
            // offset is gone.
            for (int k = 0; k < 3; k++) Q[k] = HL[k] + (0.5f * e - 0.5f) * Hd[k] + s * F[k];
            Q[1] = (terrain ? terrain_height_at(terrain, Q[0], Q[2]) : 0.0f) + 0.125f;
            for (int k = 0; k < 3; k++) L[k] += (Q[k] - L[k]) * blend;
            lw = blend;
        }
        if (lean < 0.1f) {
            float Q[3];
            for (int k = 0; k < 3; k++) Q[k] = HR[k] + (0.5f - 0.5f * e) * Hd[k] + s * F[k];
            Q[1] = (terrain ? terrain_height_at(terrain, Q[0], Q[2]) : 0.0f) + 0.125f;
            for (int k = 0; k < 3; k++) R[k] += (Q[k] - R[k]) * blend;
            rw = blend;
        }
    }
    if (t > 0) {
        // The blend stays at 1/128 up to t = 64, is 0.5 at t = 96 and 1 from t = 128.
        const int32_t c = 2 * t - 128;
        const float b = (float)(c < 1 ? 1 : c > 128 ? 128 : c) / 128.0f;
        for (int k = 0; k < 3; k++) {
            L[k] += (bike->feet[0].position[k] - L[k]) * b;
            R[k] += (bike->feet[1].position[k] - R[k]) * b;
        }
        lw = rw = 1.0f;
    }
    for (int k = 0; k < 3; k++) {
        left[k] = L[k];
        right[k] = R[k];
    }
    if (left_weight) *left_weight = lw;
    if (right_weight) *right_weight = rw;
}
