// physics_world: the parts of one race step that belong to the physics — contact
// generation for a set of simulated bikes (each against the world, then every pair in
// order of speed, fastest first) and the world step (dWorldStep of TICK_SECONDS, never
// the quick step), after which the contact group is emptied and a bike whose bodies
// went non-finite is put back on its wheels instead of spreading NaN through the
// world. ODE's own messages (its solver's complaints, errors, internal errors) are
// routed to the log. Race control calls these in its race step. Called on the game
// thread only; the contact pass shares its bikes out over the worker pool (util/pool.h).
// The world step may run its islands (groups of bodies joined by joints or contacts)
// on the pool's workers and the calling thread (physics/ode_jobs.h), one thread per
// island, with results bit for bit the same as on the calling thread alone; the step
// returns once every island is done.
#pragma once
#include <atomic>
#include <cstdint>

#include "util/pool.h"

#include "physics/bike_decl.h"

enum { PHYSICS_MAX_BIKES = 160 };

// Heap-sort comparison over Bike pointers: the faster bike (frame speed, computed in
// single precision) first; -1, 0 or 1.
int32_t physics_compare_speed(const void *a, const void *b);
// Sorts bikes fastest first with physics_compare_speed, in place.
void physics_sort_by_speed(Bike **bikes, int count);
// contact_bike_world for every bike, in array order. With worker threads (util/pool.h)
// the bikes are tested side by side and their joints and statue touches are applied
// afterwards in array order, so the world ends up the same as with none.
void physics_collide_world(Bike *const *bikes, int count);
// Every bike against the terrain and the track objects, then (after sorting the array
// fastest first) every pair i < j with pair mode 0.
void physics_collide_bikes(Bike **bikes, int count);
// One world step, the contact group emptied, non-finite bikes reset. Returns the number
// of bikes that had to be reset.
int physics_world_step(Bike *const *bikes, int count);
// Empties the world's contact group: the contact joints made since the last world step
// are dropped unused (a placement's ground tests, a reset's leftovers).
void physics_world_empty_contacts(void);
// Lifts every bike (null entries skipped) clear of ground that has risen under it (the
// editor's): up 0.125 ft, then up 0.25 ft at a time while it still touches the
// terrain, then down 0.125 ft, so it ends just above the ground; at most 65536 steps.
// The contact group is emptied after every test and at the end.
void physics_lift_clear_of_ground(Bike *const *bikes, int count);
// 1 when every body of the bike has a finite position, orientation and velocity.
int physics_bike_finite(const Bike *bike);

// Worker threads for the islands of bike_world's step. 0 = no threading
// implementation attached: the whole step on the calling thread, as ODE does by
// default. n > 0 = the pool's n workers (started beforehand by the pool's owner,
// start-up; this never starts or stops them) and the calling thread serve the step's
// calls (ode_jobs), each island stepped by one of them. Callable again to change n
// (attach or detach). Returns 1
// when the step now runs as asked, 0 after logging why not: n outside 0 …
// PHYSICS_WORLD_MAX_THREADS, n > 0 without a world or with an ODE not built for this
// program (physics_world_check_ode) leave the threads as they were; a pool with
// another number of workers leaves the step on the calling thread. The world's owner calls
// physics_world_set_threads(0) before dWorldDestroy, which detaches them.
constexpr int32_t PHYSICS_WORLD_MAX_THREADS = POOL_MAX_THREADS;
int physics_world_set_threads(int32_t n);
// The number of worker threads the world step uses now (0 = the calling thread).
int32_t physics_world_threads(void);

// Checks, after dInitODE2, that the ODE linked is the one built for this program
// (double precision, built-in threading, one thread per island) and logs one line
// naming its source version and configuration; a mismatch is logged loudly and
// returns 0 (worker threads then stay off).
int physics_world_check_ode(void);

// Sends ODE's messages, errors and internal errors to tavi_log as "ODE message %d: ..."
// (errors and internal errors still end the program, as ODE does after its handler).
// The first world step installs the handlers; calling it earlier is harmless.
void physics_world_route_messages(void);
// ODE messages (not errors) logged since start-up: the solver reports trouble such as
// "LCP internal error" this way and then drops the constraint forces it could not solve.
// Counted atomically: with worker threads ODE reports from the thread of the island.
extern std::atomic<int32_t> physics_ode_messages;
