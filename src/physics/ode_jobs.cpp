// ode_jobs: a dependency-counting call list for ODE's threading interface.
//
// A call waits in the list until its dependency count is zero; a thread then takes it
// (its count set to one while it runs), runs it, and releases it: the count drops by
// that one, and by then the call may have gained dependents of its own (calls it
// posted naming it as their dependent). A call whose count reaches zero after it ran
// is complete: its fault goes to the poster's summary, its wait is signalled, and its
// dependent loses one dependency, which may complete that one in turn. These are the
// rules of ODE's own implementation; everything the list holds changes under one lock.
#include "physics/ode_jobs.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/tavi_log.h"
#include "util/pool.h"

namespace {

struct CallWait {
    std::atomic<int> signalled{ 0 };
};

struct Call {
    Call *next;        // in the list, or in the free list
    Call **prev_next;  // where the list points at this call; null once taken
    ddependencycount_t dependencies;
    Call *dependent;
    CallWait *wait;
    int *fault_summary;
    int fault;
    dThreadedCallFunction *function;
    void *context;
    dcallindex_t index;
};

// A test-and-test-and-set lock: held for a few list operations at a time.
struct SpinLock {
    std::atomic<bool> held{ false };
    void lock()
    {
        for (;;) {
            if (!held.exchange(true, std::memory_order_acquire)) return;
            PoolSpin spin;
            while (held.load(std::memory_order_relaxed)) spin.wait();
        }
    }
    void unlock() { held.store(false, std::memory_order_release); }
};

struct MutexGroup {
    dmutexindex_t count;
    std::mutex *mutexes;
};

SpinLock s_lock;
Call *s_list;                       // calls not yet taken, newest first
Call *s_free;                       // finished call records, for reuse
ddependencycount_t s_free_count;    // records in s_free
std::atomic<int32_t> s_ready{ 0 };  // calls in the list with no dependencies left
std::atomic<bool> s_step_done{ false };
std::atomic<int64_t> s_posted{ 0 };
int s_impl_tag;  // its address is the implementation's id

Call *new_call(void)
{
    Call *c = s_free;
    if (c) {
        s_free = c->next;
        s_free_count--;
        return c;
    }
    return new (std::nothrow) Call;
}

void list_insert(Call *c)
{
    c->next = s_list;
    if (s_list) s_list->prev_next = &c->next;
    c->prev_next = &s_list;
    s_list = c;
}

void list_remove(Call *c)
{
    if (c->next) c->next->prev_next = c->prev_next;
    *c->prev_next = c->next;
    c->prev_next = nullptr;
}

// Under the lock: the first ready call, taken out of the list.
Call *take_ready(void)
{
    for (Call *c = s_list; c; c = c->next)
        if (c->dependencies == 0) {
            c->dependencies = 1;
            list_remove(c);
            s_ready.fetch_sub(1, std::memory_order_relaxed);
            return c;
        }
    return nullptr;
}

// Under the lock: the call has run; completes it and whatever that completes.
void call_release(Call *c, bool ok)
{
    if (!ok) c->fault = 1;
    bool taken = true;
    for (;;) {
        const ddependencycount_t left = --c->dependencies;
        if (left != 0 || !taken) {
            if (left == 0) s_ready.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (c->fault_summary) *c->fault_summary = c->fault;
        if (c->wait) c->wait->signalled.store(1, std::memory_order_release);
        Call *dependent = c->dependent;
        const int fault = c->fault;
        c->next = s_free;
        s_free = c;
        s_free_count++;
        if (!dependent) return;
        if (fault) dependent->fault = 1;
        taken = dependent->prev_next == nullptr;
        c = dependent;
    }
}

// Takes and runs one ready call; 0 when none was ready.
int run_one(void)
{
    if (s_ready.load(std::memory_order_relaxed) <= 0) return 0;
    s_lock.lock();
    Call *c = take_ready();
    s_lock.unlock();
    if (!c) return 0;
    const bool ok = c->function(c->context, c->index, (dCallReleaseeID)c) != 0;
    s_lock.lock();
    call_release(c, ok);
    s_lock.unlock();
    return 1;
}

// ---- ODE's threading interface --------------------------------------------------------

dMutexGroupID alloc_mutex_group(dThreadingImplementationID, dmutexindex_t count, const char *const *)
{
    MutexGroup *g = new (std::nothrow) MutexGroup;
    if (!g) return nullptr;
    g->count = count;
    g->mutexes = new (std::nothrow) std::mutex[count ? count : 1];
    if (!g->mutexes) {
        delete g;
        return nullptr;
    }
    return (dMutexGroupID)g;
}

void free_mutex_group(dThreadingImplementationID, dMutexGroupID group)
{
    MutexGroup *g = (MutexGroup *)group;
    if (!g) return;
    delete[] g->mutexes;
    delete g;
}

void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t i)
{
    ((MutexGroup *)group)->mutexes[i].lock();
}

void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t i)
{
    ((MutexGroup *)group)->mutexes[i].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID) { return (dCallWaitID) new (std::nothrow) CallWait; }

void reset_call_wait(dThreadingImplementationID, dCallWaitID wait)
{
    ((CallWait *)wait)->signalled.store(0, std::memory_order_relaxed);
}

void free_call_wait(dThreadingImplementationID, dCallWaitID wait) { delete (CallWait *)wait; }

void post_call(dThreadingImplementationID, int *fault_summary, dCallReleaseeID *out_releasee,
               ddependencycount_t dependencies, dCallReleaseeID dependent, dCallWaitID wait,
               dThreadedCallFunction *function, void *context, dcallindex_t index, const char *)
{
    s_lock.lock();
    Call *c = new_call();
    if (!c) {
        // ODE's own implementation cannot fail here either (it preallocates): there is
        // no way to report it to the step, so the program stops with a reason.
        s_lock.unlock();
        tavi_log("World step: out of memory for a threaded call\n");
        std::abort();
    }
    c->dependencies = dependencies;
    c->dependent = (Call *)dependent;
    c->wait = (CallWait *)wait;
    c->fault_summary = fault_summary;
    c->fault = 0;
    c->function = function;
    c->context = context;
    c->index = index;
    if (out_releasee) *out_releasee = (dCallReleaseeID)c;
    list_insert(c);
    if (dependencies == 0) s_ready.fetch_add(1, std::memory_order_relaxed);
    s_lock.unlock();
    s_posted.fetch_add(1, std::memory_order_relaxed);
}

void alter_call_dependencies_count(dThreadingImplementationID, dCallReleaseeID releasee,
                                   ddependencychange_t change)
{
    s_lock.lock();
    Call *c = (Call *)releasee;
    c->dependencies += (ddependencycount_t)change;
    if (c->dependencies == 0 && c->prev_next) s_ready.fetch_add(1, std::memory_order_relaxed);
    s_lock.unlock();
}

// The waiting thread runs calls itself until the one it waits for is complete.
void wait_call(dThreadingImplementationID, int *out_status, dCallWaitID wait, const dThreadedWaitTime *,
               const char *)
{
    CallWait *w = (CallWait *)wait;
    PoolSpin spin;
    while (!w->signalled.load(std::memory_order_acquire)) {
        if (run_one())
            spin.reset();
        else
            spin.wait();
    }
    if (out_status) *out_status = 1;
}

// The workers and the thread that steps the world.
unsigned retrieve_thread_count(dThreadingImplementationID) { return (unsigned)pool_threads() + 1u; }

int preallocate_resources_for_calls(dThreadingImplementationID, ddependencycount_t estimate)
{
    s_lock.lock();
    int ok = 1;
    while (s_free_count < estimate) {
        Call *c = new (std::nothrow) Call;
        if (!c) {
            ok = 0;
            break;
        }
        c->next = s_free;
        s_free = c;
        s_free_count++;
    }
    s_lock.unlock();
    return ok;
}

const dThreadingFunctionsInfo s_functions = {
    sizeof(dThreadingFunctionsInfo),
    alloc_mutex_group,
    free_mutex_group,
    lock_group_mutex,
    unlock_group_mutex,
    alloc_call_wait,
    reset_call_wait,
    free_call_wait,
    post_call,
    alter_call_dependencies_count,
    wait_call,
    retrieve_thread_count,
    preallocate_resources_for_calls,
};

struct StepArgs {
    dWorldID world;
    dReal seconds;
    int result;
};

void step_work(void *context)
{
    StepArgs *a = (StepArgs *)context;
    a->result = dWorldStep(a->world, a->seconds);
    s_step_done.store(true, std::memory_order_release);
}

void step_helper(void *)
{
    PoolSpin spin;
    while (!s_step_done.load(std::memory_order_acquire)) {
        if (run_one())
            spin.reset();
        else
            spin.wait();
    }
}

}  // namespace

const dThreadingFunctionsInfo *ode_jobs_functions(void) { return &s_functions; }

dThreadingImplementationID ode_jobs_implementation(void) { return (dThreadingImplementationID)&s_impl_tag; }

int ode_jobs_step(dWorldID world, dReal seconds)
{
    StepArgs a = { world, seconds, 0 };
    s_step_done.store(false, std::memory_order_relaxed);
    pool_assist(step_work, step_helper, &a);
    return a.result;
}

int64_t ode_jobs_posted(void) { return s_posted.load(std::memory_order_relaxed); }
