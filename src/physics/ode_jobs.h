// ode_jobs: ODE's threading interface served by our worker pool, for the world step.
// ODE hands its step out as calls that depend on one another (the islands, and a chain
// per island thread that picks the next island); this module keeps them in one list
// under a spin lock and runs each call once its dependencies are done. While a step
// runs (ode_jobs_step), the pool's workers take calls from the list and the calling
// thread takes them too while it waits: nobody sleeps, so a step of a few hundred
// calls costs no thread wake-ups. Which thread runs which call is left to timing;
// each island is stepped whole by one thread (the patch to ODE's island loop), so the
// results are the same as on one thread. Game thread only, apart from the calls.
#pragma once
#include <cstdint>

#include <ode/ode.h>

// The functions and the implementation to attach with dWorldSetStepThreadingImplementation.
const dThreadingFunctionsInfo *ode_jobs_functions(void);
dThreadingImplementationID ode_jobs_implementation(void);

// dWorldStep(world, seconds) with the pool's workers serving its calls; returns what
// dWorldStep returned. The world must have this module's implementation attached.
int ode_jobs_step(dWorldID world, dReal seconds);

// Calls posted since start-up (for tests: a threaded step posts some, a serial none).
int64_t ode_jobs_posted(void);
