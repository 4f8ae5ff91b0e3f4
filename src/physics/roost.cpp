// roost: particle counts, start points and velocities of the wheels' dirt.
#include "physics/roost.h"
#include "util/vec3.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "physics/physics_body.h"
#include "physics/bike.h"
#include "physics/contact.h"
#include "physics/ode_vec.h"
#include "terrain/clod.h"
#include "terrain/terrain.h"
#include "util/con.h"
#include "util/rng.h"

namespace {

// Turns wheel contacts with the terrain into dirt clods. roost_emit_bike converts the budget into
// a particle limit and visits the front wheel, then the rear; roost_emit_wheel refreshes or reuses
// the contact and walks the emitters of the tile under it. Splash emitters go to ground_spray, the
// others to tire_roost, and both hand their particles to dirt_clod_spawn. Every random number
// comes from the shared generator, so adding, dropping or reordering a draw changes all that
// follow.
float u24(void) { return (float)(rng_next() & 0xffffffu) * (1.0f / 16777216.0f); }
// Float keeps 24 significant bits, so the largest draws round up and this can return exactly 1.0,
// which u24 cannot.
float u31(void) { return (float)(rng_next() & 0x7fffffffu) * (1.0f / 2147483648.0f); }

// Ground spray: 45 degrees up to either side of the wheel's path, at its speed.
void ground_spray(const WheelContact *w, const RoostType *e, int32_t m, float dirt, int32_t tick)
{
    const dReal *lv = physics_body_velocity(w->wheel_body);
    const float v[3] = { (float)lv[0], (float)lv[1], (float)lv[2] };
    const float *n = w->normal;
    const float vn = dot3(n, v);
    // Removing the normal part leaves the velocity along the ground; this relies on a unit-length
    // normal.
    const float t[3] = { v[0] - n[0] * vn, v[1] - n[1] * vn, v[2] - n[2] * vn };
    const float L = len3(t);
    // A wheel standing still or moving along the normal has no path to spray along.
    if (!(L > 0.0f) || !std::isfinite(L)) return;
    const float u[3] = { t[0] / L, t[1] / L, t[2] / L };
    // Sideways unit vector: normal (0,1,0) and path (0,0,1) give (1,0,0), so at 10 ft/s the two
    // sprays are about (7.07, 7.07, 0) and (-7.07, 7.07, 0).
    const float b[3] = { n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0] };
    float d[2][3];
    for (int k = 0; k < 3; k++) {
        d[0][k] = (b[k] + n[k]) * L * 0.70710677f;
        d[1][k] = (-b[k] + n[k]) * L * 0.70710677f;
    }
    for (int32_t i = 0; i < m; i++) {
        // Particles alternate sides, and the tick swaps which side starts, so an odd m evens out
        // over two ticks.
        const int side = (tick ^ i) & 1;
        // Spreads the particles over the tick: with m = 4 they start 0, 1/4, 1/2 and 3/4 of a tick
        // along their path instead of in one clump.
        const float f = (float)(i * TICK_SECONDS) / (float)m;
        float pos[3], vel[3];
        for (int k = 0; k < 3; k++) pos[k] = w->point[k] + d[side][k] * f;
        const float j0 = u24(), j1 = u24(), j2 = u24();
        // One factor for all three components varies the speed without turning the direction.
        const float s = e->vscale * u31();
        vel[0] = (d[side][0] + e->randomize * (j0 - 0.5f)) * s;
        vel[1] = (d[side][1] + e->randomize * (j1 - 0.5f)) * s;
        vel[2] = (d[side][2] + e->randomize * (j2 - 0.5f)) * s;
        dirt_clod_spawn(pos, vel, dirt, e, tick);
    }
}

// Tire roost: thrown off the tread, behind the contact within the spread angle.
void tire_roost(const WheelContact *w, const RoostType *e, int32_t m, float dirt, float spread, int32_t tick)
{
    dBodyID body = w->wheel_body;
    const float *cv = w->point_velocity;
    const float speed = len3(cv);
    if (!(speed >= e->slip_threshold)) return;
    const dReal *lv = physics_body_velocity(body);
    float A;
    // When the tread at the contact moves with the wheel's centre, as in a slide, the fan is a
    // fixed 2.8 degrees; when it moves against it, the spin rate sets the angle.
    if (lv[0] * cv[0] + lv[1] * cv[1] + lv[2] * cv[2] >= 0) {
        A = 0.049087387f;
    } else {
        const dReal *av = physics_body_angular_velocity(body);
        const float w2 = (float)dot3(av, av);
        const float lo = e->slow_speed * e->slow_speed, hi = e->fast_speed * e->fast_speed;
        // Blends on squared spin rates: slow 10, fast 30 and spin 20 give (400 - 100) / (900 -
        // 100) = 0.375. Equal limits become a step, avoiding a division by zero.
        const float f = hi != lo ? clampf((w2 - lo) / (hi - lo), 0, 1) : (w2 >= hi ? 1.0f : 0.0f);
        A = fminf(e->slow_angle + (e->fast_angle - e->slow_angle) * f, spread);
    }
    const dReal *R = physics_body_rotation(body), *c = physics_body_position(body);
    // ODE stores rotations in rows of four, so elements 0, 4 and 8 are the body's x axis in world
    // space, used as the axle.
    const float ax[3] = { (float)R[0], (float)R[4], (float)R[8] };
    const float r[3] = { w->point[0] - (float)c[0], w->point[1] - (float)c[1], w->point[2] - (float)c[2] };
    const float ar = dot3(ax, r);
    const float axr[3] = { ax[1] * r[2] - ax[2] * r[1], ax[2] * r[0] - ax[0] * r[2],
                           ax[0] * r[1] - ax[1] * r[0] };
    for (int32_t i = 0; i < m; i++) {
        const float theta = u24() * A;
        const float ct = cosf(theta), st = sinf(theta);
        float p[3], vel[3], pos[3];
        // Rodrigues' formula turns the contact point about the axle by theta; theta 0 gives the
        // contact itself.
        for (int k = 0; k < 3; k++) p[k] = (float)c[k] + r[k] * ct + axr[k] * st + ax[k] * ar * (1 - ct);
        ode_vec_point_velocity(body, p, vel);
        const float f = (float)(i * TICK_SECONDS) / (float)m;
        for (int k = 0; k < 3; k++) pos[k] = p[k] + vel[k] * f;
        const float j0 = u24(), j1 = u24(), j2 = u24();
        vel[0] = (vel[0] + e->randomize * (j0 - 0.5f)) * e->vscale;
        vel[1] = (vel[1] + e->randomize * (j1 - 0.5f)) * e->vscale;
        vel[2] = (vel[2] + e->randomize * (j2 - 0.5f)) * e->vscale;
        dirt_clod_spawn(pos, vel, dirt, e, tick);
    }
}

}  // namespace

void roost_emit_wheel(WheelContact *w, int use_stored, int32_t limit, float spread, int32_t tick)
{
    const Terrain *t = terrain;
    if (!t || !w->wheel_body) return;
    if (!use_stored) {
        float point[3], normal[3], depth = 0;
        // A miss clears only the depth; point, normal and velocity keep their old values, so depth
        // must be tested before they are used.
        if (!contact_tire_terrain_probe(t, w, point, normal, &depth)) {
            w->depth = 0;
            return;
        }
        memcpy(w->point, point, sizeof point);
        memcpy(w->normal, normal, sizeof normal);
        w->depth = depth;
        ode_vec_point_velocity(w->wheel_body, w->point, w->point_velocity);
    }
    if (!(w->depth > 0)) return;
    const int type = contact_tile_type(t, w->point[0], w->point[2]);
    const RoostType *emitters = t->roost[type < 0 || type >= TILE_TYPE_MAX ? 0 : type];
    for (int k = 0; k < TILE_ROOST_SLOTS && emitters[k].kind != ROOST_NONE; k++) {
        const RoostType *e = &emitters[k];
        const float whole = floorf(e->count);
        // The fraction becomes a chance: a count of 2.3 gives 2 particles, or 3 about 30% of the
        // time. The draw happens even for whole counts.
        int32_t m = (int32_t)whole + (u31() < e->count - whole ? 1 : 0);
        if (m > limit) m = limit;
        const float dirt = fminf(w->depth, 0.1f) * e->dig;
        if (e->kind == ROOST_SPLASH)
            ground_spray(w, e, m, dirt, tick);
        else
            tire_roost(w, e, m, dirt, spread, tick);
    }
}

void roost_emit_bike(Bike *bike, int simulated, int32_t roost_count, int32_t tick)
{
    const int32_t D = roost_count;
    if (D <= 0) return;
    int32_t n = D / 100;
    // A budget of 250 gives 2 particles per emitter, or 3 half the time; both wheels share this
    // one draw.
    if ((int32_t)(rng_next() % 100u) < D % 100) n++;
    if (n == 0) return;
    roost_emit_wheel(&bike->front_contact, simulated, n, PI_F / 8, tick);
    roost_emit_wheel(&bike->rear_contact, simulated, n, 2 * PI_F, tick);
}
