// record_owner: the compiler holds that each record is written by its own layer alone.
// The ownership check (cmake/check_ownership.cmake, the RecordOwners tests) compiles
// every program source with -fsyntax-only and with SKARVO_OWNER_CHECK and
// SKARVO_LAYER_<its folder, upper case> defined; the ordinary build defines neither and
// sees plain records. Under the check, outside the owning layer:
// - a record's name stands for the const record (its header declares the struct under
//   another tag and makes the name a const alias, as physics/bike_decl.h does for the
//   Bike), so a write through any pointer, reference, copy or memset of it is a compile
//   error at its file and line, and a const_cast to the record's name casts nothing
//   away;
// - a record's header says SK_<LAYER>_RECORD_NAME(Name) where others would forward
//   declare it, and defines it as struct SK_<LAYER>_RECORD(Name) { ... };
// - a variable marked SK_<LAYER>_WRITES (a layer's counters and switches that others
//   read) is const;
// - a call marked SK_<LAYER>_ONLY (an accessor that renews a record and hands out the
//   writable one) is deleted.
// The check also turns a C-style cast that drops const into an error
// (-Werror=cast-qual), so (float *)&bike->throttle is caught as well.
#pragma once

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_DATA)
#define SK_DATA_WRITES const
#define SK_DATA_RECORD(name) name##OfData
#define SK_DATA_RECORD_NAME(name) \
    struct name##OfData;        \
    using name = const name##OfData
#else
#define SK_DATA_WRITES
#define SK_DATA_RECORD(name) name
#define SK_DATA_RECORD_NAME(name) struct name
#endif

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_PHYSICS)
#define SK_PHYSICS_WRITES const
#define SK_PHYSICS_RECORD(name) name##OfPhysics
#define SK_PHYSICS_RECORD_NAME(name) \
    struct name##OfPhysics;        \
    using name = const name##OfPhysics
#else
#define SK_PHYSICS_WRITES
#define SK_PHYSICS_RECORD(name) name
#define SK_PHYSICS_RECORD_NAME(name) struct name
#endif

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_ROBOTS)
#define SK_ROBOTS_WRITES const
#define SK_ROBOTS_ONLY = delete
#define SK_ROBOTS_RECORD(name) name##OfRobots
#define SK_ROBOTS_RECORD_NAME(name) \
    struct name##OfRobots;        \
    using name = const name##OfRobots
#else
#define SK_ROBOTS_WRITES
#define SK_ROBOTS_ONLY
#define SK_ROBOTS_RECORD(name) name
#define SK_ROBOTS_RECORD_NAME(name) struct name
#endif

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_RACE)
#define SK_RACE_WRITES const
#define SK_RACE_ONLY = delete
#define SK_RACE_RECORD(name) name##OfRace
#define SK_RACE_RECORD_NAME(name) \
    struct name##OfRace;        \
    using name = const name##OfRace
#else
#define SK_RACE_WRITES
#define SK_RACE_ONLY
#define SK_RACE_RECORD(name) name
#define SK_RACE_RECORD_NAME(name) struct name
#endif

#if defined(SKARVO_OWNER_CHECK) && !defined(SKARVO_LAYER_RENDER)
#define SK_RENDER_WRITES const
#define SK_RENDER_RECORD(name) name##OfRender
#define SK_RENDER_RECORD_NAME(name) \
    struct name##OfRender;        \
    using name = const name##OfRender
#else
#define SK_RENDER_WRITES
#define SK_RENDER_RECORD(name) name
#define SK_RENDER_RECORD_NAME(name) struct name
#endif
