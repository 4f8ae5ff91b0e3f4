// physics_world: contact generation order and the world step.
#include "physics/physics_world.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "physics/bike.h"
#include "physics/contact.h"
#include "physics/joint_queue.h"
#include "physics/ode_jobs.h"
#include "physics/physics_race.h"
#include "platform/tavi_log.h"
#include "util/con.h"
#include "util/pool.h"
#include "util/sort.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

std::atomic<int32_t> physics_ode_messages{ 0 };

// ---- The ODE in use ------------------------------------------------------------------

#ifndef SKARVO_ODE_SOURCE_VERSION
#define SKARVO_ODE_SOURCE_VERSION "unknown"
#endif

// Configuration tokens of the ODE built for this program: the patch that keeps each
// island's stepper on one thread adds the first; the others say it is configured as
// scripts/build-ode configures it.
static const char *const ODE_TOKENS[] = {
    "SKARVO_island_stepper_one_thread",
    "ODE_double_precision",
    "ODE_THR_builtin_impl",
};

static int s_ode_ok = -1;  // -1 not checked yet

int physics_world_check_ode(void)
{
    const char *config = dGetConfiguration();
    const char *missing = nullptr;
    for (const char *token : ODE_TOKENS)
        if (!dCheckConfiguration(token)) {
            missing = token;
            break;
        }
    if (!missing) {
        tavi_log("ODE %s from Debian's source, built for Skarvo, linked statically: %s\n",
                 SKARVO_ODE_SOURCE_VERSION, config);
        s_ode_ok = 1;
        return 1;
    }
    tavi_log(
        "*** ODE MISMATCH: the ODE in use is not the one built for Skarvo (%s missing from "
        "\"%s\"); the world step stays on one thread ***\n",
        missing, config);
    fprintf(stderr, "ODE mismatch: %s missing from the ODE configuration \"%s\"\n", missing, config);
    s_ode_ok = 0;
    return 0;
}

// ---- Worker threads of the world step ------------------------------------------------

static dWorldID s_threaded_world;  // the world the implementation is attached to
static int32_t s_threads;

static void release_threads(void)
{
    if (s_threaded_world) dWorldSetStepThreadingImplementation(s_threaded_world, nullptr, nullptr);
    s_threaded_world = nullptr;
    s_threads = 0;
}

int physics_world_set_threads(int32_t n)
{
    if (n < 0 || n > PHYSICS_WORLD_MAX_THREADS) {
        tavi_log("World step: %d worker threads refused (0 to %d)\n", (int)n, PHYSICS_WORLD_MAX_THREADS);
        return 0;
    }
    if (n == s_threads && s_threaded_world == bike_world && (n == 0 || pool_threads() == n)) return 1;
    if (n > 0 && !bike_world) {
        tavi_log("World step: no world for %d worker threads\n", (int)n);
        return 0;
    }
    if (n > 0 && s_ode_ok < 0) physics_world_check_ode();
    if (n > 0 && !s_ode_ok) return 0;
    const bool had_threads = s_threads > 0;
    release_threads();
    if (n == 0) {
        if (had_threads) tavi_log("World step: on the calling thread\n");
        return 1;
    }
    // Start-up owns the pool; the world step only borrows the workers it has.
    if (pool_threads() != n) {
        tavi_log("World step: %d worker threads asked, the pool has %d; the step stays on one thread\n",
                 (int)n, (int)pool_threads());
        return 0;
    }
    dWorldSetStepThreadingImplementation(bike_world, ode_jobs_functions(), ode_jobs_implementation());
    // The calling thread steps islands too while it waits for the step.
    dWorldSetStepIslandsProcessingMaxThreadCount(bike_world, (unsigned)n + 1u);
    s_threaded_world = bike_world;
    s_threads = n;
    tavi_log("World step: islands on %d worker threads and the calling thread\n", (int)n);
    return 1;
}

int32_t physics_world_threads(void) { return s_threads; }

static void log_ode(const char *kind, int num, const char *msg, va_list ap)
{
    char text[512];
    vsnprintf(text, sizeof text, msg, ap);
    tavi_log("ODE %s %d: %s (tick %d)\n", kind, num, text, (int)physics_race.tick);
}

static void ode_message(int num, const char *msg, va_list ap)
{
    physics_ode_messages++;
    log_ode("message", num, msg, ap);
}
static void ode_error(int num, const char *msg, va_list ap) { log_ode("error", num, msg, ap); }
static void ode_debug(int num, const char *msg, va_list ap) { log_ode("internal error", num, msg, ap); }

void physics_world_route_messages(void)
{
    dSetMessageHandler(ode_message);
    dSetErrorHandler(ode_error);
    dSetDebugHandler(ode_debug);
}

int32_t physics_compare_speed(const void *a, const void *b)
{
    const float sa = bike_frame_speed_f32(*(Bike *const *)a), sb = bike_frame_speed_f32(*(Bike *const *)b);
    return sa > sb ? -1 : sa < sb ? 1 : 0;
}

void physics_sort_by_speed(Bike **bikes, int count)
{
    if (count > 1) sort_heap(bikes, (size_t)count, sizeof(Bike *), physics_compare_speed);
}

// What a bike's world contacts leave for the game thread when made on a worker: its
// joints in the order asked for and the statues it touched; and its own scratch lists
// for the object grid.
struct WorldWork {
    JointQueue joints;
    GrowArray scratch[2];
    GrowArray touched;
};
static WorldWork s_world_work[PHYSICS_MAX_BIKES];

static void world_job(void *context, int32_t i)
{
    Bike *bike = ((Bike *const *)context)[i];
    WorldWork *w = &s_world_work[i];
    w->touched.count = 0;
    joint_queue_attach(&w->joints);
    contact_bike_world_apart(bike, w->scratch, &w->touched);
    joint_queue_attach(nullptr);
}

void physics_collide_world(Bike *const *bikes, int count)
{
    if (pool_threads() == 0 || count < 2) {
        for (int i = 0; i < count; i++) contact_bike_world(bikes[i]);
        return;
    }
    // Each bike's test reads the statues' placed shapes and writes only its own bike:
    // the shapes are placed once here, the joints and touches are replayed below in
    // the bikes' order, which is the order the one-thread pass makes them in.
    contact_place_statues();
    const int n = count < PHYSICS_MAX_BIKES ? count : PHYSICS_MAX_BIKES;
    pool_run(n, world_job, (void *)bikes);
    for (int i = 0; i < n; i++) {
        WorldWork *w = &s_world_work[i];
        joint_queue_flush(&w->joints);
        for (int32_t k = 0; k < w->touched.count; k++) {
            const StatueTouch *t = grow_item<StatueTouch>(&w->touched, k);
            Statue *s = grow_item<Statue>(&statues, t->index);
            if (!s) continue;
            s->last_touch_tick = physics_race.tick;
            if (t->leaned) s->last_lean_tick = physics_race.tick;
        }
    }
    for (int i = n; i < count; i++) contact_bike_world(bikes[i]);
}

void physics_collide_bikes(Bike **bikes, int count)
{
    physics_collide_world(bikes, count);
    physics_sort_by_speed(bikes, count);
    contact_bike_pairs(bikes, count);
}

static int finite_n(const dReal *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return 0;
    return 1;
}

void physics_world_empty_contacts(void)
{
    if (bike_contact_group) dJointGroupEmpty(bike_contact_group);
}

void physics_lift_clear_of_ground(Bike *const *bikes, int count)
{
    for (int i = 0; i < count; i++) {
        Bike *b = bikes[i];
        if (!b) continue;
        // The ground test makes contact joints; each pose is tested alone, so they go
        // before the next move.
        bike_translate(b, 0, 0.125f, 0);
        physics_world_empty_contacts();
        // Bounded, so that a ground with no top (not finite) cannot hold the loop.
        for (int k = 0; k < 65536 && terrain && contact_bike_terrain(b); k++) {
            physics_world_empty_contacts();
            bike_translate(b, 0, 0.25f, 0);
        }
        physics_world_empty_contacts();
        bike_translate(b, 0, -0.125f, 0);
    }
    physics_world_empty_contacts();
}

int physics_bike_finite(const Bike *bike)
{
    for (dBodyID b : bike->bodies)
        if (!finite_n(dBodyGetPosition(b), 3) || !finite_n(dBodyGetQuaternion(b), 4) ||
            !finite_n(dBodyGetLinearVel(b), 3) || !finite_n(dBodyGetAngularVel(b), 3))
            return 0;
    return 1;
}

// Back to the rest pose, standing on the ground where the frame last was (or at the
// recorded pose when even that is lost).
static void recover(Bike *bike)
{
    const dReal *p = dBodyGetPosition(bike->bodies[BIKE_FRAME]);
    float x = (float)p[0], z = (float)p[2];
    if (!std::isfinite(x) || !std::isfinite(z)) {
        x = bike->recorded_positions[BIKE_FRAME][0];
        z = bike->recorded_positions[BIKE_FRAME][2];
    }
    if (!std::isfinite(x) || !std::isfinite(z)) x = z = 0.0f;
    tavi_log("Bike in slot %d had non-finite physics state at tick %d; reset at (%.1f, %.1f)\n",
             (int)bike->slot, (int)physics_race.tick, x, z);
    // The contacts made for this step hold the bad bodies; they go with the reset.
    bike_reset(bike);
    for (dBodyID b : bike->bodies) {
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
    const float *rest = bike->def.frame_pos;
    const float ground = terrain && terrain->heights ? terrain_height_at(terrain, x, z) : 0.0f;
    bike_translate(bike, x - rest[0], ground + 0.25f, z - rest[2]);
}

static int forces_finite(const Bike *bike)
{
    for (dBodyID b : bike->bodies)
        if (!finite_n(dBodyGetForce(b), 3) || !finite_n(dBodyGetTorque(b), 3)) return 0;
    return 1;
}

int physics_world_step(Bike *const *bikes, int count)
{
    if (!bike_world) return 0;
    static bool routed = false;
    if (!routed) {
        physics_world_route_messages();
        routed = true;
    }
    int reset = 0;
    // ODE stops the program when it meets a non-finite orientation inside the step, so
    // a bike that already went bad (or carries a bad force) is put right before it too.
    for (int i = 0; i < count; i++) {
        if (!bikes[i] || (physics_bike_finite(bikes[i]) && forces_finite(bikes[i]))) continue;
        recover(bikes[i]);
        reset++;
    }
    if (s_threads > 0 && s_threaded_world == bike_world)
        ode_jobs_step(bike_world, TICK_SECONDS);
    else
        dWorldStep(bike_world, TICK_SECONDS);
    physics_world_empty_contacts();
    for (int i = 0; i < count; i++) {
        if (!bikes[i] || physics_bike_finite(bikes[i])) continue;
        recover(bikes[i]);
        reset++;
    }
    return reset;
}
