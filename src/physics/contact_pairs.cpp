// contact_pairs: bikes against each other — the pair tests of contact_bike_pair and
// contact_bike_pairs, the effects a touch of two spheres or of a tire has, and the run of
// a tick's pairs on the worker pool: each pair's tests on a worker with its effects
// recorded, then made on the game thread in the pairs' order (see src/race/race_tick.cpp).
#include "physics/contact.h"
#include "physics/contact_local.h"
#include "util/vec3.h"

#include <cmath>
#include <cstring>

#include "physics/bike.h"
#include "physics/physics_race.h"
#include "physics/shape.h"
#include "util/grow.h"
#include "util/pool.h"

// ---- The effects of a touch ----------------------------------------------------------
// A pair test run on a worker makes no joint, adds no force and writes no wheel: it
// records each of those effects, in the order the test meets them, for the game thread
// to make in the pairs' order once it knows the pair's contact mode. The geometry of a
// pair test is the same in every mode; only these effects differ.

struct PairRecord {
    GrowArray effects;  // PairEffect
    int failed;         // an effect could not be kept: the pair is run again
};

static thread_local PairRecord *s_pair_record;

static void record_effect(const PairEffect &e)
{
    PairRecord *r = s_pair_record;
    if (r->failed) return;
    if (r->effects.element_size == 0 && !grow_init(&r->effects, (int32_t)sizeof(PairEffect))) {
        r->failed = 1;
        return;
    }
    if (!grow_append(&r->effects, &e)) r->failed = 1;
}

// What two touching spheres do in a joint or penalty mode: a contact joint, or a spring
// and damper force on both bodies.
static void sphere_effect(dBodyID body_a, dBodyID body_b, const float P[3], const float n[3], float depth,
                          float mu, double kp, double kd, int mode)
{
    if (mode == CONTACT_JOINT) {
        contact_make(body_b, body_a, P, n, depth, mu, kp, kd, nullptr, nullptr);
        return;
    }
    float va[3], vb[3];
    contact_point_velocity(body_a, P, va);
    contact_point_velocity(body_b, P, vb);
    const float rel[3] = { va[0] - vb[0], va[1] - vb[1], va[2] - vb[2] };
    const float F = clampf((float)(dot3(rel, n) * kd + depth * kp), -1000.0f, 1000.0f);
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, F * n[0], F * n[1], F * n[2], P[0], P[1], P[2]);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -F * n[0], -F * n[1], -F * n[2], P[0], P[1], P[2]);
}

// The first object a tire rests on in a tick stands in for the ground under it.
static void wheel_rests(WheelContact *wc, const float point[3], const float point_velocity[3],
                        const float normal[3], float depth)
{
    if (wc->depth != 0.0f) return;
    memcpy(wc->point, point, sizeof wc->point);
    memcpy(wc->point_velocity, point_velocity, sizeof wc->point_velocity);
    memcpy(wc->normal, normal, sizeof wc->normal);
    wc->depth = depth;
    memset(&wc->feedback, 0, sizeof wc->feedback);
}

void contact_sphere_touch(dBodyID body_a, dBodyID body_b, const float P[3], const float n[3], float depth,
                          float mu, double kp, double kd, int mode)
{
    PairEffect e;
    memset(&e, 0, sizeof e);
    e.body_a = body_a;
    e.body_b = body_b;
    memcpy(e.point, P, sizeof e.point);
    memcpy(e.normal, n, sizeof e.normal);
    e.depth = depth;
    e.mu = mu;
    e.kp = kp;
    e.kd = kd;
    if (s_pair_record) {
        record_effect(e);
        return;
    }
    if (mode == CONTACT_JOINT && contact_statue_gather(e)) return;
    sphere_effect(body_a, body_b, P, n, depth, mu, kp, kd, mode);
}

void contact_wheel_touch(WheelContact *wc, const ContactHit *hit)
{
    if (s_pair_record) {
        PairEffect e;
        memset(&e, 0, sizeof e);
        e.wc = wc;
        memcpy(e.point, hit->point, sizeof e.point);
        memcpy(e.point_velocity, hit->point_velocity, sizeof e.point_velocity);
        memcpy(e.normal, hit->normal, sizeof e.normal);
        e.depth = hit->depth;
        record_effect(e);
        return;
    }
    wheel_rests(wc, hit->point, hit->point_velocity, hit->normal, hit->depth);
}

// ---- Pair tests ------------------------------------------------------------------------

// A sphere round the frame holding every part's own test sphere (shape bound, or the
// tire's reach for a wheel). Bikes whose spheres are apart cannot touch, so the pair
// test can stop before its 49 part tests without changing any result.
static void bike_bound(const Bike *bike, float centre[3], float *radius)
{
    ode_vec_to_float(centre, dBodyGetPosition(bike->bodies[BIKE_FRAME]));
    CollisionShape *const shapes[BIKE_BODY_COUNT] = { bike->frame_shape,      bike->front_wheel_shape,
                                                      bike->rear_wheel_shape, bike->fork_upper_shape,
                                                      bike->fork_lower_shape, bike->swingarm_shape,
                                                      bike->rider_shape };
    float r = 0.0f;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        float reach = shapes[i] ? shape_get_radius(shapes[i]) : 0.0f;
        if (i == BIKE_FRONT_WHEEL || i == BIKE_REAR_WHEEL) {
            const WheelContact &wc = i == BIKE_FRONT_WHEEL ? bike->front_contact : bike->rear_contact;
            reach = fmaxf(reach, wc.ring_radius + wc.tire_radius);
        }
        float p[3];
        ode_vec_to_float(p, dBodyGetPosition(bike->bodies[i]));
        const float d[3] = { p[0] - centre[0], p[1] - centre[1], p[2] - centre[2] };
        r = fmaxf(r, sqrtf(dot3(d, d)) + reach);
    }
    *radius = r;
}

struct BikeBound {
    float centre[3], radius;
};

// 1 when two bikes' bounds are apart. A little slack covers the rounding of the part
// tests' own bounds.
static int bounds_apart(const BikeBound &a, const BikeBound &b)
{
    const float d[3] = { b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2] };
    const float reach = (a.radius + b.radius) * 1.001f + 0.01f;
    return !(dot3(d, d) < reach * reach) && std::isfinite(dot3(d, d));
}

// Each part shape of a bike with its body, as a pair test takes them.
struct PairPart {
    CollisionShape *shape;
    int body;
};

static void pair_part_table(const Bike *a, PairPart parts[7])
{
    const PairPart table[7] = {
        { a->front_wheel_shape, BIKE_FRONT_WHEEL },
        { a->rear_wheel_shape, BIKE_REAR_WHEEL },
        { a->frame_shape, BIKE_FRAME },
        { a->fork_upper_shape, BIKE_FORK_UPPER },
        { a->fork_lower_shape, BIKE_FORK_LOWER },
        { a->swingarm_shape, BIKE_SWINGARM },
        { a->rider_shape, BIKE_RIDER },
    };
    memcpy(parts, table, sizeof table);
}

// The contact mode of a pair: a bike's first pair of the tick makes joints, later ones
// exchange penalty forces.
static int pair_mode_now(const Bike *a, const Bike *b)
{
    const int32_t tick = physics_race.tick;
    return (a->last_pair_tick == tick || b->last_pair_tick == tick) ? CONTACT_PENALTY : CONTACT_JOINT;
}

// The part tests of a pair in contact mode q, with the parts' poses and placements in
// pa and pb; *s_out gets which parts of a touched. Returns which parts of b did.
static int pair_parts(Bike *a, Bike *b, int pair_mode, int q, PartPoses *pa_, PartPoses *pb_, int *s_out)
{
    PartPoses &pa = *pa_, &pb = *pb_;
    PairPart parts[7];
    pair_part_table(a, parts);
    int r = 0, s = 0;
    for (const auto &p : parts) {
        if (!p.shape) continue;
        dBodyID body = a->bodies[p.body];
        contact_part_pose(a, &pa, p.body);
        // a's front wheel and forks meet the other bike in full; its other parts pass the
        // pair mode on, which keeps the other bike's front end to a test.
        const int front = p.body == BIKE_FRONT_WHEEL || p.body == BIKE_FORK_UPPER ||
                          p.body == BIKE_FORK_LOWER;
        const int m = contact_bike_shape_posed(b, &pb, p.shape, body, pa.pos[p.body], pa.rot[p.body],
                                               &pa.placed[p.body], q, front ? 0 : pair_mode);
        r |= m;
        if (m) s |= 1 << p.body;
    }
    *s_out = s;
    return r;
}

// What a pair that touched does to its bikes (r and s as pair_parts gives them): the
// knocks, the pair tick and the count of touches (the robots clear their credit rings
// by it).
static void pair_touched(Bike *a, Bike *b, int r, int s)
{
    const int32_t tick = physics_race.tick;
    const float va = bike_frame_speed_f32(a), vb = bike_frame_speed_f32(b);
    if (((s & CONTACT_BIT_FRONT_WHEEL) && (r & CONTACT_BIT_FRONT_WHEEL)) ||
        ((s & CONTACT_BIT_FORK_LOWER) && (r & CONTACT_BIT_FORK_LOWER))) {
        if (va >= 10.0f && a->knock < 192.0f) a->knock = 192.0f;
        if (vb >= 10.0f && b->knock < 192.0f) b->knock = 192.0f;
    } else if (s & CONTACT_FRONT_END) {
        if (b->crash_timer <= 0 && vb >= 5.0f && va >= 10.0f && a->knock < 256.0f) a->knock = 256.0f;
    } else if (r & CONTACT_FRONT_END) {
        if (a->crash_timer <= 0 && va >= 5.0f && vb >= 10.0f && b->knock < 256.0f) b->knock = 256.0f;
    }
    a->last_pair_tick = b->last_pair_tick = tick;
    a->pair_touches++;
    b->pair_touches++;
}

// The part tests of a pair whose bounds meet, their effects made at once.
static int pair_contacts(Bike *a, Bike *b, int pair_mode)
{
    PartPoses pa, pb;
    memset(pa.posed, 0, sizeof pa.posed);
    memset(pa.placed, 0, sizeof pa.placed);
    memset(pb.posed, 0, sizeof pb.posed);
    memset(pb.placed, 0, sizeof pb.placed);
    int s = 0;
    const int r = pair_parts(a, b, pair_mode, pair_mode_now(a, b), &pa, &pb, &s);
    if (r) pair_touched(a, b, r, s);
    return r;
}

int contact_bike_pair(Bike *a, Bike *b, int pair_mode)
{
    BikeBound ba, bb;
    bike_bound(a, ba.centre, &ba.radius);
    bike_bound(b, bb.centre, &bb.radius);
    if (bounds_apart(ba, bb)) return 0;
    return pair_contacts(a, b, pair_mode);
}

// ---- The pairs of a tick on the worker pool -----------------------------------------
// Each pair's tests run on a worker with its effects recorded (every shape is placed
// beforehand, so the workers only read shapes and bodies); the game thread then takes
// the pairs in their order, works out each one's contact mode from the pairs before
// it, and makes the recorded effects in that mode: the joints, forces, wheel contacts,
// knocks and pair ticks of the one-thread pass, in its order.

enum { PAIR_JOBS_MAX = 4096 };

struct PairJob {
    Bike *a, *b;
};

struct PairWork {
    PairRecord record;
    int r, s;
};

static PairJob s_pair_jobs[PAIR_JOBS_MAX];
static PairWork s_pair_work[PAIR_JOBS_MAX];

static void pair_job(void *, int32_t k)
{
    const PairJob &job = s_pair_jobs[k];
    PairWork *w = &s_pair_work[k];
    w->record.effects.count = 0;
    w->record.failed = 0;
    PartPoses pa, pb;
    memset(pa.posed, 0, sizeof pa.posed);
    memset(pb.posed, 0, sizeof pb.posed);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) pa.placed[i] = pb.placed[i] = 1;
    s_pair_record = &w->record;
    w->r = pair_parts(job.a, job.b, 0, CONTACT_JOINT, &pa, &pb, &w->s);
    s_pair_record = nullptr;
}

// Every part shape of the bike placed at its pose, as a pair test places it (no body
// moves during the pair tests, so the placement is the one every test of it makes).
static void place_pair_parts(Bike *bike)
{
    PairPart parts[7];
    pair_part_table(bike, parts);
    for (const PairPart &p : parts) {
        if (!p.shape) continue;
        float pos[3], rot[9];
        contact_body_pose(bike->bodies[p.body], pos, rot);
        contact_place_shape(p.shape, pos, rot);
    }
}

static void pairs_on_workers(int32_t count)
{
    pool_run(count, pair_job, nullptr);
    for (int32_t k = 0; k < count; k++) {
        Bike *a = s_pair_jobs[k].a, *b = s_pair_jobs[k].b;
        const PairWork *w = &s_pair_work[k];
        if (w->record.failed) {
            pair_contacts(a, b, 0);
            continue;
        }
        const int q = pair_mode_now(a, b);
        for (int32_t e = 0; e < w->record.effects.count; e++) {
            const PairEffect *x = grow_item<PairEffect>(&w->record.effects, e);
            if (x->wc)
                wheel_rests(x->wc, x->point, x->point_velocity, x->normal, x->depth);
            else
                sphere_effect(x->body_a, x->body_b, x->point, x->normal, x->depth, x->mu, x->kp, x->kd, q);
        }
        if (w->r) pair_touched(a, b, w->r, w->s);
    }
}

void contact_bike_pairs(Bike *const *list, int n)
{
    // The pair tests move no body and change no shape, so each bike's bound is the
    // same for all its pairs and is worked out once.
    enum { MAX_BOUNDS = 256 };
    if (n > MAX_BOUNDS) {
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) contact_bike_pair(list[i], list[j], 0);
        return;
    }
    BikeBound bound[MAX_BOUNDS];
    for (int i = 0; i < n; i++) bike_bound(list[i], bound[i].centre, &bound[i].radius);
    if (pool_threads() > 0 && !pool_on_worker()) {
        // The pairs whose bounds meet, in the order they are tested.
        bool in_pair[MAX_BOUNDS] = {};
        int32_t count = 0;
        for (int i = 0; i < n && count <= PAIR_JOBS_MAX; i++)
            for (int j = i + 1; j < n && count <= PAIR_JOBS_MAX; j++)
                if (!bounds_apart(bound[i], bound[j])) {
                    if (count < PAIR_JOBS_MAX) s_pair_jobs[count] = { list[i], list[j] };
                    in_pair[i] = in_pair[j] = true;
                    count++;
                }
        if (count >= 2 && count <= PAIR_JOBS_MAX) {
            for (int i = 0; i < n; i++)
                if (in_pair[i]) place_pair_parts(list[i]);
            pairs_on_workers(count);
            return;
        }
    }
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (!bounds_apart(bound[i], bound[j])) pair_contacts(list[i], list[j], 0);
}
