// draw_riders: every rider of the world frame, opaque ones first and the fading ones
// (ghosts and demo riders near the local rider) after the billboards. Riders wholly
// outside the view volume are passed over.
#include "render/draw_bike.h"
#include "render/bike_look.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>

#include "data/model.h"
#include "physics/physics_body.h"
#include "physics/bike.h"
#include "race/race.h"
#include "render/render.h"
#include "settings/settings.h"
#include "util/vec3.h"

enum { FRESH_STATE_TICKS = 128 };  // 1 s: a remote rider's state is fresh

static int32_t local_slot(void)
{
    for (int32_t s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s] && race.kinds[s] == RIDER_LOCAL) return s;
    return -1;
}

float draw_rider_fade(int32_t s)
{
    if (s < 0 || s >= MAX_RIDERS || !race.bikes[s] || race.kinds[s] != RIDER_EXTERNAL) return 1.0f;
    if (race_online) {
        const int32_t own = race_net.own_slot;
        if (own >= MAX_RIDERS || !race.bikes[own]) return 1.0f;
        const bool stale = s != own && race.tick - race_net.last_update_tick[s] >= FRESH_STATE_TICKS;
        const bool out = !race_out_of_contention(race.bikes[own]) && race_out_of_contention(race.bikes[s]);
        return stale || out ? 0.0f : 1.0f;
    }
    const int32_t local = local_slot();
    if (local < 0) return 1.0f;
    const float F = (float)setting_ghost_fade_distance.value;
    // A fade distance of 0 means ghosts are never faded.
    if (!(F > 0.0f)) return 1.0f;
    const dReal *a = physics_body_position(race.bikes[s]->bodies[BIKE_FRAME]);
    const dReal *b = physics_body_position(race.bikes[local]->bodies[BIKE_FRAME]);
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    const float d = (float)sqrt(dx * dx + dy * dy + dz * dz);
    const float f = (d - F / 2) / (F - F / 2);
    return f < 0 ? 0.0f : f > 1 ? 1.0f : f;
}

void draw_view_planes(float planes[6][4])
{
    float P[16], M[16], C[16];
    glGetFloatv(GL_PROJECTION_MATRIX, P);
    glGetFloatv(GL_MODELVIEW_MATRIX, M);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float a = 0;
            for (int k = 0; k < 4; k++) a += P[4 * k + r] * M[4 * c + k];
            C[4 * c + r] = a;
        }
    // Clip space: -w <= x, y, z <= w; plane i is row 3 plus or minus row i / 2.
    for (int i = 0; i < 6; i++) {
        const int row = i / 2;
        const float sign = i % 2 ? -1.0f : 1.0f;
        float *q = planes[i];
        for (int c = 0; c < 4; c++) q[c] = C[4 * c + 3] + sign * C[4 * c + row];
        const float l = len3(q);
        for (int c = 0; c < 4; c++) q[c] = l > 0 && std::isfinite(l) ? q[c] / l : 0.0f;
        if (!(l > 0 && std::isfinite(l))) q[3] = 1.0f;  // no plane: everything inside
    }
}

static float model_reach(const Model *m) { return m ? m->radius : 0.0f; }

bool draw_bike_in_view(const Bike *b, const float planes[6][4])
{
    // A sphere around the frame body holding every body's models. The skinned rider
    // stretches a limb a little beyond where the rest pose has it, and the drawing's
    // lean-back moves the rider body: a margin covers both.
    const float margin = 1.5f;
    const float head = sqrtf(b->def.head_point[0] * b->def.head_point[0] +
                             b->def.head_point[1] * b->def.head_point[1] +
                             b->def.head_point[2] * b->def.head_point[2]);
    float reach[BIKE_BODY_COUNT] = {};
    static const BikeLook no_look{};
    const BikeLook *l = bike_look_of(b);
    if (!l) l = &no_look;
    reach[BIKE_FRAME] = fmaxf(model_reach(l->frame_model), model_reach(l->side_plates_model));
    reach[BIKE_FRONT_WHEEL] = model_reach(l->front_wheel_model);
    reach[BIKE_REAR_WHEEL] = model_reach(l->rear_wheel_model);
    reach[BIKE_FORK_UPPER] = fmaxf(model_reach(l->fork_upper_model), model_reach(l->front_plate_model));
    reach[BIKE_FORK_LOWER] = model_reach(l->fork_lower_model);
    reach[BIKE_SWINGARM] = model_reach(l->swingarm_model);
    reach[BIKE_RIDER] = fmaxf(
        fmaxf(model_reach(l->rider_body_model), model_reach(l->rider_body_fp_model)),
        fmaxf(model_reach(l->rider_plate_model), l->helmet_model ? head + l->helmet_model->radius : 0));
    const dReal *c = physics_body_position(b->bodies[BIKE_FRAME]);
    float radius = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = physics_body_position(b->bodies[i]);
        const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
        radius = fmaxf(radius, (float)sqrt(dx * dx + dy * dy + dz * dz) + reach[i]);
    }
    radius += margin;
    for (int i = 0; i < 6; i++) {
        const float *q = planes[i];
        if (q[0] * (float)c[0] + q[1] * (float)c[1] + q[2] * (float)c[2] + q[3] < -radius) return false;
    }
    return true;
}

void draw_riders(const float eye[3], int32_t viewed, int32_t deferred)
{
    float planes[6][4];
    draw_view_planes(planes);
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        Bike *b = race.bikes[s];
        if (!b || !draw_bike_in_view(b, planes)) continue;
        const float fade = draw_rider_fade(s);
        if ((fade < 1.0f) != (deferred != 0)) continue;
        // A rider at fade 0 is not drawn at all.
        if (!(fade > 0.0f)) continue;
        const int32_t mode = s != viewed                     ? DRAW_FULL
                             : setting_hide_rider.index == 1 ? DRAW_FP_HIDDEN
                                                             : DRAW_FP_BODY;
        model_alpha = fade;
        draw_bike(b, mode, eye);
    }
    model_alpha = 1.0f;
}
