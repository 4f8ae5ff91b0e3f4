// robot_update: line picking, the start routine, recovery steering and the stuck drag.
#include "terrain/gates_seq.h"
#include "physics/physics_body.h"
#include "physics/ode_vec.h"
#include "util/vec3.h"
#include "robots/robot.h"

#include <cmath>
#include <cstring>

#include "physics/bike.h"
#include "physics/bike_control.h"
#include "platform/tavi_log.h"
#include "robots/lines.h"
#include "robots/robot_follow.h"
#include "robots/robot_plan.h"
#include "robots/robot_rider.h"
#include "robots/robots_race.h"
#include "settings/settings.h"
#include "util/con.h"
#include "util/rng.h"

enum { PICK_AHEAD = 8, CELLS = LINE_SLOTS * LINE_SLOTS, FIRST_PICK_ADVANCE_TICK = 3840 };

static uint8_t s_missing_logged[ROBOTS_RACE_SLOTS];

void robot_forget_missing_lines(void) { memset(s_missing_logged, 0, sizeof s_missing_logged); }

static double seconds(int32_t ticks) { return (double)ticks * TICK_SECONDS; }
static float uniform(void) { return (float)((double)rng_next() * (1.0 / 4294967296.0)); }

static LineSample *at(Bike *bike, int32_t i)
{
    return grow_item<LineSample>(&robot_rider(bike)->follow_line, i);
}
static LineSample *clamped(Bike *bike, int32_t i)
{
    const int32_t n = robot_rider(bike)->follow_line.count;
    return n > 0 ? at(bike, i < 0 ? 0 : i >= n ? n - 1 : i) : nullptr;
}
static void frame_pos(const Bike *bike, float out[3])
{
    ode_vec_body_position(bike->bodies[BIKE_FRAME], out);
}
static float dist3(const LineSample *a, const LineSample *b)
{
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- holding and launching -------------------------------------------------------

// Robots start in second gear, or first on a bike without a second.
static void set_start_gear(Bike *bike)
{
    bike_set_auto_shift(bike, 0);
    bike_set_gear(bike, 1);
}

static void hold(Bike *bike, float throttle)
{
    const bool crashed = bike->crash_timer > 0;
    bike_set_clutch(bike, 0.0f);
    bike_set_front_brake(bike, 1.0f);
    bike_set_rear_brake(bike, 1.0f);
    bike_set_steer(bike, 0.0f);
    bike_set_sit_dab(bike, crashed ? 0.0f : 1.0f);
    set_start_gear(bike);
    bike_set_throttle(bike, crashed ? 0.0f : throttle);
}

void robot_gate_launch(Bike *bike, float secs)
{
    const bool crashed = bike->crash_timer > 0;
    float f = 4.0f * secs;
    if (f < 0.75f)
        set_start_gear(bike);
    else
        bike_set_auto_shift(bike, 1);
    f = clampf(f, 0.0f, 1.0f);
    bike_set_throttle(bike, crashed ? 0.0f : 1.0f);
    bike_set_sit_dab(bike, crashed ? 0.0f : 1.0f - f);
    bike_set_clutch(bike, f);
    bike_set_front_brake(bike, 0.0f);
    bike_set_rear_brake(bike, 0.0f);
    bike_set_steer(bike, 0.0f);
}

// The start routine; 1 when it has written this tick's inputs.
static int start_routine(Bike *bike)
{
    const RobotPersonality *pers = &robot_personalities[robot_rider(bike)->personality];
    const float t = (float)seconds(robots_race.tick), D = (float)seconds(robots_race.drop_tick),
                Bd = (float)seconds(robots_race.board_tick);
    if (robot_rider(bike)->start_timer == 0.0f) robot_rider(bike)->start_timer = 2.0f * uniform();
    if (t < Bd) {
        if (robot_rider(bike)->start_timer < 0.0f) {
            hold(bike, 1.0f);
            if (t > -robot_rider(bike)->start_timer)
                robot_rider(bike)->start_timer = std::fmin(t + 2.0f + 0.5f * uniform(), Bd);
        } else {
            hold(bike, 0.0f);
            if (t > robot_rider(bike)->start_timer)
                robot_rider(bike)->start_timer = -(t + 0.25f + 0.5f * uniform());
        }
        return 1;
    }
    if (robot_rider(bike)->start_timer <= Bd)
        robot_rider(bike)->start_timer = Bd + 0.125f + 0.375f * uniform();
    if (robot_rider(bike)->start_timer < D) {
        if (t < robot_rider(bike)->start_timer) {
            hold(bike, 0.0f);
            return 1;
        }
        robot_rider(bike)->start_timer = D + pers->reaction_min +
                                         (pers->reaction_max - pers->reaction_min) * uniform();
    }
    if (t < robot_rider(bike)->start_timer) {
        hold(bike, 1.0f);
        return 1;
    }
    if (t - robot_rider(bike)->start_timer < 2.0f) {
        robot_gate_launch(bike, t - robot_rider(bike)->start_timer);
        return 1;
    }
    return 0;
}

// ---- picking ---------------------------------------------------------------------

// The robot's lead over the second rider in seconds (0 unless it leads).
static float lead_seconds(const Bike *bike)
{
    if (robots_race.order_count < 2 || robots_race.order_first != bike->slot) return 0.0f;
    const Bike *second = robots_race_bike(robots_race.order_second);
    if (!second) return 0.0f;
    const int32_t p = robots_race_next_gate(second) - 1;
    const int32_t t2 = robots_race_gate_tick(second, p), t1 = robots_race_gate_tick(bike, p);
    if (t1 < 1 || t2 < 1 || t2 <= t1) return 0.0f;
    return (float)seconds(t2 - t1);
}

static int section_has_line(int32_t section)
{
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *s = lines_slot(section, i);
        if (s && s->count > 0) return 1;
    }
    return 0;
}

// Cubic Hermite from sample J to sample K over the samples between.
static void splice(Bike *bike, int32_t J, int32_t K)
{
    const int32_t n = robot_rider(bike)->follow_line.count;
    if (K <= J + 1 || K >= n) return;
    const LineSample sJ = *at(bike, J), sK = *at(bike, K);
    if (sJ.speed < 0.0f || sK.speed < 0.0f) return;
    const float span = (float)(K - J);
    float p0[3], m0[3], p1[3] = { sK.x, sK.y, sK.z }, m1[3];
    // A one-sample line has no sample after K: its tangent is the chord from J.
    if (K + 1 < n) {
        const LineSample *s = at(bike, K + 1);
        m1[0] = (s->x - sK.x) * span;
        m1[1] = (s->y - sK.y) * span;
        m1[2] = (s->z - sK.z) * span;
    } else {
        m1[0] = sK.x - sJ.x;
        m1[1] = sK.y - sJ.y;
        m1[2] = sK.z - sJ.z;
    }
    if (J == 0) {
        float f[3];
        frame_pos(bike, p0);
        robot_forward_axis(bike, f);
        for (int c = 0; c < 3; c++) m0[c] = f[c] * 7.5f * (float)K;
    } else {
        const LineSample *b = at(bike, J - 1);
        p0[0] = sJ.x;
        p0[1] = sJ.y;
        p0[2] = sJ.z;
        m0[0] = (sJ.x - b->x) * span;
        m0[1] = (sJ.y - b->y) * span;
        m0[2] = (sJ.z - b->z) * span;
    }
    for (int32_t i = J + 1; i < K; i++) {
        const float u = (float)(i - J) / span, u2 = u * u, u3 = u2 * u;
        const float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
        LineSample *s = at(bike, i);
        s->x = h00 * p0[0] + h10 * m0[0] + h01 * p1[0] + h11 * m1[0];
        s->y = h00 * p0[1] + h10 * m0[1] + h01 * p1[1] + h11 * m1[1];
        s->z = h00 * p0[2] + h10 * m0[2] + h01 * p1[2] + h11 * m1[2];
        const float blend = sJ.speed + (sK.speed - sJ.speed) * u;
        s->speed = std::fmin(s->speed, blend);
        s->lean = sJ.lean + (sK.lean - sJ.lean) * u;
    }
}

int32_t robot_planning_mode(const Bike *bike)
{
    const RobotPersonality *pers = &robot_personalities[robot_rider(bike)->personality];
    return lead_seconds(bike) > pers->lead_threshold ? pers->mode_far : pers->mode_close;
}

// The recommendation of each line of the section: the cost b[i] of the cheapest
// chain 8 sections ahead that starts with line i, and the least of them.
static void pick_recommendation(int32_t seg, int32_t mode, float b[LINE_SLOTS], float *bmin_out)
{
    // The programme's tables are this call's own (22 kB on the stack).
    uint8_t choice[(PICK_AHEAD - 1) * CELLS];
    int32_t D[CELLS];
    robot_plan_costs(choice, D, seg, PICK_AHEAD, mode);
    float bmin = 0.0f;
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        int32_t m = PLAN_IMPOSSIBLE;
        for (int32_t j = 0; j < LINE_SLOTS; j++) m = D[i * LINE_SLOTS + j] < m ? D[i * LINE_SLOTS + j] : m;
        b[i] = (float)m;
        bmin = i == 0 || b[i] < bmin ? b[i] : bmin;
    }
    *bmin_out = bmin;
}

// How the followed line ends, for the match of a new line to it: the circle through
// its last three samples (centre K, radius R) and its last speed; and where the bike is.
struct PickLineEnd {
    int32_t n;  // samples of the followed line
    float K[3], R, vend, P[3];
};

static void pick_line_end(Bike *bike, PickLineEnd *end)
{
    end->n = robot_rider(bike)->follow_line.count;
    end->K[0] = end->K[1] = end->K[2] = 0.0f;
    end->R = end->vend = 0.0f;
    frame_pos(bike, end->P);
    if (end->n >= 3) {
        const LineSample *e = at(bike, end->n - 3);
        robot_circle_through_points(e, e + 1, e + 2, end->K);
        end->R = std::hypot(e[2].x - end->K[0], e[2].z - end->K[2]);
        end->vend = std::fabs(e[2].speed);
    }
}

// How well line s joins the followed line's end (without one: how near its start is).
static float pick_match(const LineSlot *s, const PickLineEnd *end)
{
    const float *K = end->K, *P = end->P;
    float m = 0.0f;
    if (end->n < 3) {
        const float dx = s->samples[0].x - P[0], dy = s->samples[0].y - P[1], dz = s->samples[0].z - P[2];
        const float g = clampf((100.0f - std::sqrt(dx * dx + dy * dy + dz * dz)) / 96.0f, 0.0f, 1.0f);
        m = 10.0f * g * g * g;
    } else if (s->count >= 2) {
        const float d1 = std::hypot(s->samples[0].x - K[0], s->samples[0].z - K[2]);
        const float d2 = std::hypot(s->samples[1].x - K[0], s->samples[1].z - K[2]);
        const float a = clampf((15.0f - (end->vend - std::fabs(s->samples[0].speed))) / 5.0f, 0.0f, 1.0f);
        const float bb = clampf((5.0f - std::fabs(end->R - d1)) / 3.5f, 0.0f, 1.0f);
        const float e = clampf((3.0f - std::fabs(d2 - d1)) / 2.0f, 0.0f, 1.0f);
        const float be = bb * e;
        m = a * be * be * be;
    }
    return m;
}

// Lines ending where the picked one ends are held back as if picked too.
static void pick_mark_picked(int32_t section, LineSlot *win)
{
    win->last_picked = robots_race.tick;
    if (win->count <= 0 || !win->samples) return;
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        LineSlot *o = lines_slot(section, i);
        if (o != win && o->count > 0 && o->samples &&
            dist3(&o->samples[o->count - 1], &win->samples[win->count - 1]) <= 3.0f)
            o->last_picked = robots_race.tick;
    }
}

// The picked line onto the followed one: what lies far behind trimmed, the new
// samples appended, the join spliced smooth; on the first segment the bike starts
// along it where it leaves the grid.
static void pick_append_line(Bike *bike, const LineSlot *win, int32_t seg)
{
    // Trim what lies far behind.
    if (robot_rider(bike)->follow_index > 30) {
        const int32_t drop = robot_rider(bike)->follow_index - 30;
        const int32_t count = robot_rider(bike)->follow_line.count;
        if (drop >= count) {
            robot_rider(bike)->follow_line.count = 0;
        } else {
            memmove(robot_rider(bike)->follow_line.items, at(bike, drop),
                    (size_t)(count - drop) * sizeof(LineSample));
            robot_rider(bike)->follow_line.count = count - drop;
        }
        robot_rider(bike)->follow_index = 30;
    }
    // Append, then splice the join.
    if (robot_rider(bike)->follow_line.count == 0)
        for (int k = 0; k < 5; k++) grow_append(&robot_rider(bike)->follow_line, &win->samples[0]);
    const int32_t count = robot_rider(bike)->follow_line.count;
    const int32_t J = count - 5 > robot_rider(bike)->follow_index ? count - 5
                                                                  : robot_rider(bike)->follow_index,
                  Kk = count;
    for (int32_t i = 0; i < win->count; i++) grow_append(&robot_rider(bike)->follow_line, &win->samples[i]);
    if (J < Kk && Kk < robot_rider(bike)->follow_line.count) splice(bike, J, Kk);

    if (seg == 0) {
        const LineSample *s0 = at(bike, 0);
        int32_t idx = robot_rider(bike)->follow_line.count - 1;
        for (int32_t i = 0; i < robot_rider(bike)->follow_line.count; i++)
            if (dist3(at(bike, i), s0) > 10.0f) {
                idx = i;
                break;
            }
        robot_rider(bike)->follow_index = idx;
        robot_rider(bike)->follow_advance_tick = FIRST_PICK_ADVANCE_TICK;
    }
}

void robot_pick_line(Bike *bike)
{
    const int32_t seg = robot_rider(bike)->next_segment, section = gates_section_of_segment(seg);
    const int32_t mode = robot_planning_mode(bike);

    // Recommendation: the cheapest chain 8 sections ahead starting with each line.
    float b[LINE_SLOTS], bmin;
    pick_recommendation(seg, mode, b, &bmin);
    const int32_t chain = mode < LINE_PLAN_MODES && lines_store.chains
                              ? lines_store.chains[(size_t)mode * lines_store.sections + section]
                              : 0;
    const float f = clampf(((float)seconds(robots_race.tick) - 40.0f) * 0.05f, 0.0f, 1.0f);
    PickLineEnd end;
    pick_line_end(bike, &end);

    // Each line's score: its recommendation (the planned chain's line drawn in after
    // 40 s), held back for 3 s after a pick, plus how well it joins.
    int32_t winner = 0;
    float top = 0.0f, win_r = 0.0f, win_m = 0.0f;
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *s = lines_slot(section, i);
        if (!s || s->count <= 0 || !s->samples) continue;
        float r = b[i] > 0.0f ? bmin / b[i] : 1.0f;
        if (mode != 3 && chain != 0 && s->line_id == chain) r = r + (1.0f - r) * f;
        if (section == 0) r = 0.2f * r + 0.8f;
        const float m = pick_match(s, &end);
        const float w = clampf((float)(seconds(robots_race.tick - s->last_picked) / 3.0), 0.0f, 1.0f);
        const float score = r * w + m;
        if (score > top) {
            top = score;
            winner = i;
            win_r = r;
            win_m = m;
        }
    }
    LineSlot *win = lines_slot(section, winner);
    if (run_options.debug_level >= 1)
        tavi_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", winner, win_r, win_m,
                 win ? seconds(robots_race.tick - win->last_picked) : 0.0);
    if (!win) return;
    pick_mark_picked(section, win);
    if (win->count <= 0 || !win->samples) return;
    robot_credit_ring(bike)[((seg % 4) + 4) % 4] = win->line_id;
    robot_rider(bike)->next_segment = seg + 1;
    pick_append_line(bike, win, seg);
}

// ---- advancing, recovery and the drag -------------------------------------------

static void advance(Bike *bike)
{
    const int32_t n = robot_rider(bike)->follow_line.count;
    if (robot_rider(bike)->follow_index < 0 || robot_rider(bike)->follow_index >= n) return;
    const LineSample *T = at(bike, robot_rider(bike)->follow_index);
    float P[3];
    frame_pos(bike, P);
    const float reach = robot_rider(bike)->recovery_count == 3 ? 30.0f : 60.0f;
    const float dx = T->x - P[0], dz = T->z - P[2], d = std::sqrt(dx * dx + dz * dz);
    if (!(d < reach)) return;
    if (d > 4.0f && robot_rider(bike)->follow_index > 0) {
        const LineSample *b = at(bike, robot_rider(bike)->follow_index - 1);
        const float sx = T->x - b->x, sz = T->z - b->z;
        float f[3];
        robot_forward_axis(bike, f);
        if (sx * sx + sz * sz > 1.0f && sx * f[0] + sz * f[2] < 0.0f) return;
    }
    robot_rider(bike)->follow_index++;
    robot_rider(bike)->follow_advance_tick = robots_race.tick;
    if (robot_rider(bike)->follow_index >= n) {
        robot_rider(bike)->follow_line.count = 0;
        robot_rider(bike)->follow_index = 0;
    }
    if (robot_rider(bike)->recovery_count > 0) robot_rider(bike)->recovery_count--;
}

void robot_recovery_steer(Bike *bike, const float T[3], int drag)
{
    dBodyID frame = bike->bodies[BIKE_FRAME];
    const bool crashed = bike->crash_timer > 0;
    const double since = seconds(robots_race.tick - robot_rider(bike)->follow_advance_tick);
    if (!drag || since <= 19.0) {
        const int32_t n = robot_rider(bike)->follow_line.count;
        const int32_t p = n > 0 ? (int32_t)std::trunc(robot_line_progress(bike)) : 0;
        const int32_t A = robot_next_airborne_pair(bike, p);
        const float v = (float)bike_frame_speed_f64(bike);
        dVector3 tl;
        physics_body_to_local(frame, T[0], T[1], T[2], tl);
        const float x = (float)tl[0], z = (float)tl[2];
        bike_set_sit_dab(bike, 0.0f);
        const float lambda = bike_lean_angle(frame);
        float L;
        if (v < 10.0f) {
            L = 1.0f / 6.0f;
            bike_set_sit_dab(bike, crashed ? 0.0f : 1.0f);
        } else if (v < 20.0f) {
            L = 0.5f * (1.0f / 3.0f + (2.0f / 3.0f) * (v - 10.0f) / 10.0f);
        } else {
            L = 0.5f;
        }
        float want;
        if (std::fabs(x) <= -z)
            want = clampf(0.5f * x / z, -L, L);
        else
            want = x >= 0.0f ? -L : L;
        if (-z < 4.0f * std::fabs(x) || (A >= 0 && A <= p + 8)) robot_rider(bike)->recovery_count = 3;
        const dReal *w = physics_body_angular_velocity(frame);
        dVector3 wl;
        physics_body_vector_to_local(frame, w[0], w[1], w[2], wl);
        const float omega = (float)wl[2];
        bike_set_steer(bike,
                       clampf(2.0f * (omega - clampf(4.0f * (want - lambda), -4.0f, 4.0f)), -1.0f, 1.0f));
        // A target abeam or behind that lies within the circle the bike turns at full
        // lean is never reached at 15 ft/s: the bike rides round it. Slowing to 5 ft/s
        // shrinks the circle so that the bike can turn onto it.
        const float circle = v * v / (32.0f * std::tan(L));
        const bool inside = std::fabs(x) > -z && x * x + z * z < 4.0f * circle * circle;
        const bool slow = (v < 10.0f && std::fabs(lambda) > 1.0f / 6.0f) || inside;
        robot_speed_control(bike, v, slow ? 5.0f : 15.0f);
        return;
    }
    // Stuck: pull the front wheel towards the target, lift half the bike's weight.
    // A stuck bike is often wedged against another one (high-centred on a bike lying
    // on its side); pulled along, it would push the other with it for ever. So while
    // it is dragged it passes through other bikes (see the race's contact pass).
    robot_rider(bike)->robot_dragged = 1;
    dBodyID front = bike->bodies[BIKE_FRONT_WHEEL];
    const dReal *fp = physics_body_position(front);
    float d[3] = { T[0] - (float)fp[0], T[1] - (float)fp[1], T[2] - (float)fp[2] };
    const float len = len3(d);
    float target[3] = { 0.0f, 0.0f, 0.0f };
    if (len > 0.0f)
        for (int c = 0; c < 3; c++) target[c] = 5.0f * d[c] / len;
    bike_body_match_velocity(front, 500.0f, target);
    physics_body_add_force(frame, 0.0, 16.0 * bike->total_mass, 0.0);
    const float angle = (float)physics_joint_hinge_angle(bike->joints[JOINT_STEERING]);
    const float rate = (float)physics_joint_hinge_rate(bike->joints[JOINT_STEERING]);
    bike_set_steer(bike, clampf(-0.25f * (angle + rate), -1.0f, 1.0f));
    bike_set_sit_dab(bike, crashed ? 0.0f : 1.0f);
    bike_set_clutch(bike, 0.0f);
    bike_set_throttle(bike, 0.0f);
    bike_set_front_brake(bike, 0.0f);
    bike_set_rear_brake(bike, 0.0f);
}

static void recovery(Bike *bike)
{
    const int32_t n = robot_rider(bike)->follow_line.count;
    if (seconds(robots_race.tick - robot_rider(bike)->follow_advance_tick) > 40.0 && n > 0) {
        robot_rider(bike)->recovery_count = 3;
        robot_rider(bike)->follow_index = robots_race.tick % n;
        robot_rider(bike)->follow_advance_tick = robots_race.tick;
    }
    const LineSample *s = clamped(bike, robot_rider(bike)->follow_index);
    const float T[3] = { s->x, s->y, s->z };
    robot_recovery_steer(bike, T, 1);
}

// No line to follow: said once, then the next gate is the target.
static void ride_without_line(Bike *bike)
{
    const int32_t slot = bike->slot >= 0 && bike->slot < ROBOTS_RACE_SLOTS ? bike->slot : 0;
    if (!s_missing_logged[slot]) {
        s_missing_logged[slot] = 1;
        tavi_log("auto pilot: rider %s has no riding line for section %d; riding to the next gate\n",
                 bike->number, gates_section_of_segment(robot_rider(bike)->next_segment));
    }
    float T[3];
    if (!robot_track_target_point(bike, T)) {
        hold(bike, 0.0f);
        return;
    }
    // Without a line, progress is a gate passed. A bike that fell over or got wedged on
    // the way would lie there for ever, so it gets the stuck drag towards the gate once
    // 19 s have passed since its last gate (or its last line sample, or the drop).
    int32_t last = robot_rider(bike)->follow_advance_tick > robots_race.drop_tick
                       ? robot_rider(bike)->follow_advance_tick
                       : robots_race.drop_tick;
    if (robots_race_next_gate(bike) > 0) {
        const int32_t gate = robots_race_gate_tick(bike, robots_race_next_gate(bike) - 1);
        if (gate > last) last = gate;
    }
    robot_recovery_steer(bike, T, seconds(robots_race.tick - last) > 19.0);
}

static int is_robot(const Bike *bike)
{
    return bike && robot_rider(bike)->personality > 0 && robot_rider(bike)->personality < ROBOT_PERSONALITIES;
}

void robot_update_begin(Bike *bike)
{
    if (!is_robot(bike)) return;
    bike_set_stop_wheelies(bike, 1);
    bike_set_front_antilock(bike, 1);
    bike_set_rear_antilock(bike, 1);
    bike_set_auto_shift(bike, 1);
    robot_rider(bike)->robot_dragged = 0;
    advance(bike);
    // A robot that rode through a section without a line picks again from the section
    // it is in.
    if (robot_rider(bike)->follow_index >= robot_rider(bike)->follow_line.count && gates_have_laps()) {
        const int32_t here = gates_segment_of_position(robots_race_next_gate(bike));
        if (here > robot_rider(bike)->next_segment) robot_rider(bike)->next_segment = here;
    }
}

// The picking step may be due (whether the section has a line is read from the lines
// store, which other riders' gate passes change, so it is not asked here).
static int pick_may_be_due(const Bike *bike)
{
    return robot_rider(bike)->follow_index >= robot_rider(bike)->follow_line.count - 10 &&
           lines_store.slots && !robots_race_finished(bike);
}
static int in_start_routine(void) { return seconds(robots_race.tick) < seconds(robots_race.drop_tick) + 5.0; }
static int stops_without_line(const Bike *bike) { return robots_race_finished(bike) || !gates_have_laps(); }

int robot_update_is_local(const Bike *bike)
{
    if (!is_robot(bike)) return 1;
    // The start routine draws random numbers; picking reads and writes the lines
    // store and reads the running order; riding without a line logs once.
    if (pick_may_be_due(bike) || in_start_routine()) return 0;
    if (robot_rider(bike)->follow_index >= robot_rider(bike)->follow_line.count && !stops_without_line(bike))
        return 0;
    return 1;
}

void robot_update_rest(Bike *bike)
{
    if (!is_robot(bike)) return;
    if (pick_may_be_due(bike) && section_has_line(gates_section_of_segment(robot_rider(bike)->next_segment)))
        robot_pick_line(bike);
    const bool no_line = robot_rider(bike)->follow_index >= robot_rider(bike)->follow_line.count;
    if (in_start_routine() && start_routine(bike)) return;
    if (no_line) {
        if (stops_without_line(bike)) {
            bike_set_throttle(bike, 0.0f);
            bike_set_clutch(bike, 0.0f);
            bike_set_front_brake(bike, 1.0f);
            bike_set_rear_brake(bike, 1.0f);
            bike_set_steer(bike, 0.0f);
            bike_set_sit_dab(bike, 1.0f);
            return;
        }
        ride_without_line(bike);
        return;
    }
    if (robot_rider(bike)->recovery_count == 0)
        robot_follow_line(bike);
    else
        recovery(bike);
}

void robot_update(Bike *bike)
{
    robot_update_begin(bike);
    robot_update_rest(bike);
}
